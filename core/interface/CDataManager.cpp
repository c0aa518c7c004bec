#include "core/interface/CDataManager.h"

#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

// Stand-in: the parsers and the output path are not wired yet; frames are
// logged and dropped.
CDataManager::CDataManager() : m_startTime(std::chrono::steady_clock::now()) {}

CDataManager::~CDataManager() = default;

int CDataManager::setInputFrame(const std::shared_ptr<SFrameWrapper>& frame)
{
    spdlog::debug("CDataManager::setInputFrame {}", frame ? frame->toString() : std::string("null"));
    return 0;
}

void CDataManager::setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame)
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    spdlog::debug("CDataManager::setOutputFrame {}", frame ? frame->toString() : std::string("null"));
}

void CDataManager::setOutputFrame(const std::shared_ptr<COutputBaseFrame>&)
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
}

uint64_t CDataManager::getTimeStamp() const
{
    auto elapsed = std::chrono::steady_clock::now() - m_startTime;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000);
}
