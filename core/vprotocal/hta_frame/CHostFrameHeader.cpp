#include "core/vprotocal/hta_frame/CHostFrameHeader.h"

#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

#include <cstdio>
#include <cstring>

uint8_t CHostFrameHeader::u8(const SFrameWrapper& frame, std::size_t offset)
{
    return (frame.data && offset < frame.bufferSize) ? frame.data[offset] : 0;
}

uint16_t CHostFrameHeader::u16(const SFrameWrapper& frame, std::size_t offset)
{
    return static_cast<uint16_t>(u8(frame, offset) | (u8(frame, offset + 1) << 8));
}

uint32_t CHostFrameHeader::u32(const SFrameWrapper& frame, std::size_t offset)
{
    return static_cast<uint32_t>(u16(frame, offset)) | (static_cast<uint32_t>(u16(frame, offset + 2)) << 16);
}

uint16_t CHostFrameHeader::headerLength(const SFrameWrapper& frame)
{
    return (flags(frame) & kFlagUnitBitmap) ? kHeaderLengthWithBitmap : kHeaderLength;
}

void CHostFrameHeader::commandDigits(const SFrameWrapper& frame, char (&text)[7])
{
    std::snprintf(text, sizeof(text), "%02x%02x%02x", u8(frame, 1), u8(frame, 0), u8(frame, 2));
}

void CHostFrameHeader::putU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void CHostFrameHeader::putU32(uint8_t* at, uint32_t value)
{
    putU16(at, static_cast<uint16_t>(value));
    putU16(at + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> CHostFrameHeader::standardAnswer(uint16_t sn, uint16_t cmd, uint8_t subCmd, bool flag,
                                                      uint32_t value, uint16_t status, const uint8_t* data,
                                                      std::size_t dataLength)
{
    dataLength = data != nullptr ? dataLength : 0;
    const std::size_t total =
        CHostToArmBaseFrame::kAnswerHeaderLength + (dataLength > CHostToArmBaseFrame::kAnswerMinDataLength
                                                        ? dataLength
                                                        : CHostToArmBaseFrame::kAnswerMinDataLength);
    std::vector<uint8_t> answer(total, 0);
    putU16(&answer[0], CHostToArmBaseFrame::kAnswerCommand);
    putU16(&answer[3], static_cast<uint16_t>(total));
    putU16(&answer[8], sn);
    putU16(&answer[10], cmd);
    answer[12] = subCmd;
    answer[15] = flag ? 1 : 0;
    putU32(&answer[16], value);
    putU16(&answer[20], status);
    if (dataLength != 0) {
        std::memcpy(&answer[CHostToArmBaseFrame::kAnswerHeaderLength], data, dataLength);
    }
    return answer;
}
