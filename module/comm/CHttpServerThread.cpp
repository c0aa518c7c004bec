#include "module/comm/CHttpServerThread.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <thread>

CHttpServerThread::CHttpServerThread() : m_server(std::make_unique<httplib::Server>())
{
    // Every answer may be read by a page of any origin.
    m_server->set_default_headers({
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Headers", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
    });
    m_server->Options(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
}

CHttpServerThread::~CHttpServerThread()
{
    stop();
}

unsigned CHttpServerThread::start(const std::string& host, unsigned port)
{
    int bound = 0;
    if (port == 0) {
        bound = m_server->bind_to_any_port(host);
    } else if (m_server->bind_to_port(host, static_cast<int>(port))) {
        bound = static_cast<int>(port);
    }
    if (bound <= 0) {
        spdlog::error("http server cannot listen on port {}", port);
        return 0;
    }
    startThread(true, ThreadOpt_NoWait);
    spdlog::info("http server listening on port {}", bound);
    return static_cast<unsigned>(bound);
}

void CHttpServerThread::stop()
{
    m_stopping = true;
    // The server only counts as running once listening has begun, and a stop
    // before that would be lost: wait for that moment when the thread is in it.
    while (m_listening.load() && !m_server->is_running()) {
        std::this_thread::yield();
    }
    m_server->stop();
    deleteThread();
}

void CHttpServerThread::ThreadRun()
{
    m_listening = true;
    if (!m_stopping.load()) {
        m_server->listen_after_bind();
    }
    m_listening = false;
    // One listen per start: the thread waits paused until it is deleted.
    pauseThread(ThreadOpt_NoWait);
}
