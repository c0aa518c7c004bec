// Answer 0x002c (the ports of the paired-port cards with their select flags and partners) and
// command 040a01 that chooses the active port of pairs: how entries are read from the payload,
// what is pushed, resent and saved.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0_DP1_2.h"
#include "module/subBoard/IO/input/detectAnswer/CDetect002c.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"
#include "tests/support/ScreenLayers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

namespace {

constexpr ESubBoardID kHdmi2 = CInputBoardSimulatorHDMI2_0_DP1_2::kBoardType;
constexpr ESubBoardID kHDBaseT = static_cast<ESubBoardID>(0x36);
constexpr uint16_t kSequence = 0x0A01;
constexpr const char* kSendLine = "SetParamToFpga, outputGroups.size=";

// Reads two little-endian bytes, so 2C 00 gives 0x002c. The bounds-checked at() throws when an
// answer is shorter than expected, which fails the test instead of reading past the buffer.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t u32(const Bytes& b, std::size_t at)
{
    // The high half is widened to 32 bits before the shift, since a uint16_t would otherwise be
    // promoted to int and a value such as 0xABAB shifted by 16 would not fit.
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// Query record naming `cards`.
Bytes query(const std::vector<SBoard>& cards)
{
    // 22 header bytes are followed by 4 bytes for each card: slot low, slot high, type and one
    // byte left zero. The count at 18 is a single byte, so a query can name at most 255 cards; 50
    // cards make 222 bytes.
    Bytes bytes(22 + 4 * cards.size(), 0);
    bytes[18] = static_cast<uint8_t>(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bytes[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        bytes[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        bytes[24 + 4 * i] = cards[i].type;
    }
    return bytes;
}

// Runs an answer object against a buffer of `capacity` bytes and returns the part it filled. With
// a null `request` the object gets no query data at all, which is how a push object, told its
// cards beforehand, is run.
Bytes fill(CAbsDetect& answer, std::size_t capacity, const Bytes* request)
{
    Bytes record = request != nullptr ? *request : Bytes{};
    // Pads the query with zeros to a fixed size, so whatever the answer reads behind the named
    // cards is zero.
    record.resize(8234, 0);
    SDetect view(record.data(), record.size());
    answer.setDetectData(request != nullptr ? &view : nullptr);
    Bytes buffer(capacity, 0);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = answer.doDetect();
    // `buffer` and `record` end with this call while the answer object lives on in the caller, so
    // both pointers are taken back before returning.
    answer.setAnswerData(nullptr, 0);
    answer.setDetectData(nullptr);
    // The reported length is capped by the capacity, because resizing to a larger value would
    // append zeros the answer never wrote.
    buffer.resize(std::min<std::size_t>(length, capacity));
    return buffer;
}

// Creates the answer by class name through the factory. The default capacity of 1536 holds the
// 32-byte header and 47 entries of 32 bytes; a smaller one makes the entries run out of room.
Bytes detect002c(const Bytes& request, std::size_t capacity = 1536)
{
    auto answer = CObjectFactory::createSharedPtrObject<CAbsDetect>("CDetect002c");
    EXPECT_NE(answer, nullptr);
    // EXPECT_NE does not end the function, so a failed creation must be caught here before the
    // object is dereferenced.
    return answer ? fill(*answer, capacity, &request) : Bytes{};
}

// One choice of an active port. command() writes the slot at offset 0 of the entry, the type at 2,
// the port index at 5 and the active byte at 6.
struct SEntry {
    uint16_t slot;
    ESubBoardID type;
    uint8_t videoIdx;
    uint8_t active;
};

// Command 040a01 with `len` and `cnt` in its header and `entries` max(len, 16) bytes apart; the
// bytes an entry does not read carry a marker.
SHostFrame command(uint32_t len, const std::vector<SEntry>& entries, int cnt = -1, std::size_t extra = 0)
{
    SHostFrame f;
    f.cmd = 0x040a;
    f.sub = 0x01;
    f.sn = kSequence;
    // Lengths below 16 still take 16 bytes, larger ones their own size: len 8 puts the second
    // entry at 32, len 24 puts it at 40.
    const std::size_t stride = std::max<std::size_t>(len, 16);
    // Fills everything with the marker 0xEE first and then clears the 16 header bytes, so a read
    // from a wrong offset meets 0xEE and not a harmless zero. `extra` adds marker bytes behind the
    // last entry.
    f.payload.assign(16 + stride * entries.size() + extra, 0xEE);
    std::fill(f.payload.begin(), f.payload.begin() + 16, 0);
    inputkit::putLE(f.payload, 8, len, 4);
    // A negative `cnt` stands for the true number of entries; any other value is written as given,
    // so the header can claim more than the payload holds.
    inputkit::putLE(f.payload, 12, cnt >= 0 ? static_cast<uint32_t>(cnt) : static_cast<uint32_t>(entries.size()), 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = 16 + stride * i;
        inputkit::putLE(f.payload, at, entries[i].slot, 2);
        f.payload[at + 2] = static_cast<uint8_t>(entries[i].type);
        f.payload[at + 5] = entries[i].videoIdx;
        f.payload[at + 6] = entries[i].active;
    }
    return f;
}

// Puts one HDMI and DP card into kSlot and keeps it in m_card for the whole test. Screens and
// input groups live in the device's helper and not in the fixture, so they are cleared on both
// sides of a test where needed.
class PairedPortCommand : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // The folder is emptied before the card is started, so no card data stored by an earlier
        // test is there. The error_code overload reports a failure in `ec` instead of throwing.
        std::filesystem::remove_all(hub()->getStoreDir() + "/inputBoard", ec);
        resetGroups();
        m_card = hdmi2Card(kSlot);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use m_card
        // without checking it.
        ASSERT_NE(m_card, nullptr);
    }
    void TearDown() override
    {
        // The screens and input groups a test made are dropped while the device is still set up,
        // before the base class tears down.
        hub()->getOgManger()->ClearOutputGroupVector();
        resetGroups();
        InputCardTest::TearDown();
    }
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    static void resetGroups()
    {
        // Loading an empty list removes the input groups. ASSERT_TRUE leaves only this function,
        // so SetUp runs on after a failure, but the test counts as failed and its body is skipped.
        ASSERT_TRUE(hub()->getBasicData()->loadParamFromJson(nlohmann::json::parse(R"({"intput_group":[]})")));
    }

    // The HDMI 2.0 + DP 1.2 card as it comes up: port 0 HDMI (32), port 1 DP (33).
    CInputBoardSimulatorHDMI2_0_DP1_2* hdmi2Card(uint16_t slot)
    {
        auto* card = putStarted<CInputBoardSimulatorHDMI2_0_DP1_2>(slot, kHdmi2, BoardSet_Input);
        if (card != nullptr) {
            SPort hdmi;
            hdmi.signalType = 32;
            SPort dp;
            dp.signalType = 33;
            // The record brings the two ports with their signal types; numbering comes after it,
            // because the tests look ports up by their board index.
            card->updateVideoInfo(CRecord(chipRecord(kHdmi2, 0, videoData(559, {hdmi, dp}), slot)).view());
            card->updateAllPortIdx();
        }
        return card;
    }
    bool active(uint8_t idx) const
    {
        // The port must exist, since the lookup result is used unchecked. On the fixture's card
        // only 0 and 1 do.
        return m_card->getPortSimulator<CInputPortSimulator*>(idx)->getVideoSelectActive()->getSelectActiveFlag();
    }
    // A screen whose one layer shows port `idx` of the card.
    std::shared_ptr<COutputGroup> screenShowing(uint8_t screenId, uint8_t idx)
    {
        auto screen = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(screenId), OgScreenType_VideoPort);
        EXPECT_NE(screen, nullptr);
        // EXPECT_NE lets the function continue, so a null screen is returned to the caller, which
        // has to check it.
        if (screen != nullptr) {
            setLayers(*screen->getLayer(), {layerOn(kSlot, static_cast<uint8_t>(kHdmi2), idx)});
        }
        return screen;
    }
    static CBaseFrame::FrameList run(const SHostFrame& f) { return inputkit::runCommand("CHostToArmFrame040a01", f); }

    CInputBoardSimulatorHDMI2_0_DP1_2* m_card = nullptr;
    RecordingFpgaOutput m_fpga;
};

}  // namespace

