#include "platform/process/CCommandRecorder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

int CCommandRecorder::run(const std::vector<std::string>& argv)
{
    spdlog::info("CCommandRecorder: {} recorded, not run", fmt::join(argv, " "));
    std::lock_guard lock(m_mutex);
    if (m_commands.size() >= kMaxRecorded) {
        spdlog::warn("CCommandRecorder: record full, {} dropped", fmt::join(argv, " "));
    } else {
        m_commands.push_back(argv);
    }
    if (const char* logPath = std::getenv("VORA_COMMAND_LOG"); logPath != nullptr && *logPath != '\0') {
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
}

void CCommandRecorder::setResult(int result)
{
    std::lock_guard lock(m_mutex);
    m_result = result;
}
