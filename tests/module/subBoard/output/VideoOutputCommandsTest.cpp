// The HDBaseT output work mode (answer 0x002e, command 040a03 and the card's mode change), the output
// timing command 0b0300, the display-lock reset 005e02 and the output part of the card push: what each
// changes, sends, pushes (in order) and saves.
#include "core/interface/SDetect.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/subBoard/IO/output/detectAnswer/CDetect002e.h"
#include "module/subBoard/IO/output/detectAnswer/CUploadOutBoardManager.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x8.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_4x4.h"
#include "support/CapturedPushes.h"
#include "support/ScreenTestKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/output/VideoCardKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

using namespace videokit;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::clearFrames;
using inputkit::runCommand;
using netportkit::NetportCardTest;
using testing::ElementsAre;

namespace {

// Sends host command frames to output cards that are in service on the test device, and checks
// four effects together: card state, LAN frames to the FPGA, pushes to the host and saves. Small
// builders lay out the request payloads, and the fixture's recorders collect what the commands
// cause. Setup itself leaves traces in the recorders, so tests that compare exact counts clear
// them right before the step under test. Answers and pushes are checked byte by byte or by class
// name and card key.
constexpr auto kHDBT = static_cast<ESubBoardID>(0xA8);
constexpr auto kHDMI14 = static_cast<ESubBoardID>(0xA4);
constexpr auto kRJ45x8 = static_cast<ESubBoardID>(0x8e);
// Sequence number of every frame built here. Pushes caused by a command must return it as their
// command id, which ties a push to its request.
constexpr uint16_t kSequence = 0x2468;
constexpr uint8_t kBitWidthCommand = 0x2C;
constexpr uint8_t kResetErrCodeCommand = 0x3C;

using Names = std::vector<std::vector<std::string>>;

// Reads go through at(), so an answer that is too short throws and fails the test instead of
// reading past the buffer.
uint16_t le16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

uint32_t le32(const Bytes& b, std::size_t at)
{
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// Writes the lowest `width` bytes of the value, low byte first: 0x0203 with width 2 becomes 03 02.
// A position outside the buffer throws.
void putLe(Bytes& b, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

SHostFrame frame(uint16_t cmd, uint8_t sub, Bytes payload)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.sn = kSequence;
    f.flags = 0x04;
    f.payload = std::move(payload);
    return f;
}

// 040a03 with records of `size` bytes (slot, type, mode at 7), each max(size, 16) apart.
SHostFrame workMode(uint32_t size, const std::vector<std::tuple<uint16_t, uint8_t, uint8_t>>& records,
                    uint32_t count = 0)
{
    // Records stand max(size, 16) apart after a 16-byte header. Size 20 puts the second at 16 + 20
    // = 36, and size 6 puts it at 32.
    const std::size_t stride = std::max<std::size_t>(size, 16);
    Bytes p(16 + stride * records.size(), 0);
    putLe(p, 8, size, 4);
    // A count of 0 stands for the real number of records. Another value is sent as it is, which
    // lets a test claim more records than the payload holds.
    putLe(p, 12, count != 0 ? count : static_cast<uint32_t>(records.size()), 4);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto [slot, type, mode] = records[i];
        Bytes r(16, 0);
        putLe(r, 0, slot, 2);
        r[2] = type;
        r[7] = mode;
        // Copies no more than the declared size. With size 6 the mode at byte 7 is left out and
        // stays 0 in the payload.
        std::copy_n(r.begin(), std::min<std::size_t>(size, 16),
                    p.begin() + static_cast<std::ptrdiff_t>(16 + stride * i));
    }
    return frame(0x040a, 0x03, p);
}

SHostFrame outputTiming(const tagSAnsVobVideoEDIDData& r, std::size_t size = tagSAnsVobVideoEDIDData::kSize)
{
    Bytes p(tagSAnsVobVideoEDIDData::kSize, 0);
    putLe(p, 0, r.slot, 2);
    p[2] = r.boardType;
    putLe(p, 6, r.edid.freq, 2);
    putLe(p, 8, r.edid.width, 2);
    putLe(p, 10, r.edid.height, 2);
    putLe(p, 12, r.edid.flag, 2);
    std::copy(std::begin(r.edid.data), std::end(r.edid.data), p.begin() + 16);
    // The full record is built first and then cut, so a short size drops whole trailing fields. 10
    // bytes keep slot, type, frame rate and width, which ends at byte 9.
    p.resize(size);
    return frame(0x0b03, 0x00, p);
}

// `count` is independent of the cards listed, so it can exceed or fall short of them. Entries
// start at byte 8 and take 8 bytes each, with the slot first and the type at byte 2 of the entry.
SHostFrame resetLocks(uint16_t count, const std::vector<SBoard>& cards)
{
    Bytes p(8 + 8 * cards.size(), 0);
    putLe(p, 0, count, 2);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        putLe(p, 8 + 8 * i, cards[i].slot, 2);
        p[10 + 8 * i] = static_cast<uint8_t>(cards[i].type);
    }
    return frame(0x005e, 0x02, p);
}

