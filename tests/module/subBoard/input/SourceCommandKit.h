/*
 * Builds requests for the source and clip commands, runs them against one HDMI card and gathers
 * what they cause. A test joins addr() and its own fields into a payload, request() wraps it in a
 * host frame, run() hands it to the command class and statusOf() reads the answer. Meanwhile the
 * fixture's recorders collect engine steps, FPGA frames, pushes and saves. These recorders are
 * shared by the whole test, so forget() must be called between two commands whose effects are to
 * be told apart.
 */
#pragma once

// The source and clip commands' tests: an HDMI card of two ports with a 1920 x 1080 signal, a
// screen whose layers can show its clips, and what the commands send, push and save.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "support/CapturedPushes.h"
#include "support/ScreenLayers.h"
#include "support/ScreenTestKit.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sourcekit {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

constexpr ESubBoardID kHdmi = Board_HDMIx4In;
constexpr uint16_t kSlot = inputkit::kSlot;
constexpr uint16_t kSequence = 0x3579;
constexpr uint8_t kAnswerWanted = 0x04;

// Writes `value` low byte first and grows the buffer when it is too short, so a field can also be
// appended: 1920 in two bytes becomes 80 07.
inline void putLE(Bytes& b, std::size_t at, uint32_t value, std::size_t bytes)
{
    if (b.size() < at + bytes) {
        b.resize(at + bytes);
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The six-byte port address (board index 9 and video type 17 are only logged).
inline Bytes addr(uint8_t videoIdx, uint16_t slot = kSlot, ESubBoardID type = kHdmi)
{
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(type), 9, 17, videoIdx};
}

// Bytes is a plain std::vector, so argument lookup does not find this operator; code outside the
// namespace needs a using directive for it.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The request of class `className` ("CHostToArmFrame" + command + sub-command), asking for an answer.
inline hostframe_test::SHostFrame request(const std::string& className, Bytes payload, bool utf8 = true)
{
    hostframe_test::SHostFrame f;
    // The prefix has 15 characters, so the hexadecimal command starts at 15 and the sub-command at
    // 19: CHostToArmFrame042001 gives 0x0420 and 0x01.
    f.cmd = static_cast<uint16_t>(std::stoul(className.substr(15, 4), nullptr, 16));
    f.sub = static_cast<uint8_t>(std::stoul(className.substr(19, 2), nullptr, 16));
    f.sn = kSequence;
    f.flags = kAnswerWanted;
    f.encoding = utf8 ? 1 : 0;
    f.payload = std::move(payload);
    return f;
}

// (status, value) of the one standard answer of `answers`; (-1, -1) when there is none.
inline std::pair<int, int> statusOf(const CBaseFrame::FrameList& answers)
{
    // More than one answer also gives (-1, -1), so this pair alone does not prove that nothing was
    // sent.
    if (answers.size() != 1) {
        return {-1, -1};
    }
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    EXPECT_EQ(hostframe_test::le16(a, 0), 0x00EF);
    EXPECT_EQ(hostframe_test::le16(a, 8), kSequence);
    // The status lies behind the value in the frame: 16 bits at 20, after 32 bits at 16.
    return {hostframe_test::le16(a, 20), static_cast<int>(hostframe_test::le32(a, 16))};
}

// Fixture with a started two-port card in kSlot. The recorders are members and so are at work
// before SetUp runs.
class SourceCommandTest : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
        card = putStarted<CInputBoardSimulatorHDMI1_3x4>(kSlot, kHdmi, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        card->updateVideoInfo(
            inputkit::CRecord(inputkit::chipRecord(kHdmi, 0, inputkit::videoData(560, std::vector<inputkit::SPort>(2))))
                .view());
        card->updateAllPortIdx();
        engine()->setStepTraceForTesting(&steps);
        // Starting the card and feeding its record may already have left traces in the recorders;
        // a test begins with empty ones.
        forget();
    }
    void TearDown() override
    {
        // The engine holds a pointer to `steps`, which dies with the fixture, so it is taken back
        // first.
        engine()->setStepTraceForTesting(nullptr);
        InputCardTest::TearDown();
    }
    static CArmToFpgaFrame* engine() { return device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(); }

    CVideoSource& source(uint8_t idx) const
    {
        // Returns a reference without checking the port, so only indexes 0 and 1 may be passed.
        return *card->getPortSimulator<CInputPortSimulator*>(idx)->getVideoSource();
    }
    std::vector<SVibVideoMultiClip> clips(uint8_t idx) const { return source(idx).getClipObj()->GetVideoMultiClips(); }

    CBaseFrame::FrameList run(const hostframe_test::SHostFrame& f)
    {
        // Rebuilds the class name that request() took apart; the zero padding matters, as 0x001c
        // and 0x08 must give 001c08.
        const std::string name = fmt::format("CHostToArmFrame{:04x}{:02x}", f.cmd, f.sub);
        return inputkit::runCommand(name, f);
    }

    // The kind sets handed to the frame engine, in order.
    std::vector<std::set<int>> sentKinds() const
    {
        std::vector<std::set<int>> all;
        for (const std::string& step : steps) {
            // rfind with position 0 compares only the start of the step, so other steps are passed
            // over.
            if (step.rfind("sendDisplayRelateFrames_ex", 0) != 0) {
                continue;
            }
            std::set<int> kinds;
            std::size_t at = step.find('{') + 1;
            while (at < step.size() && step[at] != '}') {
                std::size_t used = 0;
                // stoi reports how many characters it used, and one more skips the separator: in
                // {3,12} it reads 3, steps over the comma and reads 12. An empty pair of braces
                // gives an empty set.
                kinds.insert(std::stoi(step.substr(at), &used));
                at += used + 1;
            }
            all.push_back(kinds);
        }
        return all;
    }
    // Whether any FPGA frame reached the card.
    bool cardFramesSent() const
    {
        // The card has two slot numbers, its own and the one used towards the FPGA, and a frame
        // under either counts.
        const std::vector<uint16_t> slots = inputkit::frameSlots(fpga);
        return std::find(slots.begin(), slots.end(), card->GetSlotToFPGA()) != slots.end() ||
               std::find(slots.begin(), slots.end(), card->GetSlot()) != slots.end();
    }
    void forget()
    {
        steps.clear();
        pushes.clear();
        saves.clear();
        inputkit::clearFrames(fpga);
    }
    void expectNothingDone()
    {
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        EXPECT_TRUE(sentKinds().empty());
        EXPECT_FALSE(cardFramesSent());
    }

    CInputBoardSimulatorHDMI1_3x4* card = nullptr;
    std::vector<std::string> steps;
    RecordingFpgaOutput fpga;
    CapturedPushes pushes;
    inputkit::CapturedSaves saves;
};

}  // namespace sourcekit
