#pragma once

#include <string>

class CMiscUtils {
public:
    // FIFO real-time scheduling for the calling thread; a refusal is only logged.
    static void setThreadPriority(int priority);
    // Names the calling thread (the kernel keeps 15 characters).
    static void setThreadName(const std::string& name);
};
