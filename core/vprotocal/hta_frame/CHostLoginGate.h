#pragma once

#include "core/interface/SFrameWrapper.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Who may send commands while the device asks hosts to log in.
//
// A peer is one TCP connection (until it closes: a later connection never shares its generation)
// or one UDP sender address. While the stored login flag is non-zero, a peer's commands run only
// after it passed the login check 0x0014; a failed check takes the pass back. The link discovery,
// the login itself, the subscription and the echo stay open to everybody, and serial lines and
// loopback peers (the device's own tools) are never asked.
class CHostLoginGate {
public:
    static constexpr uint16_t kStatusLoginRequired = 54;
    // Passed peers kept at most; the oldest pass is dropped first (its peer logs in again).
    static constexpr std::size_t kMaxPassedPeers = 64;

    // The stored login flag; filled by the composition root. Unset: no login asked.
    static void setLoginFlagHook(std::function<uint8_t()> hook);

    static bool admits(const SFrameWrapper& frame, uint16_t command);
    static void setPeerPassed(const SFrameWrapper& frame, bool passed);
    // The TCP connection of that handle and generation ended: its pass goes with it.
    static void forgetConnection(const bufferevent* bev, uint64_t generation);

    // The frame's bytes with the account and the password of the login commands (payload bytes
    // 0-47 of 0x0013 and 0x0014) overwritten by '*', for every log, dump and mirror of a received
    // frame. Camera URLs ("scheme://user:password@host/...") anywhere in the frame have their
    // password overwritten by '*' as well.
    static std::vector<uint8_t> withoutCredentials(const uint8_t* data, std::size_t length);
    // Overwrites the password of every URL in `bytes` by '*', keeping the length.
    static void maskUrlPasswords(std::vector<uint8_t>& bytes);
    static bool carriesPassword(uint16_t command);

    static constexpr std::size_t kAccountOffset = 0;
    static constexpr std::size_t kPasswordOffset = 32;
    static constexpr std::size_t kPasswordLength = 16;
};
