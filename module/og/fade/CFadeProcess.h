#pragma once

#include "module/toFpgaFrame/EFpgaParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class COutputGroup;

namespace Msg {
struct SGroupFadeStart;
}

// Runs the fade of a screen after a preset load and tells who asks whether a screen is fading.
// A fade counts as running for at most 10001 ms after its start, so a screen whose end was never
// marked does not stay "fading" for ever.
class CFadeProcess {
public:
    static constexpr uint64_t kWorkingSpanMs = 10001;

    // Milliseconds of the system clock since the epoch.
    using Clock = std::function<uint64_t()>;
    // Blocks the delivery thread for the fade time.
    using Wait = std::function<void(uint16_t ms)>;
    // Sends the parameters of one screen, through the fade path (`fade`) or directly.
    using Sender =
        std::function<void(std::set<EFpgaParam>& params, const std::shared_ptr<COutputGroup>& screen, bool fade)>;

    // Callback of "MSG_Fade_Startup", on the delivery thread of its payload type: sends the screen's
    // new scene, as a fade when its fade is enabled (marked for the fade time, then
    // "MSG_Fade_Finish"), else directly.
    static void msgFadeStartup(Msg::SGroupFadeStart& message);

    static bool isWorking(SScreenGroupId screen);
    // True stores the current time as the screen's fade start, false clears it.
    static void setWorking(SScreenGroupId screen, bool working);

    // Null restores the system clock, the real wait and the FPGA frame engine.
    static void setClockForTesting(Clock clock);
    static void setWaitForTesting(Wait wait);
    static void setSenderForTesting(Sender sender);
};
