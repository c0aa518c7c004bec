/*
 * Sorts the start of the buffer by the first rule that matches and leaves the consuming to the
 * caller.
 */
#include "core/libevent/CHostFrameCutter.h"

CHostFrameCutter::SStep CHostFrameCutter::next(const uint8_t* data, std::size_t size)
{
    // Tested before the length: read as a frame, a heartbeat with data[4] zero would declare 8,
    // under the minimum of 16.
    if (size >= kHeartbeatLength && data[0] == 0x99 && data[1] == 0x99 && data[2] == 0x00 && data[3] == 0x08) {
        return {EAction::Heartbeat, kHeartbeatLength};
    }
    if (size >= kSkipBlockLength && data[0] == 0xAA && data[1] == 0x44) {
        return {EAction::Skip, kSkipBlockLength};
    }
    if (size >= kMinFrameLength) {
        // Low byte first: 0x20 then 0x01 gives 288.
        const std::size_t length = std::size_t(data[3]) | (std::size_t(data[4]) << 8);
        if (length < kMinFrameLength) {
            return {EAction::DropAll, size};
        }
        if (size < length) {
            return {EAction::Wait, 0};
        }
        return {EAction::Frame, length};
    }
    return {EAction::Wait, 0};
}
