// The factory reset's card-mode step: the model reset keeps the HDBaseT cards' work modes, so the
// reset sets work mode 0 on every available HDBaseT x4 input and output card; each pushes its own
// answers with the reset request's sequence number, is saved at once, and its FPGAs are told the
// mode by their link-mode frames.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/htaFrame/CFactoryResetCommand.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/output/NetportCardKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kSequence = 0x5151;
constexpr uint16_t kInputSlot = 4097;
constexpr auto kHdbtIn = static_cast<ESubBoardID>(0x36);
constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);

// FPGA frame: [1-2] slot, [6] board type, [7] chip index, body from 16: [0] command, [1] ...
constexpr std::size_t kBody = 16;
constexpr uint8_t kLinkMode = 0x56;
constexpr uint8_t kBitWidth = 0x2C;

// Every LAN frame sent, in order: those sent at once, those queued alone, those of the composites.
std::vector<Bytes> framesSent(const RecordingFpgaOutput& fpga)
{
    std::vector<Bytes> all;
    const RecordingFpgaOutput::SLanFrames frames = fpga.lanFrames();
    for (const auto& w : frames.atOnce) {
        all.push_back(lanFrame(*w));
    }
    for (const auto& w : frames.queued) {
        all.push_back(lanFrame(*w));
    }
    for (const auto& composite : frames.composites) {
        for (const auto& w : wrappersOf(composite)) {
            all.push_back(lanFrame(*w));
        }
    }
    return all;
}

// The frames of one command to one card.
std::vector<Bytes> framesTo(const std::vector<Bytes>& all, uint16_t slot, uint8_t command)
{
    std::vector<Bytes> found;
    for (const Bytes& f : all) {
        if (f.size() > kBody && (f[1] | (f[2] << 8)) == slot && f[kBody] == command) {
            found.push_back(f);
        }
    }
    return found;
}

class FactoryResetCardModes : public netportkit::NetportCardTest {
protected:
    void SetUp() override
    {
        NetportCardTest::SetUp();
        CInputSignalSettle::getInstance()->setClockForTesting([] { return CInputSignalSettle::Clock::time_point{}; });
    }
    void TearDown() override
    {
        CInputSignalSettle::getInstance()->setClockForTesting(nullptr);
        NetportCardTest::TearDown();
    }

    CapturedPushes pushes;
    inputkit::CapturedSaves saves;
    RecordingFpgaOutput fpga;
};

TEST_F(FactoryResetCardModes, HDBaseTCardsGoBackToWorkMode0AndSayIt)
{
    auto* in = putStarted<CInputBoardSimulatorHDBaseTx4_IN>(kInputSlot, kHdbtIn, BoardSet_Input);
    auto* out = putStarted<COutputBoardSimulatorHDBaseTx4_OUT>(outputSlot(0), kHdbtOut, BoardSet_Output);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(in->setHDbaseTInWorkMode(2));
    out->setHDbaseTOutWorkMode(1);
    pushes.clear();
    saves.clear();
    inputkit::clearFrames(fpga);

    tagSInterface from{};
    CHostToArmFrame005100::resetCardModes(*device(), device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(),
                                          kSequence, from);

    EXPECT_EQ(in->getHDbaseTInWorkMode(), 0);
    EXPECT_EQ(out->getHDbaseTOutWorkMode(), 0);
    // The input card pushes its 0x002d, then the output card its 0x0096 and 0x002e, in two lists;
    // every push carries the reset request's sequence number.
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CDetect002d"}, {"CUpload0096", "CUpload002e"}}));
    for (const auto& list : pushes.objects()) {
        for (const auto& push : list) {
            EXPECT_EQ(push->getCmdID(), kSequence) << push->getClassName();
        }
    }
    // Each card is saved at once, in a save of its own.
    std::set<IBaseStoreParam*> savedAtOnce;
    for (const auto& save : saves.all()) {
        if (save.immediate && save.params.size() == 1) {
            savedAtOnce.insert(*save.params.begin());
        }
    }
    EXPECT_EQ(savedAtOnce.count(in), 1u);
    EXPECT_EQ(savedAtOnce.count(out), 1u);

    // Link-mode frames (body length 7): body [1] 1 for the input card, 0 for the output card;
    // [3-6] the mode code, 3 for work mode 0 on both; the input card gets one for chip 0 and one for
    // chip 1, the output card one for chip 0.
    const std::vector<Bytes> all = framesSent(fpga);
    const std::vector<Bytes> inModes = framesTo(all, kInputSlot, kLinkMode);
    ASSERT_EQ(inModes.size(), 2u);
    for (std::size_t i = 0; i < inModes.size(); ++i) {
        const Bytes& f = inModes[i];
        ASSERT_GE(f.size(), kBody + 7);
        EXPECT_EQ(f[6], 0x36);
        EXPECT_EQ(f[7], i) << "chip of frame " << i;
        EXPECT_EQ(Bytes(f.begin() + kBody, f.begin() + kBody + 7), (Bytes{0x56, 1, 0, 3, 3, 3, 3}));
    }
    const std::vector<Bytes> outModes = framesTo(all, outputSlot(0), kLinkMode);
    ASSERT_EQ(outModes.size(), 1u);
    ASSERT_GE(outModes[0].size(), kBody + 7);
    EXPECT_EQ(outModes[0][6], 0xA8);
    EXPECT_EQ(outModes[0][7], 0);
    EXPECT_EQ(Bytes(outModes[0].begin() + kBody, outModes[0].begin() + kBody + 7), (Bytes{0x56, 0, 0, 3, 3, 3, 3}));
    // The output card's bit width follows its new EDID.
    EXPECT_EQ(framesTo(all, outputSlot(0), kBitWidth).size(), 1u);
}

// A card already in work mode 0 is left alone by the input side (its mode did not change), while
// the output card's mode is applied again whatever it was.
TEST_F(FactoryResetCardModes, AnInputCardAlreadyInMode0PushesNothing)
{
    auto* in = putStarted<CInputBoardSimulatorHDBaseTx4_IN>(kInputSlot, kHdbtIn, BoardSet_Input);
    ASSERT_NE(in, nullptr);
    pushes.clear();
    inputkit::clearFrames(fpga);
    CHostToArmFrame005100::resetCardModes(*device(), device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(),
                                          kSequence, tagSInterface{});
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(framesTo(framesSent(fpga), kInputSlot, kLinkMode).empty());
}

}  // namespace
