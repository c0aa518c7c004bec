#pragma once

#include <string>
#include <vector>

// Running a platform program (the network app's intent, the ip and ifconfig
// tools) by its argument vector. No shell ever sees the arguments, so text
// that came from a host can never become part of a command line.
class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;

    // Runs argv[0] (looked up on PATH) with the arguments and waits for it.
    // The program's exit status (0-255) when it exited, -1 when it could not
    // be started or did not exit normally.
    virtual int run(const std::vector<std::string>& argv) = 0;

    // True when commands are only recorded, never run: a zero from run then
    // says nothing about the machine, and no caller may log that it ran.
    virtual bool recordsOnly() const { return false; }
};
