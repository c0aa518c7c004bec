#pragma once

#include "core/interface/IDataToHost.h"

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
