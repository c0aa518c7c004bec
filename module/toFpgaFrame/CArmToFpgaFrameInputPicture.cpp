// Picture settings of the video inputs, applied by the input cards' FPGAs: balance, grey-range
// extension, hue/saturation/contrast, brightness with colour temperature, and the phase and
// position of a VGA input.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FSetInputPicture.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {
// Body positions are counted from the command byte, so kBody + 5 is the sixth byte of the body.
// The same base works for a command's own frame and for the fixed part of a record.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

constexpr uint8_t kCommandVga = 0x2D;
constexpr uint16_t kVgaBodyLength = 23;
constexpr uint8_t kCommandBalance = 0x2E;
constexpr uint8_t kCommandGrayRange = 0x6B;
constexpr uint8_t kCommandPicture = 0x8C;
constexpr uint16_t kPictureBodyLength = 17;
constexpr uint8_t kCommandBright = 0x80;
constexpr uint8_t kSubCommandBright = 0x02;

// Brightness, colour temperature, saturation and contrast all use this scale, where 10000 stands
// for 1.0, that is, no change.
constexpr uint16_t kNeutralScale = 10000;
// The largest value that 18 bits hold. It stands in for a cosine of exactly 1.0, whose scaled
// value 262144 would need a nineteenth bit.
constexpr uint32_t kCosineOne = 0x3FFFF;
// The largest hue magnitude the code's 9 bits hold; more would reach the sign bit.
constexpr uint32_t kMaxHueCode = 511;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// The header fields every card-wide frame starts with.
template <class Record>
void startHeader(Record& record, uint8_t command, uint8_t subCommand)
{
    // Slot, board type, chip and body length are left out on purpose: they depend on the target
    // and the final size, and wrapBuffer fills them in for each frame.
    record.fixed[0] = 1;
    record.fixed[tagSA2FCmdDeal::kOffsetInterval] = 1;
    record.fixed[tagSA2FCmdDeal::kOffsetCommand] = command;
    record.fixed[tagSA2FCmdDeal::kOffsetSubCommand] = subCommand;
}

// The input ports of the card that have a video source, each with its source.
void forEachSource(const CInputBoardSimulator& card,
                   const std::function<void(CInputPortSimulator&, CVideoSource&)>& take)
{
    // Ports without a source are passed over silently, so the callback can use both references
    // without a check. It runs before this function returns, which lets the callers capture their
    // locals by reference.
    for (CInputPortSimulator* port : card.getPortSimulators<CInputPortSimulator*>()) {
        if (port->getVideoSource() != nullptr) {
            take(*port, *port->getVideoSource());
        }
    }
}

// The frame of `buffer` (header and body) to one chip of the card.
std::shared_ptr<SFrameWrapper> wrapBuffer(std::vector<uint8_t> buffer, const CInputBoardSimulator& card, uint8_t chip,
                                          const char* text)
{
    const std::size_t length = std::min(buffer.size(), tagSA2FCmdDeal::kMaxFrame);
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    const uint16_t slot = card.GetSlotToFPGA();
    // The slot is written low byte first: slot 0x0102 becomes 0x02 followed by 0x01. The buffer is
    // this function's own copy, so the caller can pass the same record again for the next chip.
    buffer[tagSA2FCmdDeal::kOffsetSlot] = static_cast<uint8_t>(slot & 0xFF);
    buffer[tagSA2FCmdDeal::kOffsetSlot + 1] = static_cast<uint8_t>(slot >> 8);
    buffer[tagSA2FCmdDeal::kOffsetBoardType] = static_cast<uint8_t>(card.GetBoardType());
    buffer[tagSA2FCmdDeal::kOffsetChipIdx] = chip;
    // The length is derived from the finished buffer, so it follows the number of port entries
    // without the callers having to work it out. The buffer must be at least a header long, or the
    // subtraction would wrap.
    const auto bodyLength = static_cast<uint16_t>(buffer.size() - tagSA2FCmdDeal::kHeaderSize);
    buffer[tagSA2FCmdDeal::kOffsetBodyLength] = static_cast<uint8_t>(bodyLength & 0xFF);
    buffer[tagSA2FCmdDeal::kOffsetBodyLength + 1] = static_cast<uint8_t>(bodyLength >> 8);
    std::memcpy(cmd.frame, buffer.data(), length);
    // Slot and card type are kept twice, in the frame bytes above and in the fields of the command
    // itself, and the two must agree.
    cmd.slot = slot;
    cmd.boardType = static_cast<uint8_t>(card.GetBoardType());
    cmd.interval = 1000;
    cmd.frameLength = static_cast<uint16_t>(buffer.size());
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}

