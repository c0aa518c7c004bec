#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

CLoadPresetSceneCyclicallyThread::CLoadPresetSceneCyclicallyThread(COutputGroup* screen) : m_screen(screen) {}

void CLoadPresetSceneCyclicallyThread::record(const std::string& what)
{
    const unsigned id = m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0;
    spdlog::info("CLoadPresetSceneCyclicallyThread og{} {}", id, what);
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requests.push_back(what);
    if (m_requests.size() > kMaxRequests) {
        m_requests.pop_front();
    }
}

std::vector<std::string> CLoadPresetSceneCyclicallyThread::takeRequestsForTesting()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    std::vector<std::string> requests(m_requests.begin(), m_requests.end());
    m_requests.clear();
    return requests;
}

void CLoadPresetSceneCyclicallyThread::startThread(bool runNow, EThreadOpt opt)
{
    {
        std::unique_lock lock(m_lock);
        m_paused = !runNow;
    }
    record(fmt::format("startThread run{} opt{}", runNow ? 1 : 0, static_cast<int>(opt)));
}

void CLoadPresetSceneCyclicallyThread::pauseThread(EThreadOpt opt)
{
    {
        std::unique_lock lock(m_lock);
        m_paused = true;
    }
    record(fmt::format("pauseThread opt{}", static_cast<int>(opt)));
}

bool CLoadPresetSceneCyclicallyThread::threadIsPause() const
{
    std::shared_lock lock(m_lock);
    return m_paused;
}

tagSOGPresetSceneGroupLoadCyclically CLoadPresetSceneCyclicallyThread::getNowOptSceneGroup() const
{
    std::shared_lock lock(m_lock);
    return m_record;
}

void CLoadPresetSceneCyclicallyThread::setNowOptSceneGroup(const tagSOGPresetSceneGroupLoadCyclically& state)
{
    {
        std::unique_lock lock(m_lock);
        m_record = state;
    }
    record(fmt::format("setNowOptSceneGroup enable{} group{} preset{} offset{} interval{}", state.enable, state.groupId,
                       state.presetId, state.offset, state.interval));
}

void CLoadPresetSceneCyclicallyThread::clearEnable()
{
    std::unique_lock lock(m_lock);
    m_record.enable = 0;
}

void CLoadPresetSceneCyclicallyThread::DealLoadPresetSceneCyclicallyThreadState()
{
    record("DealLoadPresetSceneCyclicallyThreadState");
}
