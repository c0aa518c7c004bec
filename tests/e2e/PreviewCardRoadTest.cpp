// The whole program with the preview card of the demo chassis (device 39, slot 224): hosts see the
// card in the sub-board list and in its own answers, its file is written once the parameters are
// ready and something on it changed, and what the file holds is there again after a restart.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kSlot = 224;
constexpr uint8_t kType = 0xC1;

// Answer `answerId` naming the preview card (count at payload byte 18, cards from 22).
Bytes cardQuery(HostConnection& host, uint16_t answerId)
{
    const Bytes query = cardQueryFrame(answerId, 21, kSlot, kType);
    return answerOf(host, query);
}

// The board type the sub-board list (0x0062) gives slot 224, if it lists it.
std::optional<int> listedType(uint16_t port)
{
    HostConnection host(port);
    const Bytes data = answerOf(host, queryFrame(0x0062, 0x00, 7));
    if (data.size() < 32 || data[4] != 0x62) {
        return std::nullopt;
    }
    for (std::size_t at = 32; at + 12 <= data.size() && at < 32 + 12 * std::size_t(data[12]); at += 12) {
        if ((data[at + 2] | (data[at + 3] << 8)) == kSlot) {
            return data[at + 4];
        }
    }
    return std::nullopt;
}

// The 72-byte port items of answer 0x009C for the card, by port index.
std::map<int, Bytes> portItems(uint16_t port)
{
    HostConnection host(port);
    const Bytes data = cardQuery(host, 0x009C);
    std::map<int, Bytes> items;
    if (data.size() < 32 || data[4] != 0x9C) {
        return items;
    }
    const std::size_t count = data[12] | (data[13] << 8);
    for (std::size_t i = 0; i < count && 32 + 72 * (i + 1) <= data.size(); ++i) {
        const Bytes item(data.begin() + 32 + 72 * i, data.begin() + 32 + 72 * (i + 1));
        items[item[5]] = item;
    }
    return items;
}

// Byte `at` of the item of output `index`, or -1 while the answer does not list it.
int itemByte(uint16_t port, int index, std::size_t at)
{
    const std::map<int, Bytes> items = portItems(port);
    const auto found = items.find(index);
    return found != items.end() && at < found->second.size() ? found->second[at] : -1;
}

std::optional<fs::path> cardFile(const fs::path& root)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == "s224b193param" && it->path().string().find("Backup") == std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

Bytes createScreen(const std::string& name)
{
    Bytes p(32, 0);
    p[6] = 0x70;  // 60.00 Hz
    p[7] = 0x17;
    p[8] = 0x00;
    p[9] = 0x0F;  // 3840 wide
    p[12] = 0x38;
    p[13] = 0x04;  // 1080 high
    p[18] = 1;
    p[19] = 1;
    p[28] = static_cast<uint8_t>(name.size());
    p.insert(p.end(), name.begin(), name.end());
    Bytes frame = pushframes::hostFrame(0x100c, 0x08, 0x0501, p, 0x04);
    frame[10] = 1;
    return frame;
}

}  // namespace

TEST(PreviewCardRoad, HostsSeeTheCardAndItsFileComesBack)
{
    CChassisSimulator sim{demoChassis(39)};
    ASSERT_TRUE(sim.valid());
    FakeGpio gpio({{83, 1}, {84, 1}, {85, 0}, {86, 1}});
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();

    EXPECT_TRUE(waitFor([&] { return listedType(port) == kType; })) << service.output();
    {
        HostConnection host(port);
        const Bytes ports = answerOf(host, queryFrame(0x008C, 0x00, 3));
        ASSERT_GE(ports.size(), 44u) << service.output();
        EXPECT_EQ(ports[12], 1);
        EXPECT_EQ(ports[32], kType);
        EXPECT_EQ(ports[33], 2);
        EXPECT_EQ((Bytes{ports[40], ports[41], ports[42], ports[43]}), (Bytes{0xB0, 0, 0xB0, 1}));
    }
    std::map<int, Bytes> items = portItems(port);
    ASSERT_EQ(items.size(), 2u) << service.output();
    EXPECT_EQ(items[0][15], 4);  // the preview output's four pages
    EXPECT_EQ(items[0][6], 1);   // its link

    // A new screen reaches the echo output, whose file entry is written.
    {
        HostConnection host(port);
        ASSERT_TRUE(host.send(createScreen("Wall")));
    }
    EXPECT_TRUE(waitFor([&] { return itemByte(port, 1, 15) == 1; })) << service.output();
    std::optional<fs::path> file;
    ASSERT_TRUE(waitFor([&] {
        file = cardFile(service.rootPath("/data"));
        return file && filetext::fileHolds(*file, "\"videoPortInfo\"");
    })) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    // What the file holds is loaded again at the next start.
    json saved = json::parse(filetext::readFile(*file));
    json& entries = saved["previewBoardInfo"]["videoPortInfo"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["multiPageModeInfo"]["pageCnt"], 1);
    entries[0]["globalLogo"]["position"] = 7;
    filetext::writeFile(*file, saved.dump());

    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    EXPECT_TRUE(waitFor([&] { return itemByte(port, 0, 46) == 7; }, 60s)) << service.output();
    EXPECT_EQ(service.stop(), 0);
}
