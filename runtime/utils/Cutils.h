#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Process control by name, a gzip test and a text-to-bytes conversion. Names and
// paths never pass through a shell: the work is done with system calls through
// the platform layer (CProcessPlatform).
class Cutils {
public:
    // Pid of the first process whose name is exactly `name`; -1 when none.
    static int findProgramPid(const std::string& name);

    // Kills (SIGKILL) the first process of that name; whether one was found.
    static bool killPorcess(const std::string& name);

    // Stop / start the init service of that name; always true.
    static bool stopProcess(const std::string& name);
    static bool startProcess(const std::string& name);

    // Whether the file is gzip data (it begins with the gzip magic bytes).
    static bool isGzip(const std::string& path);

    // Reads groups of three characters, two digit characters and a separator
    // ("21 43 65 "), into at most `bufferLength` bytes: each byte is the low
    // nibbles of its two characters. A last group without its separator is
    // dropped. Nothing when `buffer` is null.
    static void StringToByteGroup(std::uint8_t* buffer, std::size_t bufferLength, const std::string& text);
};
