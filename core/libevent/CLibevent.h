#pragma once

#include "core/interface/SFrameWrapper.h"
#include "runtime/message/CMessageSubscriber.h"

#include <array>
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
class CRawSender;
class IDeviceLinks;
class IRawLink;

// The 32-byte Ethernet header that starts every FPGA frame on the raw link:
// destination 30:22:33:44:55:66 (the FPGA side), source 40:22:33:44:55:66
// (this board), type 0x0A00, 18 reserved zero bytes.
using taSRawContextMac = std::array<uint8_t, 32>;

// Levels of the light board's UART pins, written to GPIO 151, 153 and 155 (in
// this order) before each send on the shared COM2 line.
struct tagSUART2_SET_PINS {
    uint8_t pin151 = 0;
    uint8_t pin153 = 0;
    uint8_t pin155 = 1;

    // Always true: a pin that cannot be set is logged by the GPIO layer.
    bool rkPinUART2Write() const;
    bool rkPinUART2Write(IDeviceLinks& links) const;
};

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

    // Routes a frame by its channel to its link.
    void sendData(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToHost(const std::shared_ptr<SFrameWrapper>& frame);

    // Device channels, set up by run. Each may be called again after
    // releaseDeviceChannels (tests drive them on an event base of their own).
    void createSPISignal(event_base* base);
    void createUart(event_base* base);
    void createRaw(event_base* base);
    // Opens the raw FPGA link on the interface; its descriptor or -1.
    int createRawSocket(const std::string& interfaceName);
    // Frees the device channels' events, closes the raw link and forgets the
    // serial descriptors (they belong to CUsart).
    void releaseDeviceChannels();

    // Senders; any thread. Each sends one datagram or one write per call.
    void sendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame);
    void execSendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame);
    // Bytes that already start with the 32-byte header, as given.
    void sendDataToFPGA(char* bytes, int length);
    void sendDataToFrontPanel(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToLightBoard(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToExternal(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToIIC7(const std::shared_ptr<SFrameWrapper>& frame);

    // Copies the header template of FPGA frames (zero until createRaw).
    void getRawSocketRkMac(taSRawContextMac& header) const;

    // Puts other device links in place (tests); answers the previous ones.
    std::shared_ptr<IDeviceLinks> setDeviceLinks(std::shared_ptr<IDeviceLinks> links);

    static constexpr std::size_t kRawHeaderSize = 32;
    static constexpr std::size_t kRawFrameMax = 3456;
    static constexpr const char* kFpgaInterface = "eth2";
    static constexpr int kBoardTimeOutMs = 5000;
    static constexpr uint8_t kIIC7Address = 0x48;
    static constexpr uint8_t kIIC7Prefix = 0x06;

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

    static CRawSender* m_pRawSender;
    // Set by answer 0x0060 and the UDP channel on their threads, read by others.
    static std::atomic<uint16_t> m_calibrateUpInterval;
    static std::atomic<uint16_t> m_calibrateDownInterval;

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
    static void spiSignalCallBack(int signal, short events, void* arg);
    static void uartCallBack(int fd, short events, void* arg);
    static void uartCOM2CallBack(int fd, short events, void* arg);
    static void externalUart4CallBack(int fd, short events, void* arg);
    static void rawReadCallback(int fd, short events, void* arg);

    void onSpiSignal();
    void onRawRead(int fd);
    void sendFpgaFrame(const std::shared_ptr<SFrameWrapper>& frame, bool logCommand, bool mirrorSpi);
    // One serial write when the frame names the line's descriptor.
    void sendToUart(const std::shared_ptr<SFrameWrapper>& frame, int uartSlot, bool lightBoardPins);
    std::shared_ptr<IDeviceLinks> deviceLinks() const { return m_deviceLinks.load(); }
    std::shared_ptr<IRawLink> rawLink() const { return m_rawLink.load(); }

    std::atomic<struct event*> m_messageEvent{nullptr};
    // FPGA Ethernet link. Senders on other threads take their own reference,
    // so closing the link never pulls it from under a send.
    std::atomic<std::shared_ptr<IRawLink>> m_rawLink;
    struct event* m_rawEvent = nullptr;
    taSRawContextMac m_rawContextMac{};
    std::array<uint8_t, kRawFrameMax> m_rawReceiveBuffer{};
    struct event* m_spiSignalEvent = nullptr;
    // RS232 (front panel), COM2 (light board), external; read by the senders.
    std::array<std::atomic<int>, 3> m_uartFd{-1, -1, -1};
    std::array<struct event*, 3> m_uartEvent{};
    std::atomic<std::shared_ptr<IDeviceLinks>> m_deviceLinks;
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
