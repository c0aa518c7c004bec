// The output-port area commands of command word 0x10a8, created by their class names as the host
// parser does: what each changes in a screen's mapping, the kinds it sends, what it pushes and
// saves. None answers, whatever the request asks.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using lebytes::put;
using Names = std::vector<std::vector<std::string>>;
using Ids = std::vector<uint32_t>;

// run() sets this flag in each request, so the empty result it expects shows that the commands
// stay silent even when an answer is asked for.
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kScreen = 3;
constexpr uint16_t kSlotA = 4106;
constexpr uint16_t kSlotB = 4107;
constexpr auto kNet = static_cast<uint8_t>(framekit::kNetportCard);

// The 24 bytes go before the records of add, remove, replace and cover. For remove and replace,
// isIdx 1 makes the first word of a record a place in the list and 0 makes it an id. The count and
// the record length are free to contradict the payload, which some tests use.
Bytes header(uint8_t screen, uint8_t isIdx, uint32_t portCnt, uint32_t subblockLen)
{
    Bytes b(24, 0);
    b[0] = screen;
    b[4] = isIdx;
    put(b, 8, portCnt, 4);
    put(b, 12, subblockLen, 4);
    return b;
}

// A 32-byte area record; bytes 0-3 and 7 carry `junk`.
Bytes record(uint16_t slot, uint8_t videoIdx, SCanvasRect rect, uint32_t first = 0, uint8_t junk = 0)
{
    // The first word matters to replace, which finds its target by it; add ignores it. The
    // rectangle starts at byte 16, and bytes 10 to 15 stay 0.
    Bytes b(32, 0);
    put(b, 0, first, 4);
    put(b, 4, slot, 2);
    b[6] = kNet;
    b[7] = junk;
    b[8] = 2;
    b[9] = videoIdx;
    put(b, 16, static_cast<uint32_t>(rect.x), 4);
    put(b, 20, static_cast<uint32_t>(rect.y), 4);
    put(b, 24, rect.width, 4);
    put(b, 28, rect.height, 4);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The board index is 0 here, which is also what the commands must store whatever junk a record
// carries in byte 7.
tagSOutputPortArea area(uint16_t slot, uint8_t videoIdx, SCanvasRect rect)
{
    return tagSOutputPortArea{{slot, kNet, 0, 2, videoIdx}, rect};
}

// The kinds of a traced step "name {a,b,...}".
std::set<int> kindsOf(const std::string& step)
{
    // "x {14,23}" gives {14, 23}, and a step without a brace gives an empty set. After a number
    // the position moves over it and over one more character, be it the comma or the closing
    // brace, so the brace has to be the end of the step.
    std::set<int> kinds;
    std::size_t at = step.find('{');
    at = at == std::string::npos ? step.size() : at + 1;
    while (at < step.size() && step[at] != '}') {
        std::size_t used = 0;
        kinds.insert(std::stoi(step.substr(at), &used));
        at += used + 1;
    }
    return kinds;
}

// Each test starts with two netport cards in different slots and one listed screen without areas.
// What a command does is then judged from the traced engine steps, the captured pushes and the
// log, besides the state of the screen.
class OutputPortCommands : public outputkit::OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ogManager()->ClearOutputGroupVector();
        // The engine keeps the address of this vector, so steps must outlive the trace.
        engine()->setStepTraceForTesting(&steps);
        // Card A has two ports and card B one, so a test can drop a port while the card stays in
        // use, or drop a whole card.
        cardA = netportCard(kSlotA, {{0, 0}, {0, 1}});
        cardB = netportCard(kSlotB, {{0, 0}});
        ASSERT_TRUE(cardA != nullptr && cardB != nullptr);
        screen = screenkit::listedScreen(SScreenGroupId(kScreen));
        ASSERT_NE(screen, nullptr);
        outPort = screen->getOutputPort();
        // The setup itself may trace, push or log; that is dropped so a test sees only its own
        // effects.
        forget();
    }
    void TearDown() override
    {
        // The engine lives on after the fixture, so it must let go of the vector before that is
        // destroyed.
        engine()->setStepTraceForTesting(nullptr);
        // The screens stay parked with the manager: one revived by a later test would, in its init,
        // release the ports its areas name, on that test's cards in these slots.
        for (const std::shared_ptr<COutputGroup>& listed : ogManager()->getVectorOutputGroup()) {
            listed->getOutputPort()->clearOutputPortArea();
        }
        OutputCardFrameTest::TearDown();
    }
    static CArmToFpgaFrame* engine() { return device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(); }

    void run(uint8_t sub, const Bytes& payload)
    {
        char name[32];
        // The subcommand becomes two small hex digits, so 0x0a asks the factory for
        // CHostToArmFrame10a80a. A class that is renamed or not registered is found out by the
        // ASSERT below, which leaves run() but not the calling test.
        std::snprintf(name, sizeof(name), "CHostToArmFrame10a8%02x", sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        ASSERT_NE(handler, nullptr) << name;
        SHostFrame request;
        request.cmd = 0x10a8;
        request.sub = sub;
        request.flags = kAnswerWanted;
        // The serial number is a recognisable value because the pushes carry it on as their
        // command id, which the add test checks.
        request.sn = 0x4321;
        request.payload = payload;
        handler->setFrameWrapper(makeFrame(request.bytes()));
        EXPECT_TRUE(handler->process().empty()) << name;
    }
    // Called right before the command under test, since steps, pushes and logs pile up until they
    // are cleared.
    void forget()
    {
        steps.clear();
        pushes.clear();
        logs.clear();
    }
    // The kind sets the dispatcher was given, in order.
    std::vector<std::set<int>> sends() const
    {
        std::vector<std::set<int>> all;
        for (const std::string& step : steps) {
            // rfind with position 0 tests whether the step begins with this name; other engine
            // steps are passed over.
            if (step.rfind("sendDisplayRelateFrames_ex", 0) == 0) {
                all.push_back(kindsOf(step));
            }
        }
        return all;
    }
    // No save thread runs in these tests, so a requested save leaves one warning. Counting the
    // warnings counts the saves, which ties this helper to the wording of the message.
    std::size_t saves() const { return logs.count(spdlog::level::warn, "SStoreParamItem: no parameter-save thread"); }
    // Ids stay with their areas when others are removed, while places move up; the tests compare
    // both views.
    Ids ids() const
    {
        Ids all;
        for (const auto& entry : outPort->getOutputPortAreasWithId()) {
            all.push_back(entry.id);
        }
        return all;
    }
    // Stricter than an empty sends(): no engine step of any kind may have been traced. forget()
    // has to come before the command, or earlier effects are counted.
    void expectNothingDone()
    {
        EXPECT_TRUE(steps.empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_EQ(saves(), 0u);
    }

    CNetportOrFiberBoardSimulator* cardA = nullptr;
    CNetportOrFiberBoardSimulator* cardB = nullptr;
    std::shared_ptr<COutputGroup> screen;
    // Borrowed from screen, which holds the screen for as long as the fixture lives.
    COutputGroupOutPort* outPort = nullptr;
    std::vector<std::string> steps;
    CapturedPushes pushes;
    LogCapture logs;
};

TEST_F(OutputPortCommands, TheJointIsSetOncePushedAndSaved)
{
    Bytes joint(20, 0);
    joint[0] = kScreen;
    put(joint, 4, 4, 4);
    // The flag keeps its high bit, while the three bytes after it are filled with 0xFF to show
    // that they do not leak into the stored joint.
    joint[8] = 0x81;
    joint[9] = joint[10] = joint[11] = 0xFF;
    put(joint, 12, 2, 4);
    put(joint, 16, 3, 4);
    run(0x01, joint);
    EXPECT_EQ(outPort->GetOGOutputPortJoint(), (OG::OUTPUTPORT::SOgJoint{4, 0x81, 2, 3}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0034"}}));
    EXPECT_EQ(saves(), 1u);
    EXPECT_TRUE(sends().empty());
    forget();
    // The same joint again changes nothing, so it is neither pushed nor saved.
    run(0x01, joint);
    expectNothingDone();
    // Too short to be a joint: nothing changes, not even screen 0.
    auto zero = screenkit::listedScreen(SScreenGroupId(0));
    forget();
    run(0x01, Bytes(19, 0));
    // 19 zero bytes would name screen 0 and a joint of zeros. The untouched default {0, 1, 1, 0}
    // shows that they were not read as one.
    EXPECT_EQ(zero->getOutputPort()->GetOGOutputPortJoint(), (OG::OUTPUTPORT::SOgJoint{0, 1, 1, 0}));
    run(0x01, Bytes{});
    expectNothingDone();
    // An unknown screen.
    joint[0] = 9;
    run(0x01, joint);
    expectNothingDone();
}

TEST_F(OutputPortCommands, AddAppendsTheRecordsSendsTheAreasAndPushes)
{
    // This area takes id 0 beforehand, so the added ones must continue with 1 and 2 behind it.
    outPort->addOutputPortArea(area(kSlotB, 0, {0, 0, 5, 5}));
    forget();
    run(0x06, cat({header(kScreen, 1, 2, 32), record(kSlotA, 0, {-1, 2, 30, 40}, 77, 9),
                   record(kSlotA, 1, {30, 2, 30, 40})}));
    EXPECT_EQ(ids(), (Ids{0, 1, 2}));
    // The record's first bytes and board index are not taken.
    EXPECT_EQ(outPort->getOutputPortAreas()[1], area(kSlotA, 0, {-1, 2, 30, 40}));
    EXPECT_EQ(outPort->getOutputPortAreas()[1].port.boardIdx, 0);
    // The area has also reached the simulated port on the card, not only the screen's list.
    EXPECT_EQ(cardA->getPortSimulator<COutputPortSimulator*>(1)->GetFobOrNobOutputPortArea(),
              (SCanvasRect{30, 2, 30, 40}));
    // Two records lead to one send, not one per record.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{14}}));
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0033", "CUpload0035"}}));
    auto* reported = dynamic_cast<CUpload0035*>(pushes.objects()[0][1].get());
    ASSERT_NE(reported, nullptr);
    // The push reports the complete list, the earlier area included, and not just the two new
    // ones.
    EXPECT_EQ(reported->getOutputPortAreas().at(0).second.size(), 3u);
    EXPECT_EQ(reported->getCmdID(), 0x4321);
    EXPECT_EQ(saves(), 2u);

    // No records: only the list's own save.
    forget();
    run(0x06, header(kScreen, 0, 0, 32));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(saves(), 1u);

    // Shorter than its 24-byte header: nothing is done, not even a save of screen 0.
    ASSERT_NE(screenkit::listedScreen(SScreenGroupId(0)), nullptr);
    // Screen 0 is listed on purpose: a 23-byte payload of zeros read as a header would address it,
    // and its save would be noticed.
    forget();
    run(0x06, Bytes(23, 0));
    expectNothingDone();
}

TEST_F(OutputPortCommands, AShownBackgroundPictureIsClosedByAnAreaChange)
{
    auto saved = screenkit::listedScreen(SScreenGroupId(5), OgScreenType_Saved);
    // The picture has to be shown first, as otherwise the area change would find nothing to close.
    saved->getImage()->setBackgroundImageFlagById(6, 1);
    forget();
    run(0x06, cat({header(5, 0, 1, 32), record(kSlotA, 0, {0, 0, 8, 8})}));
    EXPECT_FALSE(saved->getImage()->getImageIsShow());
    // A single send carries both kinds, where the plain add on screen 3 sends 14 alone.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{15, 72}}));
    // The closing of the picture is pushed as a batch of its own, ahead of the batch for the
    // areas.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload003c", "CUpload06b9"}, {"CUpload0033", "CUpload0035"}}));
}

TEST_F(OutputPortCommands, RecordsAreReadOnlyAsFarAsThePayloadHoldsThem)
{
    struct Case {
        const char* what;
        Bytes payload;
        std::size_t added;
    };
    const Bytes one = record(kSlotA, 0, {0, 0, 8, 8});
    // The record cut at 20 bytes still holds its port and x, and the missing y, width and height
    // read as 0. A length of 10 ends just behind the port index, so no part of the rectangle,
    // which begins at byte 16, is taken.
    const Case cases[] = {
        {"a count beyond the payload", cat({header(kScreen, 0, 0xFFFFFFFF, 32), one}), 1},
        {"a record cut short is zero-completed", cat({header(kScreen, 0, 1, 32), Bytes(one.begin(), one.begin() + 20)}),
         1},
        {"a record length of 0 reads none", cat({header(kScreen, 0, 5, 0), one}), 0},
        {"a record length of 10 leaves the rectangle 0", cat({header(kScreen, 0, 1, 10), one}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Areas of the case before are dropped, so the count is that of this case alone.
        outPort->clearOutputPortArea();
        run(0x06, c.payload);
        EXPECT_EQ(outPort->getOutputPortCnt(), c.added);
    }
    // This looks at the area left by the last case, so the one with length 10 has to remain at the
    // end of the table.
    EXPECT_EQ(outPort->getOutputPortAreas()[0].rect, SCanvasRect{});
}

TEST_F(OutputPortCommands, RemoveByPlaceOrIdLowersThePortCountAndReachesTheLeftCardOnce)
{
    outPort->addOutputPortArea({area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotB, 0, {8, 0, 8, 8})});
    outPort->SetOGOutputPortJoint({2, 1, 1, 2});
    forget();
    // Both records name the first place of the list before the removal: one area goes, the second
    // id is unknown by then.
    Bytes zero(4, 0);
    // Both zeros are resolved to id 0 before anything is removed. If places were looked up one
    // after the other, the second zero would hit the area that had moved up and the list would end
    // empty.
    run(0x07, cat({header(kScreen, 1, 2, 4), zero, zero}));
    EXPECT_EQ(ids(), (Ids{1}));
    // The joint's port count follows the one area really removed, from 2 to 1, not the two records
    // sent.
    EXPECT_EQ(outPort->GetOGOutputPortJoint().portCnt, 1u);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033"}}));
    ASSERT_EQ(sends().size(), 1u);
    EXPECT_EQ(sends()[0], (std::set<int>{14}));
    // The cards the screen left were reached by that send and are forgotten now.
    EXPECT_TRUE(outPort->getLastOutputBoardKeys().empty());

    forget();
    Bytes unknown(4, 0);
    put(unknown, 0, 7, 4);
    // With isIdx 0 the 7 is taken as an id, which no area has.
    run(0x07, cat({header(kScreen, 0, 1, 4), unknown}));
    expectNothingDone();
}

TEST_F(OutputPortCommands, ReplaceTakesARecordAtTheEndAsZeros)
{
    outPort->addOutputPortArea({area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotA, 1, {8, 0, 8, 8})});
    tagSOGOsdPicInfo picture;
    picture.osdAttr.type = EOsdType_Picture;
    // The picture is enabled so that the replacement has something to switch off.
    picture.osdAttr.enable = 1;
    ASSERT_TRUE(screen->getOsdPic()->createOsdPicParamm(SOsdId(4), picture));
    forget();
    // The header announces two records but one is sent. It names place 1, which moves to card B.
    // The second is read as zeros, so it names place 0 and overwrites that area with an empty one.
    run(0x09, cat({header(kScreen, 1, 2, 32), record(kSlotB, 0, {1, 1, 4, 4}, 1)}));
    EXPECT_EQ(outPort->getOutputPortAreas(),
              (std::vector<tagSOutputPortArea>{tagSOutputPortArea{}, area(kSlotB, 0, {1, 1, 4, 4})}));
    EXPECT_TRUE(screen->getOsdPic()->getEnabledOsd(1).empty());
    EXPECT_EQ(pushes.names(),
              (Names{{"CUpload0042", "CUpload04b9", "CUpload003b", "CUpload05b9"}, {"CUpload0033", "CUpload0035"}}));
    // Only the last send is checked, as switching off the picture may have sent something before
    // it.
    EXPECT_EQ(sends().back(), (std::set<int>{14}));

    forget();
    Bytes unknown = record(kSlotA, 0, {}, 40);
    // With isIdx 0 the 40 is an id not in the list, so nothing is replaced.
    run(0x09, cat({header(kScreen, 0, 1, 32), unknown}));
    expectNothingDone();
    // The screen stays parked with the manager after the test, so the picture is taken away again.
    screen->getOsdPic()->setOsds({});
}

TEST_F(OutputPortCommands, ClearForgetsEveryAreaAndTellsTheCards)
{
    outPort->addOutputPortArea({area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotB, 0, {8, 0, 8, 8})});
    forget();
    // Clear needs no 24-byte header; four bytes with the screen in front are enough.
    run(0x08, Bytes{kScreen, 0, 0, 0});
    EXPECT_EQ(outPort->getOutputPortCnt(), 0u);
    // The port on the card no longer names a screen, so the release went beyond the screen's own
    // list.
    EXPECT_EQ(cardA->getPortSimulator<COutputPortSimulator*>(0)->getOutputGroupId().second, 0);
    ASSERT_EQ(pushes.names(), (Names{{"CUpload003c", "CUpload06b9", "CUpload003b", "CUpload05b9", "CUpload0042",
                                      "CUpload04b9", "CUpload0035", "CUpload08b9", "CUpload0055"},
                                     {"CUpload0033", "CUpload00a1"}}));
    auto* cards = dynamic_cast<CUpload00a1*>(pushes.objects()[1][1].get());
    ASSERT_NE(cards, nullptr);
    // The push names both cards the screen has just left, in the order of their slots. They have
    // to be collected before the areas are gone.
    EXPECT_EQ(cards->_getSubBoards(), (std::list<SBoard>{cardA->getBoardKey(), cardB->getBoardKey()}));
    auto* empty = dynamic_cast<CUpload0035*>(pushes.objects()[0][6].get());
    ASSERT_NE(empty, nullptr);
    // The area push of the first batch holds no screen at all, as opposed to a screen with an
    // empty list.
    EXPECT_TRUE(empty->getOutputPortAreas().empty());
    EXPECT_EQ(sends().back(), (std::set<int>{14}));
    EXPECT_EQ(logs.count(spdlog::level::info, "CHostToArmFrame10a808 SendParamToFpga"), 1u);
    EXPECT_EQ(saves(), 2u);

    forget();
    // With no areas left, a second clear pushes and sends nothing. Saves are not part of this
    // check, which is why expectNothingDone() is not used.
    run(0x08, Bytes{kScreen, 0, 0, 0});
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(sends().empty());
}

TEST_F(OutputPortCommands, ACoverThatRepeatsTheListSendsTheKindsAlone)
{
    const Bytes records = cat({record(kSlotA, 0, {0, 0, 8, 8}), record(kSlotA, 1, {8, 0, 8, 8})});
    // The first cover builds the list; the identical one after forget() is the one under test.
    run(0x0a, cat({header(kScreen, 0, 2, 32), records}));
    forget();
    run(0x0a, cat({header(kScreen, 0, 2, 32), records}));
    EXPECT_EQ(logs.count(spdlog::level::info, "tarvik CHostToArmFrame10a80a ret true"), 1u);
    EXPECT_TRUE(pushes.names().empty());
    // Although the list is unchanged and nothing is pushed, the kinds still go to the cards, in
    // one send.
    EXPECT_EQ(sends(), (std::vector<std::set<int>>{{14, 23, 60, 64}}));
}

TEST_F(OutputPortCommands, ACoverThatLeavesACardCleansItUpAndPushesEverything)
{
    // Both ports of card A join group 3, so the cover can be seen to take out one and leave the
    // other.
    screen->getNetworkPort()->setNetworkPortGroupInfo(3, {{kSlotA, kNet, 0, 2, 0}, {kSlotA, kNet, 0, 2, 1}});
    outPort->addOutputPortArea({area(kSlotA, 0, {0, 0, 8, 8}), area(kSlotB, 0, {8, 0, 8, 8})});
    forget();
    // Port 1 of card A keeps its group (it has an area); port 0 has no width and leaves it.
    run(0x0a, cat({header(kScreen, 0, 2, 32), record(kSlotA, 0, {0, 0, 0, 8}), record(kSlotA, 1, {0, 0, 8, 8})}));
    uint16_t group = 0;
    EXPECT_FALSE(screen->getNetworkPort()->findNetworkPortGroupIdx(group, {kSlotA, kNet, 0, 2, 0}));
    EXPECT_TRUE(screen->getNetworkPort()->findNetworkPortGroupIdx(group, {kSlotA, kNet, 0, 2, 1}));
    // The variable started at 0, so the 3 can only have been written by a lookup.
    EXPECT_EQ(group, 3);
    const Names names = pushes.names();
    // The order of the batches is fixed: first the single push 08b9, then 00a1 for the cards, and
    // the large batch last. For that one only the number of pushes is checked.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], (std::vector<std::string>{"CUpload08b9"}));
    EXPECT_EQ(names[1], (std::vector<std::string>{"CUpload00a1"}));
    EXPECT_EQ(names[2].size(), 11u);
    // Compared with a cover that repeats the list, the kinds 34 and 72 are added.
    EXPECT_EQ(sends().back(), (std::set<int>{14, 23, 34, 60, 64, 72}));
}

}  // namespace
