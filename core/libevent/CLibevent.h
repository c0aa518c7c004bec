#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CDeviceChannels.h"
#include "core/libevent/CLoopLagProbe.h"
#include "core/libevent/CTcpHostChannel.h"
#include "runtime/message/CMessageSubscriber.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

struct event;
struct event_base;
struct bufferevent;
class CMesssgBase;
class CUdpServer;
class CConnectOtherVoraService;
class CRawSender;
class IDeviceLinks;
class IEventLoopServices;

// The program's main loop on the main thread: opens every transport and
// dispatches their events until SIGINT or SIGTERM.
class CLibevent {
public:
    static CLibevent* getInstance();

    // Sets everything up and dispatches; returns once the loop has ended.
    // The host connections and the device links are channels of their own
    // (CTcpHostChannel, CDeviceChannels); the loop's methods delegate to them.
    // No host input is read once it has returned, but the transports stay
    // open for the threads that still send through them.
    void run(unsigned short tcpPort, unsigned int udpPort);
    // Closes what run opened (host connections, device channels, the UDP host
    // channel, the raw sender) and frees the loop, once nothing sends through
    // them any more (see CCenterManager::stop).
    void closeTransports();
    // After run: the host command running ends, the queued ones are dropped. The first step of
    // a stop once no host input is read (run stops the UDP host channel, and the TCP connections
    // and serial lines are read by the loop only): nothing a host sent changes the device after
    // it, so the final save that follows holds everything.
    void stopHostCommands();

    // Thread-safe: wakes the loop so that it delivers one topic message on the main thread.
    void pumpMessage();

    // Topic-message handlers: the frame of a "MSG_SendDataToFPGA" message goes
    // out through the loop named in the message's context.
    static void msgSendDataToFPGA(std::shared_ptr<CMesssgBase> message);
    static void msgSubSendCounter(std::shared_ptr<CMesssgBase> message);

    // Routes a frame by its channel to its link.
    void sendData(const std::shared_ptr<SFrameWrapper>& frame);
    // Any thread. A TCP answer is written by the loop thread, and only if the
    // connection of the frame's handle and generation is still there.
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
    // Whether the raw FPGA link is open and up (the boot checks wait for it).
    bool isRawLinkUp() const { return m_devices.isRawLinkUp(); }

    // Puts other device links in place (tests); answers the previous ones.
    std::shared_ptr<IDeviceLinks> setDeviceLinks(std::shared_ptr<IDeviceLinks> links);

    // Host connections as other threads see them: copies, named by handle and
    // generation (see CTcpHostChannel).
    std::optional<SHostConnection> getTcpClientInfo(bufferevent* bev, uint64_t generation);
    std::optional<SHostConnection> getTcpClientBySource(tagEInterfaceSource source);
    bufferevent* getTcpClientContextBev(tagEInterfaceSource source);
    tagEInterfaceSource getTcpClientContextSource(bufferevent* bev, uint64_t generation);
    bool setTcpClientSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source, bool activeUploadData,
                            bool onlyUploadOtherObject);
    std::vector<SHostConnection> getUploadDataTcpClientContexts();
    // Output of a host connection still waiting to be written; none once it is gone.
    std::optional<std::size_t> waitingOutput(bufferevent* bev, uint64_t generation);
    // Whether `length` more bytes for the host connection, behind `ahead` already on their way,
    // stay within its bound on waiting output (CTcpHostChannel::admitsOutput).
    // `host`, when given, learns the connection's host: its key in hostAnswers().
    bool admitsHostOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                          uint64_t* host = nullptr);
    // The answers waiting for each host (CTcpHostChannel::answersWaiting).
    CShareBudget& hostAnswers();
    // The loop closes the host connection, if it is still the one named, logging `reason`.
    void closeTcpClient(bufferevent* bev, uint64_t generation, const std::string& reason);

    void addTcpClientContext(tagSTcpClientContext* context);
    void disableTcpClientContext(bufferevent* bev);
    void removeTcpClientContext(bufferevent* bev);
    void removeTcpClientContextNoExist();
    void restartHeartBeatTimer(bufferevent* bev);
    void clearTcpClientContext();
    CTcpHostChannel& tcpHostChannel() { return m_tcpHost; }
    // How late the loop runs and which callback held it longest, window by window.
    CLoopLagProbe& loopLagProbe() { return m_lagProbe; }

    void startParamConfigHttpServer();

    // The services of the layers above that run starts and ends around its dispatch; the
    // composition root sets them at start-up. Answers the ones they replace.
    static IEventLoopServices* setServices(IEventLoopServices* services);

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

    CLibevent(const CLibevent&) = delete;
    CLibevent& operator=(const CLibevent&) = delete;

private:
    CLibevent();
    ~CLibevent();

    void createTcp(unsigned short port);
    void startLagProbe();

    static void signalCallback(int signal, short events, void* arg);
    static void evMessageCallback(int fd, short events, void* arg);

    std::atomic<struct event*> m_messageEvent{nullptr};
    // The message event was activated and its delivery has not begun.
    std::atomic<bool> m_messageWakePending{false};
    CDeviceChannels m_devices;
    CTcpHostChannel m_tcpHost;
    CLoopLagProbe m_lagProbe;
    event_base* m_base = nullptr;
    struct event* m_sigintEvent = nullptr;
    struct event* m_sigtermEvent = nullptr;
    unsigned short m_tcpPort = 0;
    unsigned int m_udpPort = 0;
    // Read by the output and FPGA threads while the loop runs.
    std::atomic<CUdpServer*> m_udpServer{nullptr};
    // Output threads send through the UDP server while a stop deletes it: a send holds this shared,
    // the deletion waits for the sends in flight.
    mutable std::shared_mutex m_udpInUse;
    std::atomic<CConnectOtherVoraService*> m_otherVoraService{nullptr};
    CMessageSubscriber m_messageSubscriber;
    const std::string m_className = "CLibevent";
};
