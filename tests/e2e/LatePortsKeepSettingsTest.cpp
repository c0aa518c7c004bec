// Cards whose ports come over two board-information reports: the card starts at the first report
// with some of its ports and gets the others with the second. The stored setting of a port that
// comes second is kept in the answers, in the card's file and across a whole restart, whether or
// not a host changed the card between the two reports. One table over the kinds of card that
// keep per-port settings in their files and whose ports come from their reports: an input card
// (the second report lists a port more), a net-port card (its second chip reports its ports late)
// and an audio card (its interfaces come with the record of its first chip).
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/ProductRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using json = nlohmann::json;
using lebytes::le;

// Product 38's demo chassis holds the input and the audio card; the net-port card is played on
// product 35's demo chassis, whose first output slot holds it. At a restart the card's second chip
// may report before its first: its ports then come numbered from 0 and move up when the first
// chip's come, which the net-port rows meet.
constexpr int kProduct = 38;
constexpr uint8_t kStrapping = 0xB;
constexpr int kNetportProduct = 35;
constexpr uint8_t kNetportStrapping = 0xF;

constexpr uint16_t kInputSlot = 4096;  // HDMI x4 card, its chip lists three ports
constexpr uint8_t kInputType = 0x11;
constexpr uint16_t kNetportSlot = 4106;  // RJ45 x20 card, the product's first output slot
constexpr uint8_t kNetportType = 0x84;
constexpr uint16_t kAudioSlot = 4105;
constexpr uint8_t kAudioType = 0xD0;

// Answer 0x0062 (12-byte slot records after 32 bytes: slot at 2, board type at 4, smallest error
// code at 9; 8 while the card starts): the card's error code, nothing while it has no record.
std::optional<uint8_t> cardError(uint16_t port, uint16_t slot, uint8_t type)
{
    HostConnection host(port);
    const Bytes answer = answerOf(host, queryFrame(0x0062, 0x00, 7));
    if (answer.size() < 32 || le(answer, 4, 2) != 0x0062) {
        return std::nullopt;
    }
    for (std::size_t at = 32; at + 12 <= answer.size() && at < 32 + 12 * std::size_t{answer[12]}; at += 12) {
        if (le(answer, at + 2, 2) == slot && answer[at + 4] == type) {
            return answer[at + 9];
        }
    }
    return std::nullopt;
}

// ---- What each card kind stores, answers and is changed with.

// 0x0001 for the input card: 72-byte records after 32 bytes, the port's index at 5, its name in
// 64 bytes from 8. The name of port `idx`, nothing while the answer lacks that port.
std::optional<std::string> inputPortName(uint16_t port, uint8_t idx)
{
    HostConnection host(port);
    const Bytes a = answerOf(host, cardQueryFrame(0x0001, 21, kInputSlot, kInputType));
    if (a.size() < 32 || le(a, 4, 2) != 0x0001) {
        return std::nullopt;
    }
    for (std::size_t r = 32; r + 72 <= a.size(); r += 72) {
        if (le(a, r, 2) == kInputSlot && a[r + 5] == idx) {
            const auto* text = reinterpret_cast<const char*>(&a[r + 8]);
            return std::string(text, strnlen(text, 64));
        }
    }
    return std::nullopt;
}

// 0x0440: the brightness of input port `idx` (address: slot, type, 0, port type 17, index; the
// brightness at 6).
Bytes brightenInputPort(uint8_t idx, uint16_t bright)
{
    return pushframes::hostFrame(
        0x0440, 0x00, 0x0440,
        {kInputSlot & 0xFF, kInputSlot >> 8, kInputType, 0, 17, idx, uint8_t(bright & 0xFF), uint8_t(bright >> 8)},
        0x04);
}

// 0x00a1 for the net-port card: 12-byte records after 32 bytes, the slot at 0, the port's index on
// the card at 8, its flags at 10 (bit 1: backup). Whether port `idx` is marked as a backup.
std::optional<bool> netportBackup(uint16_t port, uint8_t idx)
{
    HostConnection host(port);
    const Bytes a = pushframes::answerIn(answerOf(host, cardQueryFrame(0x00a1, 7, kNetportSlot, 0xFF)), 0x00a1);
    for (std::size_t r = 32; r + 12 <= a.size(); r += 12) {
        if (le(a, r, 2) == kNetportSlot && a[r + 8] == idx) {
            return (a[r + 10] & 0x02) != 0;
        }
    }
    return std::nullopt;
}

