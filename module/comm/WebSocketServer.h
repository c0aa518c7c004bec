#pragma once

#include "module/comm/ICommManager.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct lws;
struct lws_context;

// One connected client.
struct SWSClientContext {
    lws* wsi = nullptr;
    // The text being written waits for this client's writeable turn.
    bool writePending = false;
};

// A small websocket push server: every text queued with send() goes to all
// connected clients; a text a client sends may be answered through the read
// callback. The library allows one thread per context, so every write runs on
// the service thread: the send thread hands it one text at a time and waits
// until each client has had its turn.
class WebSocketServer {
public:
    static constexpr std::size_t kQueueBound = 20;
    static constexpr std::size_t kReceiveBuffer = 2048;

    WebSocketServer();
    ~WebSocketServer();
    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    // Starts the service and send threads; a second call is refused.
    void start(unsigned short port);
    // Queues a text for every client; dropped when none is connected, and the
    // oldest queued text is dropped when 20 wait already.
    void send(const std::string& text);
    void setReadCallBack(WSReadCallback callback);
    void setClientCloseCallBack(WSClientCountCallback callback);
    void setClientConnectCallBack(WSClientCountCallback callback);

    // For tests and the benchmark: connected clients, texts waiting, and whether the context exists.
    int clientCount();
    std::size_t queuedCount();
    bool contextReady() const { return m_contextReady.load(); }

    // Library callback; `this` is the context's user data.
    static int ws_service_callback(lws* wsi, int reason, void* user, void* in, std::size_t len);

private:
    // Wakes the service thread's wait; false when no context runs.
    bool wakeService();
    void createWebSocketThread(unsigned short port);
    void sendMsgThread();
    void saveClient(lws* wsi);
    void destroyClient(lws* wsi);
    // On the service thread: one text to one connection, up to its first NUL byte.
    static void sendMsg(lws* wsi, const std::string& text);
    void onReceive(lws* wsi, const void* in, std::size_t len);
    // On the service thread: asks every client for a writeable turn for the handed text.
    void dispatchPending();
    void onWriteable(lws* wsi);
    void finishOneWrite();

    std::unique_ptr<std::thread> m_serviceThread;
    std::unique_ptr<std::thread> m_sendThread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_contextReady{false};
    std::atomic<lws_context*> m_context{nullptr};
    // Held while another thread wakes the context, and while the service thread
    // takes it away before destroying it.
    std::mutex m_contextMutex;

    std::list<std::unique_ptr<SWSClientContext>> m_clients;
    std::mutex m_clientMutex;

    std::deque<std::string> m_queue;
    std::mutex m_queueMutex;
    std::condition_variable m_queueCondition;

    // The text the send thread handed to the service thread, and the writes still owed for it.
    std::mutex m_handoffMutex;
    std::condition_variable m_handoffDone;
    std::string m_pendingText;
    bool m_pendingDispatch = false;
    int m_writesOwed = 0;
    bool m_handoffBusy = false;

    WSReadCallback m_readCallback;
    WSClientCountCallback m_closeCallback;
    WSClientCountCallback m_connectCallback;
};
