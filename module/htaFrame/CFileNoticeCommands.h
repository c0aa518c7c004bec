#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <string>

// File notices of the hosts: each queues its long operation on the worker pool, which checks
// whether the device is busy and reports to the requester itself. None answers.

// Import notice: file type (byte 0), the hot-standby work mode (byte 1) and function switch
// (byte 2) to keep. The role is set at once and pushed with 0x0060 and 0x01B2, also when the
// import then refuses to run.
class CHostToArmFrame001c01 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 3;
    explicit CHostToArmFrame001c01(std::string className);
    FrameList localProcess() override;
};

// Export request: the file type to export (byte 0).
class CHostToArmFrame001c02 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 1;
    explicit CHostToArmFrame001c02(std::string className);
    FrameList localProcess() override;
};

// Export of one stored parameter backup: kind (byte 0) and id (u32 at bytes 4-7).
class CHostToArmFrame001c03 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame001c03(std::string className);
    FrameList localProcess() override;
};
