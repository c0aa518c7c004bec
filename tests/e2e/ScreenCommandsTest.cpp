// The whole program over host TCP: screens are created in both forms (answered with their ids),
// renamed in both forms and both encodings, moved, given a layout mode and a maximum frame rate, and
// deleted; each change is in the answers, pushed to a subscribed host, and still there after a
// restart, also a restart right after that one command alone. A screen renamed without pause is
// saved all the same, and a program killed outright comes back with the saved name.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ScreenQueries.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using filetext::fileHolds;
using pushframes::hostFrame;
using pushframes::pushed;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";
const std::string kEast = "\xE4\xB8\x9C";  // U+4E1C, "B6 AB" in GBK

using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;
using screenqueries::ask;
using screenqueries::namesOf;
using screenqueries::rename07;
using screenqueries::screenCommand;

Bytes create08(const std::string& name, uint8_t layoutMode, uint16_t rate, uint32_t width, uint32_t height)
{
    Bytes p(32, 0);
    p[2] = layoutMode;
    put(p, 6, rate, 2);
    put(p, 8, width, 4);
    put(p, 12, height, 4);
    p[18] = 1;
    p[19] = 2;
    put(p, 28, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

// The screen name kept in a screen's ogParam.json; empty when there is none.
std::string savedName(const fs::path& file)
{
    const std::string text = filetext::readFile(file);
    const std::string key = R"("OGName_name":")";
    const std::size_t at = text.find(key);
    const std::size_t end = at == std::string::npos ? at : text.find('"', at + key.size());
    return end == std::string::npos ? std::string() : text.substr(at + key.size(), end - at - key.size());
}

class ScreenCommandsE2E : public ::testing::Test {
protected:
    ScreenCommandsE2E() : m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())) {}

    // Starts the program against the chassis simulator and waits until it may save.
    uint16_t startReady(ServiceProcess& service)
    {
        EXPECT_TRUE(m_sim.valid());
        const uint16_t port = startAndLoad(service);
        EXPECT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
        return port;
    }

    static uint16_t startAndLoad(ServiceProcess& service)
    {
        EXPECT_TRUE(service.start());
        const uint16_t port = service.waitListening();
        EXPECT_NE(port, 0) << service.output();
        EXPECT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();
        return port;
    }

    // What the answers say of screens 0 and 1 after the commands of the test.
    static void expectTheScreens(HostConnection& host, const ServiceProcess& service)
    {
        const Bytes list = ask(host, 0x004A, 0x0101);
        ASSERT_GE(list.size(), 34u) << service.output();
        EXPECT_EQ(list[12], 2);
        EXPECT_EQ(Bytes(list.begin() + 32, list.end()), (Bytes{1, 0}));
        EXPECT_EQ(namesOf(ask(host, 0x01B9, 0x0102, {1, 0})), (std::vector<std::string>{"Left " + kEast, "Centre"}));
        const Bytes oldNames = ask(host, 0x0038, 0x0103, {0});
        ASSERT_EQ(oldNames.size(), 32u + 68);
        EXPECT_EQ(std::string(oldNames.begin() + 33, oldNames.begin() + 39), "Centre");
        // Layout mode off on screen 0 (created on), on for screen 1; canvas and joint of screen 0.
        const Bytes layout = ask(host, 0x0034, 0x0104, {0, 1});
        ASSERT_EQ(layout.size(), 32u + 2 * 76) << service.output();
        EXPECT_EQ(le(layout, 32 + 24, 4), 3840u);
        EXPECT_EQ(le(layout, 32 + 28, 4), 1080u);
        EXPECT_EQ(le(layout, 32 + 12, 4), 1u);
        EXPECT_EQ(le(layout, 32 + 16, 4), 2u);
        EXPECT_EQ(layout[32 + 49], 0);
        EXPECT_EQ(layout[32 + 76 + 49], 1);
        // Maximum frame rates: set by the create and by 0x100c/0x06.
        const Bytes misc = ask(host, 0x0057, 0x0105, {0, 1});
        ASSERT_EQ(misc.size(), 32u + 2 * 68) << service.output();
        EXPECT_EQ(le(misc, 32 + 16, 2), 5000u);
        EXPECT_EQ(le(misc, 32 + 68 + 16, 2), 12000u);
    }

    // Parameter files are written only once the start-up checks have seen the cards.
    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link;
};

