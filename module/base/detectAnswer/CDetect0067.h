#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x0067: serial number and three flags of the basic data, always 108 bytes.
class CDetect0067 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0067;

    explicit CDetect0067(std::string className);
    uint32_t doDetect() override;
};