// 0b3100: the backup mark of the net port with device-wide number `number` (the card is the
// product's first output card: the number is the port's index on the card).
Bytes markNetportBackup(uint8_t number)
{
    return pushframes::hostFrame(0x0b31, 0x00, 22, {number, 0, 0x01});
}

// 0x02D8 for the audio card: 21-byte header, then per interface 41 bytes and the name; [24] the
// volume of the first interface. Its volume while the answer holds all eight.
std::optional<uint8_t> audioVolumeOfInterface0(uint16_t port)
{
    Bytes request = queryFrame(0x02D8, 0x00, 9);
    request.resize(16 + 64, 0);
    request[3] = static_cast<uint8_t>(request.size());
    request[16 + 30] = kAudioSlot & 0xFF;
    request[16 + 31] = kAudioSlot >> 8;
    request[16 + 32] = kAudioType;
    HostConnection host(port);
    const Bytes a = answerOf(host, request);
    if (a.size() < 21u + 8 * 41 || le(a, 4, 2) != 0x02D8) {
        return std::nullopt;
    }
    return a[21 + 24];
}

// 310005: a delay on audio interface 1 (port head, the delay at 18).
Bytes delayAudioInterface1()
{
    Bytes p{kAudioSlot & 0xFF, kAudioSlot >> 8, kAudioType, 0, 0, 1};
    p.resize(22, 0);
    p[18] = 40;
    return pushframes::hostFrame(0x3100, 0x05, 0x0307, p);
}

const json* entryOf(const json& list, const char* key, const char* subKey, int index)
{
    for (const json& entry : list) {
        const json* at = entry.is_object() && entry.contains(key) ? &entry[key] : nullptr;
        if (at != nullptr && subKey != nullptr) {
            at = at->is_object() && at->contains(subKey) ? &(*at)[subKey] : nullptr;
        }
        if (at != nullptr && at->is_number_integer() && at->get<int>() == index) {
            return &entry;
        }
    }
    return nullptr;
}

// One stage of the card's reports: how the chassis shows the card, and the card's error code once
// the service has taken it in.
struct SStage {
    std::function<void(CChassis::SCard&)> show;
    uint8_t error;
};

struct SLateCase {
    const char* name;
    int product;
    uint8_t strapping;
    uint16_t slot;
    std::string fileName;
    json::json_pointer list;
    std::size_t ports;  // entries of the whole card's list
    // The late port's entry in a list, and its stored setting in that entry.
    std::function<json*(json& list)> lateEntry;
    std::function<void(json& entry)> store;
    std::function<bool(const json& entry)> holds;
    // The reports before the late ports come (the last one starts the card).
    std::vector<SStage> firstReports;
    // Whether the answer shows the late port's stored setting (nothing while it lacks the port).
    std::function<std::optional<bool>(uint16_t port)> answered;
    // A change of the card between the reports and, when it is taken, whether the file holds it.
    std::function<Bytes()> change;
    std::function<bool(const json& list)> changeSaved;
    bool changeBetween;
};

