/*
 * Builds the clock chip frames that carry whole register images or timing totals, and returns them
 * in lists for the caller to send. The routines resolve board keys to video output cards, find
 * each card's screen, apply its vsync settings and then read the timing or choose an image.
 * Register images come from files through loadClockChipImage, and a missing or wrong-sized one
 * yields no frame. tableFrame lays out the Si5345 frames, while the Si5338 and totals routines
 * fill theirs directly. m_chipStatus records which kind of image was last queued for a chip, so it
 * changes only when a frame is built.
 */
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include "core/clockChip/Si5338DividerCalculate.h"
#include "core/edid/videoTimingMatcher.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/CPlatformPaths.h"
#include "runtime/log/CLogThrottle.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace {
// Offsets in the frame layouts below are counted from here: routine number at 2, chip at 3, image
// data from 10.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// With four outputs per chip this gives 28 output slots, so output n of chip c sits at index 4 * c
// + n.
constexpr uint32_t kSi5338Chips = 7;
constexpr uint32_t kSi5338Idle = 25000000;
// A fixed reference for the totals frames. The frame rate sent there is derived from this clock
// and the card's totals, not from the card's own pixel clock.
constexpr uint32_t kTotalsClock = 148500000;

// The timing a card's output port 0 drives; false, after a log, for a card without that port.
bool cardTiming(CVideoOutputBoardSimulator* card, const tagSVibVideoEDID& edid, tagSBlankTiming& timing)
{
    // On a false return `timing` has not been written, so callers must skip the card rather than
    // read it.
    COutputPortSimulator* port0 = card->getPortSimulator<COutputPortSimulator*>(0);
    if (port0 == nullptr) {
        spdlog::warn("pll: card at slot {} has no output port 0, skipped", card->GetSlot());
        return false;
    }
    const EVideoPortType portType = port0->GetPortType();
    CalVideoTiming(portType, 0, CSubBoardSimulator::getVideoEdidType(portType, 0), &edid, &timing);
    return true;
}

// Lines about images that are not there repeat for every screen and vsync change: once each.
CLogThrottle& absentImageLines()
{
    static CLogThrottle lines(CLogThrottle::kOnce);
    return lines;
}

bool clockChipImageAbsent(const std::string& name)
{
    const std::string base = clockChipImageDir() + "/" + name;
    std::error_code ec;
    // The error_code overloads return false instead of throwing, so a folder that cannot be
    // examined also counts as absent. The callers use this to choose between a throttled line and
    // an error.
    return !std::filesystem::exists(base + ".txt", ec) && !std::filesystem::exists(base + ".h", ec);
}

// Writes the low 16 bits first, then the high 16 bits two bytes further on. For example, 148500000
// is 0x08D9EE20, so 0xEE20 goes to `offset` and 0x08D9 to `offset + 2`.
void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    cmd.putU16(offset, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(offset + 2, static_cast<uint16_t>(value >> 16));
}
}  // namespace

std::string clockChipImageDir()
{
    return CPlatformPaths::rootPath("/data/local/videoProcessor/clockChip");
}

std::vector<uint8_t> loadClockChipImage(const std::string& name, std::size_t size)
{
    const std::string base = clockChipImageDir() + "/" + name;
    std::vector<uint8_t> image;
    std::error_code ec;
    // Starts as a failure so that finding neither file ends in the same branch as a parse error; a
    // parser has to return 0 for the image to be used.
    int status = 1;
    // The .txt file takes precedence. If it exists but does not parse, the .h file is not tried as
    // a fallback.
    if (std::filesystem::exists(base + ".txt", ec)) {
        status = CFileHandler::parseSI5345File_TXT(base + ".txt", image);
    } else if (std::filesystem::exists(base + ".h", ec)) {
        status = CFileHandler::parseSI5345File_H(base + ".h", image);
    }
    if (status != 0) {
        // Without either file (a root the images were not installed in) the chips cannot be
        // configured for the whole run: said once, at info level. A file that does not parse is a fault.
        if (clockChipImageAbsent(name)) {
            absentImageLines().log(spdlog::level::info, "clock chip image {} not loaded from {}(.txt|.h): status {}",
                                   name, base, status);
        } else {
            spdlog::error("clock chip image {} not loaded from {}(.txt|.h): status {}", name, base, status);
        }
        return {};
    }
    // The size must match exactly: a short image is not padded and a long one is not cut, because
    // a partly filled register table would still be sent as if it were complete.
    if (image.size() != size) {
        spdlog::error("clock chip image {} has {} values, {} expected: not used", name, image.size(), size);
        return {};
    }
    return image;
}

