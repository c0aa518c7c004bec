#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>
#include <utility>

// Answer 0x0069: the device's sixteen net-port groups, 72 bytes each.
class CDetect0069 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0069;
    static constexpr uint32_t kRecordLength = 72;

    explicit CDetect0069(std::string className);
    uint32_t doDetect() override;
};

// Answer 0x006b: the device's output EDID, a fixed 302 bytes.
class CDetect006b : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x006b;
    static constexpr uint32_t kLength = 302;

    explicit CDetect006b(std::string className);
    uint32_t doDetect() override;
};

// Push of the device's output EDID after a host changed it.
class CUpload006b : public CDetect006b {
public:
    explicit CUpload006b(std::string className = "CUpload006b") : CDetect006b(std::move(className)) {}
};
