// The whole program at the edges of what its cards report: an audio card whose chips report over two
// board-information answers, and a net port that two screens map, which one of them leaves.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/ProductRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using lebytes::le;
using lebytes::put;

// ---- An audio card plugged with its chips over two reports

constexpr int kAudioProduct = 38;
constexpr uint8_t kAudioStrapping = 0xB;
constexpr uint16_t kAudioSlot = 4105;
constexpr uint8_t kStoredVolume = 20;

std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The card's file (not its backup copies) under the service's data folder.
std::optional<fs::path> audioCardFile(const fs::path& root)
{
    const std::string name = "s" + std::to_string(kAudioSlot) + "b208audioBoard.json";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().string().find("Backup") == std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

// Answer 0x02D8 for the audio card: 21-byte header, then per port 41 bytes and the name; [23] volume
// enable and [24] volume of each port item.
Bytes audioPorts(uint16_t port)
{
    Bytes request = queryFrame(0x02D8, 0x00, 9);
    request.resize(16 + 64, 0);
    request[3] = static_cast<uint8_t>(request.size());
    request[16 + 30] = kAudioSlot & 0xFF;
    request[16 + 31] = kAudioSlot >> 8;
    request[16 + 32] = 0xD0;
    HostConnection host(port);
    return answerOf(host, request);
}

// The volume of the first port item (interface 0) of a 0x02D8 answer holding all eight ports.
std::optional<uint8_t> volumeOfInterface0(const Bytes& answer)
{
    if (answer.size() < 21u + 8 * 41 || le(answer, 4, 2) != 0x02D8) {
        return std::nullopt;
    }
    return answer[21 + 24];
}

// The error code that answer 0x0062 gives the audio card (12-byte slot records after 32 bytes: slot
// at 2, board type at 4, smallest error code at 9; 8 while the card starts), nothing while it has no
// record.
std::optional<uint8_t> audioCardError(uint16_t port)
{
    HostConnection host(port);
    const Bytes answer = answerOf(host, queryFrame(0x0062, 0x00, 7));
    if (answer.size() < 32 || le(answer, 4, 2) != 0x0062) {
        return std::nullopt;
    }
    for (std::size_t at = 32; at + 12 <= answer.size() && at < 32 + 12 * std::size_t{answer[12]}; at += 12) {
        if (le(answer, at + 2, 2) == kAudioSlot && answer[at + 4] == 0xD0) {
            return answer[at + 9];
        }
    }
    return std::nullopt;
}

class AudioCardOverTwoReports : public ProductRoad {
protected:
    AudioCardOverTwoReports() : ProductRoad(kAudioProduct, kAudioStrapping) {}
};

TEST_F(AudioCardOverTwoReports, KeepsItsStoredVolumeInTheAnswerAndTheFile)
{
    // A first run writes the card's file; the stored volume of interface 0 is then 20, in the
    // file's own (compact) form changed to an indented one, so that any rewrite shows.
    ASSERT_NE(startService(), 0) << m_service.output();
    std::optional<fs::path> file;
    ASSERT_TRUE(waitFor(
        [&] {
            file = audioCardFile(m_service.rootPath("/data"));
            const nlohmann::json j = file ? nlohmann::json::parse(readText(*file), nullptr, false) : nlohmann::json();
            return j.is_object() && j["audioBoardInfo"]["audioInfo"].size() == 8;
        },
        sanitizer::stretched(60s)))
        << m_service.output();
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();
    nlohmann::json stored = nlohmann::json::parse(readText(*file));
    stored["audioBoardInfo"]["audioInfo"][0]["audioInterfaceParamInfo"]["interfaceVolume"] = kStoredVolume;
    const std::string seeded = stored.dump(2);
    std::ofstream(*file, std::ios::binary | std::ios::trunc) << seeded;

    // The card comes back with its chips over two reports: its first chip, which describes the
    // interfaces, and then its second. The report that completes its chips holds no record of the
    // first, so the card starts without interfaces; they come with the next report of that chip.
    CChassis::SCard whole;
    ASSERT_TRUE(m_sim.changeCard(kAudioSlot, [&](CChassis::SCard& card) {
        whole = card;
        std::erase_if(card.chips, [](const CChassis::SChip& chip) { return chip.chipIdx != 0; });
    }));
    ASSERT_EQ(whole.chips.size(), 2u);
    const uint16_t port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    ASSERT_TRUE(waitFor([&] { return audioCardError(port) == 8; }, sanitizer::stretched(30s))) << m_service.output();
    ASSERT_TRUE(m_sim.changeCard(kAudioSlot, [](CChassis::SCard& card) {
        std::erase_if(card.chips, [](const CChassis::SChip& chip) { return chip.chipIdx == 0; });
    }));
    ASSERT_TRUE(waitFor([&] { return audioCardError(port) == 0; }, sanitizer::stretched(30s))) << m_service.output();
    ASSERT_TRUE(m_sim.changeCard(kAudioSlot, [&](CChassis::SCard& card) { card.chips = whole.chips; }));

    std::optional<uint8_t> volume;
    ASSERT_TRUE(
        waitFor([&] { return (volume = volumeOfInterface0(audioPorts(port))).has_value(); }, sanitizer::stretched(30s)))
        << m_service.output();
    EXPECT_EQ(*volume, kStoredVolume);
    // The next change of the card (a delay on interface 1, 310005: port head, the delay at 18)
    // writes its file with the eight interfaces and the stored volume.
    Bytes delay{kAudioSlot & 0xFF, kAudioSlot >> 8, 0xD0, 0, 0, 1};
    delay.resize(22, 0);
    delay[18] = 40;
    HostConnection host(port);
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x3100, 0x05, 0x0307, delay)));
    std::string text;
    ASSERT_TRUE(waitFor([&] { return (text = readText(*file)) != seeded; }, sanitizer::stretched(30s)))
        << m_service.output();
    const nlohmann::json written = nlohmann::json::parse(text, nullptr, false);
    ASSERT_EQ(written["audioBoardInfo"]["audioInfo"].size(), 8u) << text;
    EXPECT_EQ(written["audioBoardInfo"]["audioInfo"][0]["audioInterfaceParamInfo"]["interfaceVolume"], kStoredVolume);
    EXPECT_EQ(written["audioBoardInfo"]["audioInfo"][1]["audioInterfaceParamInfo"]["interfaceDelay"], 40);
    EXPECT_EQ(m_service.stop(), 0) << m_service.output();
}

