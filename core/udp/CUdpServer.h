#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct event;
struct event_base;
struct SFrameWrapper;
class CConnectOtherVoraService;
class CLogThrottle;
class CShareBudget;

// What other parts need to send on the UDP host socket.
struct tagSUdpContext {
    int socket = -1;
};

// The UDP host channel: one socket on the host UDP port, served by an event
// loop of its own. Each datagram goes through a table of services, in order
// (version text, calibration interval, FPGA speed test, raw FPGA frame, debug
// peer registration, relay peer); a debug service is only performed for the
// allowed debug senders (VORA_UDP_DEBUG_PEERS). What no service ends enters
// the host frame path, and its answers go back by datagram.
//
// Host frames are not handled on the server's thread: each goes to the host-frame thread, in its
// sender's queue, and takes its turn with the TCP hosts and the serial lines; its answers still go
// back to the datagram's sender, as host answers of the output thread: in the sender's share of
// answers waiting until sendDataToHost has written them, so that past its share the sender's next
// datagram waits for its answers to leave. What waits there is bounded per sender and in all; UDP cannot
// hold a sender back, so a datagram past its bound is dropped (one line a minute per sender, with
// the count), and so is every datagram while the host-frame thread does not run.
class CUdpServer {
public:
    static constexpr std::size_t kReceiveBufferSize = 16384;
    static constexpr std::size_t kMinInputFrameSize = 16;
    static constexpr std::size_t kMaxFpgaTestFrameSize = 3455;
    static constexpr std::size_t kSpeedTestFrameSize = 71;
    // Datagrams taken by one read of the socket, and reads at most each time it is readable before
    // the loop looks at its other events (the stop).
    static constexpr std::size_t kDatagramsPerRead = 16;
    static constexpr std::size_t kReadsPerWake = 8;
    // The socket's receive buffer (the kernel counts each datagram with its overhead).
    static constexpr std::size_t kSocketReceiveBuffer = 4 * 1024 * 1024;

    // Receives frames that must go out on the FPGA link in place of the link
    // itself (tests): the speed-test frame and the raw test frame. Unset, the
    // speed-test frame goes out as it is on the event loop's raw link and the
    // raw test frame is queued as an FPGA LAN frame behind the link header.
    using FpgaSink = std::function<void(const std::shared_ptr<SFrameWrapper>& frame)>;

    // Where the server reaches the system; empty members use the real ones.
    struct Links {
        // A datagram socket bound to any address on `port`, or -1 with errno set.
        std::function<int(int port)> openSocket;
        // The peer relay that a 0xEB datagram names its sender to; null: none.
        std::function<CConnectOtherVoraService*()> relay;
        // When a socket cannot be had at all (not a port in use: that moves on
        // to the next port at once), the next attempt waits, first this long,
        // then twice as long each time up to maxRetryPause.
        std::chrono::milliseconds firstRetryPause{100};
        std::chrono::milliseconds maxRetryPause{5000};
        // Queues a host frame's work in its sender's turn on the host-frame thread; false when
        // that thread does not run. Empty: the event loop's host channel.
        std::function<bool(const sockaddr_in& sender, std::function<void()> task)> hostTurn;
        // Memory of host frames waiting for their turn, per sender and in all.
        std::size_t waitingPerSender = 256 * 1024;
        std::size_t waitingInAll = 8 * 1024 * 1024;
    };

    explicit CUdpServer(int port);
    CUdpServer(int port, Links links);
    virtual ~CUdpServer();
    CUdpServer(const CUdpServer&) = delete;
    CUdpServer& operator=(const CUdpServer&) = delete;

    void createUdpServer();
    // Ends the loop (or the wait for a socket) and joins the thread. Derived
    // classes call it from their destructors, before the thread could call
    // into a half-destroyed object.
    void stop();

    // Hands a datagram of this server's socket to the host frame path (its sender's turn).
    virtual void udpMessageReceived(const uint8_t* data, std::size_t length, int socket, const sockaddr_in& sender);

    bool isInChannel(int64_t socket) const;
    // One datagram from the socket named in the frame's interface to its peer address.
    void sendDataToHost(const std::shared_ptr<SFrameWrapper>& frame);
    // One datagram to every registered debug peer.
    void send(const uint8_t* data, int length);

    tagSUdpContext getUdpContext() const;

    // The port actually bound, 0 until bound.
    int boundPort() const { return m_boundPort.load(); }
    // Waits until the socket is bound (or the server gave up); true when bound.
    bool waitBound(std::chrono::milliseconds timeout);

    void setFpgaSink(FpgaSink sink);

