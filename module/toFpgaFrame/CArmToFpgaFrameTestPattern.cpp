// A screen's real-time display functions on its output cards (test pattern and colour, trimming
// with its crosshair, the camera-correction pattern), the calibration-shield mask and the filler
// frames to the back board.
#include "core/interface/SFrameWrapper.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>

using namespace outputcardframes;

namespace {
// Translates a screen's real-time record into frames for its output cards. CRealTime reads the
// record by byte offset, the fill functions convert canvas coordinates into card coordinates, and
// the _ex methods return the resulting lists unsent. Trimming and camera correction share
// canvasFrames, which follows each card's frame with back-board copies, whereas the test mode adds
// those copies once at the end. The filler and the shield mask do not use the record and are sent
// straight away.
constexpr uint8_t kCommandTestMode = 0x64;
constexpr uint16_t kTestModeBody = 15;
constexpr uint8_t kCommandTestColor = 0x62;
constexpr uint16_t kTestColorBody = 17;
constexpr uint8_t kCommandTrimming = 0x61;
constexpr uint16_t kTrimmingBody = 28;
constexpr uint8_t kCommandCamera = 0x63;
constexpr uint16_t kCameraBody = 31;
constexpr uint8_t kCommandShield = 0x57;
constexpr uint16_t kShieldBody = 29;
constexpr std::size_t kShieldMaskBytes = 5;
constexpr uint16_t kFillerBody = 1402;
constexpr uint8_t kFillerChip = 1;
constexpr int kFillerFrames = 256;
// The back board's type has the same number as its slot.
constexpr auto kBackBoardType = static_cast<ESubBoardID>(kBackBoardSlot);

// The fields of a screen's real-time record that these frames read.
class CRealTime {
public:
    // Copies the record, because realTimeOf passes the temporary that toBytes() returns. The
    // values read afterwards all come from that one snapshot.
    explicit CRealTime(const COutputGroupRealTimeParam::RealTimeParam& record) : m_record(record) {}

    uint8_t u8(std::size_t offset) const { return m_record[offset]; }
    uint16_t u16(std::size_t offset) const
    {
        // Two-byte fields are little-endian: bytes 0x34, 0x12 read as 0x1234. The offset may
        // therefore be at most the record size minus 2.
        return static_cast<uint16_t>(m_record[offset] | (m_record[offset + 1] << 8));
    }

