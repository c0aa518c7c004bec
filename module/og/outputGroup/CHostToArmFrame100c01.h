#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x01, the older form of 0x100c/0x08: the name in a fixed 64-byte field. Payload:
// u8 screen type, u8 reserved, u8 layout mode, u8 reserved, 64-byte name, 2 reserved, u16 maximum
// frame rate, u32 canvas width and height, 2 reserved, u8 line and u8 column count.
namespace Obsolete {
class CHostToArmFrame100c01 : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kPayloadLength = 84;

    explicit CHostToArmFrame100c01(std::string className);

    FrameList localProcess() override;
};
}  // namespace Obsolete
