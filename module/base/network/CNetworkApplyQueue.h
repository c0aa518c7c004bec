#pragma once

#include "module/base/network/SNetworkSetting.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Applies network settings to one interface on the program's worker pool, so that the caller
// (the one-second tick) never waits the second or more that an apply takes. One apply runs at a
// time; requests made meanwhile collapse into one pending apply that takes the newest setting.
class CNetworkApplyQueue {
public:
    explicit CNetworkApplyQueue(std::string iface);
    CNetworkApplyQueue(const CNetworkApplyQueue&) = delete;
    CNetworkApplyQueue& operator=(const CNetworkApplyQueue&) = delete;

    // Returns at once. The setting is applied after the one being applied now, if any,
    // unless a newer request replaces it first.
    void request(const tagSNetworkSetting& setting);
    // Waits until no apply runs or waits; false on time-out.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    // Shared with the pool task, which may outlive its owner.
    struct SShared {
        std::mutex mutex;
        std::optional<tagSNetworkSetting> pending;
        bool draining = false;  // a pool task owns the pending setting
        std::condition_variable idle;
    };
    static void drain(const std::shared_ptr<SShared>& shared, const std::string& iface);

    const std::string m_iface;
    const std::shared_ptr<SShared> m_shared;
};
