/*
 * Derives a handler's class name from the channel and the leading bytes of a received frame, then
 * asks the object registry for a new object of that name. The name has to match the registered
 * string exactly, so digits, case and byte order matter here.
 */
#include "core/interface/CBaseFrameFactory.h"

#include "core/interface/CBaseFrame.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>

namespace {
constexpr std::size_t kFpgaHeaderLength = 16;
constexpr uint8_t kFpgaCommandWithSubCommand = 0x08;

// Byte `index` of the frame, 0 when the frame is shorter.
uint8_t byteAt(const SFrameWrapper& frame, std::size_t index)
{
    return (frame.data && index < frame.bufferSize) ? frame.data[index] : 0;
}

std::string hex2(uint8_t value)
{
    // Room for two digits and the terminator; the leading zero keeps every name the same length.
    char text[3];
    std::snprintf(text, sizeof(text), "%02x", value);
    return text;
}

std::string hostName(const SFrameWrapper& frame)
{
    // Bytes 34 12 05 give "CHostToArmFrame123405". Bytes missing from a short frame count as 00.
    return "CHostToArmFrame" + hex2(byteAt(frame, 1)) + hex2(byteAt(frame, 0)) + hex2(byteAt(frame, 2));
}

std::string fpgaName(const SFrameWrapper& frame)
{
    const std::string prefix = "CFpgaToArmFrame";
    // The command sits right after the header, so at least 17 bytes are needed; a shorter frame
    // gets the same name as command 0x00.
    if (frame.data == nullptr || frame.bufferSize <= kFpgaHeaderLength) {
        return prefix + "00";
    }
    const uint8_t command = frame.data[kFpgaHeaderLength];
    // Command 0x08 with sub-command 0x02 gives "CFpgaToArmFrame0802"; command 0x12 gives
    // "CFpgaToArmFrame12".
    if (command == kFpgaCommandWithSubCommand) {
        return prefix + hex2(command) + hex2(byteAt(frame, kFpgaHeaderLength + 1));
    }
    return prefix + hex2(command);
}
}  // namespace

const std::string CBaseFrameFactory::TAG = "CBaseFrameFactory";

std::string CBaseFrameFactory::frameCls(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (!frame) {
        return {};
    }
    switch (frame->channelType) {
        case FrameChannelType_HTA_LAN:
        case FrameChannelType_HTA_USB:
        case FrameChannelType_HTA_RS232:
        case FrameChannelType_FATA_RS232:
        case FrameChannelType_LATA_RS232: return hostName(*frame);
        case FrameChannelType_FTA_SPI:
        case FrameChannelType_FTA_LAN:
        case FrameChannelType_IIC7: return fpgaName(*frame);
        default: spdlog::warn("Unknown FrameType, simulator ??"); return {};
    }
}

std::shared_ptr<CBaseFrame> CBaseFrameFactory::createFrame(std::shared_ptr<SFrameWrapper> frame)
{
    const std::string name = frameCls(frame);
    spdlog::debug("{}/{}: {}", TAG, "createFrame", name);
    // The frame only serves to find the name. The new handler does not hold it until
    // setFrameWrapper is called.
    return CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
}