// The frames of one card-wide record: one per port chip of the card.
void appendPerChip(CArmToFpgaFrame::FrameList& frames, CInputBoardSimulator& card, const std::vector<uint8_t>& buffer,
                   const char* text)
{
    // Each chip gets the complete record with the entries of all ports; the copies differ in the
    // chip byte that wrapBuffer writes. A frame that comes back null is left out of the list.
    for (const auto& entry : card.GetPortWithChipIdx()) {
        if (auto frame = wrapBuffer(buffer, card, entry.first.getValue(), text)) {
            frames.push_back(std::move(frame));
        }
    }
}

// The card's port with index `idx` has an entry only when the index lies within the card's ports.
template <class Record>
typename Record::Entry* entryOf(Record& record, const CInputPortSimulator& port)
{
    const std::size_t idx = port.GetPortIdxToBoard();
    // Callers must check for null before writing. With four entries, index 3 gives the last one
    // and index 4 gives null.
    return idx < record.entries.size() ? &record.entries[idx] : nullptr;
}

// pow(v / 10000, 0.4) x 255, rounded: the FPGA's brightness curve.
uint8_t brightCode(uint16_t value)
{
    // 10000 gives 255, 5000 gives 0.5 to the power 0.4, about 0.758, and so 193, and 0 stays 0.
    // The result is cut to one byte and not limited, so the argument has to stay within 0 to
    // 10000.
    const float ratio = static_cast<float>(value) / static_cast<float>(kNeutralScale);
    return static_cast<uint8_t>(static_cast<uint32_t>(std::pow(static_cast<double>(ratio), 0.4) * 255.0 + 0.5) & 0xFF);
}

// Bytes 5-16 of the picture-adjustment body.
struct SPictureCodes {
    // The defaults are the neutral picture: flag off, no hue turn, saturation and contrast 0x80
    // for a factor of 1.0, cosine one and sine zero. pictureCodes yields the same values for
    // neutral settings, and setVideoPictureAdjust_ex sends them unchanged while a screen is
    // measured.
    uint8_t flag = 0;
    uint16_t hue = 0;
    uint8_t saturation = 0x80;
    uint8_t compensation = 0;
    uint8_t contrast = 0x80;
    uint32_t cosine = kCosineOne;
    uint32_t sine = 0;
};

// Turns the stored settings into the fixed-point codes of the frame. Hue is stored in 1/1024 of a
// degree and is sent twice, once as a signed angle and once as sine and cosine, so these must be
// derived from the same magnitude.
SPictureCodes pictureCodes(const tagSVibVideoColorAdjust& adjust)
{
    const float hue = static_cast<float>(adjust.hue) / 1024.0F;
    const float saturation = static_cast<float>(adjust.saturation) / static_cast<float>(kNeutralScale);
    const float contrast = static_cast<float>(adjust.contrast) / static_cast<float>(kNeutralScale);
    spdlog::info("to fpga hue={}, saturation={}, contrast={}, brightCompensation={}", hue, saturation, contrast,
                 adjust.brightCompensation);

    SPictureCodes codes;
    // The flag is 1 as soon as one of the four settings differs from neutral, and 0 when the
    // picture is to pass unchanged.
    codes.flag = adjust.hue != 0 || adjust.saturation != kNeutralScale || adjust.contrast != kNeutralScale ||
                         adjust.brightCompensation != 0
                     ? 1
                     : 0;
    const float magnitude = std::fabs(hue);
    // The angle is counted in sixteenths of a degree and cut off at 511 steps, just under 32
    // degrees. A stored hue of 30720 is 30 degrees, so 480 steps.
    const auto steps = std::min(static_cast<uint32_t>(magnitude * 16.0F), kMaxHueCode);
    // The steps sit in bits 6-14 and the sign in bit 15: 480 steps give 0x7800, and the same angle
    // to the negative side gives 0xF800.
    codes.hue = static_cast<uint16_t>((steps << 6) | (hue < 0 ? 0x8000U : 0U));
    constexpr float kPi = 3.14159250F;
    const double angle = static_cast<double>(magnitude) / 180.0 * static_cast<double>(kPi);
    // Sine and cosine are scaled by 2 to the power 18 and lose their sign, so the direction of the
    // turn is found in the hue code alone. At 30 degrees the cosine becomes 227023.
    codes.sine = static_cast<uint32_t>(std::fabs(std::sin(angle)) * 262144.0);
    const double cosine = std::fabs(std::cos(angle));
    // A cosine of exactly 1.0 needs its own case, because 262144 masked to 18 bits would become 0.
    // Smaller values are cut down to at most 262143 and pass the mask unchanged.
    codes.cosine = cosine == 1.0 ? kCosineOne : static_cast<uint32_t>(cosine * 262144.0) & kCosineOne;
    // A factor of 1.0 becomes 128 and 1.5 becomes 192. From 2.0 upwards the product would be 256
    // or more, so it is held at 255 instead of wrapping round to a small value; contrast below
    // follows the same rule.
    codes.saturation = static_cast<uint8_t>(std::min(saturation * 128.0F, 255.0F));
    codes.contrast = static_cast<uint8_t>(std::min(contrast * 128.0F, 255.0F));
    // The compensation is sent in quarter steps, so 10 becomes 40, and the low eight bits of the
    // product are what is kept.
    codes.compensation = static_cast<uint8_t>((adjust.brightCompensation * 4) & 0xFF);
    return codes;
}

