#include "platform/process/CCommandRecorder.h"
#include "platform/CEnvironment.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

int CCommandRecorder::run(const std::vector<std::string>& argv)
{
    std::lock_guard lock(m_mutex);
    // A periodic path asks for the same commands again and again: the first
    // of each is logged at info level, its repeats at debug level, and a full
    // record is said once. A full record only bounds what this stand-in keeps
    // for a look; nothing was to run, so it is no fault either.
    const bool repeat = std::find(m_commands.begin(), m_commands.end(), argv) != m_commands.end();
    spdlog::log(repeat ? spdlog::level::debug : spdlog::level::info, "CCommandRecorder: {} recorded, not run",
                fmt::join(argv, " "));
    if (m_commands.size() >= kMaxRecorded) {
        spdlog::log(m_fullReported ? spdlog::level::debug : spdlog::level::info,
                    "CCommandRecorder: record full, {} dropped", fmt::join(argv, " "));
        m_fullReported = true;
    } else {
        m_commands.push_back(argv);
    }
    if (const std::string logPath = CEnvironment::text("VORA_COMMAND_LOG"); !logPath.empty()) {
        std::ofstream out(logPath, std::ios::app);
        out << nlohmann::json(argv).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        if (!out) {
            spdlog::warn("CCommandRecorder: {} not written", logPath);
        }
    }
    return m_result;
}

std::vector<std::vector<std::string>> CCommandRecorder::recorded() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void CCommandRecorder::clear()
{
    std::lock_guard lock(m_mutex);
    m_commands.clear();
    m_fullReported = false;
}

void CCommandRecorder::setResult(int result)
{
    std::lock_guard lock(m_mutex);
    m_result = result;
}
