// The output cards whose files hold an entry per port, when some of their ports come after the
// card started: a save made while they are missing keeps their stored entries in the file, no port
// there meanwhile holds a missing port's setting (also when a later chip's ports stand lower than on
// the whole card), and the ports take their settings when they come. One table over the kinds.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x20.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorDVIx4.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_3x6.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_4x4.h"
#include "tests/module/subBoard/output/NetportCardKit.h"
#include "tests/module/subBoard/output/VideoCardKit.h"
#include "tests/module/subBoard/preview/PreviewKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks, row by row, that settings of late ports survive in a card's parameter file. Each row
// builds a card, feeds it all its records, gives one port a setting and saves. It then empties the
// board lists, builds the card again with only the first records, starts and saves it, and lastly
// feeds the remaining records. The JSON file is the only carrier between the two card objects, so
// a setting seen on the second one was read from there. Save requests go to this empty function,
// which leaves the writing to the explicit saveParam calls.
void dropSave(const SStoreParamItem& /*request*/) {}

// A whole chip record of a card.
Bytes recordOf(uint16_t slot, uint8_t type, uint8_t chip, Bytes payload)
{
    boardinfo::SRecord r;
    r.slot = slot;
    r.boardType = type;
    r.chipIdx = chip;
    r.extension = std::move(payload);
    return boardinfo::recordBytes(r);
}

// A video-output payload of `size` bytes with `count` at 0 and entries (type, index) from `first`.
Bytes videoPayload(std::size_t size, uint8_t count, std::size_t first,
                   const std::vector<std::pair<uint8_t, uint8_t>>& entries)
{
    // Byte 0 is overwritten after the payload is built, so the count can differ from the number of
    // entries: the HDMI 1.4 row passes 3 or 4 with no entries.
    Bytes d = videokit::payload(size, 1);
    d[0] = count;
    for (std::size_t p = 0; p < entries.size(); ++p) {
        videokit::putEntry(d, first, p, entries[p].first, entries[p].second, true);
    }
    return d;
}

// One kind of card with one late port. The loop at the end of the test knows nothing of card
// types; whatever differs between kinds has to be expressed here.
struct SRow {
    const char* name;
    // Called twice per row, each time after the board lists were reset, and must return a new card
    // in the same slot.
    std::function<CIOBoardSimluator*()> make;
    // The records before the card starts, and those that bring the missing ports afterwards.
    std::vector<Bytes> first;
    // Either the other chip's record or, where one record describes all the ports, that same
    // record again with the missing port added.
    std::vector<Bytes> rest;
    // The port that comes late (chip, port on the chip) and its index on the whole card.
    uint8_t chip;
    uint16_t chipPort;
    int index;
    // The file's list, the index inside an entry, and the entries of the whole card.
    std::string list;
    // A JSON pointer relative to one entry, while the list's pointer starts at the root of the
    // file.
    std::string indexKey;
    // Expected even while ports are missing: an RJ45 card with only 10 of its ports must still
    // save 20 entries.
    std::size_t entries;
    // The setting the late port is given, whether a port holds it, whether an entry holds it.
    std::function<void(CAbstractPortSimulator&)> set;
    // Asked of every port on the card, so it must answer false for a port of another type rather
    // than throw.
    std::function<bool(CAbstractPortSimulator&)> holds;
    std::function<bool(const json&)> entryHolds;
};

class AbsentPortsFile : public netportkit::NetportCardTest {
protected:
    // The hand-off is static and would outlast the test. Clearing it here also covers a test that
    // an ASSERT ended early.
    void TearDown() override
    {
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
        NetportCardTest::TearDown();
    }
    // Feeds the records in the given order through the card's ordinary update call. Each view
    // points into the record's own bytes, which stay alive during the call.
    static void feed(CIOBoardSimluator& card, const std::vector<Bytes>& records)
    {
        for (const Bytes& r : records) {
            card.updateSingle(F2A::tagSBoardInfo(r.data(), r.size()));
        }
    }
    static json listOf(const std::string& path, const std::string& list)
    {
        std::ifstream in(path);
        // With exceptions switched off, a missing or malformed file gives a discarded value. That
        // is no object, so the caller gets a null list of size 0 in which no entry is found.
        const json file = json::parse(in, nullptr, false);
        const json::json_pointer at(list);
        return file.is_object() && file.contains(at) ? file[at] : json();
    }
    // Finds an entry by the index stored inside it, not by its position in the list. The first
    // match wins and null means none. The pointer goes into the caller's list, so it must be
    // looked up again once that list is replaced.
    static const json* entryAt(const json& list, const std::string& key, int index)
    {
        const json::json_pointer at(key);
        for (const json& entry : list) {
            // The type is checked before the value is read, so an entry without a whole-number
            // index is skipped instead of throwing.
            if (entry.is_object() && entry.contains(at) && entry[at].is_number_integer() &&
                entry[at].get<int>() == index) {
                return &entry;
            }
        }
        return nullptr;
    }
    static uint16_t slotAt(std::size_t position) { return outputSlot(position); }
};

}  // namespace

