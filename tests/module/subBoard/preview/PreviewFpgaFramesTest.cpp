// The preview card's sampling frames: the ratios by port count and signal, the echo ratio and
// frame skip by rate, and the frames byte for byte with and without the preview card, its RK3588
// form and the back board.
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/module/subBoard/preview/PreviewKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace previewkit;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(PreviewSampleRatio, ByPixelsAndPortCount)
{
    struct Case {
        uint32_t pixels;
        uint32_t ports;
        uint8_t ratio;
    };
    // Several rows sit on either side of a limit. 960 x 540 gives 0 with 144 ports, but one more
    // port or one more pixel gives 1. 2048 x 2160 gives 3 with 256 ports, and one more pixel gives
    // 7. An input without pixels and a count of 257 ports also end at 7, the highest ratio in the
    // table.
    const Case cases[] = {
        {1920 * 1080, 100, 1}, {1920 * 1080, 200, 3},     {3840 * 2160, 100, 3},    {0, 100, 7},
        {960 * 540, 144, 0},   {960 * 540 + 1, 144, 1},   {4096 * 2160 + 1, 10, 7}, {960 * 540, 145, 1},
        {2048 * 2160, 256, 3}, {2048 * 2160 + 1, 256, 7}, {640 * 480, 257, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CA2FPreviewFrame::previewRatio(c.pixels, c.ports), c.ratio) << c.pixels << " px, " << c.ports;
    }
}

TEST(PreviewSampleRatio, EchoRatioAndFrameSkipByRate)
{
    struct Case {
        uint8_t rate;
        uint32_t width;
        uint32_t height;
        int ratio;  // -1: no divisor fits
        uint8_t skip;
    };
    // The ratio is the divisor less one: at rate 2 a 7680 x 4320 screen must be divided by 4 to
    // fit 1920 x 1080, which gives 3. The skip is 60 / fps - 1, so 60, 30 and 15 fps give 0, 1 and
    // 3. Rate 7 is treated like 0, as 15 fps.
    const Case cases[] = {
        {2, 1920, 1080, 0, 0}, {2, 3840, 2160, 1, 0},  {2, 7680, 4320, 3, 0}, {2, 20000, 20000, -1, 0},
        {1, 3840, 1080, 0, 1}, {0, 15360, 8640, 3, 3}, {7, 3840, 2160, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.rate} << " " << c.width << "x" << c.height);
        const auto limits = CA2FPreviewFrame::echoLimits(c.rate);
        const auto ratio = CA2FPreviewFrame::echoRatio(c.width, c.height, limits.width, limits.height);
        // The ratio is optional, and an empty one is turned into -1 so that it can be compared
        // with the table and is not confused with the valid ratio 0.
        EXPECT_EQ(ratio.has_value() ? int{*ratio} : -1, c.ratio);
        EXPECT_EQ(CA2FPreviewFrame::frameSkip(limits.fps), c.skip);
    }
}

constexpr uint16_t kInputSlot = 0x1002;

// Leaves the model without cards of its own, because the frames differ with and without a preview
// card. A test adds what it needs through inputCard() and previewCard(); both can return null, so
// the result has to be checked before use.
class PreviewFrames : public framekit::FrameModelTest {
protected:
    void TearDown() override
    {
        pushes.clear();
        FrameModelTest::TearDown();
    }
    // An input card of `type` with `count` ports on chip 1, each with a signal of width x height.
    CInputBoardSimulator* inputCard(ESubBoardID type, int count, uint16_t width, uint16_t height)
    {
        auto* card = putInService<CInputBoardSimulator>(kInputSlot, type, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (int i = 0; i < count; ++i) {
            auto* port = card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(1),
                                                                        SFpgaChipPort(static_cast<uint8_t>(i)), card);
            port->setPortIdxToBoard(static_cast<uint8_t>(i));
            tagSVibEachSignalInfo signal;
            signal.flags = 1;
            signal.width = width;
            signal.height = height;
            port->getVideoSource()->SetSignalInfo(signal);
        }
        return card;
    }
    CPreviewBoardRK3588Simulator* previewCard()
    {
        auto* card = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
        if (card != nullptr) {
            // Start-up may leave hot-plug deliveries pending. They are drained here so that they
            // do not run later, in the middle of a test that counts frames.
            card->startDone();
            boardkit::drainHotPlugDeliveries();
        }
        return card;
    }
    // Turns the frame objects into plain bytes, so a test can compare whole frames, or whole lists
    // of them, with one equality check.
    static std::vector<Bytes> frames(const CA2FPreviewFrame::FrameList& list)
    {
        std::vector<Bytes> all;
        for (const auto& frame : list) {
            all.push_back(lanFrame(*frame));
        }
        return all;
    }
    // The frame header of a preview frame (interval 1 ms) and the payload behind it.
    static Bytes frame(uint16_t slot, uint8_t type, uint8_t chip, Bytes payload, uint8_t screenFlag = 0,
                       uint8_t screenIdx = 0)
    {
        // The length at offsets 14 and 15 counts the payload without the 16-byte header, low byte
        // first: 82 bytes are written as 0x52, 0x00. The slot is split the same way, 0x1002 into
        // 0x02, 0x10.
        const auto length = static_cast<uint16_t>(payload.size());
        Bytes bytes(16 + payload.size(), 0);
        bytes[0] = 1;
        bytes[1] = static_cast<uint8_t>(slot);
        bytes[2] = static_cast<uint8_t>(slot >> 8);
        bytes[3] = 1;
        bytes[4] = screenFlag;
        bytes[5] = screenIdx;
        bytes[6] = type;
        bytes[7] = chip;
        bytes[14] = static_cast<uint8_t>(length);
        bytes[15] = static_cast<uint8_t>(length >> 8);
        std::copy(payload.begin(), payload.end(), bytes.begin() + 16);
        return bytes;
    }
    // Describes a payload by its non-zero bytes; everything else is expected to be zero, so a
    // stray value in a frame fails the comparison. An offset must be below length, as the write is
    // not range-checked.
    static Bytes payload(std::size_t length, std::initializer_list<std::pair<std::size_t, uint8_t>> bytes)
    {
        Bytes p(length, 0);
        for (const auto& [at, value] : bytes) {
            p[at] = value;
        }
        return p;
    }