Bytes answerOf(CAbsDetect& push, std::size_t capacity = 65000)
{
    Bytes buffer(capacity, 0);
    push.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // doDetect returns the number of bytes it wrote into the buffer given before, and the buffer
    // is trimmed to that, so an empty result means that no answer was written.
    buffer.resize(push.doDetect());
    // The push may outlive this call, as the tests use one twice, so it must not keep a pointer
    // into the returned buffer.
    push.setAnswerData(nullptr, 0);
    return buffer;
}

std::list<SBoard> keysOf(const std::shared_ptr<IDataToHost>& push)
{
    // A push of another class, or a null one, gives an empty list, which looks the same as a push
    // without cards.
    auto* cards = dynamic_cast<CDetectSubBoard*>(push.get());
    return cards != nullptr ? cards->_getSubBoards() : std::list<SBoard>{};
}

// Command byte and chip index of each LAN frame sent, in the order of inputkit::frameSlots.
std::vector<std::pair<uint8_t, uint8_t>> frameCommands(const RecordingFpgaOutput& fpga, uint16_t slot)
{
    std::vector<std::pair<uint8_t, uint8_t>> commands;
    auto take = [&](const std::shared_ptr<SFrameWrapper>& wrapper) {
        const Bytes f = lanFrame(*wrapper);
        // Bytes 1 and 2 hold the slot, low byte first, byte 7 the chip index and byte 16 the
        // command. The size check comes first because a shorter frame has no byte 16.
        if (f.size() > 16 && static_cast<uint16_t>(f[1] | (f[2] << 8)) == slot) {
            commands.emplace_back(f[16], f[7]);
        }
    };
    // Frames sent at once come first, then the queued ones, then those inside composites. The list
    // is thus grouped by kind of sending and does not show the order in time across the groups.
    std::for_each(fpga.atOnce.begin(), fpga.atOnce.end(), take);
    std::for_each(fpga.queued.begin(), fpga.queued.end(), take);
    for (const auto& composite : fpga.composites) {
        for (const auto& wrapper : wrappersOf(composite)) {
            take(wrapper);
        }
    }
    return commands;
}

std::size_t countOf(const std::vector<std::pair<uint8_t, uint8_t>>& commands, uint8_t command)
{
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(), [&](const auto& c) { return c.first == command; }));
}

