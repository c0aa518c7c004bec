#pragma once

#include "module/comm/ICommManager.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// The HTTP server and the thread it listens on. Every request is bounded before the library reads
// it (CBoundedHttpServer). Routes are only stored here;
// they reach the library server when the thread starts, so a route stored
// after a start takes effect at the next start.
class CHttpServerThread {
public:
    CHttpServerThread();
    virtual ~CHttpServerThread();
    CHttpServerThread(const CHttpServerThread&) = delete;
    CHttpServerThread& operator=(const CHttpServerThread&) = delete;

    // A handler already stored for the same type and path is replaced.
    void addRoute(HttpReqType type, const std::string& path, HttpHandler handler);
    void addContentReaderRoute(const std::string& path, HttpContentReaderHandler handler);

    // Stops a running server and waits for its thread, then listens on `port`
    // (0: any free port) on a new thread. Called from one thread at a time.
    void start(unsigned port);
    // Stops the server and waits for its thread; the routes stay.
    void stop();

    // Waits until the current thread has bound its port or failed to; the bound
    // port, or 0 when nothing listens.
    unsigned boundPort();

private:
    void startHttpServer();
    bool bindDone();

    std::unique_ptr<std::thread> m_thread;
    std::unique_ptr<httplib::Server> m_server;
    unsigned m_port = 0;
    // Routes are added from other threads; the server thread takes a copy when it starts.
    std::mutex m_routesMutex;
    std::map<HttpReqType, std::map<std::string, HttpHandler>> m_routes;
    std::map<std::string, HttpContentReaderHandler> m_contentReaderRoutes;

    // A stop can come before the thread listens: the thread looks at the flag
    // before it binds, and the stopper repeats the library's stop until the
    // thread has ended.
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_threadEnded{true};
    std::mutex m_bindMutex;
    std::condition_variable m_bindCondition;
    bool m_bindDone = true;
    unsigned m_boundPort = 0;
};
