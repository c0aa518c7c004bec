#include "runtime/utils/CMiscUtils.h"

#include <pthread.h>
#include <sched.h>
#include <spdlog/spdlog.h>

#include <cstring>

void CMiscUtils::setThreadPriority(int priority)
{
    sched_param param{};
    int policy = 0;
    pthread_getschedparam(pthread_self(), &policy, &param);
    param.sched_priority = priority;
    int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc != 0) {
        spdlog::error("CMiscUtils/setThreadPriority Failed to setschedparam {}", std::strerror(rc));
    }
}

void CMiscUtils::setThreadName(const std::string& name)
{
    int rc = pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    if (rc != 0) {
        spdlog::error("setThreadName failed: {}", name);
    }
}