// An ASSERT that fails inside the loop ends the test and the later rows do not run; a failed
// EXPECT lets the row go on.
TEST_F(AbsentPortsFile, ASaveWithPortsMissingKeepsTheirEntriesAndTheyTakeThemWhenTheyCome)
{
    using netportkit::a7;
    using netportkit::c10fibre;
    const uint16_t out = slotAt(0);
    // The reference cast throws if the late port is not a net port, so a wrong row cannot pass
    // unnoticed.
    const auto netSet = [](CAbstractPortSimulator& p) { dynamic_cast<CNetportSimulator&>(p).SetOutputPortBackup({1}); };
    const auto netHolds = [](CAbstractPortSimulator& p) {
        auto* net = dynamic_cast<CNetportSimulator*>(&p);
        return net != nullptr && net->GetBackup() == 1;
    };
    // The default 0 makes an entry without this key count as not holding the setting.
    const auto netEntry = [](const json& e) { return e.value("netportBackup", 0) == 1; };
    // 77 must differ from the brightness of a fresh port, because the test expects no port to hold
    // it before the late one comes.
    const auto brightSet = [](CAbstractPortSimulator& p) { dynamic_cast<COutputPortSimulator&>(p).SetBright(77); };
    const auto brightHolds = [](CAbstractPortSimulator& p) {
        auto* video = dynamic_cast<CVideoOutputPortSimulator*>(&p);
        return video != nullptr && video->GetBright() == 77;
    };
    const auto brightEntry = [](const json& e) {
        return e.value("/videoBrightColor/videoBC_bright"_json_pointer, 0) == 77;
    };
    const auto previewSet = [](CAbstractPortSimulator& p) {
        // Written straight into the port's display data through the returned reference.
        dynamic_cast<CPreviewVideoOutputPortSimulator&>(p).getPortDisplay()->displayModeInfo().displayMode = 5;
    };
    const auto previewHolds = [](CAbstractPortSimulator& p) {
        auto* preview = dynamic_cast<CPreviewVideoOutputPortSimulator*>(&p);
        return preview != nullptr && preview->getPortDisplay()->displayModeInfo().displayMode == 5;
    };
    const auto previewEntry = [](const json& e) {
        return e.value("/displayModeInfo/displayMode"_json_pointer, 0) == 5;
    };
    // Ten ports with no link. The chip number is all that differs between the two records of the
    // RJ45 card.
    const auto rj45 = [&](uint8_t chip) { return recordOf(out, 0x84, chip, a7(10, 0)); };
    const auto hdmi13 = [&](uint8_t chip) { return recordOf(out, 0xA5, chip, videokit::payload(100, 1)); };
    const auto previewRecord = [](const std::vector<previewkit::SEntry>& entries) {
        return previewkit::record(previewkit::payload(entries));
    };

    // In the first row chip 1 brings ten ports, so port 5 of chip 2 has index 10 + 5 = 15 on the
    // whole card.
    const std::vector<SRow> rows = {
        {"RJ45 x20, its second chip late",
         [&] {
             return putInService<COutputBoardSimulatorRJ45x20>(out, static_cast<ESubBoardID>(0x84), BoardSet_Output);
         },
         {rj45(1)},
         {rj45(2)},
         2,
         5,
         15,
         "/outputBoardInfo/portInfo",
         "/port/port_portIdx",
         20,
         netSet,
         netHolds,
         netEntry},
        // Chip 2's ports stand at 0 to 9 until chip 1's come.
        {"RJ45 x20, its first chip late",
         [&] {
             // Until chip 1 comes, port 5 of chip 2 stands at index 5, the very index of the
             // stored entry for port 5 of chip 1. Matching by the present index alone would give
             // it the wrong setting.
             return putInService<COutputBoardSimulatorRJ45x20>(out, static_cast<ESubBoardID>(0x84), BoardSet_Output);
         },
         {rj45(2)},
         {rj45(1)},
         1,
         5,
         5,
         "/outputBoardInfo/portInfo",
         "/port/port_portIdx",
         20,
         netSet,
         netHolds,
         netEntry},
        {"Fibre x4 10G, a fibre more",
         [&] {
             // Both records are for chip 0 and only the fibre count changes. The card has 40
             // entries for 4 fibres, ten each, so port 35 belongs to the fourth and is absent with
             // three.
             return putInService<COutputBoardSimulatorFiberx4_10G>(out, static_cast<ESubBoardID>(0x92),
                                                                   BoardSet_Output);
         },
         {recordOf(out, 0x92, 0, c10fibre(3, 0, 0, 0))},
         {recordOf(out, 0x92, 0, c10fibre(4, 0, 0, 0))},
         0,
         35,
         35,
         "/outputBoardInfo/portInfo",
         "/port/port_portIdx",
         40,
         netSet,
         netHolds,
         netEntry},
        {"DVI x4, an output more",
         [&] { return putInService<COutputBoardSimulatorDVIx4>(out, static_cast<ESubBoardID>(0xA0), BoardSet_Output); },
         {recordOf(out, 0xA0, 1, videoPayload(289, 3, 27, {{0xA0, 0}, {0xA0, 1}, {0xA0, 2}}))},
         {recordOf(out, 0xA0, 1, videoPayload(289, 4, 27, {{0xA0, 0}, {0xA0, 1}, {0xA0, 2}, {0xA0, 3}}))},
         1,
         3,
         3,
         "/videoInfo",
         "/videoIdx",
         4,
         brightSet,
         brightHolds,
         brightEntry},
        {"HDMI 1.4 x4, an output more",
         [&] {
             // The record carries chip 3, yet the late output is looked up as port 1 of chip 2,
             // with index 3 on the card. A count of 3 leaves it out and a count of 4 brings it.
             return putInService<COutputBoardSimulatorHDMI1_4x4>(out, static_cast<ESubBoardID>(0xA4), BoardSet_Output);
         },
         {recordOf(out, 0xA4, 3, videoPayload(307, 3, 27, {}))},
         {recordOf(out, 0xA4, 3, videoPayload(307, 4, 27, {}))},
         2,
         1,
         3,
         "/videoInfo",
         "/videoIdx",
         4,
         brightSet,
         brightHolds,
         brightEntry},
        {"HDMI 1.3 x6, its second chip late",
         [&] {
             // Three outputs come before chip 2's, so its port 1 has index 3 + 1 = 4.
             return putInService<COutputBoardSimulatorHDMI1_3x6>(out, static_cast<ESubBoardID>(0xA5), BoardSet_Output);
         },
         {hdmi13(1)},
         {hdmi13(2)},
         2,
         1,
         4,
         "/videoInfo",
         "/videoIdx",
         6,
         brightSet,
         brightHolds,
         brightEntry},
        // Chip 2's outputs stand at 0 to 2 until chip 1's come.
        {"HDMI 1.3 x6, its first chip late",
         [&] {
             // Port 1 of chip 2 stands at index 1 for now, where the entry of the missing port 1
             // of chip 1 belongs.
             return putInService<COutputBoardSimulatorHDMI1_3x6>(out, static_cast<ESubBoardID>(0xA5), BoardSet_Output);
         },
         {hdmi13(2)},
         {hdmi13(1)},
         1,
         1,
         1,
         "/videoInfo",
         "/videoIdx",
         6,
         brightSet,
         brightHolds,
         brightEntry},
        {"HDBaseT x4, an output more",
         [&] {
             // The count is 4 in both records. In the first one the last entry repeats index 2, so
             // output 3 is missing although four entries are listed.
             return putInService<COutputBoardSimulatorHDBaseTx4_OUT>(out, static_cast<ESubBoardID>(0xA8),
                                                                     BoardSet_Output);
         },
         {recordOf(out, 0xA8, 2, videoPayload(319, 4, 30, {{0xA3, 0}, {0xA3, 1}, {0xA3, 2}, {0xA3, 2}}))},
         {recordOf(out, 0xA8, 2, videoPayload(319, 4, 30, {{0xA3, 0}, {0xA3, 1}, {0xA3, 2}, {0xA3, 3}}))},
         2,
         3,
         3,
         "/videoInfo",
         "/videoIdx",
         4,
         brightSet,
         brightHolds,
         brightEntry},
        {"Preview, the echo output late",
         [&] {
             return putInService<CPreviewBoardRK3588Simulator>(previewkit::kPreviewSlot, previewkit::kPreviewType,
                                                               BoardSet_Preview);
         },
         {previewRecord({{0xB0, 0, 1}})},
         {previewRecord(previewkit::usualPorts())},
         1,
         1,
         1,
         "/previewBoardInfo/videoPortInfo",
         "/portIdx",
         2,
         previewSet,
         previewHolds,
         previewEntry},
    };

    // Installed before any card exists, so requests made while cards are built, fed or started are
    // dropped too.
    SStoreParamItem::setRequestHandOffForTesting(&dropSave);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The back board stays in the lists because the cards number their ports only on a device
        // that has one.
        device()->resetBoardListsForTesting({back});
        // Looks the port up by chip and port on the chip, since board indexes can shift while
        // ports are missing. It gives null until the port exists.
        const auto late = [&](CIOBoardSimluator& card) {
            return card.getPortSimulator<CAbstractPortSimulator*>(SAllChipIdx(row.chip), SFpgaChipPort(row.chipPort));
        };

        // The whole card stores the late port's setting.
        CIOBoardSimluator* whole = row.make();
        ASSERT_NE(whole, nullptr);
        feed(*whole, row.first);
        feed(*whole, row.rest);
        ASSERT_NE(late(*whole), nullptr);
        row.set(*late(*whole));
        const std::string path = whole->saveParam();
        ASSERT_FALSE(path.empty());
        json saved = listOf(path, row.list);
        const json* entry = entryAt(saved, row.indexKey, row.index);
        // Without the setting in the file to begin with, the later checks would prove nothing
        // about keeping it.
        ASSERT_TRUE(entry != nullptr && row.entryHolds(*entry)) << saved.dump();

        // The card comes back without the late ports and starts; a save keeps the late port's entry,
        // and no port there holds its setting.
        device()->resetBoardListsForTesting({back});
        CIOBoardSimluator* card = row.make();
        ASSERT_NE(card, nullptr);
        // A different object shows that the setting cannot have survived in the memory of the
        // first card.
        ASSERT_NE(card, whole);
        feed(*card, row.first);
        // Makes sure the row really leaves the port out; otherwise the late arrival would not be
        // tested.
        ASSERT_EQ(late(*card), nullptr);
        // Must stand between the two feeds, so that the remaining records reach a card that has
        // already started.
        card->startDone();
        for (CAbstractPortSimulator* port : card->getPortSimulators<CAbstractPortSimulator*>()) {
            EXPECT_FALSE(row.holds(*port)) << int(port->GetPortIdxToBoard());
        }
        ASSERT_FALSE(card->saveParam().empty());
        saved = listOf(path, row.list);
        // The full count shows that the entries of absent ports were carried over, not just those
        // of the ports present.
        EXPECT_EQ(saved.size(), row.entries) << saved.dump();
        entry = entryAt(saved, row.indexKey, row.index);
        EXPECT_TRUE(entry != nullptr && row.entryHolds(*entry)) << saved.dump();

        // The late ports come: the late port takes its setting, which the next save keeps.
        feed(*card, row.rest);
        ASSERT_NE(late(*card), nullptr);
        // Nothing has set this port on the new card and startDone is not called again, so the
        // update itself must have applied the stored entry.
        EXPECT_TRUE(row.holds(*late(*card)));
        // In the rows where the first chip is late, this also shows that the ports are numbered as
        // on the whole card again.
        EXPECT_EQ(late(*card)->GetPortIdxToBoard(), row.index);
        ASSERT_FALSE(card->saveParam().empty());
        saved = listOf(path, row.list);
        // An exact count also catches an entry written twice, once as carried over and once for
        // the port that came.
        EXPECT_EQ(saved.size(), row.entries) << saved.dump();
        entry = entryAt(saved, row.indexKey, row.index);
        EXPECT_TRUE(entry != nullptr && row.entryHolds(*entry)) << saved.dump();
        std::error_code ec;
        // Removed so that a later row with the same card type and slot does not start from this
        // row's settings. The error code overload keeps a failed removal from throwing.
        std::filesystem::remove(path, ec);
    }
}
