// The PLL routines that program the chips' dividers rather than load whole images: the vsync
// source (routine 2), the MultiSynth fractions (routine 5) and single register writes (routine 6).
#include "core/edid/videoTimingMatcher.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
// The reference line frequency handed to the MultiSynth calculation; it is fixed and does not
// follow the screen's source.
constexpr uint64_t kLineFrequency = 33750;
constexpr uint16_t kFractionData = 196;
// The body length is the 196 data bytes plus ten, the same allowance that tableFrame makes for the
// bytes ahead of its image.
constexpr uint16_t kFractionBody = 206;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    cmd.putU16(offset, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(offset + 2, static_cast<uint16_t>(value >> 16));
}

// Low 32 bits first, so together with putU32 the value is stored as four 16-bit words from least
// to most significant.
void putU64(tagSA2FCmdDeal& cmd, std::size_t offset, uint64_t value)
{
    putU32(cmd, offset, static_cast<uint32_t>(value & 0xFFFFFFFF));
    putU32(cmd, offset + 4, static_cast<uint32_t>(value >> 32));
}

// MultiSynth record `k` of a routine-5 frame.
void putRecord(tagSA2FCmdDeal& cmd, int k, uint8_t enable, uint64_t numerator, uint32_t denominator)
{
    // Records are 16 bytes apart starting at offset 14, so record 3 begins at 14 + 48 = 62. Within
    // a record the enable flag is byte 0, the numerator bytes 1 to 8 and the denominator bytes 9
    // to 12. markStandAlone relies on the same layout.
    const std::size_t at = kBody + 14 + 16 * static_cast<std::size_t>(k);
    cmd.putU8(at, enable);
    putU64(cmd, at + 1, numerator);
    putU32(cmd, at + 9, denominator);
}

// Sets the header and routine number only. The chip byte at offset 3 and any size fields are left
// to the caller.
tagSA2FCmdDeal backBoardFrame(uint16_t bodyLength, uint8_t routine)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(0x00F1, Board_Back, 0, bodyLength, CArmToFpgaPLLConfig::kCommandPll, 0);
    cmd.putU8(kBody + 2, routine);
    return cmd;
}

// The pixel clock of a card's port 0: the fractional one for a fractional frame rate while the
// screen follows an input or the genlock. Nothing for a card without that port.
std::optional<double> pixelClock(CVideoOutputBoardSimulator* card, const tagSVibVideoEDID& edid, uint8_t vsync)
{
    COutputPortSimulator* port0 = card->getPortSimulator<COutputPortSimulator*>(0);
    if (port0 == nullptr) {
        return std::nullopt;
    }
    const EVideoPortType portType = port0->GetPortType();
    const uint8_t edidType = CSubBoardSimulator::getVideoEdidType(portType, 0);
    // The rate is in hundredths of a hertz: 6000 leaves no remainder and takes the whole-number
    // clock, 5994 leaves 94 and takes the fractional one if vsync is below 2.
    if (edid.freq % 100 == 0 || vsync >= 2) {
        tagSBlankTiming timing;
        CalVideoTiming(portType, 0, edidType, &edid, &timing);
        return static_cast<double>(timing.pixelClk);
    }
    // The type of `timing` selects the CalVideoTiming overload, and this one's pixelClk is
    // returned without a cast. Swapping the type would change which calculation runs.
    tagSBlankTiming_lcd timing;
    CalVideoTiming(portType, 0, edidType, &edid, &timing);
    return timing.pixelClk;
}
}  // namespace

// Sends one frame per chip with the source that chip should follow. The first card with a screen
// on the chip decides, and unlike in the image and fraction routines the screen type is not
// checked.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_02(const std::list<SBoard>& boards)
{
    const std::list<CVideoOutputBoardSimulator*> cards =
        device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1);
    if (cards.empty()) {
        return {};
    }
    std::list<SBoard> keys;
    for (CVideoOutputBoardSimulator* card : cards) {
        keys.push_back(card->getBoardKey());
    }
    // One template: a chip without a screen of its own repeats the source of the chip before it.
    tagSA2FCmdDeal cmd = backBoardFrame(28, kRoutineVsyncSource);
    cmd.putU8(kBody + 13, 1);
    cmd.putU8(kBody + 15, 1);
    cmd.putU8(kBody + 23, 1);
    FrameList frames;
    for (SI5345ChipIdx chip : GetSI5345ChipIdx(keys)) {
        for (CVideoOutputBoardSimulator* card : cards) {
            const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
            if (screen == nullptr || GetSI5345ChipIdx({card->getBoardKey()}).count(chip) == 0) {
                continue;
            }
            const tagSOGVsyncInfo info = applyVsync(*screen);
            if (info.vsync != from_input) {
                // The source code at offset 14 is 2 for the output clock and 1 for other sources
                // that are not an input. Inputs use 3 for board type 0xF0, 4 for 0xC1 and 0 for
                // other types, and add the slot and port of the source.
                cmd.putU8(kBody + 14, info.vsync == from_odck ? 2 : 1);
            } else {
                const uint8_t type = info.source.boardType;
                cmd.putU8(kBody + 14, type == 0xF0 ? 3 : (type == 0xC1 ? 4 : 0));
                cmd.putU16(kBody + 24, info.source.slot);
                cmd.putU8(kBody + 26, info.source.videoIdx);
            }
            // Stop at the first card with a screen, so that a later card on the same chip cannot
            // replace the source just chosen.
            break;
        }
        cmd.putU8(kBody + 3, chip);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setPLLConfig_ex_vora_5345_02"));
    }
    return frames;
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_05(const std::list<SBoard>& boards)
{
    return multiSynthFrames(boards, kSi5345Synths, true);
}

