#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The custom product type the device reports in place of its own: on or off and its name. A change
// is saved and pushed as 0x007E and 0x31B1 together; none answers but the refusal of 0x001e03.

// On or off (byte 0, compared as a whole byte); deferred save.
class CHostToArmFrame001e01 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 1;
    explicit CHostToArmFrame001e01(std::string className);
    FrameList localProcess() override;
};

// Name in a 17-byte field, in the request's text encoding; deferred save.
class CHostToArmFrame001e02 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 17;
    explicit CHostToArmFrame001e02(std::string className);
    FrameList localProcess() override;
};

// Name of a given length (i32 at byte 0, the name from byte 4); saved at once. A length below 0 or
// above kMaxNameLength is refused with status 10 when an answer is wanted.
class CHostToArmFrame001e03 : public CHostToArmFrame00 {
public:
    static constexpr int32_t kMaxNameLength = 2048;
    static constexpr uint16_t kStatusRefused = 10;
    static constexpr std::size_t kNameOffset = 4;
    explicit CHostToArmFrame001e03(std::string className);
    FrameList localProcess() override;
};
