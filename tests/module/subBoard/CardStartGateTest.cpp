// A card loads its file when it starts, over whatever was set before: every host command that
// changes a card waits while the card starts. Each command of the table is sent to a card that was
// created but has not started: it answers status 13 when an answer was asked for, changes nothing,
// pushes and saves nothing. Once the card started the same request is taken. A card that a board
// error holds back (it will never start) is served as before, without the busy status.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/output/NetportCardKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

using hostframe_test::SHostFrame;
using Bytes = std::vector<uint8_t>;

// Named, not anonymous: the tests of the same batch define helpers of these names too.
namespace cardgate {

constexpr uint16_t kSequence = 0x5A5A;
constexpr uint16_t kHdmiSlot = 4096;
constexpr uint16_t kHdbtInSlot = 4097;
constexpr auto kHdmi = Board_HDMIx4In;
constexpr auto kHdbtIn = static_cast<ESubBoardID>(0x36);
constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);
constexpr auto kFibre = static_cast<ESubBoardID>(0x92);

SHostFrame request(uint16_t cmd, uint8_t sub, Bytes payload, bool answerWanted = true)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.sn = kSequence;
    f.flags = answerWanted ? 0x04 : 0x00;
    f.payload = std::move(payload);
    return f;
}

// The six-byte port address of the input commands: slot, board type, board index, video type, index.
Bytes port(uint16_t slot, ESubBoardID type, uint8_t index)
{
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(type), 0, 0, index};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The work-mode commands 040a02 and 040a03: header of 16 bytes (record size at 8, count at 12), then
// records of 16 bytes: slot, board type, mode at byte 7.
Bytes workModes(uint16_t slot, ESubBoardID type, uint8_t mode)
{
    Bytes p(32, 0);
    p[8] = 16;
    p[12] = 1;
    p[16] = static_cast<uint8_t>(slot);
    p[17] = static_cast<uint8_t>(slot >> 8);
    p[18] = static_cast<uint8_t>(type);
    p[23] = mode;
    return p;
}

// 0b0300: slot, board type, then frequency at 6, width at 8, height at 10, flags at 12, 4 + 128 + 4 more.
Bytes outputTiming(uint16_t slot)
{
    Bytes p(16 + 256, 0);
    p[0] = static_cast<uint8_t>(slot);
    p[1] = static_cast<uint8_t>(slot >> 8);
    p[2] = static_cast<uint8_t>(kHdbtOut);
    p[6] = 50;
    p[8] = 0x00;
    p[9] = 0x05;  // 1280
    p[10] = 0xD0;
    p[11] = 0x02;  // 720
    return p;
}

// 0b3603: slot (0xFFFF every slot), board type, board index, mode.
Bytes fibreMode(uint16_t slot, ESubBoardID type, uint8_t mode)
{
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(type), 0, mode, 0, 0, 0};
}

// The status of the one standard answer 0x00EF, nothing when none came.
std::optional<int> statusOf(const CBaseFrame::FrameList& answers)
{
    if (answers.empty()) {
        return std::nullopt;
    }
    EXPECT_EQ(answers.size(), 1u);
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    EXPECT_EQ(hostframe_test::le16(a, 0), 0x00EF);
    EXPECT_EQ(hostframe_test::le16(a, 8), kSequence);
    return hostframe_test::le16(a, 20);
}

nlohmann::json stateOf(CSubBoardSimulator& card)
{
    nlohmann::json json;
    card.paramToJson(json);
    return json;
}

class CardStartGate : public netportkit::NetportCardTest {
public:
    // The cards of the table, each put in service and not started.
    CSubBoardSimulator* hdmi();
    CSubBoardSimulator* hdbtIn();
    CSubBoardSimulator* hdbtOut();
    CSubBoardSimulator* fibre();

protected:
    void SetUp() override
    {
        NetportCardTest::SetUp();
        std::error_code ec;
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/outputBoard", ec);
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/subBoard", ec);
    }

    CapturedPushes pushes;
    inputkit::CapturedSaves saves;
    RecordingFpgaOutput fpga;
};

CSubBoardSimulator* CardStartGate::hdmi()
{
    auto* card = putInService<CInputBoardSimulatorHDMI1_3x4>(kHdmiSlot, kHdmi, BoardSet_Input);
    if (card != nullptr) {
        card->updateVideoInfo(
            inputkit::CRecord(inputkit::chipRecord(kHdmi, 0, inputkit::videoData(560, std::vector<inputkit::SPort>(2))))
                .view());
        card->updateAllPortIdx();
    }
    return card;
}
CSubBoardSimulator* CardStartGate::hdbtIn()
{
    return putInService<CInputBoardSimulatorHDBaseTx4_IN>(kHdbtInSlot, kHdbtIn, BoardSet_Input);
}
CSubBoardSimulator* CardStartGate::hdbtOut()
{
    return putInService<COutputBoardSimulatorHDBaseTx4_OUT>(outputSlot(0), kHdbtOut, BoardSet_Output);
}
CSubBoardSimulator* CardStartGate::fibre()
{
    auto* card = putInService<COutputBoardSimulatorFiberx4_10G>(outputSlot(1), kFibre, BoardSet_Output);
    if (card != nullptr) {
        const netportkit::CRecord r(card->GetSlot(), kFibre, 0, netportkit::c10fibre(4, 0xFFFFFFFFFFull, 0x0F, 0));
        card->updateVideoInfo(r.view());
    }
    return card;
}

