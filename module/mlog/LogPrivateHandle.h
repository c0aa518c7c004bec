#pragma once

#include "module/mlog/MLogManager.h"

// Device event texts of the pushed device log.
class LogPrivateHandle : public ILogPrivateHandle {
public:
    LogPrivateHandle() = default;
    ~LogPrivateHandle() override = default;
};