// The helpers put started cards on the device, so commands can find them by slot, unlike the loose
// cards of the other card tests. The three recorders are members, so each test begins with new
// ones.
class VideoOutputCommands : public NetportCardTest {
protected:
    COutputBoardSimulatorHDBaseTx4_OUT* hdbtCard(std::size_t position)
    {
        auto* c = putStarted<COutputBoardSimulatorHDBaseTx4_OUT>(outputSlot(position), kHDBT, BoardSet_Output);
        if (c != nullptr) {
            // A card has no outputs until its ARM has reported. This record gives it four
            // connected outputs, all of them on chip 2.
            Bytes arm = payload(319);
            for (uint8_t p = 0; p < 4; ++p) {
                putEntry(arm, 30, p, 0xA3, p, true);
            }
            c->updateVideoInfo(CVideoRecord(c->GetSlot(), 0xA8, 2, arm).view());
        }
        return c;
    }
    COutputBoardSimulatorHDMI1_4x4* hdmiCard(std::size_t position)
    {
        auto* c = putStarted<COutputBoardSimulatorHDMI1_4x4>(outputSlot(position), kHDMI14, BoardSet_Output);
        if (c != nullptr) {
            Bytes arm = payload(307);
            // The count of 4 gives the card two outputs on chip 1 and two on chip 2. The entries
            // stay zero, so none of them is connected.
            arm[0] = 4;
            c->updateVideoInfo(CVideoRecord(c->GetSlot(), 0xA4, 3, arm).view());
        }
        return c;
    }
    static tagSOutputPortArea areaOn(uint16_t slot, uint8_t type, uint8_t port, uint32_t width, uint32_t height)
    {
        tagSOutputPortArea area;
        area.port.slot = slot;
        area.port.boardType = type;
        area.port.videoIdx = port;
        area.rect = {0, 0, width, height};
        return area;
    }
    static tagSOutputPortArea areaOn(const CBaseBoard& card, uint8_t port)
    {
        return areaOn(card.GetSlot(), static_cast<uint8_t>(card.GetBoardType()), port, 1920, 1080);
    }
    // The screen's mapping holds `areas` and nothing else.
    static void mapAreas(const std::shared_ptr<COutputGroup>& screen, const std::vector<tagSOutputPortArea>& areas)
    {
        // Clearing first lets a test call this again to restore the same mapping after a command
        // has removed areas.
        screen->getOutputPort()->clearOutputPortArea();
        screen->getOutputPort()->addOutputPortArea(areas);
    }
    // Exact counts of frames, saves and pushes are meaningful only from this point on, so call it
    // after the setup and before the step being checked.
    static void clearAll(RecordingFpgaOutput& f, CapturedSaves& s, CapturedPushes& p)
    {
        clearFrames(f);
        s.clear();
        p.clear();
    }

    RecordingFpgaOutput fpga;
    CapturedSaves saves;
    CapturedPushes pushes;
};

}  // namespace

// ---- 0x002e

TEST_F(VideoOutputCommands, Answer002eReportsOnlyHDBaseTOutputCardsWithTheirMode)
{
    auto* hdbt = hdbtCard(0);
    auto* rj = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(1), kRJ45x8, BoardSet_Output);
    ASSERT_TRUE(hdbt && rj);
    hdbt->setHDbaseTOutWorkMode(1);

    // The query has its card count at 18 and then 4 bytes a card from 22: slot, then type at the
    // third byte. The second card is therefore at 26 with its type at 28.
    Bytes query(64, 0);
    query[18] = 2;
    putLe(query, 22, rj->GetSlot(), 2);
    query[24] = 0x8e;
    putLe(query, 26, hdbt->GetSlot(), 2);
    query[28] = 0xA8;
    SDetect request(query.data(), query.size());
    CDetect002e detect;
    detect.setDetectData(&request);
    const Bytes b = answerOf(detect);
    // A header of 32 bytes and one record of 16. Two cards were asked for, but the net-port card
    // is left out and the count at 28 is 1.
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(le32(b, 0), 0xABABABABu);
    EXPECT_EQ(le16(b, 4), 0x002E);
    EXPECT_EQ(le16(b, 6), 48);
    EXPECT_EQ(le32(b, 8), 16u);
    EXPECT_EQ(le32(b, 28), 1u);
    EXPECT_EQ(le16(b, 32), hdbt->GetSlot());
    EXPECT_EQ(b[34], 0xA8);
    EXPECT_EQ(b[38], 1);  // the mode stands at byte 6 of an answer record

    CUpload002e onlyRj;
    onlyRj.setSubBoards({rj->getBoardKey()});
    const Bytes none = answerOf(onlyRj);
    ASSERT_EQ(none.size(), 32u);
    EXPECT_EQ(le32(none, 28), 0u);

    // A buffer with room for the header only answers the header with count 0.
    CUpload002e cut;
    cut.setSubBoards({hdbt->getBoardKey()});
    // One record needs 32 + 16 = 48 bytes. With 40 the header still fits and is sent with count 0;
    // with 20 not even the header fits and nothing is written.
    const Bytes header = answerOf(cut, 40);
    ASSERT_EQ(header.size(), 32u);
    EXPECT_EQ(le32(header, 28), 0u);
    EXPECT_TRUE(answerOf(cut, 20).empty());
}

// ---- 040a03

