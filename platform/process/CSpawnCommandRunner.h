#pragma once

#include "platform/process/ICommandRunner.h"

// Starts the program with posix_spawnp and waits for it.
class CSpawnCommandRunner : public ICommandRunner {
public:
    int run(const std::vector<std::string>& argv) override;
};