// ---- A net port that two screens map

using netportroad::kNetportSlot;
using netportroad::kRJ45x20;

constexpr uint16_t kInputSlot = 4096;  // the demo chassis' first input card
constexpr uint8_t kInputType = 0x11;
constexpr uint8_t kScaler = 0x1A;

// 0x1027/0x01: one layer of screen `screen` showing input port 0 over (0, 0, 960, 540).
Bytes addLayer(uint8_t screen)
{
    Bytes p(24 + 132, 0);
    p[0] = screen;
    put(p, 8, 132, 4);
    put(p, 20, 1, 4);
    put(p, 24 + 44, kInputSlot, 2);
    p[24 + 46] = kInputType;
    put(p, 24 + 80, 960, 4);
    put(p, 24 + 84, 540, 4);
    return pushframes::hostFrame(0x1027, 0x01, 0x0304, p);
}

// The scaler frames (command 0x1A) the net-port card got from the `from`-th frame on. Frame bytes:
// [1-2] slot, [5] screen, [6] board type, [16] command; body [16+2] counter, [16+3] number of layer
// records, [16+4..5] this record's index, [16+6] the layer valid, [16+7] 1 when a record follows,
// [16+16..16+79] the record.
std::vector<Bytes> scalerFrames(CChassisSimulator& sim, std::size_t from)
{
    std::vector<Bytes> found;
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() >= 16 + 80 && le(f, 1, 2) == kNetportSlot && f[6] == kRJ45x20 && f[16] == kScaler) {
            found.push_back(f);
        }
    }
    return found;
}

// What a scaler frame says of the card's picture: its screen and everything of the body but the
// counter that each sending moves on.
Bytes picture(const Bytes& scaler)
{
    Bytes kept{scaler[5]};
    kept.insert(kept.end(), scaler.begin() + 16 + 3, scaler.begin() + 16 + 80);
    return kept;
}

// The 24-byte head of the area-list commands 0x10a8/0x07, 0x09 and 0x0a: the screen, records named by
// their index (4), the record count (8) and length (12).
Bytes areaListHead(uint8_t screen, uint32_t records, uint32_t recordLength)
{
    Bytes p(24, 0);
    p[0] = screen;
    p[4] = 1;
    put(p, 8, records, 4);
    put(p, 12, recordLength, 4);
    return p;
}