// Works in two passes. The first gathers the pixel clock of each listed video-port card into one
// table covering all chips; the second computes the fractions per chip and builds its frame. They
// cannot be merged, because a chip's fractions depend on the clocks of all the cards it feeds.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::multiSynthFrames(const std::list<SBoard>& boards, int records,
                                                                     bool standAlone)
{
    if (device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return {};
    }
    std::vector<tagSSOutputClk5345> table(static_cast<std::size_t>(m_chipCount) * kSi5345Outputs);
    // The flat vector is viewed as one row of ten outputs per chip, so kSi5345Outputs has to be 10
    // for the rows to line up with the chips.
    auto* chipTable = reinterpret_cast<tagSSOutputClk5345(*)[10]>(table.data());
    std::list<SBoard> keys;
    std::vector<uint16_t> hdbtSlots;
    for (CVideoOutputBoardSimulator* card : device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr || screen->GetOGScreenType() != 0) {
            continue;
        }
        // The key is added before the clock is worked out, so a card without port 0 still gets its
        // chip a frame.
        keys.push_back(card->getBoardKey());
        const uint16_t fpgaSlot = card->GetSlotToFPGA();
        // Apply the vsync settings before reading the EDID below, because they may change the
        // frame rate from which the pixel clock is derived.
        const uint8_t vsync = applyVsync(*screen).vsync;
        const tagSVibVideoEDID edid = card->getVideoEDID().edid;
        spdlog::debug("qmd_syncFreq 6a05 edidFreq {}", edid.freq);
        const std::optional<double> clock = pixelClock(card, edid, vsync);
        if (!clock) {
            // Its chip is still configured; only this output keeps no clock.
            spdlog::warn("pll: card at slot {} has no output port 0, no clock set", card->GetSlot());
            continue;
        }
        spdlog::debug("qmd_lcd pixelClk={}", *clock);
        fillOutputClocksVersion1(chipTable, fpgaSlot, *clock);
        // Remember the cards of this board type by their own slot, not the FPGA slot, since
        // NeedStandAlone_hdbt is given the card's slot.
        if (card->GetBoardType() == static_cast<ESubBoardID>(0xA8)) {
            hdbtSlots.push_back(card->GetSlot());
        }
    }
    if (standAlone) {
        spdlog::info("inputclk.hsync= {}", kLineFrequency);
    }
    FrameList frames;
    for (SI5345ChipIdx chip : GetSI5345ChipIdx(keys)) {
        // The table has m_chipCount rows. With the default of 2, chip 2 would read past its end,
        // so such chips are passed over without a frame.
        if (chip >= m_chipCount) {
            continue;
        }
        tagSA2FCmdDeal cmd = backBoardFrame(kFractionBody, kRoutineMultiSynth);
        cmd.putU8(kBody + 3, chip);
        cmd.putU16(kBody + 6, kFractionData);
        cmd.putU16(kBody + 8, kFractionData);
        tagSSOutputClkMultiSynth synths[kSi5345Synths]{};
        GetSi5338Register_5345_vora_temp(synths, chipTable[chip], tagSSInputClkInfo{0, kLineFrequency},
                                         GetDifferenceType());
        // `records` lets a product send fewer records than were computed, and the second bound
        // keeps a larger value from running past `synths`. Records beyond the limit keep what the
        // new frame held.
        for (int k = 0; k < records && k < kSi5345Synths; ++k) {
            putRecord(cmd, k, static_cast<uint8_t>(synths[k].enable & 0xFF), synths[k].numerator,
                      synths[k].denominator32);
            spdlog::debug("qmd_lcd den = 0x{:x}, num = 0x{:x}", synths[k].denominator32, synths[k].numerator);
        }
        // Must follow the loop above, which writes complete records and would undo the marks. Each
        // remembered slot is offered for each chip, and the product decides whether the two belong
        // together.
        if (standAlone) {
            for (uint16_t slot : hdbtSlots) {
                NeedStandAlone_hdbt(slot, chip, &cmd);
            }
        }
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setPLLConfig_ex_vora_5345_05"));
    }
    return frames;
}

