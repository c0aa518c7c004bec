#pragma once

namespace Msg {
struct SGroupFadeStart;
}

// The fade of screens after a preset load.
//
// STAND-IN until the screens' fade lands: the fade parameters, the wait for the fade time and the
// "MSG_Fade_Finish" publication are not built yet; a start is only logged. Replaced in place by the
// class of this name.
class CFadeProcess {
public:
    // Callback of "MSG_Fade_Startup", on the delivery thread of its payload type.
    static void msgFadeStartup(Msg::SGroupFadeStart& message);
};
