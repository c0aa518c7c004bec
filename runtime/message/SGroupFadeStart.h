#pragma once

#include "runtime/types/SIdentifierTypes.h"

namespace Msg {
// Payload of "MSG_Fade_Startup": start the fade of one screen after a preset load.
struct SGroupFadeStart {
    SScreenGroupId groupId;
};
}  // namespace Msg
