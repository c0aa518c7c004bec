// Cards whose ports come over two board-information reports: the card starts at the first report
// with some of its ports and gets the others with the second. The stored setting of a port that
// comes second is kept in the answers, in the card's file and across a whole restart, whether or
// not a host changed the card between the two reports. One table over the kinds of card that
// keep per-port settings in their files and whose ports come from their reports: an input card
// (the second report lists a port more), a net-port card (its second chip reports its ports late)
// and an audio card (its interfaces come with the record of its first chip). A second table has a
// card's earlier chip report late, so that the ports already there move when its ports come. The
// output cards no demo chassis holds (fibre, DVI, HDMI and HDBaseT outputs, preview) go through the
// same saves in the module-level table of tests/module/subBoard/output/AbsentPortsFileTest.cpp.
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

// 0x0001 for an input card: 72-byte records after 32 bytes, the port's index at 5, its name in
// 64 bytes from 8. The name of port `idx`, nothing while the answer lacks that port.
std::optional<std::string> inputPortName(uint16_t port, uint8_t idx, uint16_t slot = kInputSlot,
                                         uint8_t type = kInputType)
{
    HostConnection host(port);
    const Bytes a = answerOf(host, cardQueryFrame(0x0001, 21, slot, type));
    if (a.size() < 32 || le(a, 4, 2) != 0x0001) {
        return std::nullopt;
    }
    for (std::size_t r = 32; r + 72 <= a.size(); r += 72) {
        if (le(a, r, 2) == slot && a[r + 5] == idx) {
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

// ---- An earlier chip reports late. The card numbers its ports in chip order over the chips that
// have reported, so while its earlier chip is silent a later chip's ports stand lower than on the
// whole card, and they move up when the earlier chip's ports come. A port's stored setting and a
// host's change belong to the port itself (its chip and its place there): meanwhile no port shows
// what is stored for a port of the silent chip, and a change made on a port before it moves is
// found on it after the move, in the file and after a restart. Both cards are on product 35's demo
// chassis.

constexpr uint16_t kPairedInputSlot = 4101;  // HDMI 2.0 / DP x2 card, a pair of ports on each of chips 0 and 1
constexpr uint8_t kPairedInputType = 0x32;

// 0x0401: the name of input port `idx` of the paired card (address: slot, type, 0, port type,
// index; the name in 64 bytes from 6).
Bytes renamePairedInputPort(uint8_t idx, const std::string& name)
{
    // Each chip's pair is an HDMI 2.0 port (type 32) and a DisplayPort (type 33).
    Bytes p{kPairedInputSlot & 0xFF, kPairedInputSlot >> 8, kPairedInputType, 0, uint8_t(idx % 2 == 0 ? 32 : 33), idx};
    p.resize(6 + 64, 0);
    std::copy(name.begin(), name.end(), p.begin() + 6);
    return pushframes::hostFrame(0x0401, 0x00, 0x0401, p, 0x04);
}

// What one port shows, at the index a check names: in an answer or in a file entry.
struct SShown {
    uint8_t idx;
    std::string value;
};

struct SEarlierChipCase {
    const char* name;
    uint16_t slot;
    std::string fileName;
    json::json_pointer list;
    std::size_t ports;  // entries of the whole card's list
    // The entry of the port with index `idx` on the whole card, and the setting an entry holds.
    std::function<const json*(const json& list, int idx)> entry;
    std::function<std::string(const json& entry)> setting;
    std::function<void(json& entry, const std::string& value)> store;
    // The settings the file holds before the restart, by index on the whole card.
    std::vector<SShown> stored;
    // How the card shows its earlier chip silent, and the card's error code then.
    std::function<void(CChassis::SCard&)> earlierChipSilent;
    uint8_t silentError;
    // What the card answers for its port at index `idx`; nothing while it lacks that port.
    std::function<std::optional<std::string>(uint16_t hostPort, uint8_t idx)> shown;
    // A host's change of the setting of the port at index `idx` now.
    std::function<Bytes(uint8_t idx, const std::string& value)> change;
    // The change made while the earlier chip is silent, and one made after the move (whose save is
    // the next one).
    SShown changeBetween;
    SShown changeAfter;
    // What the answers show while the earlier chip is silent (present indexes) and once it reported
    // (whole-card indexes, the same after a restart); what the file holds after each save (by
    // whole-card index).
    std::vector<SShown> shownSilent;
    std::vector<SShown> fileSilent;
    std::vector<SShown> shownWhole;
    std::vector<SShown> fileWhole;
};

std::vector<SEarlierChipCase> earlierChipCases()
{
    const auto netEntry = [](const json& list, int idx) { return entryOf(list, "port", "port_portIdx", idx); };
    const auto inputEntry = [](const json& list, int idx) { return entryOf(list, "videoIdx", nullptr, idx); };
    SEarlierChipCase netport{"NetportCard",
                             kNetportSlot,
                             "s4106b132param",
                             "/outputBoardInfo/portInfo"_json_pointer,
                             20,
                             netEntry,
                             [](const json& entry) { return std::to_string(entry.value("netportBackup", 0)); },
                             [](json& entry, const std::string& value) { entry["netportBackup"] = std::stoi(value); },
                             // Only chip 1's port 2 is marked.
                             {{2, "1"}},
                             // Chip 1 (net ports 0 to 9) reports no port: chip 2's come numbered from 0.
                             [](CChassis::SCard& card) { card.chips.at(1).extension.at(0) = 0; },
                             0,
                             [](uint16_t port, uint8_t idx) -> std::optional<std::string> {
                                 const std::optional<bool> marked = netportBackup(port, idx);
                                 return marked ? std::optional<std::string>(*marked ? "1" : "0") : std::nullopt;
                             },
                             // The device-wide number of a port of the product's first output card is its index.
                             [](uint8_t idx, const std::string& /*value*/) { return markNetportBackup(idx); },
                             // Present 5 is chip 2's port 5, port 15 of the whole card.
                             {5, "1"},
                             {18, "1"},
                             // Present 2 is chip 2's port 2 (port 12): not chip 1's marked port 2.
                             {{2, "0"}, {5, "1"}, {0, "0"}},
                             {{2, "1"}, {5, "0"}, {12, "0"}, {15, "1"}},
                             {{2, "1"}, {5, "0"}, {12, "0"}, {15, "1"}},
                             {{2, "1"}, {5, "0"}, {12, "0"}, {15, "1"}, {18, "1"}}};
    SEarlierChipCase input{
        "PairedInputCard",
        kPairedInputSlot,
        "s4101b50param",
        "/videoInputBoardInfo/videoInfo"_json_pointer,
        4,
        inputEntry,
        [](const json& entry) { return entry.value("/videoname/videoName_name"_json_pointer, std::string()); },
        [](json& entry, const std::string& value) { entry["videoname"]["videoName_name"] = value; },
        {{0, "S0"}, {1, "S1"}, {2, "S2"}, {3, "S3"}},
        // Chip 0's record is too short to carry its ports; its link byte is there.
        [](CChassis::SCard& card) { card.chips.at(0).extension.resize(13); },
        0,
        [](uint16_t port, uint8_t idx) { return inputPortName(port, idx, kPairedInputSlot, kPairedInputType); },
        [](uint8_t idx, const std::string& value) { return renamePairedInputPort(idx, value); },
        // Present 1 is chip 1's DisplayPort, port 3 of the whole card.
        {1, "Host1"},
        {0, "After0"},
        {{0, "S2"}, {1, "Host1"}},
        {{0, "S0"}, {1, "S1"}, {2, "S2"}, {3, "Host1"}},
        {{0, "S0"}, {1, "S1"}, {2, "S2"}, {3, "Host1"}},
        {{0, "After0"}, {1, "S1"}, {2, "S2"}, {3, "Host1"}}};
    return {netport, input};
}

class EarlierChipLate : public ProductRoad, public ::testing::WithParamInterface<SEarlierChipCase> {
protected:
    EarlierChipLate() : ProductRoad(kNetportProduct, kNetportStrapping) {}

    json fileList(const fs::path& file) const
    {
        const json j = json::parse(filetext::readFile(file), nullptr, false);
        const json::json_pointer& list = GetParam().list;
        return j.is_object() && j.contains(list) && j[list].is_array() ? j[list] : json();
    }
    // Whether every check shows its value: in the answers of the service at `hostPort`.
    bool answersShow(uint16_t hostPort, const std::vector<SShown>& checks) const
    {
        return std::all_of(checks.begin(), checks.end(),
                           [&](const SShown& s) { return GetParam().shown(hostPort, s.idx) == s.value; });
    }
    // In the card's file; the first check that fails is written to `why`.
    bool fileHolds(const fs::path& file, const std::vector<SShown>& checks, std::string& why) const
    {
        const SEarlierChipCase& c = GetParam();
        const json list = fileList(file);
        for (const SShown& s : checks) {
            const json* entry = c.entry(list, s.idx);
            if (entry == nullptr || c.setting(*entry) != s.value) {
                why = "entry " + std::to_string(s.idx) + " is not " + s.value + " in " + list.dump();
                return false;
            }
        }
        return true;
    }
    std::string answersText(uint16_t hostPort, const std::vector<SShown>& checks) const
    {
        std::string text;
        for (const SShown& s : checks) {
            text += std::to_string(s.idx) + "=" + GetParam().shown(hostPort, s.idx).value_or("(none)") + " (wanted " +
                    s.value + ") ";
        }
        return text;
    }
};

TEST_P(EarlierChipLate, ChangesStayOnTheirPortsThroughTheMoveASaveAndARestart)
{
    const SEarlierChipCase& c = GetParam();

    // A first run writes the card's file with all its ports; the settings are then stored there.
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
    for (const SShown& s : c.stored) {
        json* entry = const_cast<json*>(c.entry(stored[c.list], s.idx));
        ASSERT_NE(entry, nullptr) << stored.dump();
        c.store(*entry, s.value);
    }
    std::ofstream(*file, std::ios::binary | std::ios::trunc) << stored.dump(2);

    // The card comes back with its earlier chip silent; a host changes a port that will move.
    CChassis::SCard whole;
    ASSERT_TRUE(m_sim.changeCard(c.slot, [&](CChassis::SCard& card) {
        whole = card;
        c.earlierChipSilent(card);
    }));
    const uint16_t port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    ASSERT_TRUE(
        waitFor([&] { return cardError(port, c.slot, whole.boardType) == c.silentError; }, sanitizer::stretched(30s)))
        << m_service.output();
    // The connection stays open until the change shows.
    HostConnection changer(port);
    ASSERT_TRUE(changer.send(c.change(c.changeBetween.idx, c.changeBetween.value)));
    EXPECT_TRUE(waitFor([&] { return answersShow(port, c.shownSilent); }, sanitizer::stretched(30s)))
        << answersText(port, c.shownSilent);
    std::string why;
    EXPECT_TRUE(waitFor([&] { return fileHolds(*file, c.fileSilent, why); }, sanitizer::stretched(30s))) << why;

    // The earlier chip's ports come: every port shows its own setting at its whole-card index.
    ASSERT_TRUE(m_sim.changeCard(c.slot, [&](CChassis::SCard& card) { card = whole; }));
    EXPECT_TRUE(waitFor([&] { return answersShow(port, c.shownWhole); }, sanitizer::stretched(30s)))
        << answersText(port, c.shownWhole);
    // The next save (of a change after the move) keeps the first change where it went.
    ASSERT_TRUE(changer.send(c.change(c.changeAfter.idx, c.changeAfter.value)));
    EXPECT_TRUE(waitFor([&] { return fileHolds(*file, c.fileWhole, why); }, sanitizer::stretched(30s))) << why;

    // And a whole restart with the whole card brings it all back.
    ASSERT_EQ(m_service.stop(sanitizer::stretched(std::chrono::milliseconds(20s)), SIGTERM), 0) << m_service.output();
    EXPECT_TRUE(fileHolds(*file, c.fileWhole, why)) << why;
    const uint16_t again = startService();
    ASSERT_NE(again, 0) << m_service.output();
    std::vector<SShown> shownAgain = c.shownWhole;
    std::erase_if(shownAgain, [&](const SShown& s) { return s.idx == c.changeAfter.idx; });
    shownAgain.push_back(c.changeAfter);
    EXPECT_TRUE(waitFor([&] { return answersShow(again, shownAgain); }, sanitizer::stretched(30s)))
        << answersText(again, shownAgain);
    EXPECT_EQ(m_service.stop(), 0) << m_service.output();
}

INSTANTIATE_TEST_SUITE_P(Cards, EarlierChipLate, ::testing::ValuesIn(earlierChipCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
