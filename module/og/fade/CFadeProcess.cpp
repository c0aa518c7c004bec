#include "module/og/fade/CFadeProcess.h"

#include "runtime/message/SGroupFadeStart.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <map>
#include <mutex>

namespace {
std::mutex g_fadeMutex;
std::map<uint8_t, std::chrono::system_clock::time_point> g_fadeStarts;
constexpr auto kFadeWorkingSpan = std::chrono::milliseconds(10001);
}  // namespace

void CFadeProcess::msgFadeStartup(Msg::SGroupFadeStart& message)
{
    spdlog::info("CFadeProcess::msgFadeStartup screen {}: the fade is not built yet", message.groupId.getValue());
}

bool CFadeProcess::isWorking(SScreenGroupId screen)
{
    std::lock_guard<std::mutex> lock(g_fadeMutex);
    const auto found = g_fadeStarts.find(screen.getValue());
    return found != g_fadeStarts.end() && std::chrono::system_clock::now() - found->second < kFadeWorkingSpan;
}

void CFadeProcess::setWorking(SScreenGroupId screen, bool working)
{
    std::lock_guard<std::mutex> lock(g_fadeMutex);
    if (working) {
        g_fadeStarts[screen.getValue()] = std::chrono::system_clock::now();
    } else {
        g_fadeStarts.erase(screen.getValue());
    }
}
