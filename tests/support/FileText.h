#pragma once

// Whole-file reads and writes for tests that prepare or inspect the files the service keeps.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace filetext {

// Writes `content` to `path`, creating its folders; an existing file is replaced.
inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The bytes of `path`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Waits (bounded, about 30 s) until `path` holds `text`: the parameter-save thread writes a second
// after the last change.
inline bool fileHolds(const std::filesystem::path& path, const std::string& text)
{
    for (int i = 0; i < 300; ++i) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace filetext
