#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x03: renames a screen. Payload: u8 screen id, 64-byte name field. No answer
// frame, except status 10 for a GBK name that cannot be converted (the old name stays).
class CHostToArmFrame100c03 : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kNameField = 64;

    explicit CHostToArmFrame100c03(std::string className);

    FrameList localProcess() override;
};