std::vector<SLateCase> lateCases()
{
    const auto inputEntry = [](json& list, int idx) {
        return const_cast<json*>(entryOf(list, "videoIdx", nullptr, idx));
    };
    const auto nameOf = [](const json& entry) {
        return entry.value("/videoname/videoName_name"_json_pointer, std::string());
    };
    const auto netEntry = [](json& list, int idx) {
        return const_cast<json*>(entryOf(list, "port", "port_portIdx", idx));
    };
    SLateCase input{"InputCard",
                    kProduct,
                    kStrapping,
                    kInputSlot,
                    "s4096b17param",
                    "/videoInputBoardInfo/videoInfo"_json_pointer,
                    3,
                    [=](json& list) { return inputEntry(list, 2); },
                    [](json& entry) { entry["videoname"]["videoName_name"] = "Late2"; },
                    [=](const json& entry) { return nameOf(entry) == "Late2"; },
                    // The card's chip lists two of its three ports.
                    {{[](CChassis::SCard& card) { card.chips.at(0).extension.at(0) = 2; }, 0}},
                    [](uint16_t port) -> std::optional<bool> {
                        const std::optional<std::string> name = inputPortName(port, 2);
                        return name ? std::optional<bool>(*name == "Late2") : std::nullopt;
                    },
                    [] { return brightenInputPort(0, 5000); },
                    [](const json& list) {
                        const json* entry = entryOf(list, "videoIdx", nullptr, 0);
                        return entry != nullptr &&
                               entry->value("/videoBrightColor/videoBC_bright"_json_pointer, 0) == 5000;
                    },
                    false};
    SLateCase netport{"NetportCard",
                      kNetportProduct,
                      kNetportStrapping,
                      kNetportSlot,
                      "s4106b132param",
                      "/outputBoardInfo/portInfo"_json_pointer,
                      20,
                      [=](json& list) { return netEntry(list, 15); },
                      [](json& entry) { entry["netportBackup"] = 1; },
                      [](const json& entry) { return entry.value("netportBackup", 0) == 1; },
                      // Its second chip (net ports 10 to 19) reports no port.
                      {{[](CChassis::SCard& card) { card.chips.at(2).extension.at(0) = 0; }, 0}},
                      [](uint16_t port) { return netportBackup(port, 15); },
                      [] { return markNetportBackup(1); },
                      [=](const json& list) {
                          const json* entry = entryOf(list, "port", "port_portIdx", 1);
                          return entry != nullptr && entry->value("netportBackup", 0) == 1;
                      },
                      false};
    SLateCase audio{
        "AudioCard",
        kProduct,
        kStrapping,
        kAudioSlot,
        "s4105b208audioBoard.json",
        "/audioBoardInfo/audioInfo"_json_pointer,
        8,
        [](json& list) { return const_cast<json*>(entryOf(list, "audioIdx", nullptr, 0)); },
        [](json& entry) { entry["audioInterfaceParamInfo"]["interfaceVolume"] = 20; },
        [](const json& entry) { return entry.value("/audioInterfaceParamInfo/interfaceVolume"_json_pointer, 0) == 20; },
        // Its first chip, which describes the interfaces, then its second alone: the report that
        // completes its chips holds no record of the first, so the card starts without interfaces.
        {{[](CChassis::SCard& card) {
              std::erase_if(card.chips, [](const CChassis::SChip& chip) { return chip.chipIdx != 0; });
          },
          8},
         {[](CChassis::SCard& card) {
              std::erase_if(card.chips, [](const CChassis::SChip& chip) { return chip.chipIdx != 1; });
          },
          0}},
        [](uint16_t port) -> std::optional<bool> {
            const std::optional<uint8_t> volume = audioVolumeOfInterface0(port);
            return volume ? std::optional<bool>(*volume == 20) : std::nullopt;
        },
        // The card has no interface to change between its reports: the change is refused.
        [] { return delayAudioInterface1(); },
        nullptr,
        false};
    std::vector<SLateCase> cases;
    for (const SLateCase& c : {input, netport, audio}) {
        for (const bool between : {false, true}) {
            SLateCase row = c;
            row.changeBetween = between;
            cases.push_back(row);
        }
    }
    return cases;
}

// The card's file (not its backup copies) under the service's data folder.
std::optional<fs::path> fileNamed(const fs::path& root, const std::string& name)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().string().find("Backup") == std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

