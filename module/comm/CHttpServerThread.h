#pragma once

#include "runtime/thread/IBaseThread.h"

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

// The shared HTTP server: routes are added to server() before start(); the
// server then answers on its own thread until the object is destroyed.
class CHttpServerThread : public IBaseThread {
public:
    CHttpServerThread();
    ~CHttpServerThread() override;

    httplib::Server& server() { return *m_server; }
    // Binds the port (0: any free port) and starts serving; the bound port, or 0 when it cannot bind.
    unsigned start(const std::string& host, unsigned port);
    // Stops serving and ends the thread.
    void stop();

protected:
    void ThreadRun() override;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_listening{false};
};