TEST_F(VideoOutputCommands, WorkModeRecordsFollowTheirSizeAndEndWithThePayload)
{
    auto* first = hdbtCard(0);
    auto* second = hdbtCard(1);
    ASSERT_TRUE(first && second);
    const uint16_t a = first->GetSlot();
    const uint16_t b = second->GetSlot();

    // Size 20: the second record starts at payload offset 36.
    EXPECT_TRUE(runCommand("CHostToArmFrame040a03", workMode(20, {{a, 0xA8, 1}, {b, 0xA8, 1}})).empty());
    EXPECT_EQ(first->getHDbaseTOutWorkMode(), 1);
    EXPECT_EQ(second->getHDbaseTOutWorkMode(), 1);

    // Size 6: the second record at 32, of which 6 bytes are read: its mode reads 0.
    runCommand("CHostToArmFrame040a03", workMode(6, {{a, 0xA8, 1}, {b, 0xA8, 1}}));
    // Both cards were in mode 1 and the builder was asked for mode 1 again. The change to 0 shows
    // that a record cut before its mode byte is applied with mode 0 and not skipped.
    EXPECT_EQ(first->getHDbaseTOutWorkMode(), 0);
    EXPECT_EQ(second->getHDbaseTOutWorkMode(), 0);

    // A wrong type or a slot without the card is skipped; a count past the records stops at the end.
    clearAll(fpga, saves, pushes);
    // Of the three records just the last fits a card: the first has another type and the second an
    // unused slot. The claimed count of a million must end with the payload.
    runCommand("CHostToArmFrame040a03", workMode(16, {{a, 0x84, 1}, {0x77, 0xA8, 1}, {b, 0xA8, 1}}, 1000000));
    EXPECT_EQ(first->getHDbaseTOutWorkMode(), 0);
    EXPECT_EQ(second->getHDbaseTOutWorkMode(), 1);
    // One change makes one group of pushes and one save; the skipped records add none.
    EXPECT_EQ(pushes.names().size(), 1u);
    EXPECT_EQ(saves.all().size(), 1u);

    // A refused mode does nothing at all.
    clearAll(fpga, saves, pushes);
    runCommand("CHostToArmFrame040a03", workMode(16, {{b, 0xA8, 2}}));
    EXPECT_EQ(second->getHDbaseTOutWorkMode(), 1);
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(inputkit::frameSlots(fpga).empty());
}

TEST_F(VideoOutputCommands, ModeChangeTakesTheCardOutOfItsScreensOncePerScreen)
{
    auto* card = hdbtCard(0);
    ASSERT_NE(card, nullptr);
    auto screenA = screenkit::listedScreen(SScreenGroupId(3));
    auto screenB = screenkit::listedScreen(SScreenGroupId(5));
    ASSERT_TRUE(screenA && screenB);
    std::vector<CVideoOutputPortSimulator*> outputs = card->getPortSimulators<CVideoOutputPortSimulator*>();
    ASSERT_EQ(outputs.size(), 4u);
    // Two outputs serve screen A, one serves screen B and the fourth serves none. Work done per
    // output could then be told from work done per screen.
    screenkit::serveScreen(outputs[0], screenA);
    screenkit::serveScreen(outputs[1], screenA);
    screenkit::serveScreen(outputs[2], screenB);
    // An area in slot 999, which is not this card's. It must survive the mode change while the
    // card's own areas around it are removed.
    const tagSOutputPortArea elsewhere = areaOn(999, 0x8e, 0, 64, 64);
    auto mapAgain = [&]() {
        mapAreas(screenA, {areaOn(*card, 0), elsewhere, areaOn(*card, 1)});
        mapAreas(screenB, {areaOn(*card, 2)});
    };
    mapAgain();
    clearAll(fpga, saves, pushes);

    ASSERT_TRUE(card->setHDBTOutWorkMode(1, kSequence, tagSInterface{}));

    EXPECT_EQ(screenA->getOutputPort()->getOutputPortAreas(), std::vector<tagSOutputPortArea>{elsewhere});
    EXPECT_TRUE(screenB->getOutputPort()->getOutputPortAreas().empty());
    // The three mapping pushes come once for each of the two screens, although screen A has two of
    // the card's outputs. The card's timing (0096) and mode (002e) follow once, all within a
    // single group.
    const Names once = {{"CUpload0034", "CUpload0035", "CUpload0033", "CUpload0034", "CUpload0035", "CUpload0033",
                         "CUpload0096", "CUpload002e"}};
    EXPECT_EQ(pushes.names(), once);
    const auto pushed = pushes.objects().at(0);
    for (const auto& push : pushed) {
        EXPECT_EQ(push->getCmdID(), kSequence) << push->getClassName();
    }
    // Positions 6 and 7 are the timing and mode pushes after the two sets of three. Both name this
    // card alone.
    EXPECT_EQ(keysOf(pushed[6]), (std::list<SBoard>{card->getBoardKey()}));
    EXPECT_EQ(keysOf(pushed[7]), (std::list<SBoard>{card->getBoardKey()}));
    const tagSAnsVobVideoEDIDData edid = card->getVideoEDID();
    EXPECT_EQ(edid.edid.freq, 6000);
    // Mode 1 also sets the card's timing to 4K at 60 Hz, and mode 0 at the end of the test sets 30
    // Hz.
    EXPECT_EQ(edid.edid.width, 3840);
    // The card is saved at once, in a save of its own; the two screens' mappings that lost its
    // areas are saved as well.
    const auto cardSaves = [&] {
        const auto all = saves.all();
        return std::count_if(all.begin(), all.end(), [&](const auto& save) { return save.params.count(card) != 0; });
    };
    // Three saves: the card and one for each screen mapping that lost areas. The loop below finds
    // the card's save by its content, so the order of the three does not matter.
    ASSERT_EQ(saves.all().size(), 3u);
    ASSERT_EQ(cardSaves(), 1);
    for (const auto& save : saves.all()) {
        if (save.params.count(card) != 0) {
            EXPECT_EQ(save.params, (std::set<IBaseStoreParam*>{card}));
            EXPECT_TRUE(save.immediate);
        }
    }
    // The two screens cause a single bit-width frame to this card, not one per screen or output.
    EXPECT_EQ(countOf(frameCommands(fpga, card->GetSlotToFPGA()), kBitWidthCommand), 1u);

    // The same mode again does it all again.
    mapAgain();
    clearAll(fpga, saves, pushes);
    ASSERT_TRUE(card->setHDBTOutWorkMode(1, kSequence, tagSInterface{}));
    EXPECT_EQ(pushes.names(), once);
    EXPECT_TRUE(screenB->getOutputPort()->getOutputPortAreas().empty());
    EXPECT_EQ(saves.all().size(), 3u);
    EXPECT_EQ(cardSaves(), 1);

    // Back to mode 0: 4K at 30 Hz.
    ASSERT_TRUE(card->setHDBTOutWorkMode(0, kSequence, tagSInterface{}));
    EXPECT_EQ(card->getVideoEDID().edid.freq, 3000);
}

