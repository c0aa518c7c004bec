// A screen's output-port mapping: ids and order, the ports it writes and releases, the cards it
// reaches once more after leaving them, its file and the cards that come and go under it.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "runtime/message/SelfMessager.h"
#include "support/CapturedPushes.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

namespace {

using framekit::FrameModelTest;

constexpr uint16_t kSlotA = 4106;
constexpr uint16_t kSlotB = 4107;
// The card type is kept as a plain byte because the port key in an area stores it that way, while
// board keys and the simulators use the enum.
constexpr auto kNet = static_cast<uint8_t>(framekit::kNetportCard);

using savekit::CapturedSaves;

// Builds an area on a network-port card. The key's fields are slot, card type, board index, video
// type and video index; the two in the middle stay 0, so two areas from this helper differ only in
// slot, port and rectangle.
tagSOutputPortArea area(uint16_t slot, uint8_t port, SCanvasRect rect = {0, 0, 100, 100})
{
    return tagSOutputPortArea{{slot, kNet, 0, 0, port}, rect};
}

// Collects the ids in list order without sorting, so comparisons against its result check the
// order of the areas as well as their ids.
std::vector<uint32_t> idsOf(const COutputGroupOutPort& outPort)
{
    std::vector<uint32_t> ids;
    for (const auto& entry : outPort.getOutputPortAreasWithId()) {
        ids.push_back(entry.id);
    }
    return ids;
}

// Gives each test two network-port cards, A with ports 0 and 1 and B with port 0 only, and one
// listed screen with id 3. Replacing an A port by another A port therefore keeps the card in use,
// while moving to B leaves it.
class OutputPortMapping : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        cardA = netportCard(kSlotA, {{0, 0}, {0, 1}});
        cardB = netportCard(kSlotB, {{0, 0}});
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the cards,
        // the screen and outPort without checking them for null again.
        ASSERT_TRUE(cardA != nullptr && cardB != nullptr);
        screen = screenkit::listedScreen(SScreenGroupId(3));
        ASSERT_NE(screen, nullptr);
        outPort = screen->getOutputPort();
    }
    // The index is the same number that area() takes as its port, which lets a test map a port and
    // then look at what was written into it.
    COutputPortSimulator* portOf(COutputBoardSimulator* card, uint8_t index)
    {
        return card->getPortSimulator<COutputPortSimulator*>(index);
    }

    CNetportOrFiberBoardSimulator* cardA = nullptr;
    CNetportOrFiberBoardSimulator* cardB = nullptr;
    std::shared_ptr<COutputGroup> screen;
    // A plain pointer obtained from the screen. The shared pointer above holds the screen for the
    // whole test, even after the screen is taken out of the manager's list.
    COutputGroupOutPort* outPort = nullptr;
};

TEST_F(OutputPortMapping, ANewMappingIsEmptyWithTheDefaultJoint)
{
    // The four joint values are port count, flag, line count and column count, in that order. The
    // defaults are not all zero, which matters when a file has no joint at all.
    EXPECT_EQ(outPort->GetOGOutputPortJoint(), (OG::OUTPUTPORT::SOgJoint{0, 1, 1, 0}));
    EXPECT_EQ(outPort->getOutputPortCnt(), 0u);
    EXPECT_TRUE(outPort->getOutputBoards().empty());
    // 0 is a valid id, so an index without an area is answered with the largest 32-bit value
    // instead.
    EXPECT_EQ(outPort->tranOutputPortIdxToId(0), 0xFFFFFFFFu);
}

