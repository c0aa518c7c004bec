#pragma once

#include <string>

// Finding and ending processes by name. The system calls do the work directly,
// so no process name ever becomes part of a command line.
class IProcessControl {
public:
    virtual ~IProcessControl() = default;

    // Pid of the first (lowest-numbered) process whose name is exactly `name`;
    // -1 when none is found.
    virtual int findPidByName(const std::string& name) = 0;

    // Sends SIGKILL to `pid`; whether the signal was delivered.
    virtual bool killProcess(int pid) = 0;
};
