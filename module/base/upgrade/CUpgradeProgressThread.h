#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <thread>

// The progress steps (30, 60, 90 %) of a package upgrade beside its long external step; joined
// when the step is over, on every path.
class CUpgradeProgressThread {
public:
    explicit CUpgradeProgressThread(CFwUpgradeBase& event)
        : m_thread([&event] {
              try {
                  event.sendProcessInfo();
              } catch (const std::exception& e) {
                  spdlog::error("upgrade progress thread: {}", e.what());
              }
          })
    {
    }
    ~CUpgradeProgressThread() { join(); }
    CUpgradeProgressThread(const CUpgradeProgressThread&) = delete;
    CUpgradeProgressThread& operator=(const CUpgradeProgressThread&) = delete;

    void join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::thread m_thread;
};
