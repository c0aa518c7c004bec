// The commands on output ports: the brightness of a video output port, a net port's area in its
// screen, the receiving-card layouts behind net ports (one and many) and the disabling of ports;
// what each stores, sends, pushes, saves and answers, and where counts claim more than the frame.
#include "module/base/simulator/CBasicData.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/SOgSizeChangeInfo.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x8.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI1_4x4.h"
#include "support/BoardTestKit.h"
#include "support/CapturedPushes.h"
#include "support/ScreenTestKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/output/VideoCardKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace netportkit;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::runCommand;

namespace {

// Board ids used both to build the cards in their slots and as the third payload byte of the
// brightness command, so a card and the requests addressed to it share one constant.
constexpr auto kRJ45x8 = static_cast<ESubBoardID>(0x8e);
constexpr auto kHDMI14 = static_cast<ESubBoardID>(0xA4);
// Every request built by frame() carries this number; the area test expects to find it again in
// the pushed CUpload0035, which ties the push to its request.
constexpr uint16_t kSequence = 0x2233;
using Names = std::vector<std::vector<std::string>>;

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

// Derives the handler's name from the frame itself: command 0x0b33 with sub 0x01 gives
// "CHostToArmFrame0b3301". Lowercase and zero padding matter, because runCommand is given this
// text.
std::string nameOf(const SHostFrame& f)
{
    return fmt::format("CHostToArmFrame{:04x}{:02x}", f.cmd, f.sub);
}

// Returns -1 unless there is exactly one answer, so a missing or doubled answer cannot pass for
// status 0. The 32-bit word at byte 16 has to be zero; the status is the 16-bit word at byte 20.
int statusOf(const CBaseFrame::FrameList& answers)
{
    if (answers.size() != 1) {
        return -1;
    }
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    EXPECT_EQ(hostframe_test::le32(a, 16), 0u);
    return hostframe_test::le16(a, 20);
}

// A receiving-card record: x start `x`, then four words derived from it.
Bytes record(uint16_t x)
{
    // record(100) holds the words 100 to 104. Each word differs from its neighbours, so a record
    // copied to the wrong offset shows up in a comparison.
    Bytes r(10, 0);
    for (std::size_t i = 0; i < 5; ++i) {
        put(r, 2 * i, static_cast<uint16_t>(x + i), 2);
    }
    return r;
}

// 0x0b33 00 with `n` declared and `records` carried.
SHostFrame oneLayout(uint16_t port, uint16_t n, const std::vector<Bytes>& records, uint8_t flags = 0)
{
    // Ten header bytes come before the records: port at 0, flags at 2, the count at 5 and 6. The
    // count is passed separately from the records so that a case can claim more cards than the
    // frame carries.
    Bytes p(10, 0);
    put(p, 0, port, 2);
    p[2] = flags;
    p[4] = 0x5A;
    put(p, 5, n, 2);
    for (const Bytes& r : records) {
        p.insert(p.end(), r.begin(), r.end());
    }
    return frame(0x0b33, 0x00, p);
}

// One port's part of the 0x0b33 01 request. `n` is the count written to the block header and may
// differ from the number of records.
struct SBlock {
    uint16_t port;
    uint16_t n;
    std::vector<Bytes> records;  // each in a 16-byte slot
};

// A 32-byte head is followed by the blocks, each a 16-byte header plus 16 bytes per record, so a
// block with two records takes 48 bytes. The block count and record length are written as given,
// even when they disagree with what follows.
SHostFrame manyLayouts(uint32_t declaredBlocks, uint32_t recordLength, const std::vector<SBlock>& blocks)
{
    Bytes p(32, 0);
    put(p, 0, declaredBlocks, 4);
    put(p, 4, recordLength, 4);
    for (const SBlock& b : blocks) {
        Bytes header(16, 0);
        put(header, 0, b.port, 2);
        header[4] = 0x5A;
        put(header, 5, b.n, 2);
        p.insert(p.end(), header.begin(), header.end());
        for (const Bytes& r : b.records) {
            // A record fills ten of the slot's sixteen bytes. The 0xEE in the other six would show
            // in the stored table if padding were copied along with the record.
            Bytes slot(16, 0xEE);
            std::copy(r.begin(), r.end(), slot.begin());
            p.insert(p.end(), slot.begin(), slot.end());
        }
    }
    return frame(0x0b33, 0x01, p);
}

// The table as a port stores it: 128 places of ten bytes, packed without the padding of the
// request's slots, and zero after the last record. There is no bound check, so callers must pass
// at most 128 records.
Bytes tableOf(const std::vector<Bytes>& records)
{
    Bytes table(1280, 0);
    std::size_t at = 0;
    for (const Bytes& r : records) {
        std::copy(r.begin(), r.end(), table.begin() + static_cast<std::ptrdiff_t>(at));
        at += 10;
    }
    return table;
}

// Starts one eight-port card in the first output slot and puts all its ports into saved screen 31.
// The recorders for frames, saves and pushes are what the tests read to see a command's effects.
class OutputPortLayoutCommands : public NetportCardTest {
protected:
    void SetUp() override
    {
        NetportCardTest::SetUp();
        rj = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(0), kRJ45x8, BoardSet_Output);
        ASSERT_NE(rj, nullptr);
        // The record reports eight ports, and the check that follows expects the card to have that
        // many net ports. The tests index them up to 7.
        rj->updateVideoInfo(CRecord(rj->GetSlot(), kRJ45x8, 1, c10x8(8, 0xFF)).view());
        ASSERT_EQ(rj->getNetports().size(), 8u);
        screen = screenkit::listedScreen(SScreenGroupId(31), OgScreenType_Saved);
        ASSERT_NE(screen, nullptr);
        for (CNetportSimulator* port : rj->getNetports()) {
            screenkit::serveScreen(port, screen);
        }
        // Setting up the card and its screen may send and save as well; clearing here keeps that
        // out of the first test step.
        forget();
    }
    void TearDown() override
    {
        // The screen is removed before the base class takes the rest down, so screen 31 does not
        // stay listed for the next test.
        screenkit::screens()->DeleteOutputGroup(SScreenGroupId(31));
        NetportCardTest::TearDown();
    }
    CNetportSimulator* port(std::size_t i) const { return rj->getNetports().at(i); }
    // Commands name a port by its global index, not by its position on the card, so requests use
    // global(i) while checks use port(i).
    uint16_t global(std::size_t i) const { return port(i)->GetGlobalPortIdx().getValue(); }
    // Called before each step whose effects are counted, so that framesSent(), saves and pushes
    // describe only the command that follows.
    void forget()
    {
        // A port change publishes the screen's size change; the hot-standby reaction to it sends
        // frames from the delivery thread, which must not land after the frames are forgotten.
        boardkit::drainDeliveries<Msg::OG::SizeChange::SChangeInfo>();
        inputkit::clearFrames(fpga);
        saves.clear();
        pushes.clear();
    }
    std::size_t framesSent() const { return inputkit::frameSlots(fpga).size(); }
    // Expects a single save whose parameter set holds this card and nothing else; a second save,
    // or another object saved along with it, fails.
    void expectCardSavedOnce(bool immediate = false)
    {
        const auto saved = saves.all();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{rj}));
        EXPECT_EQ(saved[0].immediate, immediate);
    }

    // Points to the card placed in the slot by putStarted; the fixture never deletes it.
    COutputBoardSimulatorRJ45x8* rj = nullptr;
    std::shared_ptr<COutputGroup> screen;
    RecordingFpgaOutput fpga;
    CapturedSaves saves;
    CapturedPushes pushes;
};

}  // namespace

