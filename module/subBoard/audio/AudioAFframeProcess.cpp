/*
 * Builds the FPGA command frames that carry audio settings: delay, volume, mixing inputs and
 * switching. Each method starts from request(), writes its payload at fixed frame offsets and
 * hands the result to CArmToFpgaFrame, returning the frames in a list. Delay and volume come from
 * the port's audio source, the mix from the connection table of the audio manager. Sub-commands 7
 * and 8 go through toBackBoard, which makes one frame for each chip the back board names. An empty
 * list means that no frame was made.
 */
#include "module/subBoard/audio/AudioAFframeProcess.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <spdlog/spdlog.h>

#include <vector>

namespace {
constexpr uint16_t kBackSlot = 0x00F1;
// Eight entries of 8 bytes from offset 28 end exactly at byte 92, the frame length
// setAudioDataCmd4 asks for.
constexpr std::size_t kMaxMixInputs = 8;
constexpr ESubBoardID kBoardType38 = static_cast<ESubBoardID>(0x38);
constexpr ESubBoardID kBoardType32 = static_cast<ESubBoardID>(0x32);
constexpr ESubBoardID kBoardType36 = static_cast<ESubBoardID>(0x36);

// A request for a frame of `frameLength` bytes (header included) to (slot, type, chip). The
// request's own routing fields stay 0: the frame header carries the target.
tagSA2FCmdDeal request(uint16_t slot, ESubBoardID type, uint8_t chip, uint16_t frameLength, uint8_t subCommand)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    // Callers give the full frame length, while the header is given the length without itself.
    cmd.setHeader(slot, type, chip, static_cast<uint16_t>(frameLength - tagSA2FCmdDeal::kHeaderSize),
                  AudioAFframeProcess::kCommand, subCommand);
    cmd.slot = 0;
    cmd.boardType = 0;
    cmd.chipIdx = 0;
    return cmd;
}

// The low half goes first: for 0x00012345, 0x2345 is put at `offset` and 0x0001 at `offset` + 2.
void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    cmd.putU16(offset, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(offset + 2, static_cast<uint16_t>(value >> 16));
}

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// The audio source of an interface: an audio card's interface, or an output card's port. Null
// when the card, the port or the source is missing.
CAudioSource* sourceOf(uint16_t slot, uint8_t port, ESubBoardID boardType)
{
    CDeviceSimulator* dev = device();
    if (dev == nullptr) {
        return nullptr;
    }
    if (boardType == Board_Audio) {
        auto* card = dev->getSubBoardSimulator<CAudioBoardSimulator*>(slot, boardType, 1);
        auto* audioPort = card != nullptr ? card->getPortSimulator<CAudioPortSimulator*>(port) : nullptr;
        return audioPort != nullptr ? audioPort->getAudioSource() : nullptr;
    }
    auto* card = dev->getSubBoardSimulator<COutputBoardSimulator*>(slot, boardType, 1);
    auto* outPort = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(port) : nullptr;
    return outPort != nullptr ? outPort->getAudioSource() : nullptr;
}

// Rewrites the chip byte in `cmd` for each target chip and leaves the rest of the frame alone, so
// the chip passed to request() is only a placeholder. Without a back board the list is empty.
AudioAFframeProcess::FrameList toBackBoard(tagSA2FCmdDeal& cmd, uint8_t subCommand, const char* name)
{
    AudioAFframeProcess::FrameList frames;
    CDeviceSimulator* dev = device();
    auto* back = dev != nullptr ? dev->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) : nullptr;
    if (back == nullptr) {
        return frames;
    }
    for (uint8_t chip : back->getChipIdxToFpga(AudioAFframeProcess::kCommand, subCommand)) {
        cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = chip;
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, name));
    }
    return frames;
}
}  // namespace

// On an audio card the high four bits come from the port's offset and the low four from its pair,
// counted from port 4: ports 4, 5, 6 and 7 give 0x00, 0x10, 0x01 and 0x11. Other cards use the low
// four bits of the port, so port 18 gives 2.
uint8_t AudioAFframeProcess::interfaceCode(ESubBoardID boardType, uint8_t port)
{
    if (boardType != Board_Audio) {
        return port & 0x0F;
    }
    const int p = port;
    const int high = ((p > 5 ? p - 6 : p - 4) * 16) % 256;
    const int low = ((p - 4) / 2) & 0x0F;
    // In C++ the remainder of a negative number is negative, so 256 is added for ports below 4:
    // port 3 has a high part of -16, which becomes 240.
    return static_cast<uint8_t>((high + (high < 0 ? 256 : 0) + low) & 0xFF);
}

