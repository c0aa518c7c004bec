#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x006E: which package blocks every chip of the device holds, and whether the upgrade file
// is present, copied and unpacked.
class CDetect006e : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x006E;
    static constexpr uint32_t kHeaderLength = 32;
    static constexpr uint32_t kRecordLength = 32;

    explicit CDetect006e(std::string className = "CDetect006e");
    uint32_t doDetect() override;
};

class CUpload006e : public CDetect006e {
public:
    explicit CUpload006e(std::string className = "CUpload006e") : CDetect006e(std::move(className)) {}
};
