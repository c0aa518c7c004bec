#pragma once

// The answers a picture import sends once its check has ended on a worker, caught for the unit
// tests of the import commands in place of the road to the hosts.

#include "core/interface/SFrameWrapper.h"
#include "module/og/osd/CPictureImportTurn.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class DeferredImportAnswers {
public:
    DeferredImportAnswers()
    {
        CPictureImportTurn::setSenderForTesting([this](const std::shared_ptr<SFrameWrapper>& answer) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answers.push_back(answer);
            m_arrived.notify_all();
        });
    }
    ~DeferredImportAnswers() { CPictureImportTurn::setSenderForTesting({}); }
    DeferredImportAnswers(const DeferredImportAnswers&) = delete;
    DeferredImportAnswers& operator=(const DeferredImportAnswers&) = delete;

    // The next answer sent; null when none came within `bound`.
    std::shared_ptr<SFrameWrapper> next(std::chrono::milliseconds bound = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_arrived.wait_for(lock, bound, [this] { return !m_answers.empty(); })) {
            return nullptr;
        }
        std::shared_ptr<SFrameWrapper> answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::shared_ptr<SFrameWrapper>> m_answers;
};
