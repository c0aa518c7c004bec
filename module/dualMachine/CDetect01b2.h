#pragma once

#include "core/interface/IDataToHost.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Answer 0x01B2: the hot-standby settings (function switch, work mode, backup level and the block
// of that level), read from the device's hot-standby object when the answer is written. The answer
// id comes from the object, not a constant, so that a twin built for a request carries it too.
class CDetect01b2 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x01b2;
    static constexpr uint32_t kHeadLength = 18;
    static constexpr uint32_t kDeviceLevelBlock = 12;
    static constexpr uint32_t kScreenLevelBlock = 16;

    explicit CDetect01b2(std::string className);
    uint32_t doDetect() override;
};

// Push twin of answer 0x01B2, stamped at construction with the request that caused it, so that a
// push sent after later requests still answers its own.
class CUpload01b2 : public CDetect01b2 {
public:
    CUpload01b2(const unsigned short& cmdId, const tagSInterface& from);
};

// Hot-standby commands of the hosts. Both push the basic information (0x0060, whose flags carry the
// role) and the hot-standby state (0x01B2) once they took their request.

// Role and function switch: work mode (byte 0), switch (byte 1), 5 bytes in all. A change sets the
// net ports' backup flags, is saved and goes to the FPGAs.
class CHostToArmFrame002101 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 5;
    explicit CHostToArmFrame002101(std::string className);
    FrameList localProcess() override;
};

// Backup level (byte 0, length u32 at 1) and the record of that level: the trigger (device and board
// level), or count, trigger, all-screens flag and the screen ids (screen level). Saved and sent every
// time.
class CHostToArmFrame002102 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kHeaderLength = 5;
    static constexpr std::size_t kDeviceRecordEnd = kHeaderLength + 12;
    static constexpr std::size_t kScreenRecordEnd = kHeaderLength + 16;
    explicit CHostToArmFrame002102(std::string className);
    FrameList localProcess() override;
};