    // Test pattern and colour.
    static constexpr std::size_t kTestMode = 3;
    static constexpr std::size_t kRed = 4;
    static constexpr std::size_t kGreen = 6;
    static constexpr std::size_t kBlue = 8;
    static constexpr std::size_t kP1 = 10;
    static constexpr std::size_t kP2 = 11;
    static constexpr std::size_t kP3 = 12;
    static constexpr std::size_t kP4 = 14;
    static constexpr std::size_t kP5 = 15;
    // Trimming and its crosshair.
    static constexpr std::size_t kTrimEnable = 16;
    static constexpr std::size_t kFrontColor = 23;
    static constexpr std::size_t kBackColor = 26;
    static constexpr std::size_t kYValid = 29;
    static constexpr std::size_t kY = 30;
    static constexpr std::size_t kXValid = 32;
    static constexpr std::size_t kX = 33;
    static constexpr std::size_t kXStart = 35;
    static constexpr std::size_t kXEnd = 37;
    static constexpr std::size_t kYStart = 39;
    static constexpr std::size_t kYEnd = 41;
    // Camera correction.
    static constexpr std::size_t kCameraEnable = 43;
    static constexpr std::size_t kTotalW = 46;
    static constexpr std::size_t kTotalH = 48;
    static constexpr std::size_t kRegionX = 50;
    static constexpr std::size_t kRegionY = 52;
    static constexpr std::size_t kRegionW = 54;
    static constexpr std::size_t kRegionH = 56;
    static constexpr std::size_t kPeriodX = 58;
    static constexpr std::size_t kPeriodY = 59;
    // Three groups of three bytes, offsets 60 to 68: the X phase, the Y phase and a third byte
    // that is passed on unchanged. kFlagMask follows directly at 69.
    static constexpr std::size_t kGroups = 60;
    static constexpr std::size_t kFlagMask = 69;
    static constexpr std::size_t kValue4 = 70;
    static constexpr std::size_t kValue5 = 71;

private:
    COutputGroupRealTimeParam::RealTimeParam m_record;
};

CRealTime realTimeOf(const COutputGroup& screen)
{
    return CRealTime(screen.getRealTimeParam()->GetOGRealTimeParam().toBytes());
}

// One axis of a card's part of the canvas, in signed arithmetic wide enough for every sum.
struct SSpan {
    int64_t start;
    int64_t size;
    // The last position that belongs to the span, inclusive: start 1920 and size 1920 give 3839.
    // An empty span ends before it starts, so no crosshair position can fall on it.
    int64_t last() const { return start + size - 1; }
};

SSpan spanX(const SCanvasRect& canvas)
{
    return {canvas.x, static_cast<int64_t>(canvas.width)};
}

SSpan spanY(const SCanvasRect& canvas)
{
    return {canvas.y, static_cast<int64_t>(canvas.height)};
}

// Keeps the low 16 bits, so a negative value wraps: -5 becomes 0xFFFB.
uint16_t low16(int64_t value)
{
    return static_cast<uint16_t>(value & 0xFFFF);
}

// The test pattern's body byte 12 by the high nibble of p4.
uint8_t patternCode(uint8_t p4)
{
    static constexpr uint8_t kCodes[] = {0x03, 0x02, 0x01, 0x00, 0x83, 0x82, 0x81};
    // The low nibble is ignored: 0x45 gives index 4 and code 0x83. Values from 0x70 upwards are
    // past the table and give 0x00.
    const std::size_t index = p4 >> 4;
    return index < std::size(kCodes) ? kCodes[index] : 0x00;
}

void fillTestMode(tagSA2FCmdDeal& cmd, const CRealTime& rt)
{
    const uint8_t mode = rt.u8(CRealTime::kTestMode);
    cmd.putU8(kBody + 6, rt.u8(CRealTime::kP1));
    // Sent as one less than stored, in 8-bit arithmetic, so a stored 0 goes out as 0xFF.
    cmd.putU8(kBody + 7, static_cast<uint8_t>(rt.u8(CRealTime::kP2) - 1));
    cmd.putU16(kBody + 8, rt.u16(CRealTime::kP3));
    // Body byte 10 only says whether a pattern is on, while byte 14 carries the mode number
    // itself.
    cmd.putU8(kBody + 10, mode != 0 ? 1 : 0);
    cmd.putU8(kBody + 11, 60);
    cmd.putU8(kBody + 12, patternCode(rt.u8(CRealTime::kP4)));
    cmd.putU8(kBody + 13, rt.u8(CRealTime::kP5));
    cmd.putU8(kBody + 14, mode);
}

// A crosshair line lies on the card when its position falls within the card's span.
struct SCrossLine {
    uint8_t valid;
    uint16_t position;
};

SCrossLine crossLine(uint8_t valid, uint16_t position, const SSpan& span)
{
    const bool on = valid != 0 && position >= span.start && position <= span.last();
    // The position is made relative to the card even when the line misses it. With a span starting
    // at 1920, position 2000 gives valid 1 and 80, while 100 gives valid 0 and the wrapped value
    // 0xF8E4; the position means something only together with `valid`.
    return {static_cast<uint8_t>(on ? 1 : 0), low16(position - span.start)};
}

// A crosshair range clipped to the card's span; zero when it misses the card.
std::pair<uint16_t, uint16_t> crossRange(uint16_t first, uint16_t last, const SSpan& span)
{
    // Must come before the clipping, which assumes that range and span share at least one
    // position.
    if (first > span.last() || last < span.start) {
        return {0, 0};
    }
    const int64_t start = std::max<int64_t>(first - span.start, 0);
    // Both ends are inclusive, hence size - 1. For a span from 1920 with size 1920, the range 1000
    // to 2500 becomes 0 to 580, and 2000 to 5000 becomes 80 to 1919.
    const int64_t end = last > span.last() ? span.size - 1 : last - span.start;
    return {low16(start), low16(end)};
}

void fillTrimming(tagSA2FCmdDeal& cmd, const CRealTime& rt, const SCanvasRect& canvas)
{
    const SSpan x = spanX(canvas);
    const SSpan y = spanY(canvas);
    cmd.putU8(kBody + 1, rt.u8(CRealTime::kTrimEnable));
    cmd.putU16(kBody + 4, low16(x.size));
    cmd.putU16(kBody + 6, low16(y.size));
    for (std::size_t i = 0; i < 3; ++i) {
        // Front colour fills body bytes 8 to 10 and back colour bytes 11 to 13.
        cmd.putU8(kBody + 8 + i, rt.u8(CRealTime::kFrontColor + i));
        cmd.putU8(kBody + 11 + i, rt.u8(CRealTime::kBackColor + i));
    }
    const SCrossLine row = crossLine(rt.u8(CRealTime::kYValid), rt.u16(CRealTime::kY), y);
    const SCrossLine column = crossLine(rt.u8(CRealTime::kXValid), rt.u16(CRealTime::kX), x);
    // Rows are measured against the card's vertical span and columns against the horizontal one.
    // The record stores the X range before the Y range, but the frame wants rows first, so the two
    // must not be swapped by analogy.
    const auto rows = crossRange(rt.u16(CRealTime::kYStart), rt.u16(CRealTime::kYEnd), y);
    const auto columns = crossRange(rt.u16(CRealTime::kXStart), rt.u16(CRealTime::kXEnd), x);
    cmd.putU8(kBody + 14, row.valid);
    cmd.putU16(kBody + 15, row.position);
    cmd.putU8(kBody + 17, column.valid);
    cmd.putU16(kBody + 18, column.position);
    cmd.putU16(kBody + 20, rows.first);
    cmd.putU16(kBody + 22, rows.second);
    cmd.putU16(kBody + 24, columns.first);
    cmd.putU16(kBody + 26, columns.second);
    spdlog::info("{}, yValid:{}, y:{}, xValid:{}, x:{}, yStart:{}, yEnd:{}, xStart:{}, xEnd:{}", "setTrimming_ex",
                 row.valid, row.position, column.valid, column.position, rows.first, rows.second, columns.first,
                 columns.second);
}

// The part of a total size (from the canvas origin) that falls on the card.
uint16_t totalOnCard(uint16_t total, const SSpan& span)
{
    // A total of 0 counts as the largest size.
    const int64_t last = total == 0 ? int64_t{0xFFFFFFFF} : int64_t{total} - 1;
    // The total ends before this card begins, so nothing of it is left here.
    if (last < span.start) {
        return 0;
    }
    // On a card from 1920 with size 1920, a total of 3000 leaves 3000 - 1920 = 1080, a total of
    // 5000 covers the full 1920, and a total of 1920 was already answered with 0 above.
    return low16(last > span.last() ? span.size : total - span.start);
}

// A pattern phase as the card sees it: a region that starts left of (above) the card is cut,
// and its phase moves with the cut.
uint8_t phaseOnCard(uint8_t phase, uint16_t regionStart, uint8_t period, const SSpan& span)
{
    // The region begins on or after the card's first position, so it is not cut and its phase
    // holds as it is.
    if (regionStart >= span.start) {
        return phase;
    }
    // Finds the first pattern line at or after the card's edge. Region at 100, phase 3, period 16,
    // card at 150: lines fall on 103, 119, 135, 151. Here s = 150 + 16 - 100 - 3 = 63, r = 63 % 16
    // = 15, and the result is 16 - 15 = 1, which is position 151.
    const int64_t s = span.start + period - regionStart - phase;
    // A period of 0 skips the modulo, which would otherwise divide by zero.
    const int64_t r = period == 0 ? s : s % period;
    // A remainder of 0 means a line lies exactly on the card's edge; without the special case the
    // result would be a whole period instead of 0.
    return (r & 0xFF) == 0 ? 0 : static_cast<uint8_t>((period - r) & 0xFF);
}

// Offset and size of the region on one axis of the card; `nearBit` and `farBit` are set when the
// region's near (far) edge lies on the card.
struct SRegionAxis {
    uint16_t offset;
    uint16_t size;
    uint8_t flags;
};

// Expects a region that overlaps the span, which fillCameraCorrect checks first; otherwise the
// offset could lie beyond the card and the size would wrap. With a span from 1920 of size 1920, a
// region at 1000 of size 2000 gives offset 0, size 1080 and only the far bit. A region at 2000 of
// size 3000 gives offset 80, size 1840 and only the near bit.
SRegionAxis regionOnCard(uint16_t start, uint16_t size, const SSpan& span, uint8_t nearBit, uint8_t farBit)
{
    SRegionAxis axis{0, 0, 0};
    if (start >= span.start) {
        axis.offset = low16(start - span.start);
        axis.flags |= nearBit;
    }
    if (int64_t{start} + size <= span.start + span.size) {
        // Subtracts the offset already set above, so the near edge has to be handled first.
        axis.size = low16(int64_t{start} + size - span.start - axis.offset);
        axis.flags |= farBit;
    } else {
        axis.size = low16(span.size - axis.offset);
    }
    return axis;
}

void fillCameraCorrect(tagSA2FCmdDeal& cmd, const CRealTime& rt, const SCanvasRect& canvas)
{
    const SSpan x = spanX(canvas);
    const SSpan y = spanY(canvas);
    const uint16_t regionX = rt.u16(CRealTime::kRegionX);
    const uint16_t regionY = rt.u16(CRealTime::kRegionY);
    const uint16_t regionW = rt.u16(CRealTime::kRegionW);
    const uint16_t regionH = rt.u16(CRealTime::kRegionH);
    const uint8_t periodX = rt.u8(CRealTime::kPeriodX);
    const uint8_t periodY = rt.u8(CRealTime::kPeriodY);

    cmd.putU8(kBody + 1, rt.u8(CRealTime::kCameraEnable));
    cmd.putU16(kBody + 4, totalOnCard(rt.u16(CRealTime::kTotalW), x));
    cmd.putU16(kBody + 6, totalOnCard(rt.u16(CRealTime::kTotalH), y));
    cmd.putU8(kBody + 16, periodX);
    cmd.putU8(kBody + 17, periodY);
    for (std::size_t g = 0; g < 3; ++g) {
        // The third byte of each group goes out whether or not the region touches the card; the
        // two phases follow only after the overlap check.
        cmd.putU8(kBody + 20 + 3 * g, rt.u8(CRealTime::kGroups + 3 * g + 2));
    }
    cmd.putU8(kBody + 28, rt.u8(CRealTime::kValue4));
    cmd.putU16(kBody + 29, rt.u16(CRealTime::kValue5));

    // Compares inclusive ends on both axes, with the region's sums widened to 64 bits so that a
    // start plus a size beyond 65535 does not wrap.
    const bool overlaps = regionX <= x.last() && int64_t{regionX} + regionW - 1 >= x.start && regionY <= y.last() &&
                          int64_t{regionY} + regionH - 1 >= y.start;
    if (!overlaps) {
        // A card outside the region still gets its frame, with the enable, totals and periods set
        // above. Offsets, sizes, phases and edge flags stay as the request was built.
        return;
    }
    // Each edge has its own bit: 0 top, 1 bottom, 2 left, 3 right. A card holding the region's
    // top-left corner alone gives 0x04 | 0x01 = 0x05, and the record's mask then decides which of
    // these bits are sent.
    const SRegionAxis columns = regionOnCard(regionX, regionW, x, 1U << 2, 1U << 3);
    const SRegionAxis rows = regionOnCard(regionY, regionH, y, 1U << 0, 1U << 1);
    cmd.putU16(kBody + 8, columns.offset);
    cmd.putU16(kBody + 10, columns.size);
    cmd.putU16(kBody + 12, rows.offset);
    cmd.putU16(kBody + 14, rows.size);
    for (std::size_t g = 0; g < 3; ++g) {
        const std::size_t group = CRealTime::kGroups + 3 * g;
        cmd.putU8(kBody + 18 + 3 * g, phaseOnCard(rt.u8(group), regionX, periodX, x));
        cmd.putU8(kBody + 19 + 3 * g, phaseOnCard(rt.u8(group + 1), regionY, periodY, y));
    }
    cmd.putU8(kBody + 27, static_cast<uint8_t>((columns.flags | rows.flags) & rt.u8(CRealTime::kFlagMask)));
}

// The frame once more to each back-board chip that takes `command`.
void appendBackBoardCopies(CArmToFpgaFrame::FrameList& frames, CBackBoardSimulator& back, const tagSA2FCmdDeal& cmd,
                           uint8_t command, const char* text)
{
    for (uint8_t chip : back.getChipIdxToFpga(command, 0)) {
        // Works on a readdressed copy, so `cmd` keeps its own address. If the back board lists no
        // chip for this command, nothing is appended.
        frames.push_back(
            CArmToFpgaFrame::sendSFrameWrapper_ex(readdressed(cmd, kBackBoardSlot, kBackBoardType, chip), text));
    }
}

tagSA2FCmdDeal cardRequest(const COutputBoardSimulator& card, uint16_t bodyLength, uint8_t command,
                           const COutputGroup& screen)
{
    return request(card.GetSlotToFPGA(), card.GetBoardType(), 0, bodyLength, command, 0, true,
                   screen.getOutputGroupIdx().getValue());
}

using CanvasFill = void (*)(tagSA2FCmdDeal&, const CRealTime&, const SCanvasRect&);

// A frame per output card of a screen, filled from the screen's real-time record and the card's
// part of the canvas, each followed by its copies to the back board, which keep the first
// `backKeeps` body bytes. None without a back board.
CArmToFpgaFrame::FrameList canvasFrames(const std::list<SBoard>& boards, uint16_t bodyLength, uint8_t command,
                                        const char* text, CanvasFill fill, std::size_t backKeeps)
{
    CArmToFpgaFrame::FrameList frames;
    CBackBoardSimulator* back = backBoard();
    // The back board is a condition for the whole list: when it is missing, the output cards get
    // no frame either.
    if (back == nullptr) {
        return frames;
    }
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        tagSA2FCmdDeal cmd = cardRequest(*card, bodyLength, command, *screen);
        fill(cmd, realTimeOf(*screen), card->getCanvasSize());
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text));
        // Taken after the card's own frame has been built, so clearing bytes here does not touch
        // that frame.
        tagSA2FCmdDeal backCmd = cmd;
        // `backKeeps` must not exceed `bodyLength`. Trimming passes its full body length, which
        // makes the range empty and the copy complete; camera correction passes 2 and clears
        // everything from body byte 2 on.
        std::fill(backCmd.frame + kBody + backKeeps, backCmd.frame + kBody + bodyLength, uint8_t{0});
        appendBackBoardCopies(frames, *back, backCmd, command, text);
    }
    return frames;
}
}  // namespace

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setTestMode_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    CBackBoardSimulator* back = backBoard();
    if (back == nullptr) {
        return frames;
    }
    // Without a card the back board still gets the bare command.
    tagSA2FCmdDeal last = request(kBackBoardSlot, kBackBoardType, 0, kTestModeBody, kCommandTestMode, 0, false, 0);
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
        // A card just taken out of its screen still shows that screen's pattern.
        const std::shared_ptr<COutputGroup> screen = screenOrLast(*card);
        if (screen == nullptr) {
            continue;
        }
        tagSA2FCmdDeal cmd = cardRequest(*card, kTestModeBody, kCommandTestMode, *screen);
        fillTestMode(cmd, realTimeOf(*screen));
        spdlog::info("tarvik test screen arm2fpga_set_test_mode slot{} board{}", card->GetSlotToFPGA(),
                     static_cast<int>(card->GetBoardType()));
        frames.push_back(sendSFrameWrapper_ex(cmd, "setTestMode_ex"));
        // Each card overwrites the previous one, so the back board shows the pattern of the last
        // card that had a screen, sent once after all the cards.
        last = cmd;
    }
    appendBackBoardCopies(frames, *back, last, kCommandTestMode, "setTestMode_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setTestModeRgb_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        const CRealTime rt = realTimeOf(*screen);
        tagSA2FCmdDeal cmd = cardRequest(*card, kTestColorBody, kCommandTestColor, *screen);
        // Three 16-bit colour values fill body bytes 11 to 16, the end of the 17-byte body. No
        // back-board copy is made, so this works without a back board too.
        cmd.putU16(kBody + 11, rt.u16(CRealTime::kRed));
        cmd.putU16(kBody + 13, rt.u16(CRealTime::kGreen));
        cmd.putU16(kBody + 15, rt.u16(CRealTime::kBlue));
        frames.push_back(sendSFrameWrapper_ex(cmd, "setTestModeRgb_ex"));
    }
    log("setTestModeRgb_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setTrimming_ex(const std::list<SBoard>& boards)
{
    return canvasFrames(boards, kTrimmingBody, kCommandTrimming, "setTrimming_ex", fillTrimming, kTrimmingBody);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setCameraCorrect_ex(const std::list<SBoard>& boards)
{
    // The back board learns only whether the pattern is on.
    FrameList frames = canvasFrames(boards, kCameraBody, kCommandCamera, "setCameraCorrect_ex", fillCameraCorrect, 2);
    log("setCameraCorrect_ex");
    return frames;
}

void CArmToFpgaFrame::setInvalidFrame()
{
    tagSA2FCmdDeal cmd = request(kBackBoardSlot, kBackBoardType, kFillerChip, kFillerBody, 0, 0, false, 0);
    cmd.frame[tagSA2FCmdDeal::kOffsetInterval] = 0;
    // Cleared a second time because copyQueueFields takes the queue interval from this field and
    // not from the frame bytes.
    cmd.interval = 0;
    FrameList frames;
    // The same content 256 times, each with its own wrapper, and all of them sent as one serial
    // composite.
    for (int i = 0; i < kFillerFrames; ++i) {
        frames.push_back(sendSFrameWrapper_ex(cmd, "setInvalidFrame"));
    }
    sendNormalComposistSerialFrames(frames);
    log("setInvalidFrame");
}

void CArmToFpgaFrame::setCalibratShield(uint8_t mode, const uint8_t* data, int length)
{
    // A negative length has to become 0 before the conversion to size_t, where it would turn into
    // a huge number. Null data also gives 0, and a length of 9 is cut to the 5 bytes of the mask.
    const std::size_t n = data == nullptr ? 0 : std::min<std::size_t>(std::max(length, 0), kShieldMaskBytes);
    uint8_t mask[kShieldMaskBytes] = {};
    // With mode bit 0 set, the data is the mask itself, and bytes not supplied stay 0. With it
    // clear, bit 0 of the first byte is spread over the supplied length: data 0x01 with length 3
    // gives FF FF FF 00 00. The n > 0 test keeps null data from being read.
    if ((mode & 0x01) != 0) {
        std::copy(data, data + n, mask);
    } else if (n > 0) {
        std::fill(mask, mask + n, (data[0] & 0x01) != 0 ? uint8_t{0xFF} : uint8_t{0x00});
    }
    for (COutputBoardSimulator* card : device()->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        tagSA2FCmdDeal cmd =
            request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kShieldBody, kCommandShield, 0, false, 0);
        cmd.putU8(kBody + 9, mode);
        for (std::size_t i = 0; i < kShieldMaskBytes; ++i) {
            cmd.putU8(kBody + 10 + i, mask[i]);
        }
        for (const auto& entry : card->GetPortWithChipIdx()) {
            // Only the chip byte changes between sends, so one request serves all chips of the
            // card. sendSFrameWrapper copies the bytes into a new buffer before it returns, which
            // makes the overwrite in the next pass harmless.
            cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = entry.first.getValue();
            sendSFrameWrapper(cmd, "setCalibratShield");
        }
    }
}