// Whether some file under `root` holds `text`.
bool someFileHolds(const fs::path& root, const std::string& text)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && filetext::readFile(it->path()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// 0x100c/0x08: a screen named `name`; its save is queued after every save asked before it.
Bytes createScreen(const std::string& name)
{
    Bytes p(32, 0);
    lebytes::put(p, 6, 6000, 2);
    lebytes::put(p, 8, 1920, 4);
    lebytes::put(p, 12, 1080, 4);
    lebytes::put(p, 28, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    Bytes frame = pushframes::hostFrame(0x100c, 0x08, 0x0301, p, 0x04);
    frame[10] = 1;
    return frame;
}

class LatePortsKeepSettings : public ProductRoad, public ::testing::WithParamInterface<SLateCase> {
protected:
    LatePortsKeepSettings() : ProductRoad(GetParam().product, GetParam().strapping) {}

    // Starts the service with the card shown as its first reports show it, one after the other,
    // each taken in (the card's error code) before the next; the host port, 0 when it did not start.
    uint16_t startServiceShowing(const SLateCase& c, const CChassis::SCard& whole)
    {
        uint16_t port = 0;
        for (const SStage& stage : c.firstReports) {
            EXPECT_TRUE(m_sim.changeCard(c.slot, [&](CChassis::SCard& card) {
                card = whole;
                stage.show(card);
            }));
            if (port == 0 && (port = startService()) == 0) {
                return 0;
            }
            if (!waitFor([&] { return cardError(port, c.slot, whole.boardType) == stage.error; },
                         sanitizer::stretched(30s))) {
                ADD_FAILURE() << "the card's error code did not become " << int(stage.error);
                return 0;
            }
        }
        return port;
    }

    // The card's port list as its file holds it now; null when there is no such list.
    json fileList(const fs::path& file) const
    {
        const json j = json::parse(filetext::readFile(file), nullptr, false);
        const json::json_pointer& list = GetParam().list;
        return j.is_object() && j.contains(list) && j[list].is_array() ? j[list] : json();
    }
};

TEST_P(LatePortsKeepSettings, InTheAnswerTheFileAndAfterARestart)
{
    const SLateCase& c = GetParam();

    // A first run writes the card's file with all its ports; the late port's setting is then
    // stored there, in an indented form the service never writes, so that any rewrite shows.
    ASSERT_NE(startService(), 0) << m_service.output();
    std::optional<fs::path> file;
    ASSERT_TRUE(waitFor(
        [&] {
            file = fileNamed(m_service.rootPath("/data"), c.fileName);
            return file && fileList(*file).size() == c.ports;
        },
        sanitizer::stretched(60s)))
        << m_service.output();
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();
    json stored = json::parse(filetext::readFile(*file));
    json* late = c.lateEntry(stored[c.list]);
    ASSERT_NE(late, nullptr) << stored.dump();
    c.store(*late);
    std::ofstream(*file, std::ios::binary | std::ios::trunc) << stored.dump(2);

    // The card comes back with some of its ports.
    CChassis::SCard whole;
    ASSERT_TRUE(m_sim.changeCard(c.slot, [&](CChassis::SCard& card) { whole = card; }));
    const uint16_t port = startServiceShowing(c, whole);
    ASSERT_NE(port, 0) << m_service.output();
    // The change is saved while the late ports are missing, or, without a change the card takes, a
    // save asked after all the card's saves so far (its start's) has been written: none of them may
    // lose the late port's setting. One connection: the change is handled before the screen is made.
    {
        HostConnection host(port);
        if (c.changeBetween) {
            ASSERT_TRUE(host.send(c.change()));
        }
        ASSERT_FALSE(answerOf(host, createScreen("LatePortsBarrier")).empty()) << m_service.output();
    }
    if (c.changeBetween && c.changeSaved) {
        EXPECT_TRUE(waitFor([&] { return c.changeSaved(fileList(*file)); }, sanitizer::stretched(30s)))
            << m_service.output();
    } else {
        ASSERT_TRUE(waitFor([&] { return someFileHolds(m_service.rootPath("/data"), "LatePortsBarrier"); },
                            sanitizer::stretched(30s)))
            << m_service.output();
    }
    json list = fileList(*file);
    const json* kept = c.lateEntry(list);
    EXPECT_TRUE(kept != nullptr && c.holds(*kept)) << list.dump();

    // The late ports come: the answer shows the stored setting, and the file still holds it.
    ASSERT_TRUE(m_sim.changeCard(c.slot, [&](CChassis::SCard& card) { card = whole; }));
    EXPECT_TRUE(waitFor([&] { return c.answered(port) == true; }, sanitizer::stretched(30s))) << m_service.output();
    list = fileList(*file);
    kept = c.lateEntry(list);
    EXPECT_TRUE(kept != nullptr && c.holds(*kept)) << list.dump();

    // And a whole restart after a SIGTERM brings it back.
    ASSERT_EQ(m_service.stop(sanitizer::stretched(std::chrono::milliseconds(20s)), SIGTERM), 0) << m_service.output();
    list = fileList(*file);
    kept = c.lateEntry(list);
    EXPECT_TRUE(kept != nullptr && c.holds(*kept)) << list.dump();
    const uint16_t again = startService();
    ASSERT_NE(again, 0) << m_service.output();
    EXPECT_TRUE(waitFor([&] { return c.answered(again) == true; }, sanitizer::stretched(30s))) << m_service.output();
    EXPECT_EQ(m_service.stop(), 0) << m_service.output();
}

INSTANTIATE_TEST_SUITE_P(Cards, LatePortsKeepSettings, ::testing::ValuesIn(lateCases()), [](const auto& info) {
    return std::string(info.param.name) + (info.param.changeBetween ? "ChangedBetween" : "Untouched");
});

}  // namespace
