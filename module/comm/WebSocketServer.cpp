/*
 * Pushes queued texts to websocket clients through libwebsockets, using two threads. send() fills
 * a bounded queue; the send thread takes one text, stores it as the pending text and wakes the
 * service thread, which requests a writeable turn for each client and writes the text in those
 * turns. The last write owed, or the departure of the client that owed it, releases the send
 * thread for the next text. The queue, the client list, the handoff state and the context pointer
 * each have their own mutex.
 */
#include "module/comm/WebSocketServer.h"

#include <libwebsockets.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {
// The one receive buffer of the process; only the service thread uses it.
char g_recvMsg[WebSocketServer::kReceiveBuffer] = {};

// A websocket handshake is a GET without a body. An upgrade of another method, or one that names a
// body, is refused before it is upgraded: the library would read that body as frames.
bool isHandshake(lws* wsi)
{
    char length[32] = {};
    const int lengthBytes = lws_hdr_copy(wsi, length, sizeof length, WSI_TOKEN_HTTP_CONTENT_LENGTH);
    // A Content-Length too long for the buffer makes the copy return a negative value and counts
    // as a body. Only the exact text "0" passes: "5" and "00" are both refused.
    const bool namesLength = lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_CONTENT_LENGTH) > 0 &&
                             (lengthBytes < 0 || std::strcmp(length, "0") != 0);
    const bool namesBody = namesLength || lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_TRANSFER_ENCODING) > 0;
    return lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0 && !namesBody;
}

// Adapts the library's enum to the int in the header, which only forward-declares the library's
// types.
int serviceCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len)
{
    return WebSocketServer::ws_service_callback(wsi, static_cast<int>(reason), user, in, len);
}

// The null entry ends the list. The library allots no per-connection data here; clients are found
// by their wsi in m_clients instead.
const lws_protocols g_protocols[] = {
    {"my-echo-protoco", serviceCallback, 0, 104857600, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};
}  // namespace

WebSocketServer::WebSocketServer() = default;

// m_running must be cleared before the wake-ups, since the woken loops test it to decide whether
// to end. Both threads use this object's members, so they are joined before the members go.
WebSocketServer::~WebSocketServer()
{
    m_running = false;
    m_queueCondition.notify_all();
    {
        // Taking the mutex keeps this notification from falling between the send thread's check of
        // its condition and its wait.
        std::lock_guard lock(m_handoffMutex);
        m_handoffDone.notify_all();
    }
    wakeService();
    if (m_serviceThread && m_serviceThread->joinable()) {
        m_serviceThread->join();
    }
    if (m_sendThread && m_sendThread->joinable()) {
        m_sendThread->join();
    }
    std::lock_guard lock(m_queueMutex);
    m_queue.clear();
}

// The mutex stays held during the cancel call so that the service thread cannot destroy the
// context meanwhile. The cancel surfaces there as LWS_CALLBACK_EVENT_WAIT_CANCELLED, which leads
// to dispatchPending.
bool WebSocketServer::wakeService()
{
    std::lock_guard lock(m_contextMutex);
    lws_context* context = m_context.load();
    if (context == nullptr) {
        return false;
    }
    lws_cancel_service(context);
    return true;
}

void WebSocketServer::start(unsigned short port)
{
    // A second start would drop the running threads' handles, which ends the process.
    if (m_serviceThread) {
        spdlog::warn("WebSocketServer::start({}) refused: the server is already started", port);
        return;
    }
    m_serviceThread = std::make_unique<std::thread>([this, port] { createWebSocketThread(port); });
    m_sendThread = std::make_unique<std::thread>([this] { sendMsgThread(); });
}

// Set this before start(): onReceive reads the callback on the service thread without a lock.
void WebSocketServer::setReadCallBack(WSReadCallback callback)
{
    m_readCallback = std::move(callback);
}

void WebSocketServer::setClientCloseCallBack(WSClientCountCallback callback)
{
    std::lock_guard lock(m_clientMutex);
    m_closeCallback = std::move(callback);
}

void WebSocketServer::setClientConnectCallBack(WSClientCountCallback callback)
{
    std::lock_guard lock(m_clientMutex);
    m_connectCallback = std::move(callback);
}

int WebSocketServer::clientCount()
{
    std::lock_guard lock(m_clientMutex);
    return static_cast<int>(m_clients.size());
}

std::size_t WebSocketServer::queuedCount()
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

