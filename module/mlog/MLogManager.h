#pragma once

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

// Turns device events into log texts.
class ILogPrivateHandle {
public:
    virtual ~ILogPrivateHandle() = default;
};

// The pushed device log: a file of event texts.
class MLogManager {
public:
    MLogManager();
    virtual ~MLogManager();

    void addFileSink(const std::string& path, long long maxSize, int maxFiles);
    void registerEventHandleObj(ILogPrivateHandle* handle);

private:
    std::shared_ptr<spdlog::logger> m_fileLogger;
    ILogPrivateHandle* m_handle = nullptr;
};

MLogManager* createMLogManager();
