#pragma once

#include <cstddef>
#include <string>

// Replaces a file whole: the bytes go to a temporary file beside it, are
// synced to storage and renamed over the target, so a reader (or a power
// cut) never sees the file half written, and a failed write leaves the old
// content in place.
class CAtomicFile {
public:
    static bool write(const std::string& path, const std::string& content);
    // Writes every byte to `fd`, carrying on after interrupted writes; false on any other error.
    static bool writeAll(int fd, const char* data, std::size_t size);
};
