#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Runs a program by its argument vector (no shell) and reads its standard output line by line.
class CProgramOutput {
public:
    // Lines longer than kMaxLineLength are cut; more than kMaxLines lines are dropped with a log.
    static constexpr std::size_t kMaxLineLength = 1023;
    static constexpr std::size_t kMaxLines = 256;

    // False when the program could not be started; the lines it printed otherwise (its exit
    // status does not matter).
    static bool readLines(const std::vector<std::string>& argv, std::vector<std::string>& lines);
};