// ---- 0x002c

TEST_F(PairedPortCommand, AnswerListsBothPortsOfTheHdmiDpCardWithTheirPartners)
{
    const Bytes b = detect002c(query({{kSlot, kHdmi2}}));
    // A 32-byte header and two entries of 32 bytes make 96 bytes, the same number the header
    // carries at offset 6.
    ASSERT_EQ(b.size(), 32u + 2 * 32);
    EXPECT_EQ(u32(b, 0), 0xABABABABu);
    EXPECT_EQ(u16(b, 4), 0x002c);
    EXPECT_EQ(u16(b, 6), 96);
    EXPECT_EQ(u32(b, 8), 32u);
    EXPECT_EQ(u32(b, 12), 0u);  // the count is at 28, not where the card answers keep theirs
    EXPECT_EQ(u32(b, 28), 2u);
    // Only the first 11 bytes of each 32-byte entry are compared; the second entry starts at 64.
    const Bytes hdmi(b.begin() + 32, b.begin() + 43);
    const Bytes dp(b.begin() + 64, b.begin() + 75);
    const auto lo = static_cast<uint8_t>(kSlot);
    const auto hi = static_cast<uint8_t>(kSlot >> 8);
    // Behind slot and type, byte 4 is the port's own signal type, 5 its index and 6 its active
    // flag; bytes 9 and 10 are the partner's type and index. HDMI port 0 is active and names DP
    // port 1 (33, 1), while the inactive DP port names (32, 0).
    EXPECT_EQ(hdmi, (Bytes{lo, hi, static_cast<uint8_t>(kHdmi2), 0, 32, 0, 1, 1, 0, 33, 1}));
    EXPECT_EQ(dp, (Bytes{lo, hi, static_cast<uint8_t>(kHdmi2), 0, 33, 1, 0, 1, 0, 32, 0}));
}

