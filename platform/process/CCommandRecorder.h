#pragma once

#include "platform/process/ICommandRunner.h"

#include <mutex>
#include <string>
#include <vector>

// Stand-in runner for machines where platform commands must not run (tests
// and CI run as root; a real route change would cut the machine off): each
// command is logged, kept in memory and, when VORA_COMMAND_LOG names a file,
// appended to it as one JSON array per line. Every command "succeeds" with
// the result given at construction.
class CCommandRecorder : public ICommandRunner {
public:
    static constexpr std::size_t kMaxRecorded = 256;

    explicit CCommandRecorder(int result = 0) : m_result(result) {}

    int run(const std::vector<std::string>& argv) override;
    bool recordsOnly() const override { return true; }

    // The commands so far, oldest first (at most kMaxRecorded; later ones are dropped with a log).
    std::vector<std::vector<std::string>> recorded() const;
    void clear();
    void setResult(int result);

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_commands;
    bool m_fullReported = false;
    int m_result;
};
