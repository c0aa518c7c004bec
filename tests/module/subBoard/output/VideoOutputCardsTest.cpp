// The video-output branch (EDID record, HDBaseT work mode, the card file, numbering) and the card
// classes: where each reads its ports, counters and link bytes, the bounds of its records, its link
// rule and its registration.
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorDVIx4.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_3x6.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_4x4.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI2_0x2_COPYx2.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "support/ChipRecord.h"
#include "tests/module/subBoard/output/VideoCardKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace videokit;
using json = nlohmann::json;
using netportkit::NetportCardTest;
using testing::ElementsAre;

namespace {

// Builds chip records byte by byte, hands them to video-output cards and checks what the cards
// then report: ports, signal flags, lock counters, temperatures, link state, saved settings and
// firmware matches. Most tests take a card from the fixture's factory helper, feed it one or more
// records or a JSON file, and read the result back through getters or the helpers of the kit.
// Order matters within a test, because a card keeps what earlier records and setters left in it.
// Many cases rely on that, for example by changing one field at a time against the last stored
// value.
constexpr auto kDVI = static_cast<ESubBoardID>(0xA0);
constexpr auto kHDMI14 = static_cast<ESubBoardID>(0xA4);
constexpr auto kHDMI13 = static_cast<ESubBoardID>(0xA5);
constexpr auto kHDBT = static_cast<ESubBoardID>(0xA8);
constexpr auto kCopy1 = static_cast<ESubBoardID>(0xB1);
constexpr auto kCopy2 = static_cast<ESubBoardID>(0xB2);

// The fixture owns the cards it makes. As m_cards is a member of the derived class, the cards are
// destroyed before the members of NetportCardTest. A pointer returned by the helpers stays valid
// until the fixture goes.
class VideoOutputCards : public NetportCardTest {
protected:
    // A card of the factory's class for `type`, on the device but outside its lists, so that every
    // case starts from a new card (a card put in service and pulled would come back as it was).
    CVideoOutputBoardSimulator* anyCard(ESubBoardID type, std::size_t position = 0)
    {
        // The factory is called directly here, where the first test goes through the device's
        // createSubBoardSimulator. The result is a raw pointer that this helper must either store
        // or delete.
        CSubBoardSimulator* board =
            CSubBoardFactory::createSubBoardObj(outputSlot(position), type, BoardSet_Output, 1, device());
        auto* video = dynamic_cast<CVideoOutputBoardSimulator*>(board);
        // The cast gives null both when the factory made nothing and when it made a board that is
        // no video card. Deleting the board covers both cases, since deleting a null pointer does
        // nothing.
        if (video == nullptr) {
            delete board;
            return nullptr;
        }
        // Ownership is taken before the pointer is handed out. Asking twice for the same position
        // therefore gives two independent cards with the same slot, which is why loops below can
        // reuse position 0.
        m_cards.emplace_back(video);
        return video;
    }
    template <class T>
    T* card(ESubBoardID type, std::size_t position = 0)
    {
        // Null here means either no video card or a card of another class. In the second case the
        // card is already in m_cards, so it is still freed with the fixture.
        return dynamic_cast<T*>(anyCard(type, position));
    }

private:
    std::vector<std::unique_ptr<CVideoOutputBoardSimulator>> m_cards;
};

// Sets just the first of the 256 EDID bytes and leaves the key (slot, boardType, boardIdx) at its
// defaults. The frame rate is in hundredths of a hertz, so 6000 is 60 Hz and 5000 is 50 Hz.
tagSAnsVobVideoEDIDData timing(uint16_t freq, uint16_t width, uint16_t height, uint16_t flag, uint8_t firstData = 0)
{
    tagSAnsVobVideoEDIDData r;
    r.edid.freq = freq;
    r.edid.width = width;
    r.edid.height = height;
    r.edid.flag = flag;
    r.edid.data[0] = firstData;
    return r;
}

// How many EDID bytes of the record hold `value`.
long countOf(const tagSAnsVobVideoEDIDData& record, uint8_t value)
{
    return std::count(std::begin(record.edid.data), std::end(record.edid.data), value);
}

}  // namespace

// ---- The branch

TEST_F(VideoOutputCards, EveryKindIsMadeByItsOwnClassAndStartsAt1080p60)
{
    struct Case {
        ESubBoardID type;
        // A reference is enough, because the type_info objects that typeid yields live until the
        // program ends.
        const std::type_info& cls;
        uint16_t width;
    };
    const std::vector<Case> cases = {
        {kDVI, typeid(COutputBoardSimulatorDVIx4), 1920},
        {kHDMI14, typeid(COutputBoardSimulatorHDMI1_4x4), 1920},
        {kHDMI13, typeid(COutputBoardSimulatorHDMI1_3x6), 1920},
        {kHDBT, typeid(COutputBoardSimulatorHDBaseTx4_OUT), 1920},
        {kCopy1, typeid(COutputBoardSimulatorHDMI2_0x1_COPYx1), 1920},
        {kCopy2, typeid(COutputBoardSimulatorHDMI2_0x2_COPYx2), 1920},
    };
    std::size_t position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Six kinds share four output positions, so the copy x1 card (index 4) lands on position 0
        // again and the copy x2 card (index 5) on position 1.
        auto* v = dynamic_cast<CVideoOutputBoardSimulator*>(
            device()->createSubBoardSimulator(outputSlot(position++ % 4), c.type, BoardSet_Output, 1));
        ASSERT_NE(v, nullptr);
        // typeid of the dereferenced pointer gives the dynamic class, so a card made by a class
        // derived from the expected one would fail here, while a dynamic_cast would accept it.
        EXPECT_EQ(typeid(*v), c.cls);
        const tagSAnsVobVideoEDIDData edid = v->getVideoEDID();
        EXPECT_EQ(edid.edid.freq, 6000);
        EXPECT_EQ(edid.edid.width, c.width);
        EXPECT_EQ(edid.edid.flag, 0x0200);
        // With 256 zeros counted in a field of 256 bytes, a new card has no EDID byte set.
        EXPECT_EQ(countOf(edid, 0), 256);
        EXPECT_EQ(v->getHDbaseTOutWorkMode(), 0);
        EXPECT_EQ(v->name(), "VIDEO_OUTPUT_BOARD_SIMULATOR");
        ASSERT_NE(v->getCtrlVideoInterfacArmChip(), nullptr);
    }
}

