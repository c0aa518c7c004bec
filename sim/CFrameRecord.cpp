/*
 * Writes time-stamped lines to a file, or to the console when the path is empty or "-". The
 * constructor opens the file for appending and write keeps a running size; when a line would pass
 * the limit, the file is renamed with ".1" and a new one begun. File errors are not reported:
 * lines are dropped while no file is open.
 */
#include "sim/CFrameRecord.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

CFrameRecord::CFrameRecord(const std::string& path, std::uintmax_t limit, std::ostream& console)
    : m_path(path == "-" ? std::string() : path), m_limit(limit), m_console(console)
{
    if (m_path.empty()) {
        return;
    }
    m_file.open(m_path, std::ios::app);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_path, error);
    // What earlier runs left in the file counts towards the limit.
    m_size = error ? 0 : size;
}

void CFrameRecord::write(const std::string& line, std::chrono::system_clock::time_point when)
{
    const std::string text = stamp(when) + " " + line + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path.empty()) {
        m_console << text << std::flush;
        return;
    }
    if (!m_file.is_open()) {
        return;
    }
    // With limit 1000 and size 990, a 20-byte line starts a new file. An empty file takes any
    // line, even one longer than the limit.
    if (m_size != 0 && m_size + text.size() > m_limit) {
        m_file.close();
        std::error_code error;
        std::filesystem::rename(m_path, m_path + ".1", error);
        m_file.open(m_path, std::ios::trunc);
        m_size = 0;
        if (!m_file.is_open()) {
            return;
        }
    }
    m_file << text << std::flush;
    m_size += text.size();
}

std::string CFrameRecord::stamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    char out[40];
    // Milliseconds are padded to three digits, so 7 becomes ".007".
    std::snprintf(out, sizeof(out), "%.*s.%03d", static_cast<int>(length), text,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return out;
}
