#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstdint>

// Command 0x0015/0x00: the device name, length-prefixed (a signed 32-bit
// length, then that many bytes of text in the request's encoding). Names
// longer than kMaxNameLength are refused with the answer 0x00EF, status 10.
class CHostToArmFrame001500 : public CHostToArmFrame00 {
public:
    static constexpr int32_t kMaxNameLength = 2048;
    static constexpr uint16_t kStatusTooLong = 10;

    explicit CHostToArmFrame001500(std::string className);

    FrameList localProcess() override;
};
