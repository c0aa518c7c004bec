#pragma once

#include <cstddef>
#include <cstdint>

// Decides, for the bytes at the start of a host connection's receive buffer,
// what the next framing step is. Pure, so that the rules can be tested and
// fuzzed without sockets.
class CHostFrameCutter {
public:
    enum class EAction {
        Heartbeat,  // answer with the heartbeat reply, consume `length` (8) bytes
        Skip,       // consume `length` bytes without further use
        Frame,      // the first `length` bytes are one host frame
        DropAll,    // the declared length is impossible: drop everything buffered
        Wait,       // not enough bytes yet
    };
    struct SStep {
        EAction action;
        std::size_t length;
    };

    static constexpr std::size_t kHeartbeatLength = 8;
    static constexpr std::size_t kSkipBlockLength = 262;
    static constexpr std::size_t kMinFrameLength = 16;
    static constexpr uint8_t kHeartbeatReply[kHeartbeatLength] = {0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

    static SStep next(const uint8_t* data, std::size_t size);
};