TEST_F(VideoOutputCards, SetEdidComparesTimingFlagsAndDataButNotTheKey)
{
    auto* v = anyCard(kHDMI14);
    ASSERT_NE(v, nullptr);
    // The return value tells whether the record was stored. This first one differs from the
    // 1080p60 start, so it is taken and becomes the baseline of the cases below.
    ASSERT_TRUE(v->SetEDID(timing(5000, 1280, 720, 0x0201, 7)));
    struct Case {
        const char* name;
        tagSAnsVobVideoEDIDData record;
        bool stored;
    };
    // Same timing, flags and data as the baseline, but another slot, type and index. A comparison
    // that included the key would store it and the slot would read 99 afterwards.
    tagSAnsVobVideoEDIDData otherKey = timing(5000, 1280, 720, 0x0201, 7);
    otherKey.slot = 99;
    otherKey.boardType = 0x33;
    otherKey.boardIdx = 4;
    // The cases build on one another: each is compared with what the previous ones left. The
    // fourth carries data byte 8 because the third stored it, so the flag is its sole difference;
    // likewise the fifth differs in frame rate alone.
    const std::vector<Case> cases = {
        {"the stored record", timing(5000, 1280, 720, 0x0201, 7), false},
        {"only the key differs", otherKey, false},
        {"only an EDID byte differs", timing(5000, 1280, 720, 0x0201, 8), true},
        {"the flag bits differ", timing(5000, 1280, 720, 0x0202, 8), true},
        {"the frame rate differs", timing(6000, 1280, 720, 0x0202, 8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(v->SetEDID(c.record), c.stored);
        const tagSAnsVobVideoEDIDData now = v->getVideoEDID();
        EXPECT_EQ(now.edid.freq, c.record.edid.freq);
        EXPECT_EQ(now.edid.flag, c.record.edid.flag);
        EXPECT_EQ(now.edid.data[0], c.record.edid.data[0]);
        EXPECT_EQ(now.slot, 0);  // never taken from a record that was not stored
    }
}

TEST_F(VideoOutputCards, DefaultTimingsAndInitKeepOnlyTheirFlagMasks)
{
    auto* v = anyCard(kHDMI13);
    ASSERT_NE(v, nullptr);
    // All flag bits are set on purpose, so the bits missing after a later write are exactly those
    // which that write cleared. The data byte 0x5A and slot 12 mark the fields that a default
    // timing must leave alone.
    tagSAnsVobVideoEDIDData all = timing(2400, 800, 600, 0xFFFF, 0x5A);
    all.slot = 12;
    ASSERT_TRUE(v->SetEDID(all));

    EXPECT_TRUE(v->SetEDID(DefaultEDID_4K60));
    tagSAnsVobVideoEDIDData now = v->getVideoEDID();
    // From 0xFFFF, 0xC13C remains: bits 2 to 5, 8, 14 and 15 are left, and bits 0, 1, 6, 7 and 9
    // to 13 are gone. Frame rate and size are replaced, while data and key stay.
    EXPECT_EQ(now.edid.flag, 0xC13C);
    EXPECT_EQ(now.edid.freq, 6000);
    EXPECT_EQ(now.edid.width, 3840);
    EXPECT_EQ(now.edid.height, 2160);
    EXPECT_EQ(now.edid.data[0], 0x5A);
    EXPECT_EQ(now.slot, 12);

    EXPECT_TRUE(v->SetEDID(DefaultEDID_4K30));
    EXPECT_EQ(v->getVideoEDID().edid.freq, 3000);
    // The 1080p60 default is refused by this overload: it returns false and the 30 Hz timing from
    // the step before stays in place.
    EXPECT_FALSE(v->SetEDID(DefaultEDID_1080P60));
    EXPECT_EQ(v->getVideoEDID().edid.freq, 3000);

    // The full flag word is stored again before init, because the default timings above have
    // already cleared bits and would hide what init itself clears.
    ASSERT_TRUE(v->SetEDID(all));
    v->init();
    now = v->getVideoEDID();
    // init leaves another set of bits than the 4K defaults: 0xC2FC keeps bits 6, 7 and 9 and drops
    // bit 8. Bits 0 and 1 are cleared by both.
    EXPECT_EQ(now.edid.flag, 0xC2FC);
    EXPECT_EQ(now.edid.width, 1920);
    EXPECT_EQ(now.edid.freq, 6000);
    EXPECT_EQ(now.edid.data[0], 0x5A);

    auto* copy = anyCard(kCopy2, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->SetEDID(all));
    copy->init();
    // The copy x2 card starts at 1920 like the other kinds, as the first test shows, but its init
    // moves it to 3840. The flag result is the same as for the HDMI 1.3 card.
    EXPECT_EQ(copy->getVideoEDID().edid.width, 3840);
    EXPECT_EQ(copy->getVideoEDID().edid.flag, 0xC2FC);
}

TEST_F(VideoOutputCards, WorkModeSetterRefusesTwoAndAcceptsTheSameModeAgain)
{
    auto* v = anyCard(kHDBT);
    ASSERT_NE(v, nullptr);
    // True means the mode is valid, not that it changed, so repeating mode 1 succeeds too. A
    // refused value such as 2 or 255 leaves the stored mode untouched.
    EXPECT_TRUE(v->setHDbaseTOutWorkMode(1));
    EXPECT_TRUE(v->setHDbaseTOutWorkMode(1));
    EXPECT_FALSE(v->setHDbaseTOutWorkMode(2));
    EXPECT_FALSE(v->setHDbaseTOutWorkMode(255));
    EXPECT_EQ(v->getHDbaseTOutWorkMode(), 1);
}

TEST_F(VideoOutputCards, CardFileKeepsTimingDataWorkModeAndPorts)
{
    auto* hdbt = anyCard(kHDBT);
    ASSERT_NE(hdbt, nullptr);
    // 319 bytes is the shortest HDBaseT ARM payload that is accepted, since 318 is refused. The
    // entries start at offset 30, so entry 1 stands at 30 + 64 = 94.
    Bytes arm = payload(319);
    putEntry(arm, 30, 0, 0xA2, 0, true);
    putEntry(arm, 30, 1, 0xA2, 1, false);
    hdbt->updateVideoInfo(CVideoRecord(hdbt->GetSlot(), 0xA8, 2, arm).view());
    hdbt->setHDbaseTOutWorkMode(1);
    ASSERT_TRUE(hdbt->SetEDID(timing(5000, 1280, 720, 0x0201, 0x42)));
    json saved;
    ASSERT_TRUE(hdbt->paramToJson(saved));
    EXPECT_EQ(saved["outputBoardInfo"]["HDBTOutworkmode"], 1);
    EXPECT_EQ(saved["outputBoardInfo"]["outputBoard_EDIDInfo"]["outputBoard_data"].size(), 256u);
    // Entries 0 and 1 are the ones filled in, and two ports are saved, the unconnected one
    // included.
    ASSERT_EQ(saved["videoInfo"].size(), 2u);

    // A fresh card of the same slot takes it all back.
    hdbt->setHDbaseTOutWorkMode(0);
    // Mode and timing are overwritten with other values first. The matches after loading can then
    // come from the file alone and not from what the card still held.
    ASSERT_TRUE(hdbt->SetEDID(timing(6000, 1920, 1080, 0x0200)));
    ASSERT_TRUE(hdbt->loadParamFromJson(saved));
    EXPECT_EQ(hdbt->getHDbaseTOutWorkMode(), 1);
    EXPECT_EQ(hdbt->getVideoEDID().edid.width, 1280);
    EXPECT_EQ(hdbt->getVideoEDID().edid.data[0], 0x42);

    // Another kind writes no work mode and ignores one in its file.
    auto* hdmi = anyCard(kHDMI14, 1);
    ASSERT_NE(hdmi, nullptr);
    json other;
    hdmi->paramToJson(other);
    EXPECT_FALSE(other["outputBoardInfo"].contains("HDBTOutworkmode"));
    // The key is planted in the file by hand, because this kind does not write it. Loading still
    // succeeds and the mode stays 0.
    other["outputBoardInfo"]["HDBTOutworkmode"] = 1;
    EXPECT_TRUE(hdmi->loadParamFromJson(other));
    EXPECT_EQ(hdmi->getHDbaseTOutWorkMode(), 0);
}

TEST_F(VideoOutputCards, SavedEdidDataIsCutAt256AndAShortListZeroesTheRest)
{
    auto* v = anyCard(kHDMI14);
    ASSERT_NE(v, nullptr);
    json file;
    // The file is written by the card itself, so its header matches the card's slot. A file for
    // another slot would be skipped, and the checks below would see no change.
    v->paramToJson(file);
    // This is a reference into `file`, so the edits below change the document that is loaded next.
    json& edid = file["outputBoardInfo"]["outputBoard_EDIDInfo"];

    edid["outputBoard_data"] = json(std::vector<int>(300, 9));
    ASSERT_TRUE(v->loadParamFromJson(file));
    EXPECT_EQ(countOf(v->getVideoEDID(), 9), 256);

    // The card holds 256 nines from the load before. Ten threes followed by 246 zeros show that
    // the missing bytes are cleared and not left at their old value.
    edid["outputBoard_data"] = json(std::vector<int>(10, 3));
    edid["outputBoard_width"] = 640;
    ASSERT_TRUE(v->loadParamFromJson(file));
    const tagSAnsVobVideoEDIDData now = v->getVideoEDID();
    EXPECT_EQ(countOf(now, 3), 10);
    EXPECT_EQ(countOf(now, 0), 246);
    EXPECT_EQ(now.edid.width, 640);
}

TEST_F(VideoOutputCards, FileWithoutEdidIsRefusedAndAnotherCardsFileIsIgnored)
{
    auto* hdbt = anyCard(kHDBT);
    ASSERT_NE(hdbt, nullptr);
    json file;
    hdbt->paramToJson(file);
    // Mode 1 and width 1024 both differ from what the card holds, so it can be seen which part of
    // the file took effect.
    file["outputBoardInfo"]["HDBTOutworkmode"] = 1;
    file["outputBoardInfo"]["outputBoard_EDIDInfo"]["outputBoard_width"] = 1024;

    json noEdid = file;
    noEdid["outputBoardInfo"].erase("outputBoard_EDIDInfo");
    // Loading is not all or nothing: the work mode is applied before the missing EDID makes the
    // load fail, while the timing stays at 1920.
    EXPECT_FALSE(hdbt->loadParamFromJson(noEdid));
    EXPECT_EQ(hdbt->getHDbaseTOutWorkMode(), 1);  // read before the EDID was missed
    EXPECT_EQ(hdbt->getVideoEDID().edid.width, 1920);

    // Back to 0, so that a mode taken from the next file, which still says 1, would be noticed.
    hdbt->setHDbaseTOutWorkMode(0);
    json elsewhere = file;
    elsewhere["outputBoardInfo"]["boardHeader"]["boardSlot"] = hdbt->GetSlot() + 1;
    // A file for another slot is no error: the load returns true and changes neither mode nor
    // timing.
    EXPECT_TRUE(hdbt->loadParamFromJson(elsewhere));
    EXPECT_EQ(hdbt->getHDbaseTOutWorkMode(), 0);
    EXPECT_EQ(hdbt->getVideoEDID().edid.width, 1920);
}

TEST_F(VideoOutputCards, PortsAreNumberedAcrossChipsByChipThenChipPort)
{
    auto* v = anyCard(kHDMI14);
    ASSERT_NE(v, nullptr);
    // The ports are created in the reverse of their numbering order. The list keeps the order of
    // creation, while the index follows chip and then chip port: (1,0) is 0, (1,1) is 1, (2,0) is
    // 2 and (2,1) is 3.
    v->createVideoOutputPortSimulator(0xA1, SAllChipIdx(2), SFpgaChipPort(1));
    v->createVideoOutputPortSimulator(0xA1, SAllChipIdx(2), SFpgaChipPort(0));
    v->createVideoOutputPortSimulator(0xA1, SAllChipIdx(1), SFpgaChipPort(1));
    v->createVideoOutputPortSimulator(0xA1, SAllChipIdx(1), SFpgaChipPort(0));
    ASSERT_TRUE(v->updateAllPortIdx());
    EXPECT_THAT(placesOf(*v), ElementsAre(SPortPlace{2, 1, 3, 0xA1}, SPortPlace{2, 0, 2, 0xA1},
                                          SPortPlace{1, 1, 1, 0xA1}, SPortPlace{1, 0, 0, 0xA1}));
}

TEST_F(VideoOutputCards, NumberingNeedsABackBoard)
{
    auto* v = anyCard(kHDMI14);
    ASSERT_NE(v, nullptr);
    v->createVideoOutputPortSimulator(0xA1, SAllChipIdx(2), SFpgaChipPort(0));
    v->createVideoOutputPortSimulator(0xA1, SAllChipIdx(1), SFpgaChipPort(0));
    device()->RemoveSubBoardSimulator(back);
    EXPECT_FALSE(v->updateAllPortIdx());
    // Both ports keep index 0, the value they were created with, so a failed numbering leaves
    // duplicate indexes on the card.
    EXPECT_EQ(placesOf(*v), (std::vector<SPortPlace>{{2, 0, 0, 0xA1}, {1, 0, 0, 0xA1}}));
}

// ---- The card classes

TEST_F(VideoOutputCards, PortRecordsLandWhereEachCardPutsThem)
{
    // One payload per card class with the result expected from it. `first` is the offset of entry
    // 0, `countByte` goes to payload offset 0, and `places` and `flags` are listed in the card's
    // port order.
    struct Case {
        const char* name;
        ESubBoardID type;
        uint8_t chip;
        std::size_t size;
        std::size_t first;
        std::vector<std::pair<uint8_t, uint8_t>> entries;  // type, index
        uint8_t countByte;
        std::vector<SPortPlace> places;
        std::vector<uint8_t> flags;
    };
    // Every entry reports its output connected.
    const std::vector<Case> cases = {
        {"HDMI 1.3: six ports on chips 1 and 2 whatever the count",
         kHDMI13,
         3,
         435,
         27,
         {},
         2,
         {{1, 0, 0, 0xA2}, {1, 1, 1, 0xA2}, {1, 2, 2, 0xA2}, {2, 0, 3, 0xA2}, {2, 1, 4, 0xA2}, {2, 2, 5, 0xA2}},
         {1, 1, 1, 1, 1, 1}},
        {"HDMI 1.4: a count above 4 reads 4",
         kHDMI14,
         3,
         307,
         27,
         {},
         9,
         {{1, 0, 0, 0xA1}, {1, 1, 1, 0xA1}, {2, 0, 2, 0xA1}, {2, 1, 3, 0xA1}},
         {1, 1, 1, 1}},
        {"HDMI 1.4: the count is taken when lower",
         kHDMI14,
         3,
         307,
         27,
         {},
         3,
         {{1, 0, 0, 0xA1}, {1, 1, 1, 0xA1}, {2, 0, 2, 0xA1}},
         {1, 1, 1}},
        {"copy x2: entries by index, odd entries are copies, index 4 makes nothing",
         kCopy2,
         3,
         307,
         27,
         {{0xA1, 0}, {0xA1, 1}, {0xA2, 2}, {0xA2, 4}},
         0,
         {{1, 0, 0, 0xA1}, {1, 1, 1, 0xA1}, {2, 0, 2, 0xA2}},
         {1, 0x21, 1}},
        {"copy x1: two entries only",
         kCopy1,
         3,
         307,
         27,
         {{0xA1, 0}, {0xA1, 1}, {0xA1, 2}, {0xA1, 3}},
         4,
         {{1, 0, 0, 0xA1}, {1, 1, 1, 0xA1}},
         {1, 0x21}},
        {"DVI: chip 1 carries the ports",
         kDVI,
         1,
         289,
         27,
         {{0xA0, 0}, {0xA0, 1}},
         2,
         {{1, 0, 0, 0xA0}, {1, 1, 1, 0xA0}},
         {1, 1}},
        {"HDBaseT: the ARM's four entries by index, created on chip 2",
         kHDBT,
         2,
         319,
         30,
         {{0xA3, 0}, {0xA3, 1}, {0xA3, 2}, {0xA3, 3}},
         1,
         {{2, 0, 0, 0xA3}, {2, 1, 1, 0xA3}, {2, 2, 2, 0xA3}, {2, 3, 3, 0xA3}},
         {1, 1, 1, 1}},
    };
    std::size_t position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seven cases rotate over four positions. Reusing a slot is harmless because these cards
        // are outside the device's lists.
        CVideoOutputBoardSimulator* v = anyCard(c.type, position++ % 4);
        ASSERT_NE(v, nullptr);
        Bytes d = payload(c.size);
        d[0] = c.countByte;
        // Fills as many whole entries as fit, not just the listed ones. For HDMI 1.3 that is six,
        // as 27 + 6 * 64 = 411 is within 435. The DVI payload has room for four connected entries,
        // yet its count of 2 gives two ports.
        for (std::size_t p = 0; c.first + 64 * p + 64 <= d.size(); ++p) {
            // Entries past the list get type 0 and index 0. The HDMI 1.3 and 1.4 cases list none
            // and still expect types 0xA2 and 0xA1, so those cards do not take the port type from
            // the entry.
            const auto [type, index] = p < c.entries.size() ? c.entries[p] : std::pair<uint8_t, uint8_t>{0, 0};
            d.at(c.first + 64 * p + 2) = 1;
            d.at(c.first + 64 * p) = type;
            d.at(c.first + 64 * p + 1) = index;
        }
        const CVideoRecord record(v->GetSlot(), static_cast<uint8_t>(c.type), c.chip, d);
        const std::set<ESubBoardChangeFlag> first = v->updateVideoInfo(record.view());
        // A first record that brings ports reports a signal change and nothing else.
        EXPECT_EQ(first, (std::set<ESubBoardChangeFlag>{SubBoardChange_Signal}));
        EXPECT_EQ(placesOf(*v), c.places);
        // Bit 0 of a flag byte is the connected state taken from byte 2 of the entry. The copy
        // outputs add 0x20, which gives 0x21 for a connected copy.
        EXPECT_EQ(flagsOf(*v), c.flags);
        // The same record again changes nothing and makes no port.
        EXPECT_TRUE(v->updateVideoInfo(record.view()).empty());
        EXPECT_EQ(placesOf(*v).size(), c.places.size());
    }
}

TEST_F(VideoOutputCards, RecordsNotLongerThanTheirBoundAreRefused)
{
    struct Case {
        ESubBoardID type;
        uint8_t chip;
        std::size_t bound;
    };
    // Each bound is the longest payload still refused. For HDMI 1.3 chip 3, 434 bytes are refused
    // here while the test above has 435 accepted. The bound depends on the chip as well as on the
    // card.
    const std::vector<Case> cases = {
        {kHDMI13, 0, 227}, {kHDMI13, 1, 65}, {kHDMI13, 3, 434}, {kHDMI14, 0, 227}, {kHDMI14, 3, 306}, {kCopy2, 0, 227},
        {kCopy2, 2, 60},   {kCopy2, 3, 306}, {kDVI, 0, 227},    {kDVI, 1, 288},    {kHDBT, 0, 613},   {kHDBT, 2, 318},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<int>(c.type) << " chip " << int(c.chip));
        CVideoOutputBoardSimulator* v = anyCard(c.type);
        ASSERT_NE(v, nullptr);
        // The payload has exactly the bound's size and otherwise looks good: all link bits set, a
        // connected entry and a count of 1. Length is then the one reason left to refuse it. Even
        // the smallest bound, 60, has room for the entry's first three bytes at 27.
        Bytes d = payload(c.bound, 0xFF);
        putEntry(d, c.type == kHDBT ? 30 : 27, 0, 0xA1, 0, true);
        d[0] = 1;
        EXPECT_TRUE(
            v->updateVideoInfo(CVideoRecord(v->GetSlot(), static_cast<uint8_t>(c.type), c.chip, d).view()).empty());
        EXPECT_TRUE(placesOf(*v).empty());
        // A header-only record has no payload whatever its length field claims.
        EXPECT_TRUE(
            v->updateVideoInfo(CVideoRecord(v->GetSlot(), static_cast<uint8_t>(c.type), c.chip, {}, 0, 2000).view())
                .empty());
        EXPECT_TRUE(placesOf(*v).empty());
    }
}

