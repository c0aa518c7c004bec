#include "module/og/fade/CFadeProcess.h"

#include "runtime/message/SGroupFadeStart.h"

#include <spdlog/spdlog.h>

void CFadeProcess::msgFadeStartup(Msg::SGroupFadeStart& message)
{
    spdlog::info("CFadeProcess::msgFadeStartup screen {}: the fade is not built yet", message.groupId.getValue());
}