TEST_F(OutputPortMapping, NewAreasTakeTheSmallestFreeIdAndGoToTheEnd)
{
    CapturedSaves saves;
    // Ids come back in the order of the areas given. The three areas are added as one batch, which
    // is why a single save is expected and not three.
    EXPECT_EQ(outPort->addOutputPortArea({area(kSlotA, 0), area(kSlotA, 1), area(kSlotB, 0)}),
              (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(saves.count(outPort), 1u);
    EXPECT_TRUE(outPort->removeOutputPortAreaById(1));
    EXPECT_EQ(outPort->addOutputPortArea(area(kSlotA, 1)), 1u);
    // Removing id 1 left 0 and 2. The new area gets the freed 1 but is appended, so the order
    // becomes 0, 2, 1 and index 1 now translates to id 2. Index and id must not be used
    // interchangeably.
    EXPECT_EQ(idsOf(*outPort), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(outPort->tranOutputPortIdxToId(1), 2u);
    EXPECT_EQ(outPort->tranOutputPortIdxToId(3), 0xFFFFFFFFu);
    // A given id is refused when in use.
    EXPECT_FALSE(outPort->addOutputPortArea(copiedDataWrapper<tagSOutputPortArea>{2, area(kSlotB, 0)}));
    // Removing a single unknown id reports false, as nothing was taken out.
    EXPECT_FALSE(outPort->removeOutputPortAreaById(9));
}

TEST_F(OutputPortMapping, RemovingByIdsLowersThePortCountForEachAreaRemoved)
{
    struct Case {
        const char* what;
        uint32_t portCnt;
        std::vector<uint32_t> ids;
        bool removed;
        uint32_t portCntAfter;
        std::vector<uint32_t> left;
    };
    // In the first row only id 0 matches, so the count goes from 3 to 2, not to 1. In the second
    // row two areas go while the count is already 0; being unsigned, it would wrap to a huge
    // number if it were lowered further. In the third row nothing matches, so the call returns
    // false and the count stays 4.
    const Case cases[] = {
        {"an unknown id beside a known one", 3, {5, 0}, true, 2, {1}},
        {"the count stays at 0", 0, {0, 1}, true, 0, {}},
        {"only unknown ids: the joint is stored all the same", 4, {7}, false, 4, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing makes ids start at 0 again, so each row finds areas 0 and 1 whatever the row
        // before it removed.
        outPort->clearOutputPortArea();
        outPort->addOutputPortArea({area(kSlotA, 0), area(kSlotA, 1)});
        // The joint is set after the areas are added and on purpose disagrees with their number:
        // there are two areas but counts of 3, 0 and 4. The expected count thus comes from
        // lowering the stored value, not from counting the areas left.
        outPort->SetOGOutputPortJoint({c.portCnt, 1, 1, 1});
        EXPECT_EQ(outPort->removeOutputPortAreaById(c.ids), c.removed);
        EXPECT_EQ(outPort->GetOGOutputPortJoint().portCnt, c.portCntAfter);
        EXPECT_EQ(idsOf(*outPort), c.left);
    }
}

TEST_F(OutputPortMapping, PortsAreWrittenAndReleasedAndLeftCardsAreReachedOnce)
{
    const uint32_t id = outPort->addOutputPortArea(area(kSlotA, 0, {10, 20, 300, 400}));
    COutputPortSimulator* a0 = portOf(cardA, 0);
    // The pair is the screen id and an in-use flag. Releasing a port is seen in the flag going to
    // 0, so the flag has to be read along with the id.
    EXPECT_EQ(a0->getOutputGroupId(), std::make_pair(SScreenGroupId(3), uint8_t{1}));
    EXPECT_EQ(a0->GetFobOrNobOutputPortArea(), (SCanvasRect{10, 20, 300, 400}));
    EXPECT_EQ(cardA->getCanvasSize(), (SCanvasRect{10, 20, 300, 400}));
    EXPECT_EQ(outPort->getOutputBoardKeys(), (std::list<SBoard>{cardA->getBoardKey()}));

    // Another port of the same card: the old port is released, the card is not left.
    EXPECT_TRUE(outPort->replaceOutputPortAreaById(id, area(kSlotA, 1, {0, 0, 50, 60})));
    EXPECT_EQ(a0->getOutputGroupId().second, 0);
    EXPECT_EQ(a0->GetFobOrNobOutputPortArea(), SCanvasRect{});
    // Card A is still reached through port 1, so there is no left card to remember, although port
    // 0 was released.
    EXPECT_TRUE(outPort->getLastRemovePortAreas().empty());
    EXPECT_EQ(idsOf(*outPort), (std::vector<uint32_t>{id}));

    // Another card: the old port is remembered with an empty rectangle until the sender used it.
    EXPECT_TRUE(outPort->replaceOutputPortAreaById(id, area(kSlotB, 0)));
    // Only port 1 is remembered, since port 0 was given up while the card stayed in use. Its
    // rectangle is the empty one, not the {0, 0, 50, 60} it had, and card A's canvas is emptied as
    // well.
    EXPECT_EQ(outPort->getLastRemovePortAreas(), (std::vector<tagSOutputPortArea>{area(kSlotA, 1, {})}));
    EXPECT_EQ(outPort->getLastOutputBoardKeys(), (std::list<SBoard>{cardA->getBoardKey()}));
    EXPECT_EQ(outPort->getOutputBoardKeys(), (std::list<SBoard>{cardB->getBoardKey()}));
    EXPECT_EQ(cardA->getCanvasSize(), SCanvasRect{});
    // The keys of the left cards come from the remembered areas, so dropping those areas empties
    // the key list too.
    outPort->clearLastRemovePortAreas();
    EXPECT_TRUE(outPort->getLastOutputBoardKeys().empty());
    // Replacing works only on an id that exists; an unknown one is refused and does not add an
    // area.
    EXPECT_FALSE(outPort->replaceOutputPortAreaById(id + 1, area(kSlotA, 0)));
}

TEST_F(OutputPortMapping, CoverRenumbersAndReturnsTheCardsLeftEntirely)
{
    const std::vector<tagSOutputPortArea> areas{area(kSlotA, 0), area(kSlotA, 1), area(kSlotB, 0)};
    outPort->addOutputPortArea(areas);
    // Removing id 0 and adding the same port again puts it last, so ids and positions disagree
    // before the cover and a renumbering can be noticed.
    outPort->removeOutputPortAreaById(0);
    outPort->addOutputPortArea(area(kSlotA, 0));
    EXPECT_EQ(idsOf(*outPort), (std::vector<uint32_t>{1, 2, 0}));

    const std::vector<tagSOutputPortArea> same = outPort->getOutputPortAreas();
    // Covering with the same areas leaves no card, so the returned set is empty. Ids are given
    // anew by position all the same: the areas formerly numbered 1, 2, 0 become 0, 1, 2, so an id
    // kept from before a cover may name another area afterwards.
    EXPECT_TRUE(outPort->coverageOutputPortArea(same).empty());
    EXPECT_EQ(idsOf(*outPort), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(portOf(cardA, 0)->getOutputGroupId().second, 1);

    // Keeping one port of card A: card B is left, card A is not.
    EXPECT_EQ(outPort->coverageOutputPortArea({area(kSlotA, 0)}), (std::set<COutputBoardSimulator*>{cardB}));
    // Both dropped ports are released, but only card B is in the returned set, because card A
    // still has port 0. The result speaks of whole cards, not of ports.
    EXPECT_EQ(portOf(cardA, 1)->getOutputGroupId().second, 0);
    EXPECT_EQ(portOf(cardB, 0)->getOutputGroupId().second, 0);
    // An empty list is a valid cover: it empties the mapping and returns card A, whose last port
    // goes.
    EXPECT_EQ(outPort->coverageOutputPortArea({}), (std::set<COutputBoardSimulator*>{cardA}));
    EXPECT_EQ(outPort->getOutputPortCnt(), 0u);
}

TEST_F(OutputPortMapping, ClearReleasesEveryPortAndRemembersEveryArea)
{
    // Clearing an empty mapping reports false and remembers nothing.
    EXPECT_FALSE(outPort->clearOutputPortArea());
    EXPECT_TRUE(outPort->getLastRemovePortAreas().empty());
    outPort->addOutputPortArea({area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotB, 0, {8, 0, 8, 8})});
    CapturedSaves saves;
    EXPECT_TRUE(outPort->clearOutputPortArea());
    EXPECT_EQ(saves.count(outPort), 1u);
    // Here the remembered areas keep their full rectangles, unlike an area moved to another card,
    // which is remembered with an empty one.
    EXPECT_EQ(outPort->getLastRemovePortAreas(),
              (std::vector<tagSOutputPortArea>{area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotB, 0, {8, 0, 8, 8})}));
    EXPECT_EQ(portOf(cardB, 0)->getOutputGroupId().second, 0);
    EXPECT_EQ(cardB->getCanvasSize(), SCanvasRect{});
    // Ids start again at 0.
    EXPECT_EQ(outPort->addOutputPortArea(area(kSlotB, 0)), 0u);
}

TEST_F(OutputPortMapping, TheFileRoundTrips)
{
    outPort->addOutputPortArea({area(kSlotA, 0, {-10, 20, 300, 400}), area(kSlotB, 0)});
    outPort->removeOutputPortAreaById(0);
    // After id 0 is removed, this area takes the free id 0 and goes behind the area with id 1.
    // List order and id order then differ in the file, so the load has to restore ids from the
    // file and not from positions. Board index 7 and video type 2 are non-zero so that a lost or
    // swapped field shows.
    outPort->addOutputPortArea(tagSOutputPortArea{{kSlotA, kNet, 7, 2, 1}, {1, 2, 3, 4}});
    outPort->SetOGOutputPortJoint({2, 3, 4, 5});
    outPort->setSeamEnable(1);
    outPort->setSeamHorSpacing(6);
    outPort->setSeamVerSpacing(7);
    nlohmann::json file;
    ASSERT_TRUE(outPort->paramToJson(file));
    EXPECT_EQ(file["portInfo"][1]["portInfoHeader"], (nlohmann::json{{"portInfo_boardslot", kSlotA},
                                                                     {"portInfo_boardType", kNet},
                                                                     {"portInfo_boardIdx", 7},
                                                                     {"portInfo_videoType", 2},
                                                                     {"portInfo_videoIdx", 1},
                                                                     {"portPosition_x", 1},
                                                                     {"portPosition_y", 2},
                                                                     {"portPosition_width", 3},
                                                                     {"portPosition_height", 4},
                                                                     {"id", 0}}));

    // A second screen loads the file, so what is compared comes from the file and not from values
    // still held by the first screen.
    auto other = screenkit::listedScreen(SScreenGroupId(4));
    COutputGroupOutPort* copy = other->getOutputPort();
    ASSERT_TRUE(copy->loadParamFromJson(file));
    EXPECT_EQ(copy->getOutputPortAreasWithId().size(), 2u);
    EXPECT_EQ(idsOf(*copy), idsOf(*outPort));
    EXPECT_EQ(copy->getOutputPortAreas(), outPort->getOutputPortAreas());
    EXPECT_EQ(copy->getOutputPortAreas()[1].port.boardIdx, 7);
    EXPECT_EQ(copy->GetOGOutputPortJoint(), (OG::OUTPUTPORT::SOgJoint{2, 3, 4, 5}));
    EXPECT_EQ(copy->getSeamHorSpacing(), 6);
    // The loaded areas are written into the ports.
    EXPECT_EQ(portOf(cardB, 0)->getOutputGroupId(), std::make_pair(SScreenGroupId(4), uint8_t{1}));
}

TEST_F(OutputPortMapping, LoadingTakesWhatTheFileHoldsAndNothingElse)
{
    // Wraps the fields the way one element of the port list is stored in the file.
    const auto header = [](nlohmann::json fields) { return nlohmann::json{{"portInfoHeader", std::move(fields)}}; };
    struct Case {
        const char* what;
        nlohmann::json file;
        bool loaded;
        OG::OUTPUTPORT::SOgJoint joint;
        std::vector<uint32_t> ids;
    };
    // A missing or null joint gives the defaults {0, 1, 1, 0} and false, whereas a joint object
    // that is present but incomplete gives 0 for each absent key and true. In the last row the
    // first element keeps id 0, the second takes 1, the repeated 0 and the null header are
    // dropped, and the text "5" counts as no id, so the fifth element takes 2.
    const Case cases[] = {
        {"no joint: defaults and false",
         nlohmann::json{{"portInfo", nlohmann::json::array()}},
         false,
         {0, 1, 1, 0},
         {}},
        {"a null joint", nlohmann::json{{"portJoint", nullptr}}, false, {0, 1, 1, 0}, {}},
        {"a missing joint key reads 0",
         nlohmann::json{{"portJoint", {{"portJoint_lineCnt", 2}}}},
         true,
         {0, 0, 2, 0},
         {}},
        {"a joint key of the wrong kind is taken as missing",
         nlohmann::json{{"portJoint", {{"portJoint_lineCnt", "2"}, {"portJoint_flag", 1}}}},
         true,
         {0, 1, 0, 0},
         {}},
        {"an element without id takes the next free one, a repeated id keeps the first",
         nlohmann::json{{"portJoint", nlohmann::json::object()},
                        {"portInfo",
                         {header({{"id", 0}, {"portInfo_videoIdx", 1}}), header({{"portInfo_videoIdx", 2}}),
                          header({{"id", 0}, {"portInfo_videoIdx", 3}}), nlohmann::json{{"portInfoHeader", nullptr}},
                          header({{"id", "5"}, {"portPosition_x", "wide"}})}}},
         true,
         {0, 0, 0, 0},
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An area is put in before each load, so a row expecting no ids also proves that a load
        // discards the areas held before, even when it returns false.
        outPort->addOutputPortArea(area(kSlotA, 0));
        EXPECT_EQ(outPort->loadParamFromJson(c.file), c.loaded);
        EXPECT_EQ(outPort->GetOGOutputPortJoint(), c.joint);
        EXPECT_EQ(idsOf(*outPort), c.ids);
    }
    // The first element with id 0 was kept.
    EXPECT_EQ(outPort->getOutputPortAreas()[0].port.videoIdx, 1);
    // The third area kept is the file's fifth element; its x was text and so reads as 0.
    EXPECT_EQ(outPort->getOutputPortAreas()[2].rect.x, 0);
}

TEST_F(OutputPortMapping, AreasOfAnotherCardTypeGoAtLoadAndWhenSuchACardStarts)
{
    constexpr uint8_t kOtherType = 0x85;
    const tagSOutputPortArea foreign{{kSlotA, kOtherType, 0, 0, 0}, {0, 0, 5, 5}};
    outPort->SetOGOutputPortJoint({3, 1, 1, 1});
    // The foreign areas stand on both sides of the good one, so the removal must cope with more
    // than one match and keep what lies between. Slot A really holds a network-port card, which is
    // what makes type 0x85 foreign there.
    outPort->addOutputPortArea({foreign, area(kSlotB, 0), foreign});
    nlohmann::json file;
    outPort->paramToJson(file);
    ASSERT_FALSE(outPort->getStorePath().empty());
    // The folder may not be there yet: the screen was made in memory and never saved.
    std::filesystem::create_directories(std::filesystem::path(outPort->getStorePath()).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load below reads it.
    std::ofstream(outPort->getStorePath()) << file.dump();

    // At load: slot A holds a card of another type; the areas on it go and the removal is saved.
    CapturedSaves saves;
    outPort->clearOutputPortArea();
    ASSERT_TRUE(outPort->loadParam());
    EXPECT_EQ(outPort->getOutputPortAreas(), (std::vector<tagSOutputPortArea>{area(kSlotB, 0)}));
    // Dropping two of the three areas at load leaves the port count at 3. That differs from a card
    // start further down, which does lower it.
    EXPECT_EQ(outPort->GetOGOutputPortJoint().portCnt, 3u);
    // The clear accounts for one save and the removal during the load for another.
    EXPECT_GE(saves.count(outPort), 2u);

    // Hot plug: a pulled card changes nothing; a started card of another type in a used slot
    // removes the areas there.
    outPort->addOutputPortArea(tagSOutputPortArea{{4108, kOtherType, 0, 0, 0}, {}});
    Message::tagSBoardHotPlug pulled;
    pulled[SBoard{4108, static_cast<ESubBoardID>(kOtherType)}].flags = {SubBoardChange_PullOut};
    // Being affected only means that the message concerns a slot in use. Both areas are still
    // there after the pull-out is handled.
    EXPECT_TRUE(outPort->isAffectedBySubBoardHotPlug(pulled));
    SelfMessager::publish_sync<Message::tagSBoardHotPlug>("board_hot_plug", pulled);
    EXPECT_EQ(outPort->getOutputPortCnt(), 2u);
    Message::tagSBoardHotPlug started;
    // The key has the same slot, 4108, but the network-port type, so it conflicts with the stored
    // 0x85. That one area goes and the port count drops from 3 to 2.
    started[SBoard{4108, framekit::kNetportCard}].flags = {SubBoardChange_StartDone};
    SelfMessager::publish_sync<Message::tagSBoardHotPlug>("board_hot_plug", started);
    EXPECT_EQ(outPort->getOutputPortAreas(), (std::vector<tagSOutputPortArea>{area(kSlotB, 0)}));
    EXPECT_EQ(outPort->GetOGOutputPortJoint().portCnt, 2u);
}

// A reload takes every screen out of the list. A screen taken out must leave alone a port that
// another screen maps afterwards: neither a card that starts nor the screen's id coming back may
// take the port from that screen.
TEST_F(OutputPortMapping, AScreenTakenOutOfTheListLeavesItsPortsToTheScreensThatMapThemNext)
{
    outPort->addOutputPortArea({area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotB, 0, {8, 0, 8, 8})});
    COutputPortSimulator* a0 = portOf(cardA, 0);
    // The fixture still holds the old screen, so the object lives on outside the list and could
    // still react to messages. Its port keeps the id 3, but the in-use flag is 0.
    ogManager()->ClearOutputGroupVector();
    EXPECT_EQ(a0->getOutputGroupId(), std::make_pair(SScreenGroupId(3), uint8_t{0}));

    auto next = screenkit::listedScreen(SScreenGroupId(4));
    ASSERT_NE(next, nullptr);
    // The rectangle is 16 by 16 where the old screen had 8 by 8, so a write by the old screen
    // would show in the size as well as in the id.
    next->getOutputPort()->addOutputPortArea(area(kSlotA, 0, {0, 0, 16, 16}));
    const auto servesNext = std::make_pair(SScreenGroupId(4), uint8_t{1});
    ASSERT_EQ(a0->getOutputGroupId(), servesNext);

    Message::tagSBoardHotPlug started;
    // Card B is in the old screen's areas and not in the new screen's, so this start concerns
    // exactly the screen that was taken out.
    started[cardB->getBoardKey()].flags = {SubBoardChange_StartDone};
    SelfMessager::publish_sync<Message::tagSBoardHotPlug>("board_hot_plug", started);
    EXPECT_EQ(a0->getOutputGroupId(), servesNext) << "a card started";
    EXPECT_EQ(cardA->getOutputGroup(), next);

    ASSERT_NE(screenkit::listedScreen(SScreenGroupId(3)), nullptr);
    EXPECT_EQ(a0->getOutputGroupId(), servesNext) << "the screen's id came back";
    EXPECT_EQ(a0->GetFobOrNobOutputPortArea(), (SCanvasRect{0, 0, 16, 16}));
    EXPECT_EQ(cardA->getCanvasSize(), (SCanvasRect{0, 0, 16, 16}));
}

TEST_F(OutputPortMapping, AnAreaOfAPulledCardStaysButNamesNoCard)
{
    // No card was put into slot 4110. The area is accepted and counted, but the list of board keys
    // names only cards that are present.
    outPort->addOutputPortArea({area(kSlotA, 0), area(4110, 0)});
    EXPECT_EQ(outPort->getOutputPortCnt(), 2u);
    EXPECT_EQ(outPort->getOutputBoardKeys(), (std::list<SBoard>{cardA->getBoardKey()}));
    // The video index 9 matches no area, yet the answer is true: the question is about the card,
    // not about the single port.
    EXPECT_TRUE(outPort->isExistBoardArea(tagSVideoPortIdx{4110, kNet, 0, 0, 9}));
    // Brought in line with the cards present: the area without a card goes.
    EXPECT_TRUE(outPort->updateOutputArea());
    EXPECT_EQ(outPort->getOutputPortAreas(), (std::vector<tagSOutputPortArea>{area(kSlotA, 0)}));
}

TEST_F(OutputPortMapping, VideoOutputCardsTakeTheSizeOfTheirAreas)
{
    constexpr auto kVideoType = static_cast<ESubBoardID>(0xE2);
    auto* video = putInService<CVideoOutputBoardSimulator>(4108, kVideoType, BoardSet_Output);
    ASSERT_NE(video, nullptr);
    video->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(9));
    outPort->addOutputPortArea(tagSOutputPortArea{{4108, 0xE2, 0, 0, 0}, {0, 0, 1280, 720}});
    // A screen without a canvas (as init leaves it) or without columns has nothing to follow.
    outPort->SetOGOutputPortJoint({1, 1, 1, 1});
    EXPECT_FALSE(outPort->CheckOgOpAreaAndOpBoardEdid());
    screen->getLayer()->SetOGCanvasSize({1280, 720});
    outPort->SetOGOutputPortJoint({1, 1, 1, 0});
    EXPECT_FALSE(outPort->CheckOgOpAreaAndOpBoardEdid());
    EXPECT_EQ(video->getVideoEDID().edid.width, 1920) << "unchanged";
    outPort->SetOGOutputPortJoint({1, 1, 1, 1});
    // The captures start only now, so the counts below belong to the one call that changes the
    // EDID.
    CapturedPushes pushes;
    CapturedSaves saves;
    EXPECT_TRUE(outPort->CheckOgOpAreaAndOpBoardEdid());
    EXPECT_EQ(video->getVideoEDID().edid.width, 1280);
    EXPECT_EQ(video->getVideoEDID().edid.height, 720);
    ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload0096"}}));
    EXPECT_EQ(saves.count(video), 1u);
    EXPECT_TRUE(saves.all().back().m_bImmediately);
    // The EDID already has the size of the area, so a second call finds nothing to change and
    // returns false.
    EXPECT_FALSE(outPort->CheckOgOpAreaAndOpBoardEdid());
    // A saved screen (type 1) never changes its cards' EDIDs.
    outPort->addOutputPortArea(tagSOutputPortArea{{4108, 0xE2, 0, 0, 0}, {0, 0, 640, 480}});
    screen->getBasePara()->SetOGScreenType(OgScreenType_Saved);
    EXPECT_FALSE(outPort->CheckOgOpAreaAndOpBoardEdid());
}

}  // namespace