void putPictureCodes(tagSA2FCmdDeal& cmd, const SPictureCodes& codes)
{
    cmd.putU8(kBody + 5, codes.flag);
    cmd.putU16(kBody + 6, codes.hue);
    cmd.putU8(kBody + 8, codes.saturation);
    cmd.putU8(kBody + 9, codes.compensation);
    cmd.putU8(kBody + 10, codes.contrast);
    // The 18-bit cosine and sine are split into a 16-bit part and a byte with the top two bits:
    // 227023 is 0x376CF and goes out as 0x76CF and 3.
    cmd.putU16(kBody + 11, static_cast<uint16_t>(codes.cosine & 0xFFFF));
    cmd.putU8(kBody + 13, static_cast<uint8_t>((codes.cosine >> 16) & 0x03));
    cmd.putU16(kBody + 14, static_cast<uint16_t>(codes.sine & 0xFFFF));
    cmd.putU8(kBody + 16, static_cast<uint8_t>((codes.sine >> 16) & 0x03));
}
}  // namespace

std::vector<uint8_t> tagSA2FSetInputVideoBalance::toBuffer() const
{
    spdlog::info("tarvik tagSA2FSetInputVideoBalance headSize{}", kFixedSize);
    return tagSA2FFixedWithEntries::toBuffer();
}

// One measured screen is enough to make the answer true for every input card, whether or not that
// screen shows the card. Without a helper or a screen manager the answer is false, and the inputs
// keep their own settings.
bool CArmToFpgaFrame::deviceMeasuringColorSpace()
{
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    if (screens == nullptr) {
        return false;
    }
    const auto all = screens->getVectorOutputGroup();
    return std::any_of(all.begin(), all.end(), [](const std::shared_ptr<COutputGroup>& screen) {
        return screen != nullptr && screen->getRealTimeParam()->getMeasuringColorSpace();
    });
}

