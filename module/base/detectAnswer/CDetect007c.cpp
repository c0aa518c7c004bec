/*
 * Reports the serial line settings as a 32-byte header and a 12-byte entry for each line in the
 * map from getSerialParam. The buffer size and the count come from that map, so an override that
 * returns more lines is carried without a change here.
 */
#include "module/base/detectAnswer/CDetect007c.h"

#include "core/interface/CObjectFactory.h"
#include "core/usart/CUsart.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CDetect007c> s_register("CDetect007c");

constexpr uint32_t kLineRecordLength = 12;
constexpr uint8_t kEntryEnd = 2;

// The termios speed codes the lines use, as the baud rates the host reads.
uint32_t baudRateOf(uint32_t speedCode)
{
    // 0 marks a code with no known rate, and doDetect tests for it.
    switch (speedCode) {
        case 4098: return 115200;
        case 4108: return 2500000;
        default: return 0;
    }
}
}  // namespace

CDetect007c::CDetect007c(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

std::map<uint8_t, tagSUartParam> CDetect007c::getSerialParam()
{
    CUsart* usart = CUsart::getInstance();
    // Key 1 reads UART 4 and key 2 reads UART 0. The map is walked by ascending key, which fixes
    // the order of the entries.
    return {{1, usart->GetUartParam(4)}, {2, usart->GetUartParam(0)}};
}

uint32_t CDetect007c::doDetect()
{
    const std::map<uint8_t, tagSUartParam> lines = getSerialParam();
    // Two lines need 32 + 2 * 12 = 56 bytes.
    if (safeGetCastData(0, kHeaderLength + kEntryLength * lines.size()) == nullptr) {
        return 0;
    }
    putU32(0, 0xABABABAB);
    putU16(4, kAnswerId);
    putU32(8, kLineRecordLength);
    putU8(12, static_cast<uint8_t>(lines.size()));

    uint32_t offset = kHeaderLength;
    for (const auto& [key, param] : lines) {
        const uint32_t baudRate = baudRateOf(param.speed);
        if (baudRate == 0) {
            // The host cannot read a speed it has no number for: the entry stays zeros.
            spdlog::error("baudRateSwitch is not record {}", param.speed);
        } else {
            putU8(offset, static_cast<uint8_t>(key - 1));
            putU32(offset + 4, baudRate);
            putU8(offset + 8, static_cast<uint8_t>(param.param2));
            putU8(offset + 9, static_cast<uint8_t>(param.dataBits));
            putU8(offset + 10, static_cast<uint8_t>(param.param3));
            putU8(offset + 11, kEntryEnd);
        }
        // Advances for a line with an unknown speed too, so the count in byte 12 and the total
        // length still agree.
        offset += kEntryLength;
    }
    putU16(6, static_cast<uint16_t>(offset));
    return offset;
}
