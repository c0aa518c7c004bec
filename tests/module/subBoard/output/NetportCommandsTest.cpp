// The fibre-mode command (0b3603) and the net-port backup command (0b3100): what each changes,
// saves, pushes (in order, with the request's sequence number) and sends to the FPGAs.
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x8.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/output/NetportCardKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace netportkit;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::frameSlots;
using inputkit::runCommand;

namespace {

constexpr auto kFiber = static_cast<ESubBoardID>(0x92);
constexpr auto kRJ45x8 = static_cast<ESubBoardID>(0x8e);
constexpr auto kHDBaseTOut = static_cast<ESubBoardID>(0xA8);
constexpr uint16_t kSequence = 0x1234;

SHostFrame frame(uint16_t cmd, uint8_t sub, Bytes payload)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.sn = kSequence;
    f.flags = 0x04;  // an answer is asked for: none comes all the same
    f.payload = std::move(payload);
    return f;
}

SHostFrame fibreMode(uint16_t slot, uint8_t type, uint8_t mode, std::size_t size = 8)
{
    Bytes p = {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), type, 0, mode, 0, 0, 0};
    p.resize(size);
    return frame(0x0b36, 0x03, p);
}

SHostFrame backup(uint16_t port, uint8_t flag, std::size_t size = 3)
{
    Bytes p = {static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8), flag};
    p.resize(size);
    return frame(0x0b31, 0x00, p);
}

// The bytes a push object answers, as its fill hands them to the hosts.
Bytes answerOf(IDataToHost& push)
{
    Bytes buffer(65000, 0);
    push.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(push.doDetect());
    push.setAnswerData(nullptr, 0);
    return buffer;
}

std::list<SBoard> keysOf(const std::shared_ptr<IDataToHost>& push)
{
    auto* cards = dynamic_cast<CDetectSubBoard*>(push.get());
    return cards != nullptr ? cards->_getSubBoards() : std::list<SBoard>{};
}

// A link-mode frame as the card's FPGA reads it: header bytes 0-13 (start byte, slot, interval 1 ms,
// board type, chip) and body bytes 0-6 (command 0x56, 0, 0, then 3, 3 and the mode code twice). The
// length field is left out: the raw link pads short frames and rewrites it.
Bytes linkModeFrame(uint16_t slot, uint8_t type, uint8_t chip, uint8_t code)
{
    return {1,
            static_cast<uint8_t>(slot),
            static_cast<uint8_t>(slot >> 8),
            1,
            0,
            0,
            type,
            chip,
            0,
            0,
            0,
            0,
            0,
            0,
            0x56,
            0,
            0,
            3,
            3,
            code,
            code};
}

// The link-mode frames sent, in order, cut as linkModeFrame lays them out.
std::vector<Bytes> linkModeFramesSent(const RecordingFpgaOutput& fpga)
{
    std::vector<Bytes> found;
    auto take = [&found](const std::shared_ptr<SFrameWrapper>& wrapper) {
        const Bytes f = lanFrame(*wrapper);
        if (f.size() >= 23 && f[16] == 0x56) {
            Bytes cut(f.begin(), f.begin() + 14);
            cut.insert(cut.end(), f.begin() + 16, f.begin() + 23);
            found.push_back(cut);
        }
    };
    std::for_each(fpga.atOnce.begin(), fpga.atOnce.end(), take);
    std::for_each(fpga.queued.begin(), fpga.queued.end(), take);
    for (const auto& composite : fpga.composites) {
        for (const auto& wrapper : wrappersOf(composite)) {
            take(wrapper);
        }
    }
    return found;
}

class NetportCommands : public NetportCardTest {
protected:
    COutputBoardSimulatorFiberx4_10G* fibreCard(std::size_t position)
    {
        auto* c = putStarted<COutputBoardSimulatorFiberx4_10G>(outputSlot(position), kFiber, BoardSet_Output);
        if (c != nullptr) {
            const CRecord r(c->GetSlot(), kFiber, 0, c10fibre(4, 0xFFFFFFFFFFull, 0x0F, 0));
            c->updateVideoInfo(r.view());
        }
        return c;
    }

    RecordingFpgaOutput fpga;
    CapturedSaves saves;
    CapturedPushes pushes;
};

}  // namespace