TEST_F(VideoOutputCommands, RestoredModeIsSentAgainWithoutTouchingTheCard)
{
    auto* card = hdbtCard(0);
    ASSERT_NE(card, nullptr);
    auto screen = screenkit::listedScreen(SScreenGroupId(4));
    ASSERT_NE(screen, nullptr);
    std::vector<CVideoOutputPortSimulator*> outputs = card->getPortSimulators<CVideoOutputPortSimulator*>();
    screenkit::serveScreen(outputs[0], screen);
    screenkit::serveScreen(outputs[3], screen);
    mapAreas(screen, {areaOn(*card, 0), areaOn(*card, 3)});
    // The plain setter stores the mode without changing the timing. The test then resends that
    // mode as it would stand after a restore, with the mapping still complete.
    card->setHDbaseTOutWorkMode(1);
    clearAll(fpga, saves, pushes);

    EXPECT_TRUE(card->updateHDBTOutByMode(1, kSequence, tagSInterface{}));

    // Unlike a mode change, resending keeps both areas, the 1920 timing and the stored data, and
    // saves nothing.
    EXPECT_EQ(screen->getOutputPort()->getOutputPortAreas().size(), 2u);
    // One screen is served by two of the card's outputs and the three mapping pushes come twice.
    // In the mode change above, the screen with two outputs got them once.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0034", "CUpload0035", "CUpload0033", "CUpload0034", "CUpload0035",
                                      "CUpload0033", "CUpload0096", "CUpload002e"}}));
    EXPECT_EQ(card->getVideoEDID().edid.width, 1920);
    EXPECT_TRUE(saves.all().empty());
    EXPECT_EQ(countOf(frameCommands(fpga, card->GetSlotToFPGA()), kBitWidthCommand), 1u);
}

// ---- 0b0300