// Here the card gets the frame itself, and all its records carry the same fraction. The checks run
// before applyVsync, so a card that is missing, has no screen or is not on a video port causes no
// change to the screen's settings.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_05_hdbt(uint16_t slot,
                                                                                      ESubBoardID boardType)
{
    const int type = static_cast<int>(boardType);
    auto* card = device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, boardType, 0);
    if (card == nullptr) {
        spdlog::debug("HDBTBoard is nullptr, line:{} slot:{}, boardType:{}", 812, slot, type);
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
    if (screen == nullptr) {
        spdlog::debug("pOG is nullptr, line:{} slot:{}, boardType:{}", 818, slot, type);
        return {};
    }
    if (screen->GetOGScreenType() != 0) {
        spdlog::debug("GetOGScreenType is not videoPort, line:{} slot:{}, boardType:{}", 823, slot, type);
        return {};
    }
    if (device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        spdlog::debug("bbs is not videoPort, line:{} slot:{}, boardType:{}", 829, slot, type);
        return {};
    }
    const uint8_t vsync = applyVsync(*screen).vsync;
    const tagSVibVideoEDID edid = card->getVideoEDID().edid;
    const std::optional<double> clock = pixelClock(card, edid, vsync);
    if (!clock) {
        spdlog::debug("hyxpll pOutputPort is nullptr, line:{} slot:{}, boardType:{}", 859, slot, type);
        return {};
    }
    double m = *clock;
    // Deep colour raises the link clock by 1.25; above 340 MHz the link runs at a quarter rate
    // unless the sink says otherwise.
    const unsigned depth = edid.flag & 0x03;
    // Depth code 1 applies the 1.25 factor and code 0 does not; codes 2 and 3 leave the clock
    // untouched, including the quartering. Bit 0x40 of the flag turns the quartering off. At code
    // 0 a 594 MHz clock becomes 148.5 MHz with the bit clear and stays 594 MHz with it set.
    if (depth <= 1) {
        const double l = depth == 1 ? m * 1.25 : m;
        m = (edid.flag & 0x40) == 0 && l > 340000000.0 ? l / 4 : l;
    }
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(slot, boardType, 0, kFractionBody, kCommandPll, 0, 1, true, screen->getOutputGroupIdx().getValue());
    cmd.putU8(kBody + 2, kRoutineMultiSynth);
    cmd.putU16(kBody + 6, kFractionData);
    cmd.putU16(kBody + 8, kFractionData);
    for (int k = 0; k < kSi5345Synths; ++k) {
        // The denominator is twice the link clock, so 148.5 MHz gives 297000000, and the same
        // clock at depth code 1 gives 2 * 185.625 MHz = 371250000. It has to fit 32 bits, which
        // holds for link clocks below about 2147 MHz.
        putRecord(cmd, k, 1, kSi5345Vco, static_cast<uint32_t>(2 * m));
    }
    return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setPLLConfig_ex_vora_5345_05_hdbt")};
}

