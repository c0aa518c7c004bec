/*
 * Turns device events into time-stamped lines and delivers them to the push callbacks and the
 * push-log file. An event takes a detour through the default logger: its handler makes the text,
 * the text is logged with a marker, and a sink on that logger hands each record back to be
 * filtered, stamped and pushed. Handlers and sinks have a mutex each, because events,
 * registrations and log records may arrive on different threads. init() must run before anything
 * is delivered, and the destructor undoes it before the sinks go.
 */
#include "module/mlog/MLogManager.h"

#include "runtime/log/CLog.h"
#include "runtime/message/SelfMessager.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

namespace {
const std::string kEventTopic = "mlog_event";
}  // namespace

// Calls the manager for every record until it leaves the default logger (CLog::removeSink).
class MLogManager::MarkerSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit MarkerSink(MLogManager* owner) : m_owner(owner) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override { m_owner->callbackLogInfo(msg); }
    // Nothing is buffered here; sendInfoToSink flushes the push-log file itself.
    void flush_() override {}

private:
    MLogManager* const m_owner;
};

MLogManager::MLogManager() = default;

// Stops the sources before the state they use: first the events, then the log records, and the
// sinks last. In this order an event still being handled can log its text and have it pushed.
MLogManager::~MLogManager()
{
    if (m_subscribed) {
        // Waits for an event being handled right now.
        SelfMessager::unSubscribe<EventData>(kEventTopic, SMsgObj<EventData>{{1, 1}, this, nullptr});
    }
    if (m_markerSink) {
        // Waits for a record being handed to the manager right now.
        CLog::removeSink(m_markerSink);
    }
    std::lock_guard lock(m_sinkMutex);
    if (m_fileLogger) {
        m_fileLogger->flush();
        m_fileLogger.reset();
    }
    m_sinks.clear();
}

// Call once per manager: the destructor removes only the marker sink held in m_markerSink. The
// topic, the {1, 1} pair and `this` are given again when unsubscribing, so keep both places alike.
void MLogManager::init()
{
    SelfMessager::subcribeObj<EventData>(
        kEventTopic, SMsgObj<EventData>{{1, 1}, this, [this](EventData& event) { subcribeEventMessage(event); }});
    m_subscribed = true;

    m_markerSink = std::make_shared<MarkerSink>(this);
    m_markerSink->set_level(spdlog::level::debug);
    // The sink reads the raw record: the pattern never reaches a pushed line.
    m_markerSink->set_pattern("[%Y-%m-%d %H:%M:%S] %v");
    CLog::addSink(m_markerSink);
}

// Replaces the whole handler table; null leaves it empty, so later events are dropped. An event
// that has already copied its handler may still call the previous handle after this returns.
void MLogManager::registerEventHandleObj(ILogPrivateHandle* handle)
{
    std::lock_guard lock(m_handlerMutex);
    m_handle = handle;
    m_handlers.clear();
    if (handle == nullptr) {
        return;
    }
    // Calling through the member pointer dispatches virtually, so the override of the concrete
    // handle runs.
    auto bind = [handle](void (ILogPrivateHandle::*slot)(std::string, std::string&)) {
        return [handle, slot](std::string eventJson, std::string& output) {
            (handle->*slot)(std::move(eventJson), output);
        };
    };
    m_handlers[MLOG_EVENT_PROCESSOR] = bind(&ILogPrivateHandle::ProcessorEventInfo);
    m_handlers[MLOG_EVENT_INPUT_SOURCE] = bind(&ILogPrivateHandle::InputSourceEventInfo);
    m_handlers[MLOG_EVENT_FIBER_OUT] = bind(&ILogPrivateHandle::FiberOutEventInfo);
    m_handlers[MLOG_EVENT_NETPORT] = bind(&ILogPrivateHandle::NetportEventInfo);
    m_handlers[MLOG_EVENT_GENLOCK] = bind(&ILogPrivateHandle::GenlockEventInfo);
    m_handlers[MLOG_EVENT_INPUT_BOARD] = bind(&ILogPrivateHandle::InputBoardEventInfo);
    m_handlers[MLOG_EVENT_OUTPUT_BOARD] = bind(&ILogPrivateHandle::OutPutBoardEventInfo);
    m_handlers[MLOG_EVENT_BACK_BOARD] = bind(&ILogPrivateHandle::BackBoardEventInfo);
    m_handlers[MLOG_EVENT_MAIN_BOARD] = bind(&ILogPrivateHandle::MainBoardEventInfo);
    m_handlers[MLOG_EVENT_DEVICE] = bind(&ILogPrivateHandle::DeviceEventInfo);
    m_handlers[MLOG_EVENT_CUSTOM] = bind(&ILogPrivateHandle::CustomEventInfo);
}

// The name is more than a key: sendInfoToSink packs the line into JSON for this one only. An empty
// function may be stored and is skipped on delivery.
void MLogManager::addWebSocketSink(SinkFunction sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_sinks[kWebSocketSink] = std::move(sink);
}

void MLogManager::addTcpSink(SinkFunction sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_sinks[kTcpSink] = std::move(sink);
}