TEST_F(PairedPortCommand, HDBaseTCardAnswersOnlyInTheWorkModeThatPairsItsPorts)
{
    // Mode 1 pairs nothing and must give no entries; mode 2 pairs 0 with 1 and 2 with 3, so all
    // four ports are listed and the answer is 32 + 4 * 32 = 160 bytes.
    for (const auto& [mode, entries] : {std::pair<EHDBTInWorkMode, uint32_t>{1, 0}, {2, 4}}) {
        // Each mode gets its own slot, kSlot + 11 and kSlot + 12, so the two cards meet neither
        // each other nor m_card.
        const auto slot = static_cast<uint16_t>(kSlot + 10 + mode);
        auto* card = putStarted<CPort2Sel1BoardBoardSimulator>(slot, kHDBaseT, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        card->setHDbaseTInWorkMode(mode);
        for (uint16_t i = 0; i < 4; ++i) {
            card->CreateInputPortSimulator(42, SAllChipIdx(0), SFpgaChipPort(i));
        }
        // The ports were created one by one after the mode was set and get their board indexes
        // here, before the answer looks at them.
        card->updateAllPortIdx();
        const Bytes b = detect002c(query({{slot, kHDBaseT}}));
        EXPECT_EQ(u32(b, 28), entries) << "mode " << static_cast<int>(mode);
        EXPECT_EQ(b.size(), 32u + 32 * entries);
    }
}

TEST_F(PairedPortCommand, AnswerTakesTheFirst45CardsOfAQuery)
{
    // Slot 1 holds no card of this test, so these entries use up places in the query without
    // adding to the answer.
    std::vector<SBoard> cards(50, SBoard{1, kHdmi2});
    // Index 44 is the 45th card and the last one taken, so its two ports are found.
    cards[44] = {kSlot, kHdmi2};
    EXPECT_EQ(u32(detect002c(query(cards)), 28), 2u);
    cards[44] = {1, kHdmi2};
    // Moved one place on, the same card is the 46th and is not looked at: only the 32-byte header
    // comes back.
    cards[45] = {kSlot, kHdmi2};
    EXPECT_EQ(detect002c(query(cards)).size(), 32u);
    // Other cards than paired-port ones give no entries.
    ASSERT_NE(putStarted<CInputBoardSimulator>(kSlot + 2, Board_HDMIx4In, BoardSet_Input), nullptr);
    EXPECT_EQ(detect002c(query({{static_cast<uint16_t>(kSlot + 2), Board_HDMIx4In}})).size(), 32u);
}

TEST_F(PairedPortCommand, AFullBufferEndsTheEntriesAndTheHeaderCountsWhatWasWritten)
{
    LogCapture log;
    // The 95 bytes hold the header and one entry but are one byte short of the second, so the
    // answer ends after 64 bytes and counts 1.
    const Bytes b = detect002c(query({{kSlot, kHdmi2}}), 32 + 32 + 31);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(u16(b, 6), 64);
    EXPECT_EQ(u32(b, 28), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "CDetect002c::doDetect pAnsSelectVideoInfo == nullptr"), 1u);
}

