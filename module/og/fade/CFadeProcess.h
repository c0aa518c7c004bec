#pragma once

#include "runtime/types/SIdentifierTypes.h"

namespace Msg {
struct SGroupFadeStart;
}

// The fade of screens after a preset load.
//
// STAND-IN until the screens' fade lands: the fade parameters, the wait for the fade time and the
// "MSG_Fade_Finish" publication are not built yet; a start is only logged. The running-fade record
// that the batch frames read is kept. Replaced in place by the class of this name.
class CFadeProcess {
public:
    // Callback of "MSG_Fade_Startup", on the delivery thread of its payload type.
    static void msgFadeStartup(Msg::SGroupFadeStart& message);

    // True while fewer than 10001 ms (system clock) have passed since the
    // screen's fade was last started.
    static bool isWorking(SScreenGroupId screen);
    // True records the fade start time of the screen, false clears it.
    static void setWorking(SScreenGroupId screen, bool working);
};
