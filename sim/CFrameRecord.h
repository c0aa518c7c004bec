#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>

// The simulator's record of the frames it receives: one line per frame,
// stamped with the local time to the millisecond. A run left going for days
// must not fill the disk, so the file has a bound: when the next line would
// pass it, the file becomes "<path>.1" (the one before is dropped) and a new
// file starts. Together they never hold much more than twice the bound.
// Any thread.
class CFrameRecord {
public:
    static constexpr std::uintmax_t kDefaultLimit = 4 * 1024 * 1024;

    // Appends to `path`; an empty path or "-" writes to `console` with no bound.
    CFrameRecord(const std::string& path, std::uintmax_t limit, std::ostream& console);

    // False when the file cannot be written.
    bool valid() const { return m_path.empty() || m_file.is_open(); }

    void write(const std::string& line, std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    // "2026-12-14 14:57:22.123", local time.
    static std::string stamp(std::chrono::system_clock::time_point when);

private:
    std::string m_path;
    std::uintmax_t m_limit;
    std::ostream& m_console;
    std::mutex m_mutex;
    std::ofstream m_file;
    std::uintmax_t m_size = 0;
};