// For each chip, looks for the first card whose video-port screen follows an input or the genlock
// and has a usable line rate, and turns that rate into a divider fraction. A chip for which none
// is found gets no writes and keeps its present divider.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_06(const std::list<SBoard>& boards)
{
    const std::list<CVideoOutputBoardSimulator*> cards =
        device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1);
    std::list<SBoard> keys;
    for (CVideoOutputBoardSimulator* card : cards) {
        keys.push_back(card->getBoardKey());
    }
    FrameList frames;
    for (SI5345ChipIdx chip : GetSI5345ChipIdx(keys)) {
        // Queues one register write and its pause. The 16-bit address is split into high and low
        // byte, so 0x0B44 is sent as 0x0B and 0x44. The lambda captures the current chip by
        // reference and is used only within this pass of the loop.
        const auto write = [&](uint16_t reg, uint8_t value) {
            tagSA2FCmdDeal cmd = backBoardFrame(15, kRoutineRegister);
            cmd.putU8(kBody + 3, chip);
            cmd.putU8(kBody + 12, static_cast<uint8_t>(reg >> 8));
            cmd.putU8(kBody + 13, static_cast<uint8_t>(reg & 0xFF));
            cmd.putU8(kBody + 14, value);
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "operator()"));
            frames.splice(frames.end(), CArmToFpgaFrame::setDelayFrame_ex_Ms(CframeIntervalMs(20)));
        };
        for (CVideoOutputBoardSimulator* card : cards) {
            const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
            if (screen == nullptr || screen->GetOGScreenType() != 0 ||
                GetSI5345ChipIdx({card->getBoardKey()}).count(chip) == 0) {
                continue;
            }
            const tagSOGVsyncInfo info = applyVsync(*screen);
            // A card that follows the output clock does not settle the matter for the chip: the
            // search goes on to the next card, whereas chipImages stops at its first video-port
            // screen.
            if (info.vsync != from_input && info.vsync != from_genlock) {
                continue;
            }
            uint64_t lines = 0;
            if (info.vsync == from_genlock) {
                spdlog::debug("qmd_6a06 from_genlock");
                CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
                CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
                if (basic == nullptr) {
                    continue;
                }
                const tagSGenlockInfo genlock = basic->GetGenlockInfo();
                const auto rate = static_cast<uint64_t>(genlock.frameRate);
                // Lines per second are lines per frame times frames per second, widened to 64 bits
                // before multiplying: 1125 lines at 60 Hz give 67500.
                lines = uint64_t{genlock.hCount} * rate;
                spdlog::debug("qmd_6a06 inputclk.hsyncNum= {} freq is {}", uint16_t{genlock.hCount}, rate);
            } else {
                // The source is reached step by step from board to port to video source. If any of
                // them is missing, or the board is not an input board, the pointer ends up null
                // and the next card is tried.
                auto* input = dynamic_cast<CInputBoardSimulator*>(device()->getSubBoardSimulator<CSubBoardSimulator*>(
                    info.source.slot, static_cast<ESubBoardID>(info.source.boardType), 1));
                CInputPortSimulator* port =
                    input != nullptr ? input->getPortSimulator<CInputPortSimulator*>(info.source.videoIdx) : nullptr;
                CVideoSource* source = port != nullptr ? port->getVideoSource() : nullptr;
                if (source == nullptr) {
                    continue;
                }
                const tagSVibEachSignalInfo signal = source->GetSignalInfo();
                // The signal's rate is in hundredths of a hertz, so 6000 becomes 60.
                const auto rate = static_cast<uint64_t>(signal.freq / 100.0F);
                lines = uint64_t{signal.hsyncNum} * rate;
                spdlog::debug("qmd_lcd inputclk.hsyncNum= {} freq is {}", signal.hsyncNum, rate);
                spdlog::debug("qmd_lcd inputclk.hsync= {}", lines);
            }
            // A zero rate means there is no usable reference from this card. It also has to be
            // ruled out before the division below.
            if (lines == 0) {
                continue;
            }
            const double ratio = 2.7e11 / static_cast<double>(lines);
            spdlog::debug("qmd_lcd 6a06 m_ratio is {}", ratio);
            uint64_t numerator = 0;
            uint32_t denominator = 0;
            // Tells whole-number ratios from fractional ones, with a tolerance for floating-point
            // error. 67500 lines per second give exactly 4000000 and take the first branch; 31500
            // give about 8571428.57 and take the second.
            if (std::fabs(ratio - std::round(ratio)) < 1e-6) {
                denominator = 0x80000000U;
                // The ratio is scaled by 2^31, the same value as the denominator, so numerator /
                // denominator is the ratio again. For 4000000 the numerator is 8589934592000000.
                numerator = static_cast<uint64_t>(ratio * 2147483648.0);
                write(0x0B44, 0x2F);
                write(0x0521, 0x2B);
            } else {
                write(0x0B44, 0x0F);
                write(0x0521, 0x3B);
                // The ratio is kept as the integer pair 270000000000 over the line rate rather
                // than as a rounded double, and the two helpers then work on that pair.
                numerator = 270000000000ULL;
                denominator = static_cast<uint32_t>(lines);
                getFraction(0.0, numerator, denominator);
                normalizeFraction(numerator, denominator);
                spdlog::debug("qmd_lcd m_num = 0x{:x}, m_den = 0x{:x}", numerator, denominator);
            }
            if (numerator != 3052290) {
                // Seven bytes go out, lowest first, to 0x0515 through 0x051B, so the numerator
                // must stay below 2^56. In the whole-number branch that means a ratio below 2^25,
                // or more than about 8046 lines per second.
                for (int i = 0; i < 7; ++i) {
                    write(static_cast<uint16_t>(0x0515 + i), static_cast<uint8_t>(numerator >> (8 * i)));
                }
                // The four denominator bytes follow in the same order at 0x051C through 0x051F.
                for (int i = 0; i < 4; ++i) {
                    write(static_cast<uint16_t>(0x051C + i), static_cast<uint8_t>(denominator >> (8 * i)));
                }
                // These two writes close the sequence, after all the numerator and denominator
                // bytes are queued. A full pass is 2 + 7 + 4 + 2 = 15 writes, so with the pauses
                // it takes at least 300 ms per chip.
                write(0x0520, 1);
                write(0x001C, 1);
            }
            // One reference per chip: once a card has supplied a line rate, the chip's other cards
            // are not looked at.
            break;
        }
    }
    return frames;
}
