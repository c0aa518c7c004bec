#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Runs a program by its argument vector (looked up on PATH) and waits for it,
// for the work the daemon does on its own files (unpacking a package, running
// its script): no shell ever sees the arguments. Machine-wide actions go
// through the platform's recorded seams instead.
class CProgramRun {
public:
    static constexpr std::size_t kMaxOutput = 1 << 20;

    // The exit status (0-255), or -1 when the program could not be started or
    // did not exit normally. `directory`, when not empty, is its working folder.
    static int run(const std::vector<std::string>& argv, const std::string& directory = {});

    // The same, keeping what the program writes to standard output in `output`;
    // -1 as well when it writes more than kMaxOutput bytes.
    static int capture(const std::vector<std::string>& argv, std::string& output);
};