struct SCase {
    const char* className;
    // Puts the card in service, not started.
    std::function<CSubBoardSimulator*(CardStartGate&)> card;
    // The request for that card.
    std::function<SHostFrame(const CSubBoardSimulator&)> request;
};

const std::vector<SCase>& cases()
{
    static const std::vector<SCase> all = {
        {"CHostToArmFrame040100", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             Bytes name(64, 0);
             name[0] = 'C';
             name[1] = 'a';
             return request(0x0401, 0x00, port(kHdmiSlot, kHdmi, 0) + name);
         }},
        {"CHostToArmFrame040200", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0402, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{1}); }},
        {"CHostToArmFrame040600", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0406, 0x00, port(kHdmiSlot, kHdmi, 1) + Bytes{1}); }},
        {"CHostToArmFrame044000", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0440, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{77, 0});
         }},
        {"CHostToArmFrame044000", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0440, 0x00, port(0xFFFF, kHdmi, 0xFF) + Bytes{77, 0});
         }},
        {"CHostToArmFrame040a02", &CardStartGate::hdbtIn,
         [](const CSubBoardSimulator&) { return request(0x040a, 0x02, workModes(kHdbtInSlot, kHdbtIn, 2)); }},
        {"CHostToArmFrame040a03", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) { return request(0x040a, 0x03, workModes(c.GetSlot(), kHdbtOut, 1)); }},
        {"CHostToArmFrame0b0300", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) { return request(0x0b03, 0x00, outputTiming(c.GetSlot())); }},
        {"CHostToArmFrame0b3603", &CardStartGate::fibre,
         [](const CSubBoardSimulator& c) { return request(0x0b36, 0x03, fibreMode(c.GetSlot(), kFibre, 2)); }},
        {"CHostToArmFrame0b3603", &CardStartGate::fibre,
         [](const CSubBoardSimulator&) { return request(0x0b36, 0x03, fibreMode(0xFFFF, Board_Invalid, 2)); }},
        {"CHostToArmFrame0b3603", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) { return request(0x0b36, 0x03, fibreMode(c.GetSlot(), kHdbtOut, 1)); }},
    };
    return all;
}

TEST_F(CardStartGate, EveryCommandThatChangesACardWaitsWhileTheCardStarts)
{
    const std::list<CSubBoardSimulator*> inService = device()->getBoardListForTesting();
    for (const SCase& c : cases()) {
        CSubBoardSimulator* card = c.card(*this);
        ASSERT_NE(card, nullptr) << c.className;
        const SHostFrame sent = c.request(*card);
        SCOPED_TRACE(std::string(c.className) + " slot " + std::to_string(card->GetSlot()) + ", payload bytes 0-2 " +
                     std::to_string(sent.payload.at(0)) + " " + std::to_string(sent.payload.at(1)) + " " +
                     std::to_string(sent.payload.at(2)));
        ASSERT_TRUE(card->isStarting());
        const nlohmann::json unchanged = stateOf(*card);
        pushes.clear();
        saves.clear();
        inputkit::clearFrames(fpga);

        EXPECT_EQ(statusOf(inputkit::runCommand(c.className, sent)), 13);
        SHostFrame silent = sent;
        silent.flags = 0;
        EXPECT_EQ(statusOf(inputkit::runCommand(c.className, silent)), std::nullopt);
        EXPECT_EQ(stateOf(*card), unchanged);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        EXPECT_TRUE(inputkit::frameSlots(fpga).empty());

        // Started, the card takes the same request: no busy answer, and it changes, pushes or sends.
        card->startDone();
        boardkit::drainHotPlugDeliveries();
        const nlohmann::json started = stateOf(*card);
        pushes.clear();
        inputkit::clearFrames(fpga);
        EXPECT_NE(statusOf(inputkit::runCommand(c.className, sent)), 13);
        EXPECT_TRUE(stateOf(*card) != started || !pushes.names().empty() || !inputkit::frameSlots(fpga).empty());
        // The next case starts again with a card that never started.
        boardkit::drainHotPlugDeliveries();
        device()->resetBoardListsForTesting(inService);
    }
}

// An HDBaseT input card in a slot of the output cards carries a board error and never starts: the
// work mode is set as before, with no busy answer and no "still starting" line.
TEST_F(CardStartGate, ACardHeldBackByABoardErrorIsServedAsBefore)
{
    CSubBoardSimulator* card = hdbtIn();
    ASSERT_NE(card, nullptr);
    card->addErrorCode(BoardError_TypeRefusedInSlot);
    ASSERT_FALSE(card->isReady());
    EXPECT_FALSE(card->isStarting());
    hostframe_test::LogCapture log;
    EXPECT_EQ(statusOf(inputkit::runCommand("CHostToArmFrame040a02",
                                            request(0x040a, 0x02, workModes(kHdbtInSlot, kHdbtIn, 2)))),
              std::nullopt);
    EXPECT_EQ(log.count("still starting"), 0u);
    EXPECT_EQ(dynamic_cast<CInputBoardSimulatorHDBaseTx4_IN*>(card)->getHDbaseTInWorkMode(), 2);
    // The error cleared, the card starts; while it did not, "starting" alone still means starting.
    card->removeErrorCode(BoardError_TypeRefusedInSlot);
    card->addErrorCode(BoardError_Starting);
    EXPECT_TRUE(card->isStarting());
}

}  // namespace cardgate