TEST_F(VideoOutputCards, RecordsOfAnotherBoardTypeAreIgnored)
{
    auto* v = anyCard(kHDMI13);
    ASSERT_NE(v, nullptr);
    // Long enough and with a connected output, so the record would give ports if its type were
    // 0xA5. The type 0xA4 is what makes the card ignore it.
    Bytes d = payload(435);
    putEntry(d, 27, 0, 0xA2, 0, true);
    EXPECT_TRUE(v->updateVideoInfo(CVideoRecord(v->GetSlot(), 0xA4, 3, d).view()).empty());
    EXPECT_TRUE(placesOf(*v).empty());
}

TEST_F(VideoOutputCards, DisplayLockCountersComeFromEachCardsChips)
{
    // HDMI 1.3: chips 1 and 2 each bring the counters of their three ports at 27 + chip port.
    auto* hdmi = anyCard(kHDMI13);
    ASSERT_NE(hdmi, nullptr);
    // 66 bytes is one more than the bound of 65 that applies to this card's chip 1 records.
    Bytes c1 = payload(66, 1);
    c1[27] = 5;
    c1[28] = 6;
    c1[29] = 7;
    hdmi->updateVideoInfo(CVideoRecord(hdmi->GetSlot(), 0xA5, 1, c1).view());
    Bytes c2 = payload(66, 1);
    c2[29] = 9;
    hdmi->updateVideoInfo(CVideoRecord(hdmi->GetSlot(), 0xA5, 2, c2).view());
    // Six counters are there although no chip 3 record has arrived. Chip 2's ports take positions
    // 3 to 5, so its byte 29 (27 + chip port 2) shows up at position 5.
    EXPECT_EQ(lockCountersOf(*hdmi), (std::vector<uint8_t>{5, 6, 7, 0, 0, 9}));

    // HDMI 1.4: chips 1 and 2 have no bound of their own; a record that ends before a counter leaves it.
    auto* hdmi14 = anyCard(kHDMI14, 1);
    ASSERT_NE(hdmi14, nullptr);
    // On this card the chip 3 record comes first to make the four ports; the chip 1 records that
    // follow have counters for two of them.
    Bytes ports = payload(307);
    ports[0] = 4;
    hdmi14->updateVideoInfo(CVideoRecord(hdmi14->GetSlot(), 0xA4, 3, ports).view());
    Bytes full = payload(40, 1);
    full[27] = 3;
    full[28] = 4;
    hdmi14->updateVideoInfo(CVideoRecord(hdmi14->GetSlot(), 0xA4, 1, full).view());
    // 28 bytes end right after offset 27. Counter 0 changes from 3 to 8, and counter 1, whose byte
    // 28 is absent, keeps its 4.
    Bytes cut = payload(28, 1);
    cut[27] = 8;
    hdmi14->updateVideoInfo(CVideoRecord(hdmi14->GetSlot(), 0xA4, 1, cut).view());
    EXPECT_EQ(lockCountersOf(*hdmi14), (std::vector<uint8_t>{8, 4, 0, 0}));
    // The length field claims more than the record holds: nothing past the record is read.
    Bytes claimed = payload(20, 1);
    hdmi14->updateVideoInfo(CVideoRecord(hdmi14->GetSlot(), 0xA4, 1, claimed, 0, 4000).view());
    EXPECT_EQ(lockCountersOf(*hdmi14), (std::vector<uint8_t>{8, 4, 0, 0}));

    // DVI: chip 1 brings them at 283 + entry.
    auto* dvi = anyCard(kDVI, 2);
    ASSERT_NE(dvi, nullptr);
    Bytes d = payload(289, 1);
    d[0] = 2;
    putEntry(d, 27, 0, 0xA0, 0, true);
    putEntry(d, 27, 1, 0xA0, 1, false);
    d[283] = 11;
    d[284] = 12;
    // The audio level is byte 62 of the 64-byte entry, so entry 0 has it at 89 and entry 1 at 153.
    // Entry 1 is not connected but still gets its level and its lock counter.
    d[27 + 62] = 0x55;  // entry 0's audio level
    d[27 + 64 + 62] = 0x66;
    dvi->updateVideoInfo(CVideoRecord(dvi->GetSlot(), 0xA0, 1, d).view());
    EXPECT_EQ(lockCountersOf(*dvi), (std::vector<uint8_t>{11, 12}));
    EXPECT_EQ(flagsOf(*dvi), (std::vector<uint8_t>{1, 0}));
    const std::vector<CVideoOutputPortSimulator*> dviPorts = dvi->getPortSimulators<CVideoOutputPortSimulator*>();
    EXPECT_EQ(dviPorts[0]->getAudioSource()->getAudioMaxSignalInfo(), 0x55);
    EXPECT_EQ(dviPorts[1]->getAudioSource()->getAudioMaxSignalInfo(), 0x66);

    // HDBaseT: chip 0 brings them at 602 + the output's port on its chip.
    auto* hdbt = anyCard(kHDBT, 3);
    ASSERT_NE(hdbt, nullptr);
    Bytes arm = payload(319);
    for (uint8_t p = 0; p < 4; ++p) {
        putEntry(arm, 30, p, 0xA3, p, true);
    }
    // The ARM record goes first because it creates the outputs; the chip 0 record below then fills
    // their counters.
    hdbt->updateVideoInfo(CVideoRecord(hdbt->GetSlot(), 0xA8, 2, arm).view());
    // One byte over the bound of 613 for chip 0. Offset 602 belongs to chip port 0 and 605 to chip
    // port 3, hence 1, 0, 0, 4.
    Bytes chip0 = payload(614, 1);
    chip0[602] = 1;
    chip0[605] = 4;
    hdbt->updateVideoInfo(CVideoRecord(hdbt->GetSlot(), 0xA8, 0, chip0).view());
    EXPECT_EQ(lockCountersOf(*hdbt), (std::vector<uint8_t>{1, 0, 0, 4}));
}