    AtpCapture atp;
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
};

TEST_F(PreviewFrames, WithoutPreviewCard)
{
    CInputBoardSimulator* input = inputCard(static_cast<ESubBoardID>(0x11), 2, 1920, 1080);
    ASSERT_NE(input, nullptr);
    const uint16_t toPreview = input->getSlotToPreviewInput();
    const auto enable = frames(CA2FPreviewFrame::enablePreviewSample_ex());
    ASSERT_EQ(enable.size(), 2u);
    for (std::size_t i = 0; i < enable.size(); ++i) {
        // The two frames differ in byte 11, the port. Bytes 9 and 10 carry the number the input
        // card has towards the preview card, and byte 16 is the enable value, 0 here because no
        // preview card is in service.
        EXPECT_EQ(enable[i], frame(kInputSlot, 0x11, 1,
                                   payload(17, {{0, 0x95},
                                                {9, static_cast<uint8_t>(toPreview)},
                                                {10, static_cast<uint8_t>(toPreview >> 8)},
                                                {11, static_cast<uint8_t>(i)},
                                                {14, 1},
                                                {16, 0}})));
    }
    // This frame is built even without a card: it is addressed to slot 0xE0, type 0xC1, with the
    // echo switch at byte 9 left at 0.
    EXPECT_EQ(frames(CA2FPreviewFrame::setEchoParam_ex()),
              (std::vector<Bytes>{frame(0xE0, 0xC1, 1, payload(18, {{0, 0x71}}))}));
    EXPECT_TRUE(CA2FPreviewFrame::enableEchoSample_ex(CA2FPreviewFrame::Screens{}).empty());
    EXPECT_TRUE(CA2FPreviewFrame::setPreviewSerdesCtrl_ex().empty());
    // No back board: no ratio frames at all.
    EXPECT_TRUE(CA2FPreviewFrame::setPreviewSample_ex().empty());

    out.queued.clear();
    const auto mode = frames(CA2FPreviewFrame::setPreviewEchoMode());
    // Byte 17 is the frame-rate code; with no card to ask it is 2.
    EXPECT_EQ(mode, (std::vector<Bytes>{frame(0xE0, 0xC1, 0, payload(82, {{0, 0x95}, {5, 6}, {9, 0xE0}, {17, 2}}))}));
    // Sent as well as returned.
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(lanFrame(*out.queued.front()), mode.front());
}

TEST_F(PreviewFrames, RatiosOfTheInputsAndTheBackBoardRouting)
{
    ASSERT_NE(previewCard(), nullptr);
    ASSERT_NE(backBoard(), nullptr);
    // A card of type 0x39 delivers one source: one ratio frame, but every port is enabled.
    CInputBoardSimulator* input = inputCard(static_cast<ESubBoardID>(0x39), 4, 3840, 2160);
    ASSERT_NE(input, nullptr);
    const auto lo = static_cast<uint8_t>(input->getSlotToPreviewInput());
    const auto hi = static_cast<uint8_t>(input->getSlotToPreviewInput() >> 8);
    const auto enable = frames(CA2FPreviewFrame::enablePreviewSample_ex());
    ASSERT_EQ(enable.size(), 4u);
    // The counterpart of the test without a card: with one in service the enable value at payload
    // byte 16 is 1.
    EXPECT_EQ(enable[3][16 + 16], 1);
    const auto serdes = frames(CA2FPreviewFrame::setPreviewSerdesCtrl_ex());
    ASSERT_EQ(serdes.size(), 4u);
    EXPECT_EQ(serdes[0],
              frame(kInputSlot, 0x39, 1, payload(18, {{0, 0x95}, {5, 3}, {9, lo}, {10, hi}, {14, 2}, {16, 4}})));

    const auto sample = frames(CA2FPreviewFrame::setPreviewSample_ex());
    // One frame for the input card and one for the back board. The four ports share a single ratio
    // frame because this card type delivers one source.
    ASSERT_EQ(sample.size(), 2u);
    // Byte 14 gives the number of data bytes from byte 16 on, here 19 - 16 = 3. Those three hold
    // the ratio 3, which is what previewRatio() gives for 3840 x 2160 with few ports. The back
    // board frame follows the same rule with 72 - 16 = 56.
    EXPECT_EQ(sample[0],
              frame(kInputSlot, 0x39, 1,
                    payload(19, {{0, 0x95}, {5, 1}, {9, lo}, {10, hi}, {14, 3}, {16, 3}, {17, 3}, {18, 3}})));
    EXPECT_EQ(
        sample[1],
        frame(
            0xF1, 0xF1, 1,
            payload(
                72,
                {{0, 0x95}, {5, 4}, {9, 0xF1}, {14, 56}, {26, 0xFF}, {27, 0xFF}, {28, 0xD4}, {29, 0x24}, {30, 0x7F}})));

    // The three kinds go as one list, enable first.
    out.queued.clear();
    out.composites.clear();
    CA2FPreviewFrame::setPreviewSample();
    ASSERT_EQ(out.composites.size(), 1u);
    // Four enable frames, four serdes frames and the two ratio frames checked above travel in one
    // composite of ten.
    EXPECT_EQ(wrappersOf(out.composites.front()).size(), 4u + 4u + 2u);
}

