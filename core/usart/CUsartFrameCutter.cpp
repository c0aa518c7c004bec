#include "core/usart/CUsartFrameCutter.h"

#include <algorithm>
#include <vector>

namespace {
constexpr std::size_t kHeaderLength = 16;
constexpr std::size_t kHeaderWithUnitMapLength = 48;
constexpr uint8_t kUnitMapFlag = 0x01;  // flags byte 9, bit 0: the 32-byte unit bitmap follows the header

uint16_t u16le(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

bool carriesCredentials(uint16_t command)
{
    return command == 0x0013 || command == 0x0014;
}
}  // namespace

CUsartFrameCutter::SStep CUsartFrameCutter::next(const uint8_t* data, std::size_t size)
{
    if (size < kMinFrameLength) {
        return {EAction::Wait, 0};
    }
    const std::size_t length = u16le(data + 3);
    if (length < kMinFrameLength || length > kMaxFrameLength) {
        return {EAction::DropAll, size};
    }
    if (size < length) {
        return {EAction::Wait, 0};
    }
    return {EAction::Frame, length};
}

std::string CUsartFrameCutter::describeReceived(const uint8_t* data, std::size_t size, std::size_t from)
{
    // Walk the frames as the cutter will and mark the payload of credential
    // frames. A frame whose length is impossible ends the walk: the cutter
    // throws the rest away, but a credential frame stays hidden to the end.
    std::vector<bool> hidden(size, false);
    std::size_t at = 0;
    while (at + 5 <= size) {
        const std::size_t length = u16le(data + at + 3);
        const bool lengthValid = length >= kMinFrameLength && length <= kMaxFrameLength;
        if (carriesCredentials(u16le(data + at))) {
            std::size_t header = kHeaderLength;
            if (lengthValid && length >= kHeaderWithUnitMapLength && size - at > 9 && (data[at + 9] & kUnitMapFlag)) {
                header = kHeaderWithUnitMapLength;
            }
            const std::size_t end = lengthValid ? std::min(size, at + length) : size;
            for (std::size_t i = at + header; i < end; ++i) {
                hidden[i] = true;
            }
        }
        if (!lengthValid) {
            break;
        }
        at += length;
    }

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    if (from < size) {
        text.reserve((size - from) * 3);
    }
    for (std::size_t i = from; i < size; ++i) {
        if (hidden[i]) {
            text += "** ";
        } else {
            text += kDigits[data[i] >> 4];
            text += kDigits[data[i] & 0x0F];
            text += ' ';
        }
    }
    return text;
}