void WebSocketServer::send(const std::string& text)
{
    if (clientCount() == 0) {
        return;
    }
    {
        std::lock_guard lock(m_queueMutex);
        // The text being handed over has left the queue and does not count: with 20 waiting, a new
        // one evicts the oldest and the size stays 20.
        if (m_queue.size() >= kQueueBound) {
            m_queue.pop_front();
        }
        m_queue.push_back(text);
    }
    m_queueCondition.notify_all();
}

void WebSocketServer::createWebSocketThread(unsigned short port)
{
    try {
        lws_set_log_level(LLL_ERR, nullptr);
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof(info));
        info.port = port;
        info.protocols = g_protocols;
        info.gid = -1;
        info.uid = -1;
        info.options = 0;
        // ws_service_callback gets the server back from this pointer, as the library's callback is
        // a plain function.
        info.user = this;
        lws_context* context = lws_create_context(&info);
        if (context == nullptr) {
            spdlog::error("Websocket context create error");
            return;
        }
        m_context = context;
        m_contextReady = true;
        spdlog::info("Websocket context create success");
        while (m_running.load()) {
            lws_service(context, 1000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            // After this block wakeService finds null and returns false; a wake already under way
            // has finished with a live context.
            std::lock_guard lock(m_contextMutex);
            m_contextReady = false;
            m_context = nullptr;
        }
        // Closing the remaining connections raises callbacks on this thread, so destroyClient may
        // still run here.
        lws_context_destroy(context);
    } catch (const std::exception& error) {
        spdlog::error("websocket service thread failed: {}", error.what());
    }
}

