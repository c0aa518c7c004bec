#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x007E: custom product type, always 50 bytes: the enable flag and at most 17 bytes of the name.
class CDetect007e : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x007e;

    explicit CDetect007e(std::string className);
    uint32_t doDetect() override;
};
