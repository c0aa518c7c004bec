#pragma once

// The output-port commands of the earlier protocol that hosts still send. None of them changes the
// screen's list of port areas: 10a000, 10a200 and 10a300 change nothing (10a000 re-sends the
// grouping and the preview echo), and 10a704 writes its rectangles straight into the cards' ports.
// None answers.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

namespace Obsolete {

#define VORA_OLD_PORT_COMMAND(Name)           \
    class Name : public CHostToArmFrame10 {   \
    public:                                   \
        explicit Name(std::string className); \
        FrameList localProcess() override;    \
    }

VORA_OLD_PORT_COMMAND(CHostToArmFrame10a000);  // port joint (logged only)
VORA_OLD_PORT_COMMAND(CHostToArmFrame10a200);  // one port of a screen (no change)
VORA_OLD_PORT_COMMAND(CHostToArmFrame10a300);  // one port's rectangle (no change)
VORA_OLD_PORT_COMMAND(CHostToArmFrame10a704);  // port rectangles into the cards' ports

#undef VORA_OLD_PORT_COMMAND

}  // namespace Obsolete