TEST_F(VideoOutputCards, LinkRulesSetAndClearBoardError7)
{
    struct Case {
        const char* name;
        ESubBoardID type;
        std::vector<uint8_t> links;  // chips 0, 1, 2
        bool linked;
    };
    // DVI needs bits 0 and 1 on chip 0 and bit 0 on chip 1. The HDMI and copy cards need 0x07 on
    // chip 0, and bit 0 on chips 1 and 2 except for copy x1. HDBaseT takes 0x01 on chip 0 as
    // linked but not 0x07.
    const std::vector<Case> cases = {
        {"DVI linked", kDVI, {0x03, 0x01, 0x00}, true},
        {"DVI chip 0 bit 1 missing", kDVI, {0x01, 0x01, 0x00}, false},
        {"DVI chip 1 down", kDVI, {0x03, 0x00, 0x00}, false},
        {"HDMI 1.3 linked", kHDMI13, {0x07, 0x01, 0x01}, true},
        {"HDMI 1.3 chip 2 down", kHDMI13, {0x07, 0x01, 0x00}, false},
        {"HDMI 1.4 chip 0 bit 2 missing", kHDMI14, {0x03, 0x01, 0x01}, false},
        {"copy x2 linked", kCopy2, {0x07, 0x01, 0x01}, true},
        {"copy x1 needs no chip 2", kCopy1, {0x07, 0x01, 0x00}, true},
        {"HDBaseT bit 0 alone", kHDBT, {0x01, 0x00, 0x00}, true},
        {"HDBaseT all three bits", kHDBT, {0x07, 0x00, 0x00}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVideoOutputBoardSimulator* v = anyCard(c.type);
        ASSERT_NE(v, nullptr);
        // Before any record the card counts as unlinked.
        EXPECT_EQ(v->checkFpgaPhyLink(CVideoRecord(v->GetSlot(), 0x77, 0, payload(20, 0xFF)).view()), 7);
        uint8_t last = 0;
        for (uint8_t chip = 0; chip < 3; ++chip) {
            // Each call stores one chip's link byte and returns the state of the whole card, so
            // just the answer after the third chip is compared. The error code and isNetportLinked
            // must agree with it.
            last = v->checkFpgaPhyLink(
                CVideoRecord(v->GetSlot(), static_cast<uint8_t>(c.type), chip, payload(20, c.links[chip])).view());
        }
        EXPECT_EQ(last, c.linked ? 0 : 7);
        EXPECT_EQ(v->getErrorCode().count(BoardError_FpgaLinkDown) != 0, !c.linked);
        EXPECT_EQ(v->isNetportLinked(), c.linked);
    }
}

// ---- The HDBaseT output card's own readings

TEST_F(VideoOutputCards, HDBaseTOutputsCarryFlagBit1OnEntries2And3InMode1)
{
    auto* v = card<COutputBoardSimulatorHDBaseTx4_OUT>(kHDBT);
    ASSERT_NE(v, nullptr);
    Bytes arm = payload(319);
    for (uint8_t p = 0; p < 4; ++p) {
        // Output 3 is left unconnected, which shows that the mode's flag bit does not depend on
        // the connection.
        putEntry(arm, 30, p, 0xA3, p, p != 3);
    }
    v->updateVideoInfo(CVideoRecord(v->GetSlot(), 0xA8, 2, arm).view());
    EXPECT_EQ(flagsOf(*v), (std::vector<uint8_t>{1, 1, 1, 0}));
    v->setHDbaseTOutWorkMode(1);
    // The record is the same as before, but the mode has changed the flags derived from it, so a
    // change is reported. Bit 1 is worth 2: output 2 goes from 1 to 3 and output 3 from 0 to 2.
    EXPECT_FALSE(v->updateVideoInfo(CVideoRecord(v->GetSlot(), 0xA8, 2, arm).view()).empty());
    EXPECT_EQ(flagsOf(*v), (std::vector<uint8_t>{1, 1, 3, 2}));
}

TEST_F(VideoOutputCards, HDBaseTTransmitterTemperaturesAreSixteenthsRoundedBeforeTruncation)
{
    auto* v = card<COutputBoardSimulatorHDBaseTx4_OUT>(kHDBT);
    ASSERT_NE(v, nullptr);
    struct Case {
        uint16_t word;
        uint16_t magnitude;
        uint16_t flags;
    };
    // Output i's word lands on chip 3 + i; its format bits do not count.
    const std::vector<Case> cases = {{0x8190, 2500, 0x1}, {0x9190, 2499, 0x3}, {0xE198, 2550, 0x1}, {0x8000, 0, 0x3}};
    Bytes arm = payload(319);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The four words are stored low byte first at 302, 304, 306 and 308. The ARM's own
        // temperature travels in the record header instead, as the 0x8190 passed below.
        arm[302 + 2 * i] = static_cast<uint8_t>(cases[i].word);
        arm[303 + 2 * i] = static_cast<uint8_t>(cases[i].word >> 8);
    }
    EXPECT_FALSE(v->updateTemperature(CVideoRecord(v->GetSlot(), 0xA8, 2, arm, 0x8190).view()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].word);
        const tagSBoardTempChipInfo* info = v->GetChipTempInfo(SAllChipIdx(static_cast<uint8_t>(3 + i)));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->temperature, cases[i].magnitude);
        EXPECT_EQ(info->flags, cases[i].flags);
        EXPECT_EQ(info->chipType, BoardChipType_HDBaseTReceiver);
    }
    // A word without its valid bit leaves that output's temperature as it was.
    Bytes invalid = payload(319);
    // This is the word 0x0190, the first case without bit 15.
    invalid[302] = 0x90;
    invalid[303] = 0x01;
    v->updateTemperature(CVideoRecord(v->GetSlot(), 0xA8, 2, invalid).view());
    EXPECT_EQ(v->GetChipTempInfo(SAllChipIdx(3))->temperature, 2500);
}

