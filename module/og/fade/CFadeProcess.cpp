/*
 * Carries a screen's new scene to the FPGA after a preset load, as a timed fade or directly, and
 * keeps the start time of each running fade. msgFadeStartup drives the sequence: it marks the
 * screen, sends, blocks for the fade time, clears the mark and publishes the finish message.
 * isWorking answers from the stored start times. Clock, wait and sender can be replaced, and one
 * mutex guards these three callbacks together with the start times.
 */
#include "module/og/fade/CFadeProcess.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "runtime/message/SGroupFadeStart.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace {
std::mutex g_fadeMutex;  // guards everything below
// Fade start per screen in milliseconds; 0 means not fading, which is also what a screen seen for
// the first time gets.
std::map<SScreenGroupId, uint64_t> g_workingCountMs;
CFadeProcess::Clock g_clock;
CFadeProcess::Wait g_wait;
CFadeProcess::Sender g_sender;

uint64_t nowMs()
{
    CFadeProcess::Clock clock;
    {
        // The callback is copied under the lock and called after its release, because the mutex is
        // not recursive and a callback may come back to isWorking or setWorking.
        std::lock_guard<std::mutex> lock(g_fadeMutex);
        clock = g_clock;
    }
    if (clock) {
        return clock();
    }
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

void waitMs(uint16_t ms)
{
    CFadeProcess::Wait wait;
    {
        std::lock_guard<std::mutex> lock(g_fadeMutex);
        // Waiting on a copy matters most here: holding the mutex for a whole fade would stall each
        // isWorking call until the fade ended.
        wait = g_wait;
    }
    if (wait) {
        wait(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void send(std::set<EFpgaParam>& params, const std::shared_ptr<COutputGroup>& screen, bool fade)
{
    CFadeProcess::Sender sender;
    {
        std::lock_guard<std::mutex> lock(g_fadeMutex);
        sender = g_sender;
    }
    if (sender) {
        sender(params, screen, fade);
        return;
    }
    CArmToFpgaFrame* engine = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    // Without a frame engine nothing is sent, yet msgFadeStartup still waits and publishes the
    // finish.
    if (engine == nullptr) {
        return;
    }
    std::vector<std::shared_ptr<COutputGroup>> screens{screen};
    if (fade) {
        engine->SetFadeParamToFpga(params, screens, false);
    } else {
        engine->SetParamToFpga(params, screens, false);
    }
}
}  // namespace

bool CFadeProcess::isWorking(SScreenGroupId screen)
{
    // Read before locking, since nowMs takes the same mutex itself.
    const uint64_t now = nowMs();
    std::lock_guard<std::mutex> lock(g_fadeMutex);
    const uint64_t start = g_workingCountMs[screen];
    // With a start of 5000, a query at 15000 gives 10000 and still counts as fading; at 15001 the
    // difference reaches 10001 and it no longer does.
    return start != 0 && now - start < kWorkingSpanMs;
}

void CFadeProcess::setWorking(SScreenGroupId screen, bool working)
{
    const uint64_t value = working ? nowMs() : 0;
    {
        std::lock_guard<std::mutex> lock(g_fadeMutex);
        g_workingCountMs[screen] = value;
    }
    spdlog::info("CFadeProcess::{}, {}, murvo, groupIdx:{}, m_workingCountMs={}", "setWorking", working ? 37 : 43,
                 screen.getValue(), value);
}

void CFadeProcess::msgFadeStartup(Msg::SGroupFadeStart& message)
{
    try {
        const SScreenGroupId id = message.groupId;
        COutputGroupManger* manager = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
        const std::shared_ptr<COutputGroup> screen = manager != nullptr ? manager->getOutputGroup(id) : nullptr;
        if (screen == nullptr) {
            return;
        }
        // A local copy of the preset flags, so adding fadeStartup does not alter the set other
        // callers get.
        std::set<EFpgaParam> params = CArmToFpgaFrame::getParamFlagToFpgaWhenLoadPresetScene();
        params.insert(fadeStartup);
        // With the fade disabled the scene goes out directly: no mark is set, no wait happens and
        // no finish message follows.
        if (screen->getFade()->GetFadeinFadeoutEnable() == 0) {
            send(params, screen, false);
            return;
        }
        // Marked before sending, so a query made while the frames go out already sees the screen
        // as fading.
        setWorking(id, true);
        send(params, screen, true);
        const uint16_t time = screen->getFade()->GetFadeinFadeoutTime();
        spdlog::info("CFadeProcess::{}, {}, murvo, fadeTime={}", "msgFadeStartup", 77, time);
        spdlog::info("CFadeProcess::{}, {}, murvo, durationMS={}", "msgFadeStartup", 83, time);
        if (time != 0) {
            waitMs(time);
        }
        spdlog::info("CFadeProcess::{}, {}, murvo, setWorking", "msgFadeStartup", 85);
        // Cleared before the message is published, so a subscriber asking isWorking on receipt
        // does not find this fade still marked. A time of 0 skips the wait but still gets here and
        // publishes.
        setWorking(id, false);
        CMessageCenter::instance()->publish(std::make_shared<CMesssgGroup>("MSG_Fade_Finish", id));
    } catch (const std::exception& error) {
        spdlog::error("CFadeProcess::msgFadeStartup failed: {}", error.what());
    }
}

void CFadeProcess::setClockForTesting(Clock clock)
{
    std::lock_guard<std::mutex> lock(g_fadeMutex);
    g_clock = std::move(clock);
}

void CFadeProcess::setWaitForTesting(Wait wait)
{
    std::lock_guard<std::mutex> lock(g_fadeMutex);
    g_wait = std::move(wait);
}

void CFadeProcess::setSenderForTesting(Sender sender)
{
    std::lock_guard<std::mutex> lock(g_fadeMutex);
    g_sender = std::move(sender);
}