TEST_F(PreviewFrames, EchoFramesOfAScreen)
{
    CPreviewBoardRK3588Simulator* card = previewCard();
    ASSERT_NE(card, nullptr);
    // The switch set here is what the echo parameter frame below carries at payload byte 9, where
    // the test without a card expects 0.
    card->enableEcho(1);
    auto* output = netportCard(0x1010, {{0, 0}});
    ASSERT_NE(output, nullptr);
    giveCanvas(output);
    const auto screen = listedScreenOf(3, {output});
    ASSERT_NE(screen, nullptr);

    EXPECT_EQ(frames(CA2FPreviewFrame::setEchoParam_ex()),
              (std::vector<Bytes>{frame(0xE0, 0xC1, 1, payload(18, {{0, 0x71}, {9, 1}}))}));
    const uint16_t echoSlot = output->getSlotToEchoOutput();
    const auto ratio = frames(CA2FPreviewFrame::setEchoSample_ex(screen));
    ASSERT_EQ(ratio.size(), 1u);
    // Unlike the input card frames, a screen frame sets the screen flag at byte 4 and the screen
    // index, 3, at byte 5. Slot 0x1010 stands at bytes 1 and 2.
    EXPECT_EQ(Bytes(ratio[0].begin(), ratio[0].begin() + 8), (Bytes{1, 0x10, 0x10, 1, 1, 3, 0x84, 0}));
    EXPECT_EQ(ratio[0][16 + 5], 2);
    EXPECT_EQ(ratio[0][16 + 9], static_cast<uint8_t>(echoSlot));
    EXPECT_EQ(ratio[0][16 + 11], 3);
    EXPECT_EQ(ratio[0][16 + 14], 3);
    // The check is that both directions carry the same ratio; its value depends on the canvas and
    // is left open.
    EXPECT_EQ(ratio[0][16 + 16], ratio[0][16 + 17]);

    const auto serdes = frames(CA2FPreviewFrame::setEchoSerdesCtrl_ex(screen));
    ASSERT_EQ(serdes.size(), 1u);
    EXPECT_EQ(serdes[0][16 + 5], 3);
    EXPECT_EQ(serdes[0][16 + 14], 2);

    // Enabling follows the card's echo layout; a screen outside it gets nothing.
    const auto enabled = frames(CA2FPreviewFrame::enableEchoSample_ex(screen, false));
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(Bytes(enabled[0].begin() + 4, enabled[0].begin() + 6), (Bytes{1, 3}));
    // The false passed to enableEchoSample_ex() arrives as the 0 at payload byte 16: disabling
    // sends a frame as well, it does not just leave one out.
    EXPECT_EQ(enabled[0][16 + 16], 0);
    // Screen 6 is listed but has no place in the card's echo layout, so an empty result here comes
    // from the layout and not from an unknown screen.
    const auto other = screenkit::listedScreen(SScreenGroupId(6));
    EXPECT_TRUE(CA2FPreviewFrame::enableEchoSample_ex(other, false).empty());

    // One list: the ratio, the serdes control and the enable, between the batch frames if any.
    out.composites.clear();
    CA2FPreviewFrame::setEchoSample(CA2FPreviewFrame::Screens{screen});
    ASSERT_EQ(out.composites.size(), 1u);
    std::vector<int> kinds;
    for (const auto& wrapper : wrappersOf(out.composites.front())) {
        const Bytes f = lanFrame(*wrapper);
        // Batch frames do not start with 0x95 and are skipped, so the comparison below holds with
        // or without them. The order 2, 3, 0 is part of the check: the ratio and the serdes
        // control reach the card before sampling is enabled.
        if (f[16] == 0x95) {
            kinds.push_back(f[16 + 5]);
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{2, 3, 0}));
}

}  // namespace