// Builds the new logger completely before taking m_sinkMutex, so a failed open leaves the earlier
// file in use. The error reports must stay outside that lock too: they pass through the marker
// sink, whose callback locks the same mutex.
void MLogManager::addFileSink(const std::string& path, long long bytesPerFile, int files)
{
    // A negative number would become a huge one in the casts to size_t below.
    if (bytesPerFile <= 0 || files < 0) {
        spdlog::error("MLogManager push log {}: {} bytes per file and {} files cannot rotate", path, bytesPerFile,
                      files);
        return;
    }
    std::shared_ptr<spdlog::logger> logger;
    try {
        // The final false means no rotation on opening: an existing file is continued.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, static_cast<std::size_t>(bytesPerFile),
                                                                           static_cast<std::size_t>(files), false);
        sink->set_level(spdlog::level::debug);
        // Only the bare text, since filterMLogInfo has already put the time in front.
        sink->set_pattern("%v");
        // Unnamed and kept out of the library's registry: only this manager writes through it.
        logger = std::make_shared<spdlog::logger>("", std::move(sink));
        // A new logger starts at info level, which would drop the debug-level writes of
        // sendInfoToSink.
        logger->set_level(spdlog::level::debug);
    } catch (const std::exception& e) {
        spdlog::error("MLogManager cannot open the push log {}: {}", path, e.what());
        return;
    }
    std::lock_guard lock(m_sinkMutex);
    if (m_fileLogger) {
        m_fileLogger->flush();
    }
    m_fileLogger = std::move(logger);
}

// Events of a kind without a handler are dropped. If a handler leaves the text empty, the marker
// is logged alone and the pushed line holds just the time stamp.
void MLogManager::subcribeEventMessage(EventData event)
{
    EventHandler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        auto found = m_handlers.find(event.eventType);
        if (found == m_handlers.end()) {
            return;
        }
        // Copied so that the handler runs without the lock and a slow one does not hold up a
        // registration.
        handler = found->second;
    }
    std::string text;
    handler(std::move(event.message), text);
    text += kMarker;
    spdlog::info("{}", text);
}

void MLogManager::callbackLogInfo(const spdlog::details::log_msg& record)
{
    {
        // A cheap way out for ordinary logging while nobody listens. The lock ends with this block
        // because sendInfoToSink takes the same non-recursive mutex again.
        std::lock_guard lock(m_sinkMutex);
        if (m_sinks.empty() && !m_fileLogger) {
            return;
        }
    }
    std::string line;
    if (filterMLogInfo(record, line)) {
        sendInfoToSink(line);
    }
}

bool MLogManager::filterMLogInfo(const spdlog::details::log_msg& record, std::string& line)
{
    // The payload is not null-terminated, so the view bounds the search. The 14-byte marker must
    // fit entirely: a text of 1010 bytes is still pushed, one of 1011 is not. Whatever lies beyond
    // the limit or a null byte is left out of the line as well.
    std::string_view text(record.payload.data(), std::min(record.payload.size(), kMarkerSearchBytes));
    text = text.substr(0, text.find('\0'));
    const std::size_t marker = text.find(kMarker);
    if (marker == std::string_view::npos) {
        return false;
    }
    // Joins what stands before and after the first marker, so "a", marker, "b" gives "ab".
    std::string rest(text.substr(0, marker));
    rest.append(text.substr(marker + std::strlen(kMarker)));

    const std::time_t seconds = spdlog::log_clock::to_time_t(record.time);
    std::tm local{};
    // The re-entrant form, since other threads may convert times too. The stamp is in local time.
    localtime_r(&seconds, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    line = "[";
    line.append(stamp, length);
    line += "] ";
    line += rest;
    return true;
}

// Wraps one line as the only element of the history array in a fixed success envelope. The writer
// escapes quotes and control characters, so the line needs no preparation.
std::string MLogManager::packageToJsonStr(const std::string& line)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("data");
    writer.StartObject();
    writer.Key("history_log_infos");
    writer.StartArray();
    writer.String(line.data(), static_cast<rapidjson::SizeType>(line.size()));
    writer.EndArray();
    writer.EndObject();
    writer.Key("status");
    writer.Bool(true);
    writer.Key("command");
    writer.String("/push/project/logChange");
    writer.Key("type");
    writer.String("active_push");
    writer.Key("code");
    writer.Int(200);
    writer.Key("msg");
    writer.String("ok");
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Holds m_sinkMutex while the callbacks run, so a sink must not add or replace sinks from within
// its call. A sink that throws stops neither the next one nor the file.
void MLogManager::sendInfoToSink(const std::string& line)
{
    std::lock_guard lock(m_sinkMutex);
    // Ascending by name: the TCP sink before the websocket sink.
    for (const auto& [name, sink] : m_sinks) {
        if (!sink) {
            continue;
        }
        // Runs inside the default logger's marker sink: a report through the default logger
        // would wait for that sink's own lock, so a failing sink is reported as the logging
        // library reports its own errors.
        try {
            sink(name == kWebSocketSink ? packageToJsonStr(line) : line);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "MLogManager push sink %s failed: %s\n", name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "MLogManager push sink %s failed\n", name.c_str());
        }
    }
    if (m_fileLogger) {
        // This logger is separate from the default one, so the write does not come back through
        // the marker sink. Flushing after each line keeps the file current.
        m_fileLogger->debug("{}", line);
        m_fileLogger->flush();
    }
}

// The new manager has no handle and no sinks: events are dropped and marked records ignored until
// the caller registers them.
MLogManager* createMLogManager()
{
    auto* manager = new MLogManager;
    manager->init();
    return manager;
}

void deleteMLogManager(IMLogManager* manager)
{
    delete manager;
}