void WebSocketServer::sendMsgThread()
{
    while (m_running.load()) {
        std::string text;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueCondition.wait(lock, [this] { return !m_queue.empty() || !m_running.load(); });
            // Stopping wins over a filled queue: texts still waiting are not sent.
            if (!m_running.load()) {
                return;
            }
            text = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (text.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Without a context nobody would complete the handoff, so the text is dropped.
        if (m_context.load() == nullptr) {
            continue;
        }
        // Handed to the service thread; the next text waits until every client has had this one.
        std::unique_lock lock(m_handoffMutex);
        m_pendingText = std::move(text);
        m_pendingDispatch = true;
        m_handoffBusy = true;
        // The lock is released for the wake so that dispatchPending can take it. If the service
        // thread finishes before the lock is taken again, m_handoffBusy is already false and the
        // wait returns at once.
        lock.unlock();
        wakeService();
        lock.lock();
        m_handoffDone.wait(lock, [this] { return !m_handoffBusy || !m_running.load(); });
    }
}

void WebSocketServer::dispatchPending()
{
    std::lock_guard handoff(m_handoffMutex);
    // The service wait can also be cancelled without a new text, for example by the destructor.
    if (!m_pendingDispatch) {
        return;
    }
    m_pendingDispatch = false;
    // This is the one place that holds both mutexes, handoff before clients; taking them in
    // reverse elsewhere could deadlock.
    std::lock_guard clients(m_clientMutex);
    m_writesOwed = 0;
    for (auto& client : m_clients) {
        if (client->wsi != nullptr) {
            client->writePending = true;
            ++m_writesOwed;
            lws_callback_on_writable(client->wsi);
        }
    }
    // With no client to write to, no later callback would release the send thread, so it is
    // released here.
    if (m_writesOwed == 0) {
        m_handoffBusy = false;
        m_handoffDone.notify_all();
    }
}

void WebSocketServer::onWriteable(lws* wsi)
{
    bool owed = false;
    {
        std::lock_guard clients(m_clientMutex);
        for (auto& client : m_clients) {
            if (client->wsi == wsi && client->writePending) {
                // Cleared before the write, so that a later destroyClient does not settle the same
                // write again.
                client->writePending = false;
                owed = true;
            }
        }
    }
    if (!owed) {
        return;
    }
    std::string text;
    {
        std::lock_guard handoff(m_handoffMutex);
        // The send thread replaces this text only after the last owed write, so each client in the
        // round gets the same one.
        text = m_pendingText;
    }
    sendMsg(wsi, text);
    finishOneWrite();
}

void WebSocketServer::finishOneWrite()
{
    std::lock_guard handoff(m_handoffMutex);
    // With three clients the count starts at 3; two writes and one disconnect bring it to 0, and
    // only that last step wakes the send thread.
    if (m_writesOwed > 0 && --m_writesOwed == 0) {
        m_handoffBusy = false;
        m_handoffDone.notify_all();
    }
}

void WebSocketServer::sendMsg(lws* wsi, const std::string& text)
{
    if (wsi == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(text.c_str());
    // The library puts the frame header into the LWS_PRE bytes before the payload, so that room
    // must belong to the buffer.
    std::vector<unsigned char> buffer(LWS_PRE + length);
    std::memcpy(buffer.data() + LWS_PRE, text.data(), length);
    lws_write(wsi, buffer.data() + LWS_PRE, length, LWS_WRITE_TEXT);
}

void WebSocketServer::saveClient(lws* wsi)
{
    std::lock_guard lock(m_clientMutex);
    auto client = std::make_unique<SWSClientContext>();
    client->wsi = wsi;
    m_clients.push_back(std::move(client));
    // Runs with m_clientMutex held: the callback must not call send() or clientCount(), which lock
    // it again. The same holds for the close callback.
    if (m_connectCallback) {
        m_connectCallback(static_cast<int>(m_clients.size()));
    }
}

void WebSocketServer::destroyClient(lws* wsi)
{
    int owedByGone = 0;
    {
        std::lock_guard lock(m_clientMutex);
        bool removed = false;
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if ((*it)->wsi == wsi) {
                owedByGone += (*it)->writePending ? 1 : 0;
                it = m_clients.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        // The library also destroys connections that never were clients (the listener, plain HTTP):
        // only a client that leaves changes the count.
        if (removed && m_closeCallback) {
            m_closeCallback(static_cast<int>(m_clients.size()));
        }
    }
    // Settled only after m_clientMutex is released, because finishOneWrite takes m_handoffMutex
    // and dispatchPending locks the two in the opposite order.
    for (int i = 0; i < owedByGone; ++i) {
        finishOneWrite();
    }
}

void WebSocketServer::onReceive(lws* wsi, const void* in, std::size_t len)
{
    std::memset(g_recvMsg, 0, sizeof(g_recvMsg));
    // The last byte stays zero as terminator, so a 3000-byte input is cut to 2047 bytes; the
    // string built below also ends at the first NUL.
    std::memcpy(g_recvMsg, in, std::min(len, sizeof(g_recvMsg) - 1));
    if (!m_readCallback) {
        return;
    }
    std::string reply;
    bool sendReply = false;
    m_readCallback(std::string(g_recvMsg), reply, sendReply);
    if (sendReply && !reply.empty()) {
        // The reply bypasses the queue and goes only to the asking client; writing directly is
        // allowed because this runs on the service thread.
        sendMsg(wsi, reply);
    }
}

int WebSocketServer::ws_service_callback(lws* wsi, int reason, void*, void* in, std::size_t len)
{
    auto* server = static_cast<WebSocketServer*>(lws_context_user(lws_get_context(wsi)));
    if (server == nullptr) {
        return 0;
    }
    try {
        switch (reason) {
            case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
                if (!isHandshake(wsi)) {
                    spdlog::warn("websocket upgrade refused: not a GET without a body");
                    lws_return_http_status(wsi, HTTP_STATUS_BAD_REQUEST, nullptr);
                    // A nonzero return makes the library drop the connection instead of upgrading
                    // it.
                    return -1;
                }
                break;
            case LWS_CALLBACK_ESTABLISHED:
                spdlog::info("Recv Connection established");
                server->saveClient(wsi);
                break;
            // Only logged; the client leaves the list at LWS_CALLBACK_WSI_DESTROY.
            case LWS_CALLBACK_CLOSED: spdlog::info("WebSocket Service LWS_CALLBACK_CLOSED"); break;
            case LWS_CALLBACK_RECEIVE: server->onReceive(wsi, in, len); break;
            case LWS_CALLBACK_WSI_DESTROY:
                spdlog::info("WebSocket Service LWS_CALLBACK_WSI_DESTROY");
                server->destroyClient(wsi);
                break;
            case LWS_CALLBACK_EVENT_WAIT_CANCELLED: server->dispatchPending(); break;
            case LWS_CALLBACK_SERVER_WRITEABLE: server->onWriteable(wsi); break;
            default: break;
        }
    } catch (const std::exception& error) {
        // Exceptions end here because they must not unwind through the C library; the connection
        // is kept, as 0 is returned.
        spdlog::error("websocket callback failed: {}", error.what());
    }
    return 0;
}
