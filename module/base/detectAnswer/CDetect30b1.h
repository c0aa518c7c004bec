#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x30B1: device name, variable length: the header, the name's length (32 bits) and the name without terminator.
class CDetect30b1 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x30b1;

    explicit CDetect30b1(std::string className);
    uint32_t doDetect() override;
};
