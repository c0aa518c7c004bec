#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <string>

// Identity and access of the device: its name (old form), the login flag, account and check, the
// clock and the serial number. Each pushes and saves only when the stored value changed; none
// answers. The LAN settings (0x0010) and the length-prefixed name (0x0015) have files of their own.

namespace Obsolete {
// Device name in a fixed 64-byte field; pushes 0x0060 and saves at once.
class CHostToArmFrame001100 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 64;
    explicit CHostToArmFrame001100(std::string className);
    FrameList localProcess() override;
};
}  // namespace Obsolete

// Whether hosts must log in (byte 0, compared as a whole byte).
class CHostToArmFrame001200 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 16;
    explicit CHostToArmFrame001200(std::string className);
    FrameList localProcess() override;
};

// Login account (bytes 0-31) and password (32-47).
class CHostToArmFrame001300 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 64;
    explicit CHostToArmFrame001300(std::string className);
    FrameList localProcess() override;
};

// Login check of the requesting host: a match lets this host's commands through while a login is
// asked, a mismatch takes that back. The host learns the outcome only from what follows.
class CHostToArmFrame001400 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 64;
    explicit CHostToArmFrame001400(std::string className);
    FrameList localProcess() override;
};

// Date and time, local (u16 year, month, day, hour, minute, second); sets both clocks.
class CHostToArmFrame001600 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 7;
    explicit CHostToArmFrame001600(std::string className);
    FrameList localProcess() override;
};

// Serial number, 32 raw bytes; logs nothing of it.
class CHostToArmFrame001900 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 32;
    explicit CHostToArmFrame001900(std::string className);
    FrameList localProcess() override;
};