TEST_F(NetportCommands, FibreModeForEveryFibreCardPushesPerCardThenTheModes)
{
    auto* first = fibreCard(0);
    auto* second = fibreCard(1);
    auto* rj = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(2), kRJ45x8, BoardSet_Output);
    ASSERT_TRUE(first && second && rj);
    pushes.clear();

    EXPECT_TRUE(runCommand("CHostToArmFrame0b3603", fibreMode(0xFFFF, 0, 2)).empty());

    EXPECT_EQ(first->getFirberOutPutMode(), 2);
    EXPECT_EQ(second->getFirberOutPutMode(), 2);
    const std::vector<CapturedSaves::SRequest> saved = saves.all();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{first}));
    EXPECT_EQ(saved[1].params, (std::set<IBaseStoreParam*>{second}));
    EXPECT_FALSE(saved[0].immediate);
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{
                                  {"CUpload00a0", "CUpload00a1"}, {"CUpload00a0", "CUpload00a1"}, {"CUpload00a5"}}));
    const auto objects = pushes.objects();
    EXPECT_EQ(keysOf(objects[0][0]), (std::list<SBoard>{first->getBoardKey()}));
    EXPECT_EQ(keysOf(objects[1][1]), (std::list<SBoard>{second->getBoardKey()}));
    for (const auto& call : objects) {
        for (const auto& push : call) {
            EXPECT_EQ(push->getCmdID(), kSequence) << push->getClassName();
        }
    }
    // The net-port answer pushed shows mode 2 on list positions 20 to 39.
    const Bytes netports = answerOf(*objects[0][1]);
    ASSERT_EQ(netports.size(), 32u + 40 * 12);
    EXPECT_EQ(netports[32 + 12 * 19 + 10], 0x09);
    EXPECT_EQ(netports[32 + 12 * 20 + 10], 0x0B);
}

