#include "module/mlog/MLogManager.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

MLogManager::MLogManager() = default;

MLogManager::~MLogManager()
{
    if (m_fileLogger) {
        m_fileLogger->flush();
    }
}

void MLogManager::addFileSink(const std::string& path, long long maxSize, int maxFiles)
{
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, static_cast<std::size_t>(maxSize),
                                                                       static_cast<std::size_t>(maxFiles), false);
    sink->set_pattern("%v");
    sink->set_level(spdlog::level::debug);
    m_fileLogger = std::make_shared<spdlog::logger>("mlog", sink);
    m_fileLogger->set_level(spdlog::level::debug);
}

void MLogManager::registerEventHandleObj(ILogPrivateHandle* handle)
{
    m_handle = handle;
}

MLogManager* createMLogManager()
{
    return new MLogManager;
}