TEST_F(PairedPortCommand, PushTwinAnswersForEachGivenCardOnce)
{
    // This object gets its cards from setSubBoards instead of a query. The card is given twice,
    // yet its two ports appear once, so the count is 2 and not 4.
    CUpload002c push("CDetect002c");
    push.setSubBoards({{kSlot, kHdmi2}, {kSlot, kHdmi2}});
    const Bytes b = fill(push, 65000, nullptr);
    EXPECT_EQ(u32(b, 28), 2u);
}

// ---- 040a01

struct SStrideCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only characters
    // gtest accepts there.
    const char* name;
    uint32_t len;
};

// Combines the card fixture with a length parameter, so each length starts from a fresh card with
// port 0 active.
class EntryStride : public PairedPortCommand, public ::testing::WithParamInterface<SStrideCase> {};

// Two entries, the second making port 0 active again: only read at the right stride does it
// find its port, and with len 8 the active byte at 6 is still read.
TEST_P(EntryStride, EntriesLieMaxLen16ApartAndTheirFirstMinLen16BytesAreRead)
{
    CapturedPushes pushes;
    // The first entry makes port 1 active and the second must turn that round. If the second were
    // read at a wrong offset, port 1 would stay active. Its active byte 7 shows that a value other
    // than 1 also counts as a choice.
    EXPECT_TRUE(run(command(GetParam().len, {{kSlot, kHdmi2, 1, 1}, {kSlot, kHdmi2, 0, 7}})).empty());
    EXPECT_TRUE(active(0));
    EXPECT_FALSE(active(1));
    // The two entries give two objects, but both go out in a single push.
    EXPECT_EQ(pushes.names(), (Names{{"CDetect002c", "CDetect002c"}}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, EntryStride,
                         ::testing::Values(SStrideCase{"Len8", 8}, SStrideCase{"Len16", 16}, SStrideCase{"Len24", 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairedPortCommand, BothPortsOfAPairInOneFrameTheLastEntryWins)
{
    CapturedPushes pushes;
    CapturedSaves saves;
    // Port 0 is already active, so the first entry changes nothing; the second makes port 1
    // active, and its partner goes off with it.
    run(command(16, {{kSlot, kHdmi2, 0, 1}, {kSlot, kHdmi2, 1, 1}}));
    EXPECT_FALSE(active(0));
    EXPECT_TRUE(active(1));
    const std::vector<IDataToHost::PushList> calls = pushes.objects();
    ASSERT_EQ(calls.size(), 1u);
    const IDataToHost::PushList& list = calls[0];
    ASSERT_EQ(list.size(), 2u);
    for (const auto& object : list) {
        // The recorded name is CDetect002c, but the object itself is a CUpload002c, hence the cast
        // to reach its card list.
        auto* pairs = dynamic_cast<CUpload002c*>(object.get());
        ASSERT_NE(pairs, nullptr);
        EXPECT_EQ(pairs->_getSubBoards(), (std::list<SBoard>{{kSlot, kHdmi2}}));
        // The pushes carry the sequence number of the command that caused them.
        EXPECT_EQ(pairs->getCmdID(), kSequence);
    }
    // One immediate save, of the card only.
    ASSERT_EQ(saves.all().size(), 1u);
    EXPECT_TRUE(saves.all()[0].immediate);
    // The set holds the card alone: no screen or input group was touched.
    EXPECT_EQ(saves.all()[0].params, (std::set<IBaseStoreParam*>{m_card}));
}

TEST_F(PairedPortCommand, AnUnchangedChoiceSavesNoCardButIsStillPushed)
{
    CapturedPushes pushes;
    CapturedSaves saves;
    LogCapture log;
    // Port 0 is active from the start, so this entry asks for what already holds.
    run(command(16, {{kSlot, kHdmi2, 0, 1}}));
    EXPECT_TRUE(active(0));
    EXPECT_EQ(pushes.names(), (Names{{"CDetect002c"}}));
    ASSERT_EQ(saves.all().size(), 1u);
    // The save call is still made, with nothing in it, so a test must look at the set and not at
    // the number of calls.
    EXPECT_TRUE(saves.all()[0].params.empty());
    EXPECT_EQ(log.count(spdlog::level::info, "CHostToArmFrame040a01::localProcess slot4096 board"), 1u);
    // No layer showed a changed port, so no output groups are sent to the FPGA.
    EXPECT_EQ(log.count(kSendLine), 0u);
}

TEST_F(PairedPortCommand, AScreenWhoseLayersChangeTwiceIsListedPushedAndSentOnce)
{
    // Screen 1 shows port 1, the DP port; screen 2 gets no layers and must stay out of the pushes,
    // the sending and the save.
    auto showingDp = screenShowing(1, 1);
    auto showingOther = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort);
    ASSERT_NE(showingDp, nullptr);
    ASSERT_NE(showingOther, nullptr);
    CapturedPushes pushes;
    CapturedSaves saves;
    LogCapture log;
    // The active port goes from 0 to 1 and back to 0, so the card ends as it began although both
    // entries were carried out.
    run(command(16, {{kSlot, kHdmi2, 1, 1}, {kSlot, kHdmi2, 0, 1}}));
    EXPECT_TRUE(active(0));
    const std::vector<IDataToHost::PushList> calls = pushes.objects();
    ASSERT_EQ(calls.size(), 1u);
    // One layer push stands between the card pushes of the two entries, although the command could
    // have met the screen twice.
    EXPECT_EQ(pushes.names()[0], (std::vector<std::string>{"CDetect002c", "CUpload0036", "CDetect002c"}));
    auto* layers = dynamic_cast<CUpload0036*>(calls[0][1].get());
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->_getOutputGroups(), (std::vector<SScreenGroupId>{SScreenGroupId(1)}));
    EXPECT_EQ(log.count(std::string(kSendLine) + "1"), 1u);
    // Counting the bare prefix as well rules out a further send line with another number of
    // groups.
    EXPECT_EQ(log.count(kSendLine), 1u);
    ASSERT_EQ(saves.all().size(), 1u);
    // One save covers the card and the layers of screen 1.
    EXPECT_EQ(saves.all()[0].params,
              (std::set<IBaseStoreParam*>{m_card, static_cast<IBaseStoreParam*>(showingDp->getLayer())}));
}

TEST_F(PairedPortCommand, AGroupThatFollowsTheChoiceIsPushedAndTheBasicDataSaved)
{
    CBasicData* basic = hub()->getBasicData();
    uint8_t id = 0;
    ASSERT_TRUE(basic->NewInputGroup(id));
    // The group's only input is port 0 of the card with signal type 32, the port that is about to
    // lose its place to its partner.
    tagSInputGroupInputInfoSetting setting{id, {{kSlot, static_cast<uint8_t>(kHdmi2), 0, 32, 0}}};
    basic->SetInputGroupInputInfo(id, setting);
    CapturedPushes pushes;
    CapturedSaves saves;
    run(command(16, {{kSlot, kHdmi2, 1, 1}}));
    // The group push comes before the card's own push.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload35b1", "CDetect002c"}}));
    ASSERT_EQ(saves.all().size(), 1u);
    EXPECT_EQ(saves.all()[0].params, (std::set<IBaseStoreParam*>{m_card, basic}));
    tagSInputGroup group;
    ASSERT_TRUE(basic->GetInputGroup(id, group));
    ASSERT_EQ(group.inputs.size(), 1u);
    // The stored input has moved from port 0 to port 1, so the group follows the active port of
    // the pair.
    EXPECT_EQ(group.inputs[0].portIdx, 1);
}

TEST_F(PairedPortCommand, EntriesWithoutCardPortOrPartnerAreSkippedWithAnError)
{
    ASSERT_NE(putStarted<CInputBoardSimulator>(kSlot + 2, Board_HDMIx4In, BoardSet_Input), nullptr);
    // A paired card whose one port has no partner.
    auto* lone = putStarted<CPort2Sel1BoardBoardSimulator>(kSlot + 3, Board_3IN1In, BoardSet_Input);
    ASSERT_NE(lone, nullptr);
    // With only port 0 created there is no port 1 to pair it with, so the port is found but its
    // partner is not.
    lone->CreateInputPortSimulator(32, SAllChipIdx(0), SFpgaChipPort(0));
    lone->updateAllPortIdx();
    CapturedPushes pushes;
    LogCapture log;
    // Port 7 and the entry for the ordinary card end in the missing-port error, the lone port in
    // the missing-partner error. The fourth entry is valid and shows that skipped entries do not
    // stop the loop.
    run(command(16, {{kSlot, kHdmi2, 7, 1},
                     {static_cast<uint16_t>(kSlot + 2), Board_HDMIx4In, 0, 1},
                     {static_cast<uint16_t>(kSlot + 3), Board_3IN1In, 0, 1},
                     {kSlot, kHdmi2, 1, 1}}));
    EXPECT_EQ(log.count(spdlog::level::err, "CHostToArmFrame040a01 pSetActiveVideo get nullptr port"), 2u);
    EXPECT_EQ(log.count(spdlog::level::err, "CHostToArmFrame040a01 pSetActiveVideo get mutex nullptr port"), 1u);
    EXPECT_TRUE(active(1));
    EXPECT_EQ(pushes.names(), (Names{{"CDetect002c"}}));
}

// The count comes from the host: entries are read only where the payload holds them.
TEST_F(PairedPortCommand, ACountBeyondThePayloadIsCutWhereThePayloadEnds)
{
    struct SCase {
        const char* name;
        SHostFrame frame;
        // Number of objects expected in the single push, which equals the number of entries that
        // were read.
        std::size_t pushed;
    };
    // Each frame's header disagrees with its payload or describes nothing to read. Three frames
    // are finished in the loop below, as command() cannot build them by itself.
    const std::vector<SCase> cases{
        {"HugeCount", command(16, {{kSlot, kHdmi2, 1, 1}}, 0x7FFFFFFF), 1},
        {"HugeLen", command(16, {{kSlot, kHdmi2, 1, 1}}, 3, 0), 1},
        {"PartEntry", command(16, {{kSlot, kHdmi2, 1, 1}, {kSlot, kHdmi2, 0, 1}}, 2, 0), 1},
        {"ZeroLen", command(0, {{kSlot, kHdmi2, 1, 1}}), 0},
        {"NoPayload", command(16, {}), 0},
    };
    // The case is copied because its frame is edited before it is run.
    for (SCase c : cases) {
        if (std::string(c.name) == "HugeLen") {
            // 16 + 0xFFFFFFF0 is exactly 2^32. In 32-bit arithmetic that offset would wrap to 0
            // and the header would be read as an entry, so the position has to be worked out in a
            // wider type.
            inputkit::putLE(c.frame.payload, 8, 0xFFFFFFF0u, 4);  // the second entry would lie at 2^32
        }
        if (std::string(c.name) == "NoPayload") {
            c.frame.payload.clear();
        }
        if (std::string(c.name) == "PartEntry") {
            // The payload shrinks from 48 to 47 bytes, leaving 15 of the second entry's 16, and a
            // part entry is not used.
            c.frame.payload.resize(c.frame.payload.size() - 1);  // the second entry lacks its last byte
        }
        CapturedPushes pushes;
        CapturedSaves saves;
        run(c.frame);
        // Even when no entry was read, one push and one save are made, the push then being empty.
        ASSERT_EQ(pushes.objects().size(), 1u) << c.name;
        EXPECT_EQ(pushes.objects()[0].size(), c.pushed) << c.name;
        EXPECT_EQ(saves.all().size(), 1u) << c.name;
    }
}