TEST_F(OutputPortLayoutCommands, OneLayoutIsStoredSentAndSavedOrRefused)
{
    const std::vector<Bytes> two = {record(100), record(200)};
    struct Case {
        const char* what;
        SHostFrame request;
        int status;
        uint16_t storedCount;  // the port's layout afterwards
        Bytes storedTable;
        bool sentAndSaved;
    };
    // The cases run in order on the same port and build on each other. The fourth claims three
    // cards but carries one, so count 1 with record(7) is stored, and both refused cases must
    // leave exactly that behind.
    const Case cases[] = {
        {"two cards", oneLayout(global(1), 2, two), 0, 2, tableOf(two), true},
        {"the same again is sent and saved again", oneLayout(global(1), 2, two), 0, 2, tableOf(two), true},
        // The model keeps its layout, the card still gets the empty one.
        {"no cards", oneLayout(global(1), 0, {}), 0, 2, tableOf(two), true},
        {"a count beyond the records carried ends with the frame", oneLayout(global(1), 3, {record(7)}), 0, 1,
         tableOf({record(7)}), true},
        {"129 cards are more than a port holds", oneLayout(global(1), 129, std::vector<Bytes>(129, record(1))), 10, 1,
         tableOf({record(7)}), false},
        {"an unknown port", oneLayout(999, 1, {record(3)}), 10, 1, tableOf({record(7)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(statusOf(runCommand(nameOf(c.request), c.request)), c.status);
        const tagSComplexLayout layout = port(1)->getComplexLayout();
        EXPECT_EQ(layout.rcvCardCnt, c.storedCount);
        // Compares all 1280 bytes, so remains of an earlier, longer layout are noticed too: after
        // two cards, a single one must leave the second place zero.
        EXPECT_TRUE(std::equal(c.storedTable.begin(), c.storedTable.end(), layout.table.begin()));
        if (c.sentAndSaved) {
            // Layouts off, the port's layout, layouts on: one serial frame for the card.
            ASSERT_EQ(fpga.composites.size(), 1u);
            EXPECT_EQ(fpga.composites[0]->getFrameWrappers().size(), 3u);
            expectCardSavedOnce();
        } else {
            // Status 10 has to come without side effects: neither a frame for the card nor a save.
            EXPECT_EQ(framesSent(), 0u);
            EXPECT_TRUE(saves.all().empty());
        }
    }
    // The request for unknown port 999 must not end up on the first port, and the requests for
    // port 1 must not spill over to it.
    EXPECT_EQ(port(0)->getComplexLayout().rcvCardCnt, 0);
}

TEST_F(OutputPortLayoutCommands, ManyLayoutsGoOutAsOneParallelFrameAndOneSave)
{
    const std::vector<Bytes> a = {record(10)};
    const std::vector<Bytes> b = {record(20), record(30)};
    forget();
    // The middle block names an unknown port but carries two records, which must be stepped over.
    // The blocks start at bytes 32, 64 and 112; skipping only the second header would read the
    // third block from the wrong place. The answer is still status 0.
    const SHostFrame request = manyLayouts(3, 16, {{global(2), 1, a}, {999, 2, b}, {global(3), 2, b}});
    EXPECT_EQ(statusOf(runCommand(nameOf(request), request)), 0);
    EXPECT_EQ(port(2)->getComplexLayout().rcvCardCnt, 1);
    EXPECT_TRUE(std::equal(a[0].begin(), a[0].end(), port(2)->getComplexLayout().table.begin()));
    EXPECT_EQ(port(3)->getComplexLayout().rcvCardCnt, 2);
    const Bytes tableB = tableOf(b);
    // Twenty bytes cover both records. The second moves from 16 bytes after the first in the
    // request to 10 bytes after it in the table, so this also checks the change of spacing.
    EXPECT_TRUE(std::equal(tableB.begin(), tableB.begin() + 20, port(3)->getComplexLayout().table.begin()));
    ASSERT_EQ(fpga.composites.size(), 1u);
    EXPECT_NE(dynamic_cast<COutputParallelFrame*>(fpga.composites[0].get()), nullptr);
    // Two ports took a layout, and each accounts for three wrappers, as in the single-port
    // command. The unknown port adds none.
    EXPECT_EQ(fpga.composites[0]->getFrameWrappers().size(), 6u);
    expectCardSavedOnce();

    struct Case {
        const char* what;
        SHostFrame request;
        int status;
        uint16_t count;  // of port 4 afterwards
        Bytes first;     // its first record
    };
    // With a record length of 4 only the first two words, 0x4321 and 0x4322, are taken. The other
    // six bytes of the stored record are expected to be zero.
    Bytes cut = record(0x4321);
    std::fill(cut.begin() + 4, cut.end(), 0);
    // Order matters here as well: "no blocks" expects what the first case stored, and the refused
    // 129 cards expect the record 0x55 of the case before.
    const Case cases[] = {
        {"a record length of 4 takes four bytes of each slot", manyLayouts(1, 4, {{global(4), 1, {record(0x4321)}}}), 0,
         1, cut},
        {"no blocks", manyLayouts(0, 16, {{global(4), 1, {record(1)}}}), 0, 1, cut},
        // A header that the frame does not carry is not read as port 0.
        {"a block count beyond the frame", manyLayouts(5, 16, {{global(4), 1, {record(0x55)}}}), 0, 1, record(0x55)},
        {"129 cards are refused", manyLayouts(1, 16, {{global(4), 129, std::vector<Bytes>(129, record(9))}}), 10, 1,
         record(0x55)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(statusOf(runCommand(nameOf(c.request), c.request)), c.status);
        EXPECT_EQ(port(4)->getComplexLayout().rcvCardCnt, c.count);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), port(4)->getComplexLayout().table.begin()));
        EXPECT_EQ(port(0)->getComplexLayout().rcvCardCnt, 0);
    }
}

TEST_F(OutputPortLayoutCommands, BlocksBeyondFortyPerOutputSlotAreIgnored)
{
    // The limit grows with the number of output slots, so it is computed from the device's slot
    // configuration.
    const std::size_t limit = 40 * device()->getSlotConfig()->GetOutputSlots().size();
    // The filler blocks name an unknown port and carry no records. They use up places without
    // changing a port, which leaves the outcome to the last block alone.
    std::vector<SBlock> blocks(limit, SBlock{999, 0, {}});
    blocks.push_back({global(5), 1, {record(77)}});
    const SHostFrame request = manyLayouts(static_cast<uint32_t>(blocks.size()), 16, blocks);
    // The block for port 5 is one past the limit. It is dropped silently: the status is 0, nothing
    // is stored and, as no port changed, nothing is saved.
    EXPECT_EQ(statusOf(runCommand(nameOf(request), request)), 0);
    EXPECT_EQ(port(5)->getComplexLayout().rcvCardCnt, 0);
    EXPECT_TRUE(saves.all().empty());

    // With one filler less the same block is the last one inside the limit and is applied, which
    // pins the limit exactly.
    blocks.erase(blocks.begin());
    const SHostFrame inside = manyLayouts(static_cast<uint32_t>(blocks.size()), 16, blocks);
    EXPECT_EQ(statusOf(runCommand(nameOf(inside), inside)), 0);
    EXPECT_EQ(port(5)->getComplexLayout().rcvCardCnt, 1);
}

TEST_F(OutputPortLayoutCommands, DisablingPortsSendsTheStateOnlyOnAChange)
{
    CBasicData* basic = device()->getDeviceSimulatorHelper()->getBasicData();
    // The device-wide switch and the ports' own values are separate states. Both start at 0 here,
    // so what follows does not depend on the set-up.
    basic->SetOutputNetport(0);
    for (CNetportSimulator* p : rj->getNetports()) {
        p->SetDisable(0);
    }
    const SHostFrame all2 = frame(0x0b34, 0x01, {2});
    EXPECT_TRUE(runCommand(nameOf(all2), all2).empty());
    for (CNetportSimulator* p : rj->getNetports()) {
        EXPECT_EQ(p->GetDisable(), 2);
    }
    EXPECT_GT(framesSent(), 0u);

    // Value 2 keeps the switch at 0, so it goes again; value 1 then stays.
    forget();
    EXPECT_TRUE(runCommand(nameOf(all2), all2).empty());
    EXPECT_GT(framesSent(), 0u);
    const SHostFrame all1 = frame(0x0b34, 0x01, {1});
    EXPECT_TRUE(runCommand(nameOf(all1), all1).empty());
    EXPECT_EQ(port(3)->GetDisable(), 1);

    // One port, then the all-ports value again: the switch did not change, nothing is sent.
    forget();
    // The payload is the global index, low byte first, then the value, here 0 to enable port 3
    // while the switch stays at 1.
    const SHostFrame one =
        frame(0x0b34, 0x02, {static_cast<uint8_t>(global(3)), static_cast<uint8_t>(global(3) >> 8), 0});
    EXPECT_TRUE(runCommand(nameOf(one), one).empty());
    EXPECT_EQ(port(3)->GetDisable(), 0);
    EXPECT_GT(framesSent(), 0u);
    forget();
    EXPECT_TRUE(runCommand(nameOf(one), one).empty());
    // The all-ports command compares its value with the switch, not with the ports. The switch is
    // already 1, so port 3 keeps the 0 it was given on its own.
    EXPECT_TRUE(runCommand(nameOf(all1), all1).empty());
    EXPECT_EQ(port(3)->GetDisable(), 0);
    EXPECT_EQ(framesSent(), 0u);

    // The bitmap: ports without a net port are passed over, the state goes once.
    boardkit::CScopedDeviceId product(EDeviceID::Moraine);
    // Two bytes for N and 50 bytes of bits, room for 400 indices.
    Bytes bits(52, 0);
    const uint16_t last = global(7);
    // N reaches past the card's last port, so the handler also meets indices without a net port
    // and has to go on.
    put(bits, 0, static_cast<uint16_t>(last + 20), 2);
    for (std::size_t i = 0; i < 8; ++i) {
        if (i % 2 == 1) {
            // Bits count from the lowest in each byte, after the two bytes of N: index 3 is 0x08
            // in byte 2, index 9 is 0x02 in byte 3. Only odd positions on the card are set, so the
            // ports end up alternating.
            bits[2 + global(i) / 8] |= static_cast<uint8_t>(1u << (global(i) % 8));
        }
    }
    forget();
    hostframe_test::LogCapture log;
    const SHostFrame map = frame(0x0b34, 0x03, bits);
    EXPECT_TRUE(runCommand(nameOf(map), map).empty());
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(port(i)->GetDisable(), i % 2) << i;
    }
    const std::size_t once = framesSent();
    EXPECT_GT(once, 0u);
    forget();
    // The same map changes no port, and without a change no state is sent.
    EXPECT_TRUE(runCommand(nameOf(map), map).empty());
    EXPECT_EQ(framesSent(), 0u);

    // A bitmap shorter than N reads no further than the frame.
    Bytes shortMap = {8, 0, 0xFF};
    const SHostFrame shortRequest = frame(0x0b34, 0x03, shortMap);
    EXPECT_TRUE(runCommand(nameOf(shortRequest), shortRequest).empty());
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(port(i)->GetDisable(), global(i) < 8 ? 1 : i % 2) << i;
    }

    // A product without a bitmap does nothing.
    boardkit::CScopedDeviceId other(EDeviceID::Unknown);
    forget();
    // All bits are set, so a map that was applied would change the even ports and send frames.
    // Only command and sub go into the name, which is why nameOf(map) fits this other frame.
    EXPECT_TRUE(runCommand(nameOf(map), frame(0x0b34, 0x03, Bytes(52, 0xFF))).empty());
    EXPECT_EQ(framesSent(), 0u);
}

TEST_F(OutputPortLayoutCommands, NetportAreaSendsItsScreenPushesAndSaves)
{
    // `kinds` are the numbers expected in the text of the traced display step; the first of them
    // depends on the type of the screen.
    struct Case {
        const char* what;
        EOgScreenType type;
        std::set<int> kinds;
    };
    const Case cases[] = {
        {"a screen of video ports", OgScreenType_VideoPort, {14, 23, 34}},
        {"another screen", OgScreenType_Saved, {15, 23, 34}},
    };
    std::vector<std::string> steps;
    CArmToFpgaFrame* engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    // The engine writes to this local vector from here on, so the trace has to be detached before
    // the test returns.
    engine->setStepTraceForTesting(&steps);
    // Raised once per case, so the first round always brings a new area: x is 1 for the first
    // screen and 2 for the second.
    int32_t x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen = screenkit::listedScreen(SScreenGroupId(31), c.type);
        screenkit::serveScreen(port(6), screen);
        // The port takes two bytes, then x, y, width and height four each at 2, 6, 10 and 14, 18
        // in all. y is left at zero.
        Bytes p(18, 0);
        put(p, 0, global(6), 2);
        put(p, 2, static_cast<uint32_t>(++x), 4);
        put(p, 10, 640, 4);
        put(p, 14, 480, 4);
        const SHostFrame request = frame(0x0b30, 0x00, p);
        // The first round changes the area and must have every effect. The second repeats the
        // request and must have none: no step, push or save.
        for (int round = 0; round < 2; ++round) {
            forget();
            steps.clear();
            EXPECT_TRUE(runCommand(nameOf(request), request).empty());
            if (round == 1) {
                EXPECT_TRUE(steps.empty());
                EXPECT_TRUE(pushes.names().empty());
                EXPECT_TRUE(saves.all().empty());
                continue;
            }
            EXPECT_EQ(port(6)->GetFobOrNobOutputPortArea(), (SOutputPortArea{x, 0, 640, 480}));
            ASSERT_EQ(pushes.names(), (Names{{"CUpload0031", "CUpload0035"}}));
            EXPECT_EQ(pushes.objects()[0][1]->getCmdID(), kSequence);
            // The trace may hold other steps too, so only those starting with this name are kept;
            // exactly one may remain.
            std::vector<std::string> sent;
            std::copy_if(steps.begin(), steps.end(), std::back_inserter(sent),
                         [](const std::string& s) { return s.rfind("sendDisplayRelateFrames_ex", 0) == 0; });
            ASSERT_EQ(sent.size(), 1u);
            std::set<int> kinds;
            for (int kind : c.kinds) {
                kinds.insert(kind);
                EXPECT_NE(sent[0].find(std::to_string(kind)), std::string::npos) << sent[0];
            }
            const auto saved = saves.all();
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_FALSE(saved[0].immediate);
            // Checks only that the card is among the saved objects, so others may be part of the
            // same save.
            EXPECT_EQ(saved[0].params.count(rj), 1u);
        }
    }
    // A port out of its screen keeps the new area and nothing follows.
    screenkit::serveScreen(port(6), nullptr);
    forget();
    steps.clear();
    Bytes p(18, 0);
    put(p, 0, global(6), 2);
    put(p, 10, 320, 4);
    EXPECT_TRUE(runCommand("CHostToArmFrame0b3000", frame(0x0b30, 0x00, p)).empty());
    EXPECT_EQ(port(6)->GetFobOrNobOutputPortArea().width, 320u);
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(pushes.names().empty());
    // Without this the engine would keep a pointer to `steps` after the vector is gone.
    engine->setStepTraceForTesting(nullptr);
}