TEST_F(VideoOutputCommands, OutputTimingStoresPushesSavesAndRecomputesTheScreensBitWidth)
{
    auto* first = hdmiCard(0);
    auto* second = hdmiCard(1);
    ASSERT_TRUE(first && second);
    auto screen = screenkit::listedScreen(SScreenGroupId(2));
    ASSERT_NE(screen, nullptr);
    // Both cards must serve the screen and be mapped on it, because its bit width is worked out
    // from all of them and not from the card that the command names.
    screenkit::serveScreen(first->getPortSimulators<CVideoOutputPortSimulator*>()[0], screen);
    screenkit::serveScreen(second->getPortSimulators<CVideoOutputPortSimulator*>()[0], screen);
    screenkit::mapCard(screen, first);
    screenkit::mapCard(screen, second);
    tagSAnsVobVideoEDIDData mine;
    mine.slot = first->GetSlot();
    mine.boardType = 0xA4;
    mine.edid.flag = 0x0201;
    ASSERT_TRUE(first->SetEDID(mine));
    tagSAnsVobVideoEDIDData theirs = mine;
    theirs.edid.flag = 0x0202;
    ASSERT_TRUE(second->SetEDID(theirs));
    // Starts from the value that the two cards give together: flags 0x0201 and 0x0202 stand for 1
    // and 2, and the larger one counts.
    screen->getColor()->SetOGBitWidth(2);

    struct Case {
        const char* name;
        uint16_t flag;
        uint8_t data0;
        uint8_t bitWidth;
        Names pushed;
    };
    // The cases run on the same cards in order. Raising the first card to 3 beats the other's 2,
    // so the screen goes to 3 and 0057 is pushed. Lowering it to 0 leaves 2 as the larger value,
    // again a change. The two cases between leave the width at 3 and push just the timing.
    const std::vector<Case> cases = {
        {"raised to 3", 0x0203, 0, 3, {{"CUpload0096"}, {"CUpload0057"}}},
        {"the same record", 0x0203, 0, 3, {{"CUpload0096"}}},
        {"new EDID bytes only: stored, the width stays", 0x0203, 0x11, 3, {{"CUpload0096"}}},
        {"back to 0: the other card's 2", 0x0200, 0x11, 2, {{"CUpload0096"}, {"CUpload0057"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll(fpga, saves, pushes);
        tagSAnsVobVideoEDIDData r = mine;
        r.edid.flag = c.flag;
        r.edid.data[0] = c.data0;
        EXPECT_TRUE(runCommand("CHostToArmFrame0b0300", outputTiming(r)).empty());
        EXPECT_EQ(first->getVideoEDID().edid.flag, c.flag);
        EXPECT_EQ(first->getVideoEDID().edid.data[0], c.data0);
        EXPECT_EQ(screen->getColor()->GetOGBitWidth(), c.bitWidth);
        EXPECT_EQ(pushes.names(), c.pushed);
        // The timing push comes first and names the addressed card, not the second card on the
        // same screen.
        EXPECT_EQ(keysOf(pushes.objects()[0][0]), (std::list<SBoard>{first->getBoardKey()}));
        EXPECT_EQ(pushes.objects()[0][0]->getCmdID(), kSequence);
        ASSERT_GE(saves.all().size(), 1u);
        // The card is saved first and without urgency, unlike the immediate save of a work mode
        // change.
        EXPECT_EQ(saves.all()[0].params, (std::set<IBaseStoreParam*>{first}));
        EXPECT_FALSE(saves.all()[0].immediate);
        // The numbers match because a changed bit width brings one more push group and one more
        // save: two of both when the width changes, one of both when it does not.
        EXPECT_EQ(saves.all().size(), c.pushed.size());
        const auto commands = frameCommands(fpga, first->GetSlotToFPGA());
        // The card is sent its bit width in all four cases, even when the record and the width are
        // unchanged.
        EXPECT_EQ(countOf(commands, kBitWidthCommand), 1u);
    }
}

TEST_F(VideoOutputCommands, OutputTimingAddressingAndShortPayloads)
{
    auto* first = hdmiCard(0);
    auto* hdbt = hdbtCard(1);
    ASSERT_TRUE(first && hdbt);
    tagSAnsVobVideoEDIDData r;
    // With slot 0xFFFF and type 0xFF the record names no single card. The HDMI card takes the new
    // width, while the HDBaseT card keeps its 1920.
    r.slot = 0xFFFF;
    r.boardType = 0xFF;
    r.edid.width = 1280;
    runCommand("CHostToArmFrame0b0300", outputTiming(r));
    EXPECT_EQ(first->getVideoEDID().edid.width, 1280);
    EXPECT_EQ(hdbt->getVideoEDID().edid.width, 1920);

    // 10 bytes: slot, type, frame rate and width; height, flags and data read as zero.
    r.slot = hdbt->GetSlot();
    r.boardType = 0xA8;
    r.edid.height = 720;
    r.edid.flag = 0x0203;
    r.edid.data[0] = 9;
    // Height, flags and data are set in the record but fall outside the 10 bytes sent. The zeros
    // read back show that the absent fields overwrite the card's values and are not left as they
    // were.
    runCommand("CHostToArmFrame0b0300", outputTiming(r, 10));
    const tagSAnsVobVideoEDIDData now = hdbt->getVideoEDID();
    EXPECT_EQ(now.edid.width, 1280);
    EXPECT_EQ(now.edid.height, 0);
    EXPECT_EQ(now.edid.flag, 0);
    EXPECT_EQ(now.edid.data[0], 0);

    // No such card: nothing pushed or saved.
    clearAll(fpga, saves, pushes);
    // The slot matches no card on the device, and the recorders were cleared just before, so any
    // push or save would come from this frame.
    r.slot = 0x0999;
    runCommand("CHostToArmFrame0b0300", outputTiming(r));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
}

// ---- 005e02

TEST_F(VideoOutputCommands, DisplayLockResetClearsCountersAndResetsEachPortChip)
{
    auto* hdmi = hdmiCard(0);
    auto* hdbt = hdbtCard(1);
    auto* other = hdmiCard(2);
    auto* rj = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(3), kRJ45x8, BoardSet_Output);
    ASSERT_TRUE(hdmi && hdbt && other && rj);
    // Puts a non-zero count in every output of the three video cards and empties the recorders, so
    // each command below starts from the same state.
    auto arm = [&]() {
        // The casts give the list one element type, which the braced list in a range-based for
        // needs, as the cards are of two classes.
        for (CVideoOutputBoardSimulator* card :
             {static_cast<CVideoOutputBoardSimulator*>(hdmi), static_cast<CVideoOutputBoardSimulator*>(hdbt),
              static_cast<CVideoOutputBoardSimulator*>(other)}) {
            for (CVideoOutputPortSimulator* port : card->getPortSimulators<CVideoOutputPortSimulator*>()) {
                port->setDispLockCnt(7);
            }
        }
        clearAll(fpga, saves, pushes);
    };

    arm();
    // A count of 0xFFFF with no entries means all cards that have display locks.
    runCommand("CHostToArmFrame005e02", resetLocks(0xFFFF, {}));
    for (CVideoOutputBoardSimulator* card :
         {static_cast<CVideoOutputBoardSimulator*>(hdmi), static_cast<CVideoOutputBoardSimulator*>(hdbt),
          static_cast<CVideoOutputBoardSimulator*>(other)}) {
        EXPECT_THAT(lockCountersOf(*card), testing::Each(0));
    }
    // One reset a chip that carries outputs: chips 1 and 2 of the HDMI cards, chip 2 of the HDBaseT card.
    EXPECT_THAT(frameCommands(fpga, hdmi->GetSlot()),
                ElementsAre(std::pair<uint8_t, uint8_t>{kResetErrCodeCommand, 1},
                            std::pair<uint8_t, uint8_t>{kResetErrCodeCommand, 2}));
    EXPECT_THAT(frameCommands(fpga, hdbt->GetSlot()),
                ElementsAre(std::pair<uint8_t, uint8_t>{kResetErrCodeCommand, 2}));
    // The net-port card gets no reset frame and is absent from the push below, though the command
    // was for all cards.
    EXPECT_TRUE(frameCommands(fpga, rj->GetSlot()).empty());
    ASSERT_EQ(pushes.names(), (Names{{"CUpload00f7"}}));
    // One push carries the keys of all three cards, and nothing is saved, as the counters are not
    // stored settings.
    EXPECT_EQ(keysOf(pushes.objects()[0][0]),
              (std::list<SBoard>{hdmi->getBoardKey(), hdbt->getBoardKey(), other->getBoardKey()}));
    EXPECT_EQ(pushes.objects()[0][0]->getCmdID(), kSequence);
    EXPECT_TRUE(saves.all().empty());

    // Named cards: a net-port card and an unknown slot are skipped.
    arm();
    runCommand("CHostToArmFrame005e02", resetLocks(3, {hdbt->getBoardKey(), rj->getBoardKey(), {0x0999, kHDMI14}}));
    EXPECT_THAT(lockCountersOf(*hdbt), testing::Each(0));
    // The HDMI card was not named and keeps its 7, so the reset stays with the entries listed.
    EXPECT_THAT(lockCountersOf(*hdmi), testing::Each(7));
    ASSERT_EQ(pushes.names(), (Names{{"CUpload00f7"}}));
    EXPECT_EQ(keysOf(pushes.objects()[0][0]), (std::list<SBoard>{hdbt->getBoardKey()}));

    // A count of 300 over three entries: the three are reset, the rest of the count reads nothing.
    arm();
    runCommand("CHostToArmFrame005e02",
               resetLocks(300, {hdmi->getBoardKey(), other->getBoardKey(), hdbt->getBoardKey()}));
    // With named cards, three resets give three groups of one push, whereas the form for all cards
    // above reports three cards in a single push.
    EXPECT_EQ(pushes.names(), (Names{{"CUpload00f7"}, {"CUpload00f7"}, {"CUpload00f7"}}));
    EXPECT_THAT(lockCountersOf(*other), testing::Each(0));

    // Count 0: nothing.
    arm();
    runCommand("CHostToArmFrame005e02", resetLocks(0, {hdmi->getBoardKey()}));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_THAT(lockCountersOf(*hdmi), testing::Each(7));
}

// ---- The output part of the card push

TEST_F(VideoOutputCommands, OutputPushBundleAnswersNetportsThenTimingPerCard)
{
    auto* rj = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(0), kRJ45x8, BoardSet_Output);
    auto* hdmi = hdmiCard(1);
    ASSERT_TRUE(rj && hdmi);
    // This record gives the net-port card the eight ports that its 00a1 answer reports below.
    rj->updateVideoInfo(netportkit::CRecord(rj->GetSlot(), 0x8e, 1, netportkit::c10x8(8, 0xFF)).view());
    CUploadOutBoardManager bundle;
    // With no cards set there is nothing to answer, not even a header.
    EXPECT_TRUE(bundle.fillFrame(true).empty());

    // The HDMI card is listed twice and ahead of the net-port card, to show that the answers
    // neither repeat a card nor follow this order.
    bundle.setSubBoards({hdmi->getBoardKey(), rj->getBoardKey(), hdmi->getBoardKey()});
    std::vector<std::pair<uint16_t, uint16_t>> answers;  // id, length
    for (const auto& packet : bundle.fillFrame(true)) {
        const Bytes bytes(packet->data.get(), packet->data.get() + packet->bufferSize);
        // The answer begins 32 bytes into the packet. Its id is at byte 4 and its length at byte
        // 6, as in the 002e answer above.
        answers.emplace_back(le16(bytes, 32 + 4), le16(bytes, 32 + 6));
    }
    // The net-port card comes first: eight records of 12 bytes make 32 + 96 = 128, and its timing
    // answer is a bare header. For the HDMI card it is the reverse: an empty 00a1 and a timing
    // answer of 32 + 272 = 304 bytes.
    EXPECT_EQ(answers, (std::vector<std::pair<uint16_t, uint16_t>>{
                           {0x00a1, 32 + 8 * 12}, {0x0096, 32}, {0x00a1, 32}, {0x0096, 32 + 272}}));
}

TEST(VideoOutputRegistry, EveryNameCreatesItsClass)
{
    struct Entry {
        const char* name;
        const std::type_info& type;
    };
    for (const Entry& e :
         {Entry{"CDetect002e", typeid(CDetect002e)}, Entry{"CUploadOutBoardManager", typeid(CUploadOutBoardManager)}}) {
        // Objects are made from their class name as a string, so a missing registration shows up
        // as null at run time and not as a build error.
        auto object = CObjectFactory::createSharedPtrObject<CAbsDetect>(e.name);
        // The check must stop the test on null, because the next line dereferences the pointer for
        // typeid.
        ASSERT_NE(object, nullptr) << e.name;
        EXPECT_EQ(typeid(*object), e.type) << e.name;
    }
    // For the three commands it is enough that the name yields an object; the command tests above
    // run them by these same names.
    for (const char* name : {"CHostToArmFrame040a03", "CHostToArmFrame0b0300", "CHostToArmFrame005e02"}) {
        EXPECT_NE(CObjectFactory::createSharedPtrObject<CBaseFrame>(name), nullptr) << name;
    }
}
