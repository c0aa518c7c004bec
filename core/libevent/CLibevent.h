#pragma once

#include "core/interface/SFrameWrapper.h"
#include "runtime/message/CMessageSubscriber.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct event;
struct event_base;
struct evconnlistener;
struct bufferevent;
struct tagSTcpClientContext;
class CMesssgBase;
class CUdpServer;
class CConnectOtherVoraService;

// Idle supervision of one host connection: one-shot timer re-armed on activity.
struct tagCTcpHeartBeatTimer {
    using Callback = void (*)(tagSTcpClientContext* context);

    tagCTcpHeartBeatTimer(event_base* base, tagSTcpClientContext* owner) : base(base), context(owner) {}
    ~tagCTcpHeartBeatTimer();

    void init(unsigned seconds, Callback callback);
    // Re-arms for the interval and records now as the last activity.
    void restart();
    // True when the interval has passed since the last activity.
    bool expire();
    void release();

    event_base* base;
    tagSTcpClientContext* context;
    std::mutex timerMutex;  // the loop re-arms while another thread may release
    struct event* timer = nullptr;
    std::atomic<int32_t> last{0};
    uint32_t interval = 0;
    Callback callback = nullptr;
};

// One accepted host TCP connection.
struct tagSTcpClientContext {
    static constexpr std::size_t kReceiveBufferSize = 65535;

    tagSTcpClientContext(bufferevent* bev, const std::string& ip, uint16_t port, event_base* base);

    std::string toString() const;

    bufferevent* bev;
    std::atomic<tagEInterfaceSource> source{255};
    std::string ip;
    uint16_t port;
    std::atomic<uint8_t> active{1};
    std::atomic<uint8_t> activeUploadData{0};
    std::atomic<uint8_t> bOnlyUploadOtherOject{0};
    uint8_t receiveBuffer[kReceiveBufferSize];
    std::size_t receiveEnd = 0;
    int64_t lastReadTime = 0;  // monotonic nanoseconds of the previous read
    std::unique_ptr<tagCTcpHeartBeatTimer> heartBeatTimer;
};

// The program's main loop on the main thread: opens every transport and
// dispatches their events until SIGINT.
class CLibevent {
public:
    static CLibevent* getInstance();

    // Sets everything up and dispatches; returns once the loop has ended.
    void run(unsigned short tcpPort, unsigned int udpPort);

    // Thread-safe: wakes the loop so that it delivers one topic message on the main thread.
    void pumpMessage();

    // Topic-message handlers: the frame of a "MSG_SendDataToFPGA" message goes
    // out through the loop named in the message's context.
    static void msgSendDataToFPGA(std::shared_ptr<CMesssgBase> message);
    static void msgSubSendCounter(std::shared_ptr<CMesssgBase> message);

    void sendData(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToHost(const std::shared_ptr<SFrameWrapper>& frame);

    tagSTcpClientContext* getTcpClientContext(bufferevent* bev);
    bufferevent* getTcpClientContextBev(tagEInterfaceSource source);
    tagEInterfaceSource getTcpClientContextSource(bufferevent* bev);
    void setTcpClientSource(bufferevent* bev, tagEInterfaceSource source, bool activeUploadData,
                            bool onlyUploadOtherObject);
    std::vector<tagSTcpClientContext*> getUploadDataTcpClientContexts();

    void addTcpClientContext(tagSTcpClientContext* context);
    void disableTcpClientContext(bufferevent* bev);
    void removeTcpClientContext(bufferevent* bev);
    void removeTcpClientContextNoExist();
    void restartHeartBeatTimer(bufferevent* bev);
    void clearTcpClientContext();

    void startParamConfigHttpServer();

    unsigned short getTcpPort() const { return m_tcpPort; }
    unsigned int getUdpPort() const { return m_udpPort; }
    event_base* getEventBase() const { return m_base; }
    // The UDP host channel and the peer relay; null before run creates them.
    CUdpServer* getUdpServer() const { return m_udpServer.load(); }
    CConnectOtherVoraService* getConnectOtherVoraService() const { return m_otherVoraService.load(); }

    static uint16_t m_calibrateUpInterval;
    static uint16_t m_calibrateDownInterval;

    // Removed contexts stay valid this long: other threads may still hold them.
    static constexpr std::chrono::seconds kRetiredContextLifetime{20};
    static constexpr std::size_t kConnectionLimit = 256;

    CLibevent(const CLibevent&) = delete;
    CLibevent& operator=(const CLibevent&) = delete;

private:
    CLibevent();
    ~CLibevent();

    void createTcp(unsigned short port);
    void onAccept(int fd, const void* address);
    void onRead(bufferevent* bev, tagSTcpClientContext* context);
    void onEvent(bufferevent* bev, short events, tagSTcpClientContext* context);
    void frameReceiveBuffer(bufferevent* bev, tagSTcpClientContext* context);
    // Under the client mutex: takes a context out of the map.
    void retireLocked(std::map<bufferevent*, tagSTcpClientContext*>::iterator it,
                      std::vector<tagSTcpClientContext*>& retired);
    // Without the client mutex: stops the timers, closes the sockets and keeps
    // the contexts alive for a while.
    void finishRetiring(const std::vector<tagSTcpClientContext*>& retired);
    void freeRetiredContexts(bool all);

    static void tcpServerListenerCallback(evconnlistener* listener, int fd, struct sockaddr* address, int socklen,
                                          void* arg);
    static void tcpReadCallBack(bufferevent* bev, void* arg);
    static void tcpEventCallBack(bufferevent* bev, short events, void* arg);
    static void signalCallback(int signal, short events, void* arg);
    static void heartBeatTimeout(tagSTcpClientContext* context);
    static void evMessageCallback(int fd, short events, void* arg);

    std::atomic<struct event*> m_messageEvent{nullptr};
    event_base* m_base = nullptr;
    evconnlistener* m_listener = nullptr;
    struct event* m_sigintEvent = nullptr;
    unsigned short m_tcpPort = 0;
    unsigned int m_udpPort = 0;
    std::mutex m_clientMutex;
    std::map<bufferevent*, tagSTcpClientContext*> m_clients;
    std::deque<std::pair<std::chrono::steady_clock::time_point, tagSTcpClientContext*>> m_retired;
    // Read by the output and FPGA threads while the loop runs.
    std::atomic<CUdpServer*> m_udpServer{nullptr};
    std::atomic<CConnectOtherVoraService*> m_otherVoraService{nullptr};
    CMessageSubscriber m_messageSubscriber;
    const std::string m_className = "CLibevent";
};
