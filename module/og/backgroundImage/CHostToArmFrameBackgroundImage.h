#pragma once

// The host commands of a screen's background pictures, and the canvas command that empties a screen: show or hide
// (104003), delete (104006), change the fit (104009), show without signal (10400b), and import a file that lies on the
// device (001c04 with fixed-width fields, 001c10 with length-prefixed ones). The long work is
// started on the worker pool; the hosts learn the result from the pushes, and only refusals and
// the imports' new picture id are answered.

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

#define VORA_BKG_COMMAND(Name, Base)          \
    class Name : public Base {                \
    public:                                   \
        explicit Name(std::string className); \
        FrameList localProcess() override;    \
    }

VORA_BKG_COMMAND(CHostToArmFrame104003, CHostToArmFrame10);  // show or hide a picture
VORA_BKG_COMMAND(CHostToArmFrame104006, CHostToArmFrame10);  // delete a picture
VORA_BKG_COMMAND(CHostToArmFrame104009, CHostToArmFrame10);  // a picture's fit
VORA_BKG_COMMAND(CHostToArmFrame10400b, CHostToArmFrame10);  // shown without signal
VORA_BKG_COMMAND(CHostToArmFrame001c04, CHostToArmFrame00);  // import, fixed-width fields
VORA_BKG_COMMAND(CHostToArmFrame001c10, CHostToArmFrame00);  // import, length-prefixed fields

// Sets a screen's canvas size. A size that really changes empties the screen (background pictures,
// text and picture displays, split lines, layers, presets and scene groups go; nothing is scaled),
// sends its parameters, saves and pushes its new state. Never answered.
VORA_BKG_COMMAND(CHostToArmFrame107300, CHostToArmFrame10);

#undef VORA_BKG_COMMAND
