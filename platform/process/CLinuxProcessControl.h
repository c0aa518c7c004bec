#pragma once

#include "platform/process/IProcessControl.h"

// Reads the process table from /proc (through CPlatformPaths::sysPath, so a
// test can hand it a fake tree) and signals with kill(2).
class CLinuxProcessControl : public IProcessControl {
public:
    int findPidByName(const std::string& name) override;
    bool killProcess(int pid) override;
};
