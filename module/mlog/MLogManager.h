#pragma once

#include "module/mlog/IMLogManager.h"
#include "module/mlog/MLogEventData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
namespace details {
struct log_msg;
}
}  // namespace spdlog

// The pushed device log. It rides on the default logger: an event text is logged at info level with
// the marker appended, and a sink of its own on the default logger picks out every record that
// carries the marker, strips it, stamps the line with the record's time and hands it to the push
// sinks and the push-log file. Any ordinary line of info level or above that carries the marker is
// pushed the same way.
class MLogManager : public IMLogManager {
public:
    static constexpr const char* kMarker = "AABB_MLOG_AABB";
    static constexpr std::size_t kMarkerSearchBytes = 1024;
    static constexpr const char* kWebSocketSink = "websocketSink";
    static constexpr const char* kTcpSink = "mytcpSink";

    MLogManager();
    ~MLogManager() override;
    MLogManager(const MLogManager&) = delete;
    MLogManager& operator=(const MLogManager&) = delete;

    // Subscribes to "mlog_event" and joins the marker sink to the default logger.
    void init();

    void registerEventHandleObj(ILogPrivateHandle* handle) override;
    void addWebSocketSink(SinkFunction sink) override;
    void addTcpSink(SinkFunction sink) override;
    void addFileSink(const std::string& path, long long bytesPerFile, int files) override;

    // On the delivery thread of EventData: the kind's text, logged with the marker.
    void subcribeEventMessage(EventData event);
    // Every record that reaches the marker sink, from any thread, one at a time.
    void callbackLogInfo(const spdlog::details::log_msg& record);
    // The pushed line of a record that carries the marker within its first 1024 bytes.
    static bool filterMLogInfo(const spdlog::details::log_msg& record, std::string& line);
    static std::string packageToJsonStr(const std::string& line);
    void sendInfoToSink(const std::string& line);

private:
    using EventHandler = std::function<void(std::string, std::string&)>;
    class MarkerSink;

    std::mutex m_handlerMutex;
    std::map<int32_t, EventHandler> m_handlers;
    ILogPrivateHandle* m_handle = nullptr;

    // The sinks and the file logger are read by every thread that logs.
    std::mutex m_sinkMutex;
    std::map<std::string, SinkFunction> m_sinks;
    std::shared_ptr<spdlog::logger> m_fileLogger;

    std::shared_ptr<MarkerSink> m_markerSink;
    bool m_subscribed = false;
};

// A new, initialised manager; deleteMLogManager destroys it (null is ignored).
MLogManager* createMLogManager();
void deleteMLogManager(IMLogManager* manager);
