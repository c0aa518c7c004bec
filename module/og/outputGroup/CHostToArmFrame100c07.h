#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x07: renames a screen. Payload: u8 screen id, 3 reserved, u32 name length (at
// most 2048), then the name. Answers only a refusal: status 10 for a name that is too long or a GBK
// name that cannot be converted (the old name stays).
class CHostToArmFrame100c07 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100c07(std::string className);

    FrameList localProcess() override;
};
