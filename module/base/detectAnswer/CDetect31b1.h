#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x31B1: custom product type, variable length: the header, 4, the enable flag, the name's length and the name.
class CDetect31b1 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x31b1;

    explicit CDetect31b1(std::string className);
    uint32_t doDetect() override;
};