// A 32-byte area record: the area's index (0), then port 1 of the net-port card showing (0, 0, 960, 540).
Bytes areaOnPortOne()
{
    Bytes r(32, 0);
    put(r, 4, kNetportSlot, 2);
    r[6] = kRJ45x20;
    r[9] = 1;
    put(r, 24, 960, 4);
    put(r, 28, 540, 4);
    return r;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A way for the second screen to leave port 0 of the card, which the first screen maps as well.
struct SLeaving {
    const char* way;
    Bytes (*command)(uint8_t screen);
    // The screen leaves the card as a whole: the card's last scaler frame is the first screen's.
    bool leavesCard;
};

const SLeaving kLeavings[] = {
    {"deleted (0x100c/0x02)", [](uint8_t s) { return pushframes::hostFrame(0x100c, 0x02, 0x0305, Bytes{s}); }, true},
    {"its areas cleared (0x10a8/0x08)",
     [](uint8_t s) {
         return pushframes::hostFrame(0x10a8, 0x08, 0x0305, Bytes{s, 0, 0, 0});
     },
     true},
    {"its area removed (0x10a8/0x07)",
     [](uint8_t s) { return pushframes::hostFrame(0x10a8, 0x07, 0x0305, areaListHead(s, 1, 4) + Bytes(4, 0)); }, true},
    {"its area moved to port 1 (0x10a8/0x09)",
     [](uint8_t s) { return pushframes::hostFrame(0x10a8, 0x09, 0x0305, areaListHead(s, 1, 32) + areaOnPortOne()); },
     false},
    {"its areas replaced by one on port 1 (0x10a8/0x0a)",
     [](uint8_t s) { return pushframes::hostFrame(0x10a8, 0x0a, 0x0305, areaListHead(s, 1, 32) + areaOnPortOne()); },
     false},
};

class SharedNetport : public netportroad::DemoChassisRoad {};

// Screen 0 shows a layer on port 0 of the net-port card; a second screen maps the same port and
// leaves it again, in each way a screen can: the card gets screen 0's frames once more and shows its
// layer again. One service for every way; each way with a second screen of its own.
TEST_F(SharedNetport, TheCardShowsTheFirstScreensLayerAgainHoweverTheSecondScreenLeavesThePort)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_NE(port, 0);
    HostConnection host(port);

    // Screen 0 on port 0 of the net-port card, with a layer there: the card's scaler frame then.
    const uint8_t first = netportroad::createScreenWithArea(host, service);
    std::size_t from = m_sim.peer().frames().size();
    ASSERT_TRUE(host.send(addLayer(first)));
    std::optional<Bytes> shown;
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<Bytes> scalers = scalerFrames(m_sim, from);
            if (scalers.empty() || scalers.back()[16 + 7] != 1) {
                return false;
            }
            shown = picture(scalers.back());
            return true;
        },
        sanitizer::stretched(30s)))
        << service.output();
    ASSERT_EQ((*shown)[0], first);

    for (const SLeaving& leaving : kLeavings) {
        SCOPED_TRACE(leaving.way);
        // A connection for each way: the last one may have been silent long enough to be closed.
        HostConnection asking(port);
        const uint8_t second = netportroad::createScreenWithArea(asking, service);
        ASSERT_NE(second, first);
        ASSERT_EQ(le(netportroad::askAreas(asking, second), 20, 4), 1u) << service.output();
        from = m_sim.peer().frames().size();
        ASSERT_TRUE(asking.send(leaving.command(second)));

        // Screen 0's layer goes to the card again.
        EXPECT_TRUE(waitFor(
            [&] {
                const std::vector<Bytes> scalers = scalerFrames(m_sim, from);
                return std::any_of(scalers.begin(), scalers.end(),
                                   [&](const Bytes& scaler) { return picture(scaler) == *shown; });
            },
            sanitizer::stretched(30s)))
            << service.output();
        // And the answers agree: screen 0 keeps its area on that port. A connection of its own, as a
        // failed wait may have been silent long enough for the last one to be closed.
        HostConnection checking(port);
        const Bytes areas = netportroad::askAreas(checking, first);
        ASSERT_GE(areas.size(), 32u + 36) << service.output();
        EXPECT_EQ(le(areas, 20, 4), 1u);
        EXPECT_EQ(le(areas, 32 + 8, 2), kNetportSlot);
        EXPECT_EQ(areas[32 + 13], 0);
        if (leaving.leavesCard) {
            const std::vector<Bytes> scalers = scalerFrames(m_sim, from);
            ASSERT_FALSE(scalers.empty());
            EXPECT_EQ(picture(scalers.back()), *shown);
        }
        // The second screen goes, if it is still there, before the next way takes the port.
        ASSERT_TRUE(checking.send(pushframes::hostFrame(0x100c, 0x02, 0x0306, Bytes{second})));
        ASSERT_FALSE(netportroad::askAreas(checking, first).empty());
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace
