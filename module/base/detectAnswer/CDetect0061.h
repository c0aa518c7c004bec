#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

// Answer 0x0061: the network settings of both Ethernet ports, always 160
// bytes: the stored settings, overlaid with the live state of "eth0" where it
// can be read, then the live state of "eth1".
class CDetect0061 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0061;
    static constexpr uint32_t kLength = 160;

    explicit CDetect0061(std::string className);
    uint32_t doDetect() override;
};