    static int getIntervalUs(const std::string& text);
    // The input wrapper of a host datagram: zero-padded to at least 16 bytes.
    static std::shared_ptr<SFrameWrapper> makeInputFrame(const uint8_t* data, std::size_t length, int socket,
                                                         const sockaddr_in& sender);
    // The 71-byte frame that starts an FPGA speed test.
    static std::vector<uint8_t> makeSpeedTestFrame(uint32_t packInterval, uint32_t packCount);
    // An FPGA LAN frame for a raw command: the event loop's link header, then
    // the command from byte 32, padded with zeros to at least 32 bytes; the
    // command's slot, board, interval, priority and control type are kept.
    static std::shared_ptr<SFrameWrapper> makeFpgaLanFrame(const SFrameWrapper& command);
    // Senders allowed to use the debug services (peer registration, raw FPGA
    // frames, relay peer naming), as set when the server was made.
    bool isDebugSenderAllowed(const sockaddr_in& sender) const;
    // Registered debug peers, for inspection.
    static std::vector<sockaddr_in> debugPeers();
    // Memory of host frames waiting for their turn now, in all; and host frames dropped at the
    // bounds or because the host-frame thread did not run.
    std::size_t waitingBytes() const;
    std::size_t droppedDatagrams() const { return m_droppedDatagrams.load(); }
    // What a waiting host frame of `length` bytes holds: its bytes, wrapper, task and queue slot.
    static std::size_t waitingCost(std::size_t length);

    static std::list<sockaddr_in> m_lstPeerAddrInfo;

protected:
    // A frame that already carries its header, sent as it is.
    virtual void sendToFpga(const std::shared_ptr<SFrameWrapper>& frame);
    // A raw FPGA command, queued behind the link header.
    virtual void sendCommandToFpga(const std::shared_ptr<SFrameWrapper>& frame);

private:
    // One received datagram, as the services see it.
    struct SDatagram {
        const uint8_t* data;
        std::size_t length;
        const std::string& text;  // up to the first zero byte
        int socket;
        const sockaddr_in& sender;
    };
    struct SService;
    static const SService s_services[];

    void run();
    // -1 when the server was stopped before a socket could be had.
    int createUdpSocket(int port, int* boundPort);
    // Waits `pause` or until stop; false when stopped.
    bool pauseUnlessStopped(std::chrono::milliseconds pause);
    static void udpReadCallback(int socket, short events, void* server);
    static void stopCallback(int socket, short events, void* server);
    // Reads and serves the datagrams that wait, up to the bounds above.
    void onReadable(int socket);
    // Serves one datagram, read into `data` (which has room for kMinInputFrameSize bytes behind it).
    void onDatagram(int socket, uint8_t* data, std::size_t length, const sockaddr_in& sender);
    void serve(const SDatagram& datagram);
    void reply(int socket, const sockaddr_in& to, const void* data, std::size_t length);
    void registerPeer(const sockaddr_in& sender);
    void unregisterPeer(const sockaddr_in& sender);

    // The services, in table order.
    void answerVersion(const SDatagram& datagram);
    void setCalibrationInterval(const SDatagram& datagram);
    void startFpgaSpeedTest(const SDatagram& datagram);
    void sendRawFpgaFrame(const SDatagram& datagram);
    void registerDebugPeer(const SDatagram& datagram);
    void unregisterDebugPeer(const SDatagram& datagram);
    void nameRelayPeer(const SDatagram& datagram);
    void enterHostPath(const SDatagram& datagram);

    std::mutex m_lock;
    // Read once, before the server thread starts.
    const std::vector<std::string> m_debugSenders;
    Links m_links;
    bool m_stopping = false;  // under m_lock
    std::condition_variable m_stopCondition;
    std::thread m_thread;
    event_base* m_base = nullptr;
    struct event* m_stopEvent = nullptr;
    int m_port;
    std::atomic<int> m_socket{-1};
    std::atomic<int> m_boundPort{0};
    bool m_finished = false;  // run has ended, with or without a socket
    std::condition_variable m_boundCondition;
    struct event* m_readEvent = nullptr;
    const std::string m_name = "CUdpServer";
    // kDatagramsPerRead slots of kReceiveSlotSize bytes, one a datagram.
    static constexpr std::size_t kReceiveSlotSize = kReceiveBufferSize + kMinInputFrameSize;
    std::vector<uint8_t> m_receiveBuffer;
    FpgaSink m_fpgaSink;
    // Host frames waiting for their turn; shared with the tasks, which may outlive the server.
    std::shared_ptr<CShareBudget> m_waiting;
    std::unique_ptr<CLogThrottle> m_dropLog;
    std::atomic<std::size_t> m_droppedDatagrams{0};

    static std::mutex s_peerLock;
};
