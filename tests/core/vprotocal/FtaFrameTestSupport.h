#pragma once

// Builders of FPGA answer frames for the tests of the FPGA answer handlers.

#include "core/interface/SFrameWrapper.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ftaframe_test {

inline void put16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value)
{
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// A frame of `length` bytes with the FPGA header filled in.
inline std::vector<uint8_t> fpgaBytes(std::size_t length, uint8_t command, uint8_t subCommand, uint16_t slot = 3,
                                      uint8_t boardType = 0x24, uint8_t chipIdx = 0)
{
    std::vector<uint8_t> bytes(length, 0);
    if (length >= 16) {
        put16(bytes, 1, slot);
        bytes[6] = boardType;
        bytes[7] = chipIdx;
        put16(bytes, 14, static_cast<uint16_t>(length - 16));
    }
    if (length > 16) {
        bytes[16] = command;
    }
    if (length > 17) {
        bytes[17] = subCommand;
    }
    return bytes;
}

// One packet of an IP-card report (FPGA answer 0x0801).
struct SIpPacket {
    uint16_t slot = 3;
    uint8_t boardType = 0x24;
    uint8_t reportType = 3;
    uint16_t count = 1;
    uint16_t index = 0;
    uint8_t kind = 2;
    int transLen = -1;    // default: the bytes behind the transfer-length field
    int payloadLen = -1;  // default: the payload's size
    std::vector<uint8_t> payload = {0x11};
    int length = -1;  // default: header and payload

    std::vector<uint8_t> bytes() const
    {
        const std::size_t total = length >= 0 ? static_cast<std::size_t>(length) : 42 + payload.size();
        std::vector<uint8_t> out = fpgaBytes(std::max<std::size_t>(total, 42), 0x08, 0x01, slot, boardType);
        put16(out, 22, static_cast<uint16_t>(transLen >= 0 ? transLen : static_cast<int>(total - 24)));
        out[24] = kind;
        put16(out, 32, count);
        put16(out, 34, index);
        out[36] = reportType;
        put16(out, 40, static_cast<uint16_t>(payloadLen >= 0 ? payloadLen : static_cast<int>(payload.size())));
        for (std::size_t i = 0; i < payload.size() && 42 + i < out.size(); ++i) {
            out[42 + i] = payload[i];
        }
        out.resize(total);
        return out;
    }
};

inline std::shared_ptr<SFrameWrapper> wrap(const std::vector<uint8_t>& bytes,
                                           EFrameChannelType channel = FrameChannelType_FTA_LAN)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = channel;
    frame->setData(bytes.data(), bytes.size());
    return frame;
}

}  // namespace ftaframe_test