// Sends the frame directly for each matching card, where the other settings in this file return
// lists of frames to the caller. A card without a VGA port at this index is logged and ends the
// whole call, including any further matching cards.
void CArmToFpgaFrame::setVgaPhaseAdjust(uint16_t slot, ESubBoardID boardType, uint8_t portIndex)
{
    for (CInputBoardSimulatorVGAOrCVBS* card :
         device()->getSubBoardSimulators<CInputBoardSimulatorVGAOrCVBS*>(slot, boardType, 1)) {
        auto* vga = card->getPortSimulator<CInputPortVGA*>(portIndex);
        if (vga == nullptr) {
            CLog::app_error("{}: pInputPortVGA is nullptr", "setVgaPhaseAdjust");
            return;
        }
        F2A::SF2APhaseAdjust adjust;
        vga->getPhaseAdjustInfo(adjust);
        spdlog::info("debugvga tofpga type={} row = {} rowOffset ={} col ={} colOffset ={} phase ={}", adjust.type & 1,
                     adjust.rowPos, adjust.rowOffset, adjust.colPos, adjust.colOffset, adjust.phase);
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        // The header takes the port number counted from 1 and the body the index counted from 0,
        // so port 0 is addressed as 1 here and as 0 in body byte 2.
        cmd.setHeader(card->GetSlot(), card->GetBoardType(), static_cast<uint8_t>(portIndex + 1), kVgaBodyLength,
                      kCommandVga, 0x01);
        cmd.chipIdx = 0;
        cmd.putU8(kBody + 2, portIndex);
        cmd.putU8(kBody + 8, 0x01);
        cmd.putU8(kBody + 9, 0x08);
        // The log line above shows just the lowest bit of the type, but the whole byte is sent.
        cmd.putU8(kBody + 15, adjust.type);
        cmd.putU8(kBody + 16, adjust.rowPos);
        cmd.putU8(kBody + 17, adjust.rowOffset);
        cmd.putU8(kBody + 18, adjust.colPos);
        cmd.putU8(kBody + 19, adjust.colOffset);
        cmd.putU8(kBody + 20, adjust.phase);
        sendSFrameWrapper(cmd, "setVgaPhaseAdjust");
    }
    log("setVgaPhaseAdjust");
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBalance_ex(uint16_t slot, ESubBoardID boardType, uint8_t /*ignored*/)
{
    spdlog::info("setBalance_ex");
    FrameList frames;
    // Builds one record per matching card with an entry for each of its ports, then repeats it for
    // each port chip. Entries are placed by the port's index on the card, so a port without a
    // source leaves its entry as resize created it and does not shift the others.
    for (CInputBoardSimulator* card : device()->getSubBoardSimulators<CInputBoardSimulator*>(slot, boardType, 1)) {
        tagSA2FSetInputVideoBalance record;
        startHeader(record, kCommandBalance, 0);
        record.entries.resize(card->getPortSimulators<CInputPortSimulator*>().size());
        forEachSource(*card, [&](CInputPortSimulator& port, CVideoSource& source) {
            if (auto* entry = entryOf(record, port)) {
                const tagSVibVideoBalance balance = source.getVideoBlance();
                (*entry)[0] = balance.bst;
                (*entry)[1] = balance.de;
                (*entry)[2] = balance.cov;
            }
        });
        appendPerChip(frames, *card, record.toBuffer(), "setBalance_ex");
    }
    log("setBalance_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setGrayRangeExtend_ex(uint16_t slot, ESubBoardID boardType,
                                                                  uint8_t /*ignored*/)
{
    FrameList frames;
    for (CInputBoardSimulator* card : device()->getSubBoardSimulators<CInputBoardSimulator*>(slot, boardType, 1)) {
        tagSA2FSetGrayRangeExtend record;
        startHeader(record, kCommandGrayRange, 0);
        record.entries.resize(card->getPortSimulators<CInputPortSimulator*>().size());
        // This record also carries the number of entries in its fixed part, so the count has to be
        // set after the resize above.
        record.fixed[kBody + 4] = static_cast<uint8_t>(record.entries.size());
        forEachSource(*card, [&](CInputPortSimulator& port, CVideoSource& source) {
            if (auto* entry = entryOf(record, port)) {
                (*entry)[0] = source.getVideoGrayRangeExtend();
            }
        });
        // The finished buffer is kept because the same bytes may go out a second time to the ARM
        // chips below.
        const std::vector<uint8_t> buffer = record.toBuffer();
        appendPerChip(frames, *card, buffer, "setGrayRangeExtend_ex");

        // Without a 4K signal the card's ARM chips apply the extension too; they sit behind the port chips.
        auto* first = card->getPortSimulator<CInputPortSimulator*>(0);
        // The first port decides for the whole card: if it is missing or carries a 4K signal, the
        // ARM chips get no frame.
        if (first != nullptr && !first->is4KSignal()) {
            // The number of port chips serves as the chip index for the ARM frames: with two
            // entries in the chip map the index is 2.
            const auto portChips = static_cast<uint8_t>(card->GetPortWithChipIdx().size());
            for (const auto& chip : card->getChipSimluators()) {
                if (chip.first.chipType == BoardChipType_ARM) {
                    if (auto frame = wrapBuffer(buffer, *card, portChips, "setGrayRangeExtend_ex")) {
                        frames.push_back(std::move(frame));
                    }
                }
            }
        }
    }
    log("setGrayRangeExtend_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setVideoPictureAdjust_ex(uint16_t slot, ESubBoardID boardType)
{
    FrameList frames;
    // Read once before the loops, so all frames of one call agree on whether the inputs are
    // neutral or adjusted. setInputVideoBright_ex does the same.
    const bool measuring = deviceMeasuringColorSpace();
    for (CInputBoardSimulator* card : device()->getSubBoardSimulators<CInputBoardSimulator*>(slot, boardType, 1)) {
        const std::vector<CInputPortSimulator*> ports = card->getPortSimulators<CInputPortSimulator*>();
        // Each chip gets one frame per port that has a source, so two chips and four such ports
        // make eight frames. Unlike the card-wide records, a frame here carries the settings of a
        // single port, named in body byte 2.
        for (const auto& entry : card->GetPortWithChipIdx()) {
            const uint8_t chip = entry.first.getValue();
            for (CInputPortSimulator* port : ports) {
                CVideoSource* source = port->getVideoSource();
                if (source == nullptr) {
                    CLog::app_error("setVideoPictureAdjust_ex: no video source, slot:{}, boardType:{}, videoIdx:{}",
                                    card->GetSlot(), static_cast<int>(card->GetBoardType()), port->GetPortIdxToBoard());
                    // A port without a source costs only its own frame; the other ports of the
                    // card are still handled. The message appears once per chip, because the ports
                    // are gone through again for each of them.
                    continue;
                }
                tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
                cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), chip, kPictureBodyLength, kCommandPicture,
                              0x01);
                cmd.chipIdx = 0;
                cmd.putU8(kBody + 2, port->GetPortIdxToBoard());
                // While a screen is measured, the inputs are shown as they come.
                putPictureCodes(cmd, measuring ? SPictureCodes{} : pictureCodes(source->getVideoColorAdjust()));
                if (auto frame = sendSFrameWrapper_ex(cmd, "setVideoPictureAdjust_ex")) {
                    frames.push_back(std::move(frame));
                }
                spdlog::info("{}, chipIdx:{}, videoIdx:{}", "setVideoPictureAdjust_ex", chip,
                             port->GetPortIdxToBoard());
            }
        }
    }
    log("setVideoPictureAdjust_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputVideoBright_ex(uint16_t slot, ESubBoardID boardType)
{
    FrameList frames;
    // While a screen is being measured, all four bytes of an entry become brightCode(10000), which
    // is 255. The stored brightness and colour temperature are left as they are, so a call after
    // the measurement sends them again.
    const bool measuring = deviceMeasuringColorSpace();
    for (CInputBoardSimulator* card : device()->getSubBoardSimulators<CInputBoardSimulator*>(slot, boardType, 1)) {
        tagSA2FSetVideoBright record;
        startHeader(record, kCommandBright, kSubCommandBright);
        record.entries.resize(card->getPortSimulators<CInputPortSimulator*>().size());
        std::size_t next = 0;
        forEachSource(*card, [&](CInputPortSimulator& /*port*/, CVideoSource& source) {
            // Guards the write below: next must stay under the number of entries created from the
            // card's port count.
            if (next >= record.entries.size()) {
                return;
            }
            const tagSVibVideoColorTemp temp = source.getVideoColorTemp();
            // While a screen is measured, the inputs are shown at full brightness and neutral colour.
            auto& entry = record.entries[next];
            // The four bytes are brightness, red, green and blue, each put through the same curve.
            // A brightness of 5000 with neutral colour gives 193, 255, 255, 255.
            entry[0] = brightCode(measuring ? kNeutralScale : source.getVideoBright());
            entry[1] = brightCode(measuring ? kNeutralScale : temp.r);
            entry[2] = brightCode(measuring ? kNeutralScale : temp.g);
            entry[3] = brightCode(measuring ? kNeutralScale : temp.b);
            spdlog::info("setVideoBright slot={}, boardType={}, videoIdx={}, bright={}, r={}, g={}, b={}",
                         card->GetSlotToFPGA(), static_cast<int>(card->GetBoardType()), next, entry[0], entry[1],
                         entry[2], entry[3]);
            ++next;
        });
        appendPerChip(frames, *card, record.toBuffer(), "setInputVideoBright_ex");
    }
    log("setInputVideoBright_ex");
    return frames;
}

void CArmToFpgaFrame::setBalance(uint16_t slot, ESubBoardID boardType, uint8_t ignored)
{
    // The plain methods build the frames with their _ex counterpart and send them at once. A
    // caller that wants to collect frames from several settings uses the _ex form and has to send
    // the list itself.
    sendNormalComposistSerialFrames(setBalance_ex(slot, boardType, ignored));
}

void CArmToFpgaFrame::setGrayRangeExtend(uint16_t slot, ESubBoardID boardType, uint8_t ignored)
{
    sendNormalComposistSerialFrames(setGrayRangeExtend_ex(slot, boardType, ignored));
}

void CArmToFpgaFrame::setVideoPictureAdjust(uint16_t slot, ESubBoardID boardType)
{
    sendNormalComposistSerialFrames(setVideoPictureAdjust_ex(slot, boardType));
}

void CArmToFpgaFrame::setInputVideoBright(uint16_t slot, ESubBoardID boardType)
{
    sendNormalComposistSerialFrames(setInputVideoBright_ex(slot, boardType));
}