TEST_F(ScreenCommandsE2E, ScreensMadeAndChangedByTheHostAreAnsweredPushedAndKeptOverARestart)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();

    // Created in both forms; each answered with its id and pushed whole.
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0201, create08("Main", 1, 5000, 3840, 1080))));
    Bytes answer = receiveFrame(host);
    ASSERT_EQ(answer.size(), 36u) << service.output();
    EXPECT_EQ(le(answer, 0, 2), 0x00EFu);
    EXPECT_EQ(le(answer, 8, 2), 0x0201u);
    EXPECT_EQ(le(answer, 20, 2), 0u);
    EXPECT_EQ(le(answer, 16, 4), 0u);
    auto names = pushed(subscriber, 0x01B9);
    ASSERT_TRUE(names.has_value()) << service.output();
    EXPECT_EQ(namesOf(*names), (std::vector<std::string>{"Main"}));

    Bytes older(84, 0);
    older[2] = 1;
    older[4] = 0xB6;
    older[5] = 0xAB;
    ASSERT_TRUE(host.send(screenCommand(0x01, 0x0202, older, false)));
    answer = receiveFrame(host);
    ASSERT_EQ(answer.size(), 36u) << service.output();
    EXPECT_EQ(le(answer, 20, 2), 0u);
    EXPECT_EQ(le(answer, 16, 4), 1u);
    names = pushed(subscriber, 0x01B9);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(namesOf(*names), (std::vector<std::string>{kEast}));

    // Renamed in both forms: no answer, the new name pushed.
    Bytes rename07{0, 0, 0, 0, 6, 0, 0, 0};
    for (const char c : std::string("Centre")) {
        rename07.push_back(static_cast<uint8_t>(c));
    }
    ASSERT_TRUE(host.send(screenCommand(0x07, 0x0203, rename07)));
    names = pushed(subscriber, 0x01B9);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(namesOf(*names), (std::vector<std::string>{"Centre"}));
    Bytes rename03(65, 0);
    rename03[0] = 1;
    const std::string left = "Left " + kEast;
    std::copy(left.begin(), left.end(), rename03.begin() + 1);
    ASSERT_TRUE(host.send(screenCommand(0x03, 0x0204, rename03)));
    names = pushed(subscriber, 0x01B9);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(namesOf(*names), (std::vector<std::string>{left}));

    // Screen 1 goes first.
    ASSERT_TRUE(host.send(screenCommand(0x04, 0x0205, {1, 0})));
    const auto list = pushed(subscriber, 0x004A);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(Bytes(list->begin() + 32, list->end()), (Bytes{1, 0}));

    // Layout mode off on screen 0; frame rate 120 Hz on screen 1.
    ASSERT_TRUE(host.send(screenCommand(0x05, 0x0206, {0, 0})));
    const auto layout = pushed(subscriber, 0x0034);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->at(32), 0);
    EXPECT_EQ(layout->at(32 + 49), 0);
    ASSERT_TRUE(host.send(screenCommand(0x06, 0x0207, {1, 0xE0, 0x2E})));
    const auto misc = pushed(subscriber, 0x0057);
    ASSERT_TRUE(misc.has_value());
    EXPECT_EQ(le(*misc, 32 + 16, 2), 12000u);

    // A third screen, deleted again: the list pushed without it, no answer.
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0208, create08("brief", 0, 6000, 64, 64))));
    answer = receiveFrame(host);
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(le(answer, 16, 4), 2u);
    ASSERT_TRUE(host.send(screenCommand(0x02, 0x0209, {2})));
    std::optional<Bytes> after;
    for (int i = 0; i < 4 && (!after || after->size() != 34u); ++i) {
        after = pushed(subscriber, 0x004A);
    }
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(Bytes(after->begin() + 32, after->end()), (Bytes{1, 0}));

    expectTheScreens(host, service);

    // Once the saves are written, a restarted program has the same screens.
    const fs::path groups = service.rootPath(kGroups);
    EXPECT_TRUE(fileHolds(groups / "outputGroupIds.json", R"({"ids":[1,0]})"));
    EXPECT_TRUE(fileHolds(groups / "og0" / "ogParam.json", "Centre"));
    EXPECT_TRUE(fileHolds(groups / "og0" / "ogParam.json", R"("OGScreenType_layoutMode":0)"));
    EXPECT_TRUE(fileHolds(groups / "og1" / "ogColor.json", R"("OG_maxFrameRate":12000)"));
    EXPECT_TRUE(fileHolds(groups / "og1" / "ogParam.json", "Left"));
    EXPECT_EQ(service.stop(), 0);

    ServiceProcess restarted;
    fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startAndLoad(restarted));
    expectTheScreens(again, restarted);
    EXPECT_EQ(restarted.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << service.output();
    }
}

