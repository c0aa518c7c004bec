#pragma once

#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>

// Runs `body` on a side thread that is joined however the caller leaves. An exception of the body
// is logged under `owner` and ends only the side thread.
class CSideThread {
public:
    template <class Body>
    CSideThread(std::string owner, Body body)
        : m_thread([owner = std::move(owner), body = std::move(body)] {
              try {
                  body();
              } catch (const std::exception& error) {
                  spdlog::error("{} progress: {}", owner, error.what());
              }
          })
    {
    }
    ~CSideThread() { join(); }
    CSideThread(const CSideThread&) = delete;
    CSideThread& operator=(const CSideThread&) = delete;
    void join()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::thread m_thread;
};
