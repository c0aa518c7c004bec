// Screen settings through the whole program: on a net-port screen mapped onto the demo chassis' RJ45
// x20 card, the EDID record, virtual pixel, box distribution, seam, vsync, 3D output order,
// frequency multiplication and name are pushed to a subscribed host, the ones that change the
// output reach the card as frames, and all of them are answered the same after a restart. Inside a
// batch the card gets frames only when it closes.
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::hostFrame;

constexpr uint16_t kNetportSlot = 4106;  // the demo chassis' RJ45 x20 card
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

using lebytes::le;
using lebytes::put;
using netportroad::addArea;
using netportroad::ask;
using netportroad::cardGotFrames;
using netportroad::createScreen;
using netportroad::receiveFrame;

// The command bytes of the card's frames from the `from`-th frame on.
std::string cardCommands(CChassisSimulator& sim, std::size_t from)
{
    std::string text;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() > 17 && le(f, 1, 2) == kNetportSlot) {
            text += " " + std::to_string(f[6]) + "/" + std::to_string(f[16]);
        }
    }
    return text;
}

// Waits (at most 60 s) until the simulator has received nothing for a second: the link paces the
// frames per card, so those of earlier commands may still be on their way.
void waitQuiet(CChassisSimulator& sim)
{
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::size_t count = sim.peer().frames().size();
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1s);
        const std::size_t now = sim.peer().frames().size();
        if (now == count) {
            return;
        }
        count = now;
    }
}

// The records of an answer, its 32-byte head taken off.
Bytes records(const Bytes& answer)
{
    return answer.size() > 32 ? Bytes(answer.begin() + 32, answer.end()) : Bytes{};
}

struct SCommand {
    const char* what;
    uint16_t cmd;
    uint8_t sub;
    Bytes payload;  // behind the screen id
    uint16_t answer;
    bool framesToCard;
};

class ScreenSettingsRoad : public netportroad::DemoChassisRoad {};

TEST_F(ScreenSettingsRoad, SettingsArePushedReachTheCardAndSurviveARestartAndABatchHoldsTheFrames)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();
    ASSERT_TRUE(host.send(createScreen()));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    ASSERT_TRUE(host.send(addArea(id)));
    ASSERT_TRUE(pushframes::batchWith(subscriber, 0x0035).has_value()) << service.output();

    Bytes edid(268, 0);
    put(edid, 2, 5000, 2);  // 50.00 Hz
    put(edid, 4, 1920, 2);
    put(edid, 6, 540, 2);
    edid[267] = 0x77;
    // The EDID saves the whole screen, the virtual pixel the base parameters again: each of the
    // others is the only command that saves its own file, so a missing save shows after the
    // restart.
    const std::vector<SCommand> commands{
        {"EDID", 0x1071, 0x00, edid, 0x0039, false},  // EDID frames are for video output cards
        {"virtual pixel", 0x1087, 0x01, {2, 1, 0, 0, 0, 0, 0, 0}, 0x0057, true},
        {"boxes", 0x1073, 0x02, {2, 0, 3, 0, 64, 0, 0, 0, 32, 0, 0, 0}, 0x0037, false},
        {"seam", 0x1074, 0x00, {1, 4, 0, 6, 0}, 0x0057, false},
        {"vsync", 0x1085, 0x01, {1}, 0x0055, true},
        {"3D output order", 0x1080, 0x02, {1, 0x10, 0x27, 0, 0}, 0x0053, true},
        {"frequency multiple", 0x1086, 0x03, {2}, 0x0056, true},
        {"name", 0x1070, 0x00, {'W', 'a', 'l', 'l', ' ', 'B'}, 0x0038, false},
    };
    std::map<uint16_t, Bytes> lastPush;
    uint16_t sequence = 0x0400;
    for (const SCommand& c : commands) {
        SCOPED_TRACE(c.what);
        const std::size_t before = m_sim.peer().frames().size();
        Bytes payload{id};
        payload.insert(payload.end(), c.payload.begin(), c.payload.end());
        ASSERT_TRUE(host.send(hostFrame(c.cmd, c.sub, sequence++, payload)));
        const std::optional<Bytes> push = pushframes::pushed(subscriber, c.answer);
        ASSERT_TRUE(push.has_value()) << service.output();
        ASSERT_GT(push->size(), 32u);
        lastPush[c.answer] = *push;
        if (c.framesToCard) {
            EXPECT_TRUE(waitFor([&] { return cardGotFrames(m_sim, before); })) << service.output();
        }
        if (c.cmd == 0x1071) {
            // Its save of the whole screen is deferred: let it land before the next command.
            const fs::path screenDir = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id));
            EXPECT_TRUE(waitFor([&] { return filetext::fileHolds(screenDir / "ogParam.json", "5000"); }))
                << service.output();
        }
    }
    const Bytes names = records(lastPush[0x0038]);
    EXPECT_NE(std::string(names.begin(), names.end()).find("Wall B"), std::string::npos);

    // Inside a batch the card gets nothing until it closes. The link may pace the frames of the
    // commands above for longer than the service keeps a silent connection (10 s without a
    // heartbeat), so the batch runs on connections opened once the card is quiet.
    waitQuiet(m_sim);
    HostConnection batchHost(port);
    HostConnection batchSubscriber(port);
    ASSERT_TRUE(pushframes::subscribe(batchSubscriber, 2, 0x01)) << service.output();
    ASSERT_TRUE(batchHost.send(hostFrame(0x1017, 0x00, sequence++, {id, 1})));
    std::size_t before = m_sim.peer().frames().size();
    ASSERT_TRUE(batchHost.send(hostFrame(0x1086, 0x03, sequence++, {id, 2})));
    ASSERT_TRUE(batchHost.send(hostFrame(0x1014, 0x00, sequence++, {id, 1, 0x40, 0, 0x20, 0})));
    ASSERT_TRUE(pushframes::pushed(batchSubscriber, 0x0056).has_value()) << service.output();
    EXPECT_FALSE(waitFor([&] { return cardGotFrames(m_sim, before); }, std::chrono::seconds(2)))
        << cardCommands(m_sim, before);
    ASSERT_TRUE(batchHost.send(hostFrame(0x1017, 0x00, sequence++, {id, 0})));
    EXPECT_TRUE(waitFor([&] { return cardGotFrames(m_sim, before); })) << service.output();
    EXPECT_EQ(service.stop(), 0);

    ServiceProcess second;
    fs::copy(service.rootPath("/data"), second.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startReady(second));
    ASSERT_FALSE(HasFailure());
    for (const auto& [answer, push] : lastPush) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(records(ask(again, answer, id)), records(push)) << second.output();
    }
    EXPECT_EQ(second.stop(), 0);
}

}  // namespace