TEST_F(NetportCommands, FibreModeAddressingAndShortPayloads)
{
    auto* first = fibreCard(0);
    auto* second = fibreCard(1);
    ASSERT_TRUE(first && second);
    struct Case {
        const char* name;
        SHostFrame request;
        uint8_t firstMode;
        uint8_t secondMode;
        std::size_t saves;
    };
    const std::vector<Case> cases = {
        {"one card by slot and type", fibreMode(second->GetSlot(), 0x92, 1), 0, 1, 1},
        {"any type in one slot", fibreMode(first->GetSlot(), 0xFF, 3), 3, 1, 1},
        {"type 0 in one slot matches nothing", fibreMode(second->GetSlot(), 0, 2), 3, 1, 0},
        {"every slot, another type", fibreMode(0xFFFF, 0x8f, 2), 3, 1, 0},
        {"a mode above 3 is stored as 0", fibreMode(first->GetSlot(), 0x92, 9), 0, 1, 1},
        {"a 5-byte payload is enough", fibreMode(second->GetSlot(), 0x92, 2, 5), 0, 2, 1},
        {"a 4-byte payload sets mode 0", fibreMode(second->GetSlot(), 0x92, 3, 4), 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        saves.clear();
        pushes.clear();
        EXPECT_TRUE(runCommand("CHostToArmFrame0b3603", k.request).empty());
        EXPECT_EQ(first->getFirberOutPutMode(), k.firstMode);
        EXPECT_EQ(second->getFirberOutPutMode(), k.secondMode);
        EXPECT_EQ(saves.all().size(), k.saves);
        // Whatever matched, the modes of every fibre card are pushed last.
        ASSERT_FALSE(pushes.names().empty());
        EXPECT_EQ(pushes.names().back(), std::vector<std::string>{"CUpload00a5"});
        EXPECT_EQ(pushes.names().size(), k.saves + 1);
    }
}

// The mode reaches the FPGA of every card the request names, each frame under the card's own slot
// and type, one per chip that carries the card's ports (chip 0 here); mode 0 is code 3, 1 is 0, 2 is 1.
TEST_F(NetportCommands, FibreModeFramesGoToEachAddressedCardUnderItsOwnSlot)
{
    auto* first = fibreCard(0);
    auto* second = fibreCard(1);
    auto* rj = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(2), kRJ45x8, BoardSet_Output);
    auto* hdbt = putStarted<COutputBoardSimulatorHDBaseTx4_OUT>(outputSlot(3), kHDBaseTOut, BoardSet_Output);
    ASSERT_TRUE(first && second && rj && hdbt);
    const uint16_t a = first->GetSlot();
    const uint16_t b = second->GetSlot();
    const uint16_t h = hdbt->GetSlot();
    struct Case {
        const char* name;
        SHostFrame request;
        std::vector<Bytes> frames;
    };
    const std::vector<Case> cases = {
        {"every slot, type 0: every fibre card",
         fibreMode(0xFFFF, 0, 2),
         {linkModeFrame(a, 0x92, 0, 1), linkModeFrame(b, 0x92, 0, 1)}},
        {"every slot, any type",
         fibreMode(0xFFFF, 0xFF, 1),
         {linkModeFrame(a, 0x92, 0, 0), linkModeFrame(b, 0x92, 0, 0)}},
        {"one slot and its type", fibreMode(b, 0x92, 0), {linkModeFrame(b, 0x92, 0, 3)}},
        {"type 0 in one slot matches no card", fibreMode(a, 0, 2), {}},
        // Not a fibre card: no mode is stored, but the card named gets its own link-mode frame (work
        // mode 0: code 3 in body bytes 3 to 6).
        {"one slot naming an HDBaseT output card", fibreMode(h, 0xA8, 1), {linkModeFrame(h, 0xA8, 0, 3)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fpga.clearLanFrames();
        runCommand("CHostToArmFrame0b3603", k.request);
        EXPECT_EQ(linkModeFramesSent(fpga), k.frames);
    }
}

TEST_F(NetportCommands, BackupMarksTheNetportSendsTheFramesAndPushesItsCard)
{
    auto* card = putStarted<COutputBoardSimulatorRJ45x8>(outputSlot(1), kRJ45x8, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    const CRecord r(card->GetSlot(), kRJ45x8, 1, c10x8(8, 0xFF));
    card->updateVideoInfo(r.view());
    CNetportSimulator* port = card->getNetports()[4];
    const uint16_t global = port->GetGlobalPortIdx().getValue();
    ASSERT_EQ(global, 44);
    pushes.clear();

    EXPECT_TRUE(runCommand("CHostToArmFrame0b3100", backup(global, 0x01)).empty());
    EXPECT_EQ(port->GetBackup(), 1);
    // The mark is part of the card's file: a save is queued, not written at once.
    ASSERT_EQ(saves.all().size(), 1u);
    EXPECT_EQ(saves.all()[0].params, (std::set<IBaseStoreParam*>{card}));
    EXPECT_FALSE(saves.all()[0].immediate);
    const std::vector<uint16_t> slots = frameSlots(fpga);
    EXPECT_NE(std::find(slots.begin(), slots.end(), card->GetSlot()), slots.end());
    ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload00a1"}}));
    const auto pushed = pushes.objects()[0][0];
    EXPECT_EQ(keysOf(pushed), (std::list<SBoard>{card->getBoardKey()}));
    EXPECT_EQ(pushed->getCmdID(), kSequence);
    const Bytes answer = answerOf(*pushed);
    ASSERT_EQ(answer.size(), 32u + 8 * 12);
    EXPECT_EQ(answer[32 + 12 * 4 + 10], 0x0B);
    EXPECT_EQ(answer[32 + 12 * 3 + 10], 0x09);

    // Again: nothing changes, nothing is saved, but the frames and the push go out again.
    saves.clear();
    pushes.clear();
    fpga.atOnce.clear();
    fpga.queued.clear();
    fpga.composites.clear();
    runCommand("CHostToArmFrame0b3100", backup(global, 0x01));
    EXPECT_TRUE(saves.all().empty());
    EXPECT_FALSE(frameSlots(fpga).empty());
    EXPECT_EQ(pushes.names().size(), 1u);

    // Only bit 0 counts: 0xFE clears, and so does a 2-byte payload.
    runCommand("CHostToArmFrame0b3100", backup(global, 0xFE));
    EXPECT_EQ(port->GetBackup(), 0);
    port->SetOutputPortBackup({1});
    runCommand("CHostToArmFrame0b3100", backup(global, 0x01, 2));
    EXPECT_EQ(port->GetBackup(), 0);

    // A number no net port has: nothing is saved, sent or pushed.
    saves.clear();
    pushes.clear();
    fpga.atOnce.clear();
    fpga.queued.clear();
    fpga.composites.clear();
    runCommand("CHostToArmFrame0b3100", backup(999, 0x01));
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(frameSlots(fpga).empty());
}
