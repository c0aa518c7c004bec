#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstdint>
#include <string>
#include <utility>

// STAND-IN handlers of group 0x00 whose work belongs to operations that are not written yet: the
// import and export notices (0x001c01-03) and the chip version and temperature notices (0x004100,
// 0x004101) of the front panel, main board and preview board. Each is registered under its name
// so that the command is known, logs that it was not carried out, and changes, sends, pushes and
// answers nothing. Replaced in place by the handler of the same name.
void logStandInCommand00(const std::string& name);

template <uint32_t Code>
class CStandInHostToArmFrame00 : public CHostToArmFrame00 {
public:
    explicit CStandInHostToArmFrame00(std::string className) : CHostToArmFrame00(std::move(className)) {}
    FrameList localProcess() override
    {
        logStandInCommand00(getClassName());
        return {};
    }
};

using CHostToArmFrame001c01 = CStandInHostToArmFrame00<0x001c01>;
using CHostToArmFrame001c02 = CStandInHostToArmFrame00<0x001c02>;
using CHostToArmFrame001c03 = CStandInHostToArmFrame00<0x001c03>;