TEST_F(VideoOutputCards, HDBaseTArmRecordOf318BytesStoresOnlyTheArmsTemperature)
{
    auto* v = card<COutputBoardSimulatorHDBaseTx4_OUT>(kHDBT);
    ASSERT_NE(v, nullptr);
    // 318 bytes is the bound itself, so the payload is refused although a valid word, 0x8190,
    // stands at 302.
    Bytes arm = payload(318);
    arm[302] = 0x90;
    arm[303] = 0x81;
    // The result is empty even though the ARM's temperature from the header is stored: 0xC190
    // gives 2500 on chip 2, with bit 14 not counting.
    EXPECT_TRUE(v->updateTemperature(CVideoRecord(v->GetSlot(), 0xA8, 2, arm, 0xC190).view()));
    EXPECT_EQ(v->GetChipTempInfo(SAllChipIdx(3)), nullptr);  // the transmitter's word is not read
    ASSERT_NE(v->GetChipTempInfo(SAllChipIdx(2)), nullptr);
    EXPECT_EQ(v->GetChipTempInfo(SAllChipIdx(2))->temperature, 2500);
    EXPECT_TRUE(v->updateVideoInfo(CVideoRecord(v->GetSlot(), 0xA8, 2, arm).view()).empty());
}

TEST_F(VideoOutputCards, SiblingOutputFpgasShareOnlyABlockThatPassedItsOwnCheck)
{
    constexpr uint8_t kPcb = 3;
    auto* v = anyCard(kHDMI13);
    ASSERT_NE(v, nullptr);
    // All four chips get the PCB version that the pack asks for and a program length of 0x1FF00 +
    // 0xFF = 0x1FFFF, the same as the pack's dataLen. Chip 2 is then able to take a block
    // addressed to chip 1.
    for (uint8_t idx = 0; idx < 4; ++idx) {
        tagSEachFpgaVersion* version = chipRecord(*v, SAllChipIdx(idx));
        ASSERT_NE(version, nullptr);
        version->pcbVersion = kPcb;
        version->programLengthHigh = 0x1FF00;
        version->programLengthLow = 0xFF;
    }
    tagSFirmwarePack pack;
    pack.header.boardType = kHDMI13;
    pack.header.chipType = 1;  // an FPGA block
    pack.header.chipIndex = 1;
    pack.header.PCBHVersion = kPcb;
    pack.header.dataLen = 0x1FFFF;
    using List = CChipSimulator::FirmwarePackList;
    // The list holds the address of `pack`, so it can still be compared after the header is edited
    // further down. `pack` must outlive the comparisons.
    const List fitted{{E_UnpackSuccess, &pack}};

    EXPECT_EQ(v->matchFirmwarePack(&pack), E_UnpackSuccess);
    EXPECT_EQ(v->GetChipSimluator(SAllChipIdx(1))->GetFirmwareStatus(), fitted);
    EXPECT_EQ(v->GetChipSimluator(SAllChipIdx(2))->GetFirmwareStatus(), fitted);
    // Chip 0 has the same PCB version and length, yet gets nothing: the block for chip 1 is shared
    // with chip 2 and not with chip 0.
    EXPECT_TRUE(v->GetChipSimluator(SAllChipIdx(0))->GetFirmwareStatus().empty());

    // A chip that refused the block never gets it lent.
    auto* copy = anyCard(kCopy2, 1);
    ASSERT_NE(copy, nullptr);
    for (uint8_t idx = 0; idx < 4; ++idx) {
        tagSEachFpgaVersion* version = chipRecord(*copy, SAllChipIdx(idx));
        version->pcbVersion = kPcb;
        version->programLengthHigh = 0x1FF00;
        version->programLengthLow = 0xFF;
    }
    pack.header.boardType = kCopy2;
    // Chip 2's refusal of this very pack is recorded before the match. The match still succeeds
    // for chip 1, and chip 2 keeps its refusal as the sole entry.
    copy->GetChipSimluator(SAllChipIdx(2))->SetChipFirmwarePackStatus(E_PCBVersionError, &pack);
    EXPECT_EQ(copy->matchFirmwarePack(&pack), E_UnpackSuccess);
    EXPECT_EQ(copy->GetChipSimluator(SAllChipIdx(1))->GetFirmwareStatus(), fitted);
    EXPECT_EQ(copy->GetChipSimluator(SAllChipIdx(2))->GetFirmwareStatus(), (List{{E_PCBVersionError, &pack}}));
}