// A command that must survive a restart is checked alone, the program stopped right after it: a
// later command saving the same files would hide a save it lacks. The data folder already has its
// list of screens, as every device has once a screen was saved.
TEST_F(ScreenCommandsE2E, EachScreenCommandAloneSurvivesARestart)
{
    Bytes older(84, 0);
    for (std::size_t i = 0; i < 5; ++i) {
        older[4 + i] = static_cast<uint8_t>(std::string("Older")[i]);
    }
    struct Case {
        const char* what;
        Bytes command;
        bool answered;
        Bytes ids;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"create", screenCommand(0x08, 0x0301, create08("Made", 0, 6000, 64, 64)), true, {3, 0}, {"Seeded", "Made"}},
        {"older create", screenCommand(0x01, 0x0302, older), true, {3, 0}, {"Seeded", "Older"}},
        {"rename", screenCommand(0x07, 0x0303, rename07(3, "Renamed")), false, {3}, {"Renamed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceProcess service;
        const fs::path groups = service.rootPath(kGroups);
        filetext::writeFile(groups / "outputGroupIds.json", R"({"ids":[3]})");
        filetext::writeFile(groups / "og3" / "ogParam.json",
                            R"({"outputGroupInfo":{"OGName":{"OGName_name":"Seeded"},"OGScreenType":{)"
                            R"("OGScreenType_layoutMode":0,"OGScreenType_screenType":2}}})");
        HostConnection host(startReady(service));
        ASSERT_TRUE(host.send(c.command));
        if (c.answered) {
            const Bytes answer = receiveFrame(host);
            ASSERT_EQ(answer.size(), 36u) << service.output();
            EXPECT_EQ(le(answer, 20, 2), 0u);
        }
        // Answered after the command on the same connection: the command has been handled.
        ASSERT_FALSE(ask(host, 0x004A, 0x0310).empty());
        EXPECT_EQ(service.stop(), 0);

        ServiceProcess restarted;
        fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
        HostConnection again(startAndLoad(restarted));
        const Bytes list = ask(again, 0x004A, 0x0311);
        ASSERT_GE(list.size(), 32u) << restarted.output();
        EXPECT_EQ(Bytes(list.begin() + 32, list.end()), c.ids);
        EXPECT_EQ(namesOf(ask(again, 0x01B9, 0x0312, c.ids)), c.names);
        EXPECT_EQ(restarted.stop(), 0);
        if (HasFailure()) {
            ADD_FAILURE() << service.output();
            return;
        }
    }
}

// Renames every 50 ms never leave the save thread a quiet second: the saved name still follows the
// host within ten seconds, and a program killed outright comes back with the name it saved.
TEST_F(ScreenCommandsE2E, SteadyRenamesAreSavedWithinTenSecondsAndSurviveAKill)
{
    using SteadyClock = std::chrono::steady_clock;
    ServiceProcess service;
    HostConnection host(startReady(service));
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0401, create08("n0", 0, 6000, 64, 64))));
    ASSERT_EQ(receiveFrame(host).size(), 36u) << service.output();
    std::vector<SteadyClock::time_point> sent{SteadyClock::now()};  // name "n<i>" at index i
    const auto renameNext = [&] {
        const std::string name = "n" + std::to_string(sent.size());
        EXPECT_TRUE(host.send(screenCommand(0x07, 0x0402, rename07(0, name))));
        sent.push_back(SteadyClock::now());
        std::this_thread::sleep_for(50ms);
    };
    const fs::path file = fs::path(service.rootPath(kGroups)) / "og0" / "ogParam.json";
    const auto numberOf = [](const std::string& name) {
        return name.size() > 1 && name[0] == 'n' ? std::stoi(name.substr(1)) : -1;
    };

    while (SteadyClock::now() - sent.front() < 20s) {
        renameNext();
    }
    // Still renaming, the file holds a name sent in the last ten seconds (bounded: a busy machine
    // may take a moment longer for the write itself).
    int fresh = -1;
    for (const auto deadline = SteadyClock::now() + 15s; fresh < 0 && SteadyClock::now() < deadline;) {
        const int saved = numberOf(savedName(file));
        if (saved >= 0 && SteadyClock::now() - sent.at(static_cast<std::size_t>(saved)) < 10s) {
            fresh = saved;
        } else {
            renameNext();
        }
    }
    ASSERT_GE(fresh, 0) << "saved: " << savedName(file) << " of " << sent.size() - 1;
    service.kill();
    const std::string kept = savedName(file);
    EXPECT_GE(numberOf(kept), fresh);

    ServiceProcess restarted;
    fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startAndLoad(restarted));
    EXPECT_EQ(namesOf(ask(again, 0x01B9, 0x0403, {0})), std::vector<std::string>{kept});
    EXPECT_EQ(restarted.stop(), 0);
}

}  // namespace
