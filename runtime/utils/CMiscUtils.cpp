#include "runtime/utils/CMiscUtils.h"

#include <pthread.h>
#include <sched.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

void CMiscUtils::setThreadPriority(int priority)
{
    sched_param param{};
    int policy = 0;
    pthread_getschedparam(pthread_self(), &policy, &param);
    param.sched_priority = priority;
    // Only the calling thread runs real-time: without the reset flag every
    // thread it creates later (workers, timers, output threads) would inherit
    // FIFO priority and could starve the event loop on a busy machine. The
    // flag makes new threads start with the normal policy.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
        spdlog::error("CMiscUtils/setThreadPriority Failed to setschedparam {}", std::strerror(errno));
    }
}

void CMiscUtils::setThreadName(const std::string& name)
{
    int rc = pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    if (rc != 0) {
        spdlog::error("setThreadName failed: {}", name);
    }
}