// The gains for two to four inputs add up to no more than 255: 2 x 127 = 254, 3 x 84 = 252, 4 x 63
// = 252. Every other count gives 0xFF.
uint8_t AudioAFframeProcess::mixGain(std::size_t inputs)
{
    switch (inputs) {
        case 2: return 0x7F;
        case 3: return 0x54;
        case 4: return 0x3F;
        default: return 0xFF;
    }
}

// One unit is 8 ns, so a millisecond is 125000 units and 10 ms gives 1250000. The result fits 32
// bits up to 34359 ms.
uint32_t AudioAFframeProcess::delayUnits(uint32_t delayMs)
{
    // In 64 bits: the product in nanoseconds passes 2^32 above 4294 ms.
    return static_cast<uint32_t>(uint64_t{delayMs} * 1000000U / 8U);
}

AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd1(uint16_t slot, uint8_t port, ESubBoardID boardType)
{
    spdlog::info("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd1");
    const CAudioSource* source = sourceOf(slot, port, boardType);
    // A missing card, port or source does not stop the frame; it goes out with a delay of 0.
    const uint32_t units = delayUnits(source != nullptr ? source->getAudioDelay() : 0);
    tagSA2FCmdDeal cmd = request(slot, boardType, 0, 48, 1);
    cmd.putU8(21, 1);
    cmd.putU8(22, interfaceCode(boardType, port));
    // The same delay is written to four 32-bit fields, at 28, 32, 36 and 40.
    for (std::size_t at = 28; at < 44; at += 4) {
        putU32(cmd, at, units);
    }
    spdlog::info("qmd_audio delay is {}", units);
    return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd1")};
}

AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd3(uint16_t slot, uint8_t port, ESubBoardID boardType)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd3");
    const CAudioSource* source = sourceOf(slot, port, boardType);
    // Without a source both values are 0, so the frame carries volume 0 and byte 29 set to 1.
    const tagSAudioValumeParam volume =
        source != nullptr ? source->getAudioInterfaceVolume() : tagSAudioValumeParam{0, 0};
    spdlog::info("qmd_audio volume is {} enable is {}", volume.volume, volume.enable);
    tagSA2FCmdDeal cmd = request(slot, boardType, boardType == Board_Audio ? 0 : 1, 57, 3);
    cmd.putU8(21, 1);
    cmd.putU8(22, interfaceCode(boardType, port));
    // The sense is inverted: byte 29 is 1 when `enable` is 0.
    cmd.putU8(29, volume.enable == 0 ? 1 : 0);
    // Scales 0 to 100 onto 0 to 255, rounding down: 50 becomes 127 and 100 becomes 255.
    cmd.putU8(30, static_cast<uint8_t>(volume.volume * 255U / 100U));
    cmd.putU8(35, 0xBB);
    cmd.putU8(36, 0x80);
    cmd.putU8(39, 0xBF);
    return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd3")};
}

// Describes one output and the inputs mixed into it, looked up by connection id. Each step to the
// connection table may give null, in which case no frame is made.
AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd4(uint16_t connId, bool on)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd4");
    CDeviceSimulator* dev = device();
    CDeviceSimulatorHelper* hub = dev != nullptr ? dev->getDeviceSimulatorHelper() : nullptr;
    CAudioFunctionManger* manager = hub != nullptr ? hub->getAudioManger() : nullptr;
    CAudioSwitchConn* table = manager != nullptr ? manager->getAudioSwitchConn() : nullptr;
    if (table == nullptr) {
        return {};
    }
    COMMON::tagSSetAudioInOutInterface out;
    std::vector<tagSSetAudioInInterface> inputs;
    table->getOutPortConnInfo(connId, out);
    table->getInPortsConnInfo(connId, inputs);
    const auto outType = static_cast<ESubBoardID>(out.boardType);
    tagSA2FCmdDeal cmd = request(out.slot, outType, 0, 92, 4);
    cmd.putU16(19, out.slot);
    cmd.putU8(21, 1);
    cmd.putU8(22, interfaceCode(outType, out.srcIdx));
    cmd.putU8(23, on ? 1 : 0);
    // Byte 26 is set only when there is something to mix, that is, two or more inputs.
    cmd.putU8(26, inputs.size() >= 2 ? 1 : 0);
    cmd.putU8(27, static_cast<uint8_t>(inputs.size()));
    const uint8_t gain = mixGain(inputs.size());
    for (std::size_t k = 0; k < inputs.size() && k < kMaxMixInputs; ++k) {
        const tagSSetAudioInInterface& in = inputs[k];
        const std::size_t at = 28 + 8 * k;
        // An input on the output's own audio card is addressed by pair and side instead of by
        // slot: source 5 gives 0x0102 and side 1. Other inputs carry their slot, source index and
        // board mode.
        if (in.slot == out.slot && in.boardType == Board_Audio) {
            cmd.putU16(at, static_cast<uint16_t>(0x0100 + in.srcIdx / 2));
            cmd.putU8(at + 2, in.srcIdx & 1);
            cmd.putU8(at + 3, gain);
        } else {
            cmd.putU16(at, in.slot);
            cmd.putU8(at + 2, in.srcIdx);
            cmd.putU8(at + 3, gain);
            cmd.putU8(at + 4, in.inputBoardMode);
        }
    }
    return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd4")};
}

AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd5(uint16_t slot, uint8_t port, uint8_t /*srcType*/)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd5");
    tagSA2FCmdDeal cmd = request(slot, Board_Audio, 0, 54, 5);
    cmd.putU8(21, 1);
    // Pairs are counted from port 0 here, so ports 4 and 5 both give 2; setAudioDataCmd6 counts
    // them from port 4.
    cmd.putU8(22, port / 2);
    cmd.putU8(29, 0x01);
    cmd.putU8(30, 0x80);
    cmd.putU8(31, 0xBB);
    cmd.putU8(35, 0xBF);
    return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd5")};
}

AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd6(uint16_t slot, uint8_t port, ESubBoardID boardType)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd6");
    tagSA2FCmdDeal cmd = request(slot, boardType, 0, 62, 6);
    cmd.putU8(21, 1);
    // On an audio card ports 4 and 5 give 0, and 6 and 7 give 1; other cards send 0.
    cmd.putU8(22, boardType == Board_Audio ? static_cast<uint8_t>((static_cast<int>(port) - 4) / 2) : 0);
    cmd.putU8(28, 1);
    return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd6")};
}

// Routes a single input to one channel of a module; both indexes must be 0 to 3, otherwise a
// warning is logged and the list is empty.
AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd7(uint16_t module, uint8_t channel, uint16_t inSlot,
                                                                     uint8_t srcIdx)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd7");
    if (module > 3 || channel > 3) {
        spdlog::warn("qmd_audio_cmd7 warn  moduleIdx is {} , outChannelIdx is {}", module, channel);
        return {};
    }
    tagSA2FCmdDeal cmd = request(kBackSlot, Board_Back, 0, 92, 7);
    cmd.putU8(19, 1);
    cmd.putU16(20, module);
    cmd.putU8(24, channel);
    cmd.putU8(25, 1);
    cmd.putU8(27, 1);
    // The slot, source index and gain take the same places as the first input entry of
    // setAudioDataCmd4, and 0xFF is the gain mixGain gives for one input.
    cmd.putU16(28, inSlot);
    cmd.putU8(30, srcIdx);
    cmd.putU8(31, 0xFF);
    return toBackBoard(cmd, 7, "setAudioDataCmd7");
}

AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd8(uint16_t outSlot, uint16_t module)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd8");
    if (module >= 4) {
        spdlog::warn("qmd_audio_cmd8 warn moduleIdx is {} ", module);
        return {};
    }
    tagSA2FCmdDeal cmd = request(kBackSlot, Board_Back, 0, 31, 8);
    cmd.putU16(19, outSlot);
    // The check above limits `module` to 0 to 3, so narrowing it to a byte loses nothing.
    cmd.putU8(21, static_cast<uint8_t>(module & 0xFF));
    cmd.putU8(22, 1);
    return toBackBoard(cmd, 8, "setAudioDataCmd8");
}

// Picks the chips by card type. Type 0x38 gets one frame, for chip 1 from source 2 upwards and
// chip 0 below that; types 0x32 and 0x36 get the same frame for chips 0 and 1; other types get one
// for chip 0.
AudioAFframeProcess::FrameList AudioAFframeProcess::setAudioDataCmd11(uint16_t slot, ESubBoardID boardType,
                                                                      uint8_t srcIdx, bool on)
{
    spdlog::debug("qmd_audio AudioAFframeProcess {}", "setAudioDataCmd11");
    const uint8_t chip = boardType == kBoardType38 && srcIdx >= 2 ? 1 : 0;
    tagSA2FCmdDeal cmd = request(slot, boardType, chip, 39, 11);
    cmd.putU8(21, on ? 1 : 0);
    cmd.putU8(22, srcIdx);
    FrameList frames{CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd11")};
    if (boardType == kBoardType32 || boardType == kBoardType36) {
        cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = 1;
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setAudioDataCmd11"));
    }
    return frames;
}