CArmToFpgaPLLConfig::CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
    // Only the indices entered here are known to the item. The setter looks an index up and never
    // inserts, so a status for chip 5 would be dropped and the getter would keep answering Unknown
    // for it.
    for (SI5345ChipIdx idx = 0; idx <= 4; ++idx) {
        m_chipStatus[idx] = SI5345ChipStatus_Unknown;
    }
}

SI5345ChipStatus CArmToFpgaPLLConfig::GetSI5345ChipStatus(SI5345ChipIdx idx) const
{
    const auto found = m_chipStatus.find(idx);
    return found != m_chipStatus.end() ? found->second : SI5345ChipStatus_Unknown;
}

void CArmToFpgaPLLConfig::SetSI5345ChipStatus(SI5345ChipIdx idx, SI5345ChipStatus status)
{
    const auto found = m_chipStatus.find(idx);
    if (found != m_chipStatus.end()) {
        found->second = status;
    }
}

// Lays out a routine 3 frame: routine at offset 2, chip at 3, the image size at both 6 and 8, and
// the image itself from 10. It neither loads images nor touches the chip status, so callers do
// both before calling it.
std::shared_ptr<SFrameWrapper> CArmToFpgaPLLConfig::tableFrame(const SPllHeader& header, SI5345ChipIdx chip,
                                                               const std::vector<uint8_t>& image,
                                                               const std::string& text)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    // The cap keeps the copy below within 532 bytes. An empty image would still produce a frame
    // with size 0, which is why callers check for empty first.
    const auto size = static_cast<uint16_t>(std::min<std::size_t>(image.size(), kSi5345TableSize));
    // The body length counts the ten bytes ahead of the image as well: a 532-byte Si5345 table
    // gives 542, a 417-byte Si5342 image gives 427.
    cmd.setHeader(header.slot, header.boardType, 0, static_cast<uint16_t>(size + 10), kCommandPll, 0, 1,
                  header.screenFlag, header.screenIdx);
    cmd.putU8(kBody + 2, kRoutineSi5345Table);
    cmd.putU8(kBody + 3, chip);
    cmd.putU16(kBody + 6, size);
    cmd.putU16(kBody + 8, size);
    std::copy(image.begin(), image.begin() + size, cmd.frame + kBody + 10);
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex(const std::list<SBoard>& boards)
{
    // One video-port screen (type 0) among the listed boards is enough. The whole list is then
    // passed on, not just the boards of that screen.
    bool videoScreen = false;
    for (CVideoOutputBoardSimulator* board : device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        if (screen != nullptr && screen->GetOGScreenType() == 0) {
            videoScreen = true;
            break;
        }
    }
    if (!videoScreen) {
        return {};
    }
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        spdlog::warn("getFirstSubBoardSimulator<CBackBoardSimulator*> nullptr");
        return {};
    }
    // Only a back board whose getOdckChip() is 0 gets frames from this overload; for other values
    // the list stays empty, whereas the overload taking screens goes on to the Si5345 routine.
    if (backBoard->getOdckChip() == 0) {
        return setPLLConfig_ex_vora_5338_01(boards);
    }
    return {};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        spdlog::warn("getFirstSubBoardSimulator<CBackBoardSimulator*> nullptr");
        return {};
    }
    FrameList frames;
    // Each screen is handled on its own with just its own output boards, so a chip shared by two
    // screens can appear twice in the result, in the order of the screens. Null screens and those
    // of another type contribute nothing.
    for (const auto& screen : screens) {
        if (screen == nullptr || screen->GetOGScreenType() != 0) {
            continue;
        }
        const std::list<SBoard> keys = screen->getOutputPort()->getOutputBoardKeys();
        frames.splice(frames.end(), backBoard->getOdckChip() != 0 ? setPLLConfig_ex_vora_5345_03(keys)
                                                                  : setPLLConfig_ex_vora_5338_01(keys));
    }
    return frames;
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03(std::shared_ptr<COutputGroup> screen,
                                                                                 const std::vector<uint8_t>& table)
{
    // The table comes from the caller, so its size is checked here; tableFrame would cap an
    // oversized one without reporting it.
    if (screen == nullptr || table.size() != kSi5345TableSize) {
        return {};
    }
    // The chip of the screen's lowest card: chip 0 clocks FPGA slots 0x1010-0x1012.
    SI5345ChipIdx chip = 0;
    const std::list<COutputBoardSimulator*> boards =
        device()->getSubBoardSimulators<COutputBoardSimulator*>(screen->getOutputPort()->getOutputBoardKeys(), 0);
    const auto lowest = std::min_element(boards.begin(), boards.end(),
                                         [](auto* a, auto* b) { return a->GetSlotToFPGA() < b->GetSlotToFPGA(); });
    // A screen with no resolvable output board keeps chip 0. Otherwise the lowest FPGA slot
    // decides: 0x1011 selects chip 0, while 0x1013 or 0x100F selects chip 1.
    if (lowest != boards.end()) {
        const uint16_t slot = (*lowest)->GetSlotToFPGA();
        chip = slot >= 0x1010 && slot <= 0x1012 ? 0 : 1;
    }
    return {tableFrame(SPllHeader{}, chip, table, "setPLLConfig_ex_vora_5345_03")};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03_hdbt(uint16_t slot,
                                                                                      ESubBoardID boardType)
{
    auto* board = device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, boardType, 1);
    if (board == nullptr) {
        spdlog::info("HDBTBoard is nullptr, line:{} slot:{}, boardType:{}", 740, slot, static_cast<int>(boardType));
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
    if (screen == nullptr) {
        spdlog::info("pOG is nullptr, line:{} slot:{}, boardType:{}", 747, slot, static_cast<int>(boardType));
        return {};
    }
    if (screen->GetOGScreenType() != 0) {
        spdlog::debug("GetOGScreenType is not videoPort, line:{} slot:{}, boardType:{}", 777, slot,
                      static_cast<int>(boardType));
        return {};
    }
    const std::vector<uint8_t> image = loadClockChipImage("si5345_registers_quillon_out", kSi5345TableSize);
    if (image.empty()) {
        return {};
    }
    // The header carries the card's own slot and type plus the screen index, replacing the
    // defaults that address the back board.
    const SPllHeader header{slot, boardType, true, screen->getOutputGroupIdx().getValue()};
    SetSI5345ChipStatus(0, SI5345ChipStatus_Default);
    return {tableFrame(header, 0, image, "setPLLConfig_ex_vora_5345_03_hdbt")};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03_default()
{
    if (device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return {};
    }
    const SImageSet images = registerImages();
    // The image is loaded once and reused for all chips. Without it the routine returns before any
    // status changes, so no chip is marked as configured when nothing was built for it.
    const std::vector<uint8_t> image = loadClockChipImage(images.freeRunning, images.size);
    if (image.empty()) {
        if (clockChipImageAbsent(images.freeRunning)) {
            absentImageLines().log(spdlog::level::info, "clock chips not configured at power-on: no image {}",
                                   images.freeRunning);
        } else {
            spdlog::error("clock chips not configured at power-on: no image {}", images.freeRunning);
        }
        return {};
    }
    FrameList frames;
    // Runs over the product's m_chipCount, which is 2 unless a derived item changes it. No boards
    // or screens are consulted, so this works before any screen has been set up.
    for (uint32_t chip = 0; chip < m_chipCount; ++chip) {
        const auto idx = static_cast<SI5345ChipIdx>(chip);
        SetSI5345ChipStatus(idx, SI5345ChipStatus_Default);
        spdlog::debug("qmd_lcdchip Idx:{} mode is {}", chip, 0);
        frames.push_back(tableFrame(SPllHeader{}, idx, image, "setPLLConfig_ex_vora_5345_03_default"));
    }
    return frames;
}

// Picks one of the product's two images, loads it and queues its frame. The order matters: the
// status is set after the image has loaded, so a failed load leaves both the frame list and the
// recorded status as they were.
void CArmToFpgaPLLConfig::appendImage(FrameList& frames, SI5345ChipIdx chip, bool inputLocked, const std::string& text)
{
    const SImageSet images = registerImages();
    const std::string& name = inputLocked ? images.inputLocked : images.freeRunning;
    const std::vector<uint8_t> image = loadClockChipImage(name, images.size);
    if (image.empty()) {
        if (clockChipImageAbsent(name)) {
            absentImageLines().log(spdlog::level::warn, "clock chip {} not configured: no image {}", chip, name);
        } else {
            spdlog::error("clock chip {} not configured: no image {}", chip, name);
        }
        return;
    }
    SetSI5345ChipStatus(chip, inputLocked ? SI5345ChipStatus_InputLock : SI5345ChipStatus_Default);
    frames.push_back(tableFrame(SPllHeader{}, chip, image, text));
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03(const std::list<SBoard>& boards)
{
    return chipImages(boards, false);
}

// Decides for each chip between the input-locked and the free-running image. The reference is
// taken from the first listed card that has a video-port screen and is clocked by that chip; later
// cards on the same chip have no say. A chip for which no such card is found gets the free-running
// image, unless carryLock applies.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::chipImages(const std::list<SBoard>& boards, bool carryLock)
{
    if (device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return {};
    }
    const std::list<CVideoOutputBoardSimulator*> cards =
        device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1);
    // The keys are rebuilt from the resolved cards, so a listed key that did not resolve to a
    // video output card cannot bring in a chip.
    std::list<SBoard> keys;
    for (CVideoOutputBoardSimulator* card : cards) {
        keys.push_back(card->getBoardKey());
    }
    FrameList frames;
    bool locked = false;
    // GetSI5345ChipIdx returns a std::set, so the chips come in ascending order. carryLock depends
    // on this.
    for (SI5345ChipIdx chip : GetSI5345ChipIdx(keys)) {
        bool inputLocked = false;
        for (CVideoOutputBoardSimulator* card : cards) {
            const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
            if (screen == nullptr || screen->GetOGScreenType() != 0 ||
                GetSI5345ChipIdx({card->getBoardKey()}).count(chip) == 0) {
                continue;
            }
            // A chip follows the reference of its first video-port screen.
            const uint8_t source = applyVsync(*screen).vsync;
            inputLocked = source == from_input || source == from_genlock;
            break;
        }
        // The lock is carried upwards only. With carryLock, a locked chip 0 makes chip 1 take the
        // input-locked image too, but a locked chip 1 cannot affect chip 0, whose frame has
        // already been queued.
        inputLocked = inputLocked || (carryLock && locked);
        locked = locked || inputLocked;
        appendImage(frames, chip, inputLocked, "setPLLConfig_ex_vora_5345_03");
    }
    return frames;
}

// Returns the settings as they were read before SyncInOut ran. Callers that need a card's EDID
// read it after this call, since SyncInOut may change the frame rate stored there.
tagSOGVsyncInfo CArmToFpgaPLLConfig::applyVsync(COutputGroup& screen)
{
    const tagSOGVsyncInfo info = screen.getVsync()->GetVsyncInfo();
    screen.SyncInOut(info);
    return info;
}

// Builds the images in two passes: first the output clocks of all chips are collected from the
// device's cards, then one frame is made per chip. Seven frames therefore come back even when no
// card drives an output.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::si5338Images(const std::string& edidLog)
{
    std::array<tagSSOutputClk, kSi5338Chips * 4> outputs{};
    // Outputs start enabled at the idle clock, so one that no card claims below still gets a
    // defined frequency.
    for (tagSSOutputClk& out : outputs) {
        out = tagSSOutputClk{1, kSi5338Idle};
    }
    for (CVideoOutputBoardSimulator* card : device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(1)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        applyVsync(*screen);
        const tagSVibVideoEDID edid = card->getVideoEDID().edid;
        if (!edidLog.empty()) {
            spdlog::debug("{} {}", edidLog, edid.freq);
        }
        tagSBlankTiming timing;
        if (!cardTiming(card, edid, timing)) {
            continue;
        }
        const uint16_t slot = card->GetSlotToFPGA();
        int index = -1;
        // Maps an FPGA slot to chip * 4 + output. Slots 4108 to 4111 are chip 2, outputs 0 to 3;
        // 4112 to 4115 are chip 1, outputs 0 to 3; 4106 and 4107 are chip 3, outputs 2 and 3. For
        // example, slot 4107 gives 12 + 3 = 15. Other slots leave index at -1 and change nothing.
        if (slot >= 4108 && slot <= 4111) {
            index = 2 * 4 + (slot - 4108);
        } else if (slot >= 4112 && slot <= 4115) {
            index = 1 * 4 + (slot - 4112);
        } else if (slot >= 4106 && slot <= 4107) {
            index = 3 * 4 + (slot - 4104);
        }
        if (index >= 0) {
            outputs[static_cast<std::size_t>(index)].freq = timing.pixelClk;
        }
    }
    FrameList frames;
    for (uint32_t chip = 0; chip < kSi5338Chips; ++chip) {
        std::array<uint8_t, kSi5338RegisterCount> image{};
        // The generator gets a pointer to the chip's first output, and the four entries from there
        // on belong to that chip.
        GetSi5338Register_vora(image.data(), static_cast<uint8_t>(chip), &outputs[chip * 4]);
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(0x00F1, Board_Back, 0, static_cast<uint16_t>(kSi5345TableSize + 10), kCommandPll, 0);
        cmd.putU8(kBody + 2, kRoutineSi5338);
        cmd.putU8(kBody + 3, static_cast<uint8_t>(chip));
        cmd.putU16(kBody + 8, static_cast<uint16_t>(kSi5338RegisterCount));
        std::copy(image.begin(), image.end(), cmd.frame + kBody + 10);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setPLLConfig_ex_vora_5338_01"));
    }
    return frames;
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::timingTotals(const std::list<SBoard>& boards,
                                                                 const std::string& edidLog)
{
    FrameList frames;
    uint8_t chip = 0;
    for (CVideoOutputBoardSimulator* card : device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        const uint8_t vsync = applyVsync(*screen).vsync;
        const tagSVibVideoEDID edid = card->getVideoEDID().edid;
        if (!edidLog.empty()) {
            spdlog::debug("{} {}", edidLog, edid.freq);
        }
        // Frames already built for earlier cards are still returned. The check comes after
        // applyVsync, so the settings of the screen that ends the walk have been applied as well.
        if (vsync != from_odck) {
            break;
        }
        tagSBlankTiming timing;
        if (!cardTiming(card, edid, timing)) {
            continue;
        }
        // Active plus blanking, widened to 32 bits before adding. A 1920 x 1080 timing with 280
        // and 45 blanking gives 2200 and 1125.
        const uint32_t hTotal = uint32_t{timing.hPixel} + timing.hBlank;
        const uint32_t vTotal = uint32_t{timing.vLine} + timing.vBlank;
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(0x00F1, Board_Back, 0, 30, kCommandPll, 0);
        cmd.putU8(kBody + 2, 4);
        putU32(cmd, kBody + 14, kTotalsClock);
        putU32(cmd, kBody + 18, hTotal);
        cmd.putU16(kBody + 22, static_cast<uint16_t>(vTotal));
        // Frame rate in whole hertz by integer division: 148500000 / 2200 / 1125 = 60. A zero
        // total sends 0 instead of dividing by zero.
        putU32(cmd, kBody + 26, hTotal == 0 || vTotal == 0 ? 0 : kTotalsClock / hTotal / vTotal);
        // The first frame goes to chip 0, every later one to chip 1.
        cmd.putU8(kBody + 3, chip);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setPLLConfig_ex_vora_5345_04"));
        // The same frame is queued a second time with just the chip byte changed. A single listed
        // card thus yields one frame for chip 0 and one for chip 1.
        chip = 1;
        cmd.putU8(kBody + 3, chip);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setPLLConfig_ex_vora_5345_04"));
    }
    return frames;
}

// The output number falls as the slot rises: slot 4115 is output 0 of chip 0 and 4109 is output 6,
// while 4108 is output 0 of chip 1 and 4106 is output 2. Other slots leave the table unchanged.
// The table needs at least two rows.
void CArmToFpgaPLLConfig::fillBySlotVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency)
{
    tagSSOutputClk5345* out = nullptr;
    if (slot >= 4109 && slot <= 4115) {
        out = &table[0][4115 - slot];
    } else if (slot >= 4106 && slot <= 4108) {
        out = &table[1][4108 - slot];
    }
    if (out != nullptr) {
        out->enable = 1;
        out->freq = frequency;
    }
}

// Changes the enable byte and the denominator of the record and leaves its numerator alone. It
// must therefore run after the record has been filled in, since filling it would overwrite both
// values.
void CArmToFpgaPLLConfig::markStandAlone(tagSA2FCmdDeal* frame, int record)
{
    const std::size_t at = kBody + 14 + 16 * static_cast<std::size_t>(record);
    frame->putU8(at, 1);
    putU32(*frame, at + 9, 250000000);
}