TEST_F(OutputPortLayoutCommands, VideoPortBrightnessSendsPushesAndSavesTheCard)
{
    auto* hdmi = putStarted<COutputBoardSimulatorHDMI1_4x4>(outputSlot(1), kHDMI14, BoardSet_Output);
    ASSERT_NE(hdmi, nullptr);
    Bytes arm = videokit::payload(307);
    arm[0] = 4;
    hdmi->updateVideoInfo(videokit::CVideoRecord(hdmi->GetSlot(), 0xA4, 3, arm).view());
    auto* target = hdmi->getPortSimulator<CVideoOutputPortSimulator*>(2);
    ASSERT_NE(target, nullptr);
    // Builds the request: slot in bytes 0 and 1, board id in 2, port index in 5, brightness in 6
    // and 7. The frame is first brought to eight bytes so the value fits, then cut to `size`; with
    // 6 the value is lost.
    auto bright = [&](uint8_t idx, uint16_t value, std::size_t size = 8) {
        Bytes p = {
            static_cast<uint8_t>(hdmi->GetSlot()), static_cast<uint8_t>(hdmi->GetSlot() >> 8), kHDMI14, 0, 0, idx};
        p.resize(8);
        put(p, 6, value, 2);
        p.resize(size);
        return frame(0x0b02, 0x00, p);
    };
    forget();
    EXPECT_TRUE(runCommand("CHostToArmFrame0b0200", bright(2, 777)).empty());
    EXPECT_EQ(target->GetBright(), 777);
    EXPECT_GT(framesSent(), 0u);
    ASSERT_EQ(pushes.names(), (Names{{"CUpload0094"}}));
    // The cast to a reference throws if the push is of another type. Naming the class in the call
    // picks CDetectSubBoard's own _getSubBoards() even if a derived class overrides it.
    EXPECT_EQ(dynamic_cast<CDetectSubBoard&>(*pushes.objects()[0][0]).CDetectSubBoard::_getSubBoards(),
              (std::list<SBoard>{hdmi->getBoardKey()}));
    const auto saved = saves.all();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{hdmi}));
    EXPECT_FALSE(saved[0].immediate);

    // The same value, a missing port, a net-port card: nothing. Six bytes set brightness 0.
    for (const SHostFrame& request : {bright(2, 777), bright(9, 5),
                                      frame(0x0b02, 0x00,
                                            {static_cast<uint8_t>(rj->GetSlot()),
                                             static_cast<uint8_t>(rj->GetSlot() >> 8), kRJ45x8, 0, 0, 0, 5, 0})}) {
        forget();
        EXPECT_TRUE(runCommand("CHostToArmFrame0b0200", request).empty());
        EXPECT_EQ(framesSent(), 0u);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
    }
    // The port still holds 777 from the first request, so reading 0 afterwards proves that the
    // short frame was applied and not ignored.
    EXPECT_TRUE(runCommand("CHostToArmFrame0b0200", bright(2, 777, 6)).empty());
    EXPECT_EQ(target->GetBright(), 0);
}
