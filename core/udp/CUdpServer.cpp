#include "core/udp/CUdpServer.h"
#include "platform/CEnvironment.h"

#include "runtime/log/CLogThrottle.h"

#include "BuildInfo.h"
#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "platform/fd/UniqueFd.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CMiscUtils.h"
#include "runtime/utils/CShareBudget.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

std::list<sockaddr_in> CUdpServer::m_lstPeerAddrInfo;
std::mutex CUdpServer::s_peerLock;

namespace {
// Who may use the debug services. Those services copy every host frame,
// answer and FPGA frame to a peer the sender names, or put raw frames on the
// FPGA link, so by default only local tools get them.
std::vector<std::string> udpDebugPeerSetting()
{
    std::string text = "127.0.0.1";
    if (std::optional<std::string> env = CEnvironment::get("VORA_UDP_DEBUG_PEERS")) {
        text = *env;
    }
    std::vector<std::string> peers;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first != std::string::npos) {
            peers.push_back(item.substr(first, last - first + 1));
        }
    }
    return peers;
}

std::string addressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return text;
}

uint32_t readU32(const uint8_t* data, std::size_t length, std::size_t at)
{
    if (at + 4 > length) {
        return 0;
    }
    return uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16) |
           (uint32_t(data[at + 3]) << 24);
}

void writeU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(value >> (8 * i));
    }
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A datagram socket bound to any address on `port`; -1 with errno set.
int openBoundSocket(int port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd) {
        return -1;
    }
    // Room for far more datagrams than one sender keeps on its way: a local sender is then held
    // back by its own send buffer before this one fills, so that it never crowds out another
    // sender's datagram. Beyond the system's maximum only with the right to pass it.
    const int receiveBuffer = int(CUdpServer::kSocketReceiveBuffer);
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof(receiveBuffer)) != 0) {
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        fd.reset();
        errno = error;
        return -1;
    }
    return fd.release();
}

// Nothing may leave a libevent callback or the thread by exception.
template <typename Body>
void guarded(const char* where, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        spdlog::error("CUdpServer {} exception: {}", where, error.what());
    } catch (...) {
        spdlog::error("CUdpServer {} exception", where);
    }
}
}  // namespace

// One service of the UDP port: which datagrams it takes, whether only an
// allowed debug sender gets it, what it does, and whether the datagram ends
// there. A refused debug service ends or passes the datagram on as it would
// have done, so refusing changes nothing but the service itself.
struct CUdpServer::SService {
    const char* name;
    bool (*matches)(const SDatagram& datagram);
    bool debugOnly;
    void (CUdpServer::*perform)(const SDatagram& datagram);
    bool ends;
};

const CUdpServer::SService CUdpServer::s_services[] = {
    {"version query", [](const SDatagram& d) { return d.text.find("rk-ver") != std::string::npos; }, false,
     &CUdpServer::answerVersion, true},
    {"calibration interval", [](const SDatagram& d) { return d.text.find("jz-speed:") != std::string::npos; }, false,
     &CUdpServer::setCalibrationInterval, true},
    // The debug services copy traffic to a peer the sender names, put frames
    // on the FPGA link or name the relay's peer: local tools only by default.
    {"FPGA speed test", [](const SDatagram& d) { return d.data[0] == 0x12; }, true, &CUdpServer::startFpgaSpeedTest,
     true},
    {"raw FPGA frame", [](const SDatagram& d) { return d.length <= kMaxFpgaTestFrameSize && d.data[0] == 0x18; }, true,
     &CUdpServer::sendRawFpgaFrame, false},
    {"debug peer", [](const SDatagram& d) { return startsWith(d.text, "register"); }, true,
     &CUdpServer::registerDebugPeer, true},
    {"debug peer removal", [](const SDatagram& d) { return startsWith(d.text, "unregister"); }, true,
     &CUdpServer::unregisterDebugPeer, true},
    {"relay peer", [](const SDatagram& d) { return d.data[0] == 0xEB; }, true, &CUdpServer::nameRelayPeer, false},
    {"host frame", [](const SDatagram&) { return true; }, false, &CUdpServer::enterHostPath, true},
};

CUdpServer::CUdpServer(int port) : CUdpServer(port, Links{}) {}

CUdpServer::CUdpServer(int port, Links links)
    : m_debugSenders(udpDebugPeerSetting()),
      m_links(std::move(links)),
      m_port(port),
      m_receiveBuffer(kDatagramsPerRead * kReceiveSlotSize),
      m_waiting(std::make_shared<CShareBudget>(m_links.waitingPerSender, m_links.waitingInAll)),
      m_dropLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic))
{
    if (!m_links.openSocket) {
        m_links.openSocket = openBoundSocket;
    }
    if (!m_links.relay) {
        m_links.relay = [] { return CLibevent::getInstance()->getConnectOtherVoraService(); };
    }
    if (!m_links.hostTurn) {
        m_links.hostTurn = [](const sockaddr_in& sender, std::function<void()> task) {
            return CLibevent::getInstance()->tcpHostChannel().postDatagramTask(sender.sin_addr.s_addr, std::move(task));
        };
    }
    // The stop event is activated from the destroying thread.
    evthread_use_pthreads();
    createUdpServer();
}

CUdpServer::~CUdpServer()
{
    stop();
    if (m_stopEvent != nullptr) {
        event_free(m_stopEvent);
    }
    if (m_base != nullptr) {
        event_base_free(m_base);
    }
}

void CUdpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        if (m_stopEvent != nullptr) {
            // An activation stays pending until the loop runs it, so a stop
            // requested before the loop dispatches is not lost.
            event_active(m_stopEvent, EV_READ, 0);
        }
    }
    // Ends a pause between attempts to get a socket.
    m_stopCondition.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CUdpServer::createUdpServer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_base == nullptr) {
        m_base = event_base_new();
        if (m_base == nullptr) {
            spdlog::error("{} event_base_new error", m_name);
        } else {
            evthread_make_base_notifiable(m_base);
            m_stopEvent = event_new(m_base, -1, 0, stopCallback, this);
        }
    }
    if (!m_thread.joinable() && !m_stopping) {
        m_thread = std::thread([this] { run(); });
    }
}

void CUdpServer::run()
{
    guarded("run", [this] {
        CMiscUtils::setThreadName(m_name);
        if (m_base == nullptr) {
            return;
        }
        spdlog::debug("{}/{} enter loop", m_name, "run");
        int bound = 0;
        UniqueFd owned(createUdpSocket(m_port, &bound));
        const int socket = owned.get();
        if (!owned) {
            spdlog::info("{}/{} stopped before a socket was bound", m_name, "run");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_socket = socket;
            m_boundPort = bound;
        }
        m_boundCondition.notify_all();
        m_readEvent = event_new(m_base, socket, EV_READ | EV_PERSIST, udpReadCallback, this);
        event_add(m_readEvent, nullptr);

        event_base_dispatch(m_base);

        // The read event leaves the loop before its socket closes: afterwards the number may
        // already name another file.
        event_free(m_readEvent);
        m_readEvent = nullptr;
        {
            // Under the lock a sender holds: a send never reaches a number closed (and perhaps
            // already reused for another file) beneath it.
            std::lock_guard<std::mutex> lock(m_lock);
            m_socket = -1;
            owned.reset();
        }
        spdlog::debug("{}/{} exit loop", m_name, "run");
    });
    std::lock_guard<std::mutex> lock(m_lock);
    m_finished = true;
    m_boundCondition.notify_all();
}

bool CUdpServer::waitBound(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_boundCondition.wait_for(lock, timeout, [this] { return m_boundPort.load() != 0 || m_finished; });
    return m_boundPort.load() != 0;
}

void CUdpServer::stopCallback(int, short, void* server)
{
    event_base_loopbreak(static_cast<CUdpServer*>(server)->m_base);
}

bool CUdpServer::pauseUnlessStopped(std::chrono::milliseconds pause)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return !m_stopCondition.wait_for(lock, pause, [this] { return m_stopping; });
}

int CUdpServer::createUdpSocket(int port, int* boundPort)
{
    std::chrono::milliseconds pause = m_links.firstRetryPause;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping) {
                return -1;
            }
        }
        const int fd = m_links.openSocket(port);
        if (fd >= 0) {
            sockaddr_in address{};
            socklen_t size = sizeof(address);
            *boundPort = getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? ntohs(address.sin_port)
                                                                                            : uint16_t(port);
            spdlog::info("createUdpSocket with port: {}", *boundPort);
            return fd;
        }
        const int error = errno;
        spdlog::error("udp bind error:{}, {}", std::strerror(error), error);
        ++port;
        // A port in use: the next one may be free, try it at once. Anything
        // else (no socket to be had, no address) is not cured by the next
        // port alone: wait before the next attempt, longer each time.
        if (error == EADDRINUSE) {
            continue;
        }
        if (!pauseUnlessStopped(pause)) {
            return -1;
        }
        pause = std::min(pause * 2, m_links.maxRetryPause);
    }
}

void CUdpServer::udpReadCallback(int socket, short, void* server)
{
    guarded("udpReadCallback", [socket, server] { static_cast<CUdpServer*>(server)->onReadable(socket); });
}

void CUdpServer::onReadable(int socket)
{
    // Many datagrams a wake, several a call, up to a bound: a sender that floods the port must not
    // fill the socket's buffer faster than it is read, or every other sender's datagrams are lost
    // with its own.
    std::array<mmsghdr, kDatagramsPerRead> messages{};
    std::array<iovec, kDatagramsPerRead> slots{};
    std::array<sockaddr_in, kDatagramsPerRead> senders{};
    for (std::size_t calls = 0; calls < kReadsPerWake; ++calls) {
        for (std::size_t i = 0; i < kDatagramsPerRead; ++i) {
            slots[i] = {m_receiveBuffer.data() + i * kReceiveSlotSize, kReceiveBufferSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &slots[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof(senders[i]);
        }
        const int received = recvmmsg(socket, messages.data(), kDatagramsPerRead, MSG_DONTWAIT, nullptr);
        if (received < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                spdlog::error("CUdpServer udpReadCallback error:{},{}\n", std::strerror(errno), errno);
            }
            return;
        }
        for (int i = 0; i < received; ++i) {
            if (messages[i].msg_len != 0) {
                onDatagram(socket, m_receiveBuffer.data() + std::size_t(i) * kReceiveSlotSize, messages[i].msg_len,
                           senders[i]);
            }
        }
        if (static_cast<std::size_t>(received) < kDatagramsPerRead) {
            return;
        }
    }
}

void CUdpServer::onDatagram(int socket, uint8_t* data, std::size_t length, const sockaddr_in& sender)
{
    // The services read a few header bytes whatever the length: a short datagram finds zeros
    // there (its slot has room for them behind the largest datagram), never an earlier one's bytes.
    std::fill_n(data + length, kMinInputFrameSize, uint8_t{0});
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
    const SDatagram datagram{data, length, text, socket, sender};
    // A service or a host command handler that throws costs this datagram
    // only: the server goes on with the next one.
    try {
        serve(datagram);
    } catch (const std::exception& error) {
        spdlog::error("CUdpServer datagram {:02x}{:02x}{:02x} of {} bytes from {} failed: {}", data[1], data[0],
                      data[2], length, addressText(sender), error.what());
    } catch (...) {
        spdlog::error("CUdpServer datagram {:02x}{:02x}{:02x} of {} bytes from {} failed", data[1], data[0], data[2],
                      length, addressText(sender));
    }
}

void CUdpServer::serve(const SDatagram& datagram)
{
    std::optional<bool> allowed;
    for (const SService& service : s_services) {
        if (!service.matches(datagram)) {
            continue;
        }
        if (service.debugOnly && !allowed) {
            allowed = isDebugSenderAllowed(datagram.sender);
        }
        if (service.debugOnly && !*allowed) {
            // Any sender can repeat a refused datagram at will: one line a second.
            static CLogThrottle throttle;
            uint64_t heldBack = 0;
            if (throttle.admit(CLogThrottle::Clock::now(), heldBack)) {
                spdlog::warn("CUdpServer refused {} from {} ({} more refused since the last line)", service.name,
                             addressText(datagram.sender), heldBack);
            }
        } else {
            (this->*service.perform)(datagram);
        }
        if (service.ends) {
            return;
        }
    }
}

void CUdpServer::answerVersion(const SDatagram& d)
{
    const std::string answer = fmt::format("rk-ver: build time {}svn {}", VORA_BUILD_TIME, VORA_BUILD_REVISION);
    reply(d.socket, d.sender, answer.data(), answer.size());
    spdlog::info("tarvik rk-ver: build time {}", answer);
}

void CUdpServer::setCalibrationInterval(const SDatagram& d)
{
    const int interval = getIntervalUs(d.text);
    std::string answer;
    // The interval is a 16-bit setting: a larger value is refused, not cut.
    if (interval < 0 || interval > 0xFFFF) {
        answer = "jz-speed: error";
    } else {
        CLibevent::m_calibrateDownInterval = uint16_t(interval);
        answer = "jz-speed:" + std::to_string(interval) + " OK";
    }
    reply(d.socket, d.sender, answer.data(), answer.size());
    spdlog::info("jz-speed: {}", answer);
}

void CUdpServer::startFpgaSpeedTest(const SDatagram& d)
{
    spdlog::info("{} : {}", "ProcessHostCommands", 18);
    const uint32_t packInterval = readU32(d.data, d.length, 16);
    const uint32_t packCount = readU32(d.data, d.length, 20);
    const std::vector<uint8_t> frame = makeSpeedTestFrame(packInterval, packCount);
    std::printf("start to test FPGA speed packInterval=%d packCnt=%d\n", int(packInterval), int(packCount));
    std::printf("AAA:[");
    for (uint8_t byte : frame) {
        std::printf(" %02X", byte);
    }
    std::printf("]\n");
    std::fflush(stdout);
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->channelType = FrameChannelType_ATF_LAN;
    wrapper->setData(frame.data(), frame.size());
    sendToFpga(wrapper);
}

void CUdpServer::sendRawFpgaFrame(const SDatagram& d)
{
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->channelType = FrameChannelType_ATF_LAN;
    wrapper->slot = uint16_t(d.data[2] | (d.data[3] << 8));
    wrapper->boardType = static_cast<ESubBoardID>(d.data[7]);
    wrapper->interval = CframeIntervalMs(d.data[4]);
    wrapper->priority = 1;
    wrapper->ctlType = static_cast<EFrameControlType>(-1);
    wrapper->sendEnable = 1;
    // The frame keeps the datagram's length: its last byte is the zero
    // behind the copied bytes.
    std::vector<uint8_t> bytes(d.data + 1, d.data + d.length);
    bytes.push_back(0);
    wrapper->setData(bytes.data(), bytes.size());
    wrapper->debug = "ProcessHostCommands";
    sendCommandToFpga(wrapper);
    spdlog::info("tarvik tarvik buf[0] == test_send_fpga dataBufLen{}", d.length - 1);
}

void CUdpServer::registerDebugPeer(const SDatagram& d)
{
    registerPeer(d.sender);
    static const char answer[] = "register ok";
    reply(d.socket, d.sender, answer, sizeof(answer));
}

void CUdpServer::unregisterDebugPeer(const SDatagram& d)
{
    unregisterPeer(d.sender);
    static const char answer[] = "unregister ok";
    reply(d.socket, d.sender, answer, sizeof(answer));
}

void CUdpServer::nameRelayPeer(const SDatagram& d)
{
    if (CConnectOtherVoraService* relay = m_links.relay()) {
        relay->parseOtherVoraServiceData(addressText(d.sender));
    }
}

void CUdpServer::enterHostPath(const SDatagram& d)
{
    udpMessageReceived(d.data, d.length, d.socket, d.sender);
}

void CUdpServer::reply(int socket, const sockaddr_in& to, const void* data, std::size_t length)
{
    // A failed reply is not reported: the host asks again.
    sendto(socket, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void CUdpServer::registerPeer(const sockaddr_in& sender)
{
    std::lock_guard<std::mutex> lock(s_peerLock);
    spdlog::info("{}, peerAddrInfo size:{}", "RegisterBoardDebuger", m_lstPeerAddrInfo.size());
    for (auto& peer : m_lstPeerAddrInfo) {
        if (peer.sin_addr.s_addr == sender.sin_addr.s_addr) {
            peer = sender;
            return;
        }
    }
    m_lstPeerAddrInfo.push_back(sender);
}

void CUdpServer::unregisterPeer(const sockaddr_in& sender)
{
    std::lock_guard<std::mutex> lock(s_peerLock);
    spdlog::info("{}, peerAddrInfo size:{}", "UnRegisterBoardDebuger", m_lstPeerAddrInfo.size());
    for (auto it = m_lstPeerAddrInfo.begin(); it != m_lstPeerAddrInfo.end(); ++it) {
        if (it->sin_addr.s_addr == sender.sin_addr.s_addr) {
            m_lstPeerAddrInfo.erase(it);
            return;
        }
    }
}

std::vector<sockaddr_in> CUdpServer::debugPeers()
{
    std::lock_guard<std::mutex> lock(s_peerLock);
    return {m_lstPeerAddrInfo.begin(), m_lstPeerAddrInfo.end()};
}

bool CUdpServer::isDebugSenderAllowed(const sockaddr_in& sender) const
{
    const std::string address = addressText(sender);
    for (const std::string& allowed : m_debugSenders) {
        if (allowed == address) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<SFrameWrapper> CUdpServer::makeInputFrame(const uint8_t* data, std::size_t length, int socket,
                                                          const sockaddr_in& sender)
{
    std::vector<uint8_t> bytes(std::max(length, kMinInputFrameSize), 0);
    std::memcpy(bytes.data(), data, length);
    auto frame = std::make_shared<SFrameWrapper>();
    frame->setData(bytes.data(), bytes.size());
    frame->interface.handle = socket;
    static_assert(sizeof(sockaddr_in) <= sizeof(frame->interface.peerAddress));
    std::memcpy(frame->interface.peerAddress, &sender, sizeof(sender));
    frame->interface.bev = nullptr;
    frame->interface.source = 0;
    frame->channelType = FrameChannelType_HTA_LAN;
    return frame;
}

void CUdpServer::udpMessageReceived(const uint8_t* data, std::size_t length, int socket, const sockaddr_in& sender)
{
    if (socket != m_socket.load()) {
        return;
    }
    const CShareBudget::Key key = CTcpHostChannel::datagramKey(sender.sin_addr.s_addr);
    const std::size_t cost = waitingCost(std::max(length, kMinInputFrameSize));
    // Asked before anything is made of the datagram: a flooding sender's datagrams are dropped at
    // the least cost, so that the socket is read as fast as it fills.
    if (!m_waiting->tryTake(key, cost)) {
        ++m_droppedDatagrams;
        const std::string from = addressText(sender);
        uint64_t heldBack = 0;
        if (spdlog::should_log(spdlog::level::warn) && m_dropLog->admit(from, CLogThrottle::now(), heldBack)) {
            spdlog::warn("{}", CLogThrottle::withCount(
                                   fmt::format("CUdpServer datagram from {} dropped: {} bytes of its frames wait ({} "
                                               "of all senders)",
                                               from, m_waiting->held(key), m_waiting->heldInAll()),
                                   heldBack));
        }
        return;
    }
    auto frame = makeInputFrame(data, length, socket, sender);
    // Given back when the task has run or was dropped unrun (a stop clears the queues): either way
    // its closure goes, and with it this.
    std::shared_ptr<void> held(nullptr, [budget = m_waiting, key, cost](void*) { budget->give(key, cost); });
    const bool queued = m_links.hostTurn(sender, [frame, held = std::move(held)] {
        if (CDataManager* dataManager = CCenterManager::getInstance()->getDataManager()) {
            dataManager->setInputFrame(frame);
        }
    });
    if (!queued) {
        ++m_droppedDatagrams;
        m_dropLog->write(
            "stopped", spdlog::level::info,
            fmt::format("CUdpServer datagram from {} dropped, host commands stopped", addressText(sender)));
    }
}

std::size_t CUdpServer::waitingBytes() const
{
    return m_waiting->heldInAll();
}

std::size_t CUdpServer::waitingCost(std::size_t length)
{
    // As a queued TCP command, and the block that gives its share back once it is gone.
    constexpr std::size_t kGiveBack = 64;
    return CTcpHostChannel::queuedCommandCost(length) + kGiveBack;
}

bool CUdpServer::isInChannel(int64_t socket) const
{
    const int own = m_socket.load();
    return own >= 0 && socket == own;
}

void CUdpServer::sendDataToHost(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr || frame->data == nullptr) {
        return;
    }
    sockaddr_in to{};
    std::memcpy(&to, frame->interface.peerAddress, sizeof(to));
    // The answer goes out on the socket its request came in on, and only while that socket is
    // still open: once it is closed its number may name another file.
    std::lock_guard<std::mutex> lock(m_lock);
    const int socket = m_socket.load();
    if (socket < 0 || frame->interface.handle != socket) {
        return;
    }
    sendto(socket, frame->data.get(), frame->bufferSize, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void CUdpServer::send(const uint8_t* data, int length)
{
    if (length <= 0 || data == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> peersLock(s_peerLock);
    if (m_lstPeerAddrInfo.empty()) {
        return;
    }
    // The loop closes its socket under this lock: a mirror sent from another thread during a
    // stop never reaches a number closed (and perhaps already reused) beneath it.
    std::lock_guard<std::mutex> socketLock(m_lock);
    const int socket = m_socket.load();
    if (socket < 0) {
        return;
    }
    for (const auto& peer : m_lstPeerAddrInfo) {
        sendto(socket, data, std::size_t(length), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    }
}

tagSUdpContext CUdpServer::getUdpContext() const
{
    return tagSUdpContext{m_socket.load()};
}

void CUdpServer::setFpgaSink(FpgaSink sink)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_fpgaSink = std::move(sink);
}

void CUdpServer::sendToFpga(const std::shared_ptr<SFrameWrapper>& frame)
{
    FpgaSink sink;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sink = m_fpgaSink;
    }
    if (sink) {
        sink(frame);
        return;
    }
    CLibevent::getInstance()->sendDataToFPGA(reinterpret_cast<char*>(frame->data.get()),
                                             static_cast<int>(frame->bufferSize));
}

void CUdpServer::sendCommandToFpga(const std::shared_ptr<SFrameWrapper>& frame)
{
    FpgaSink sink;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sink = m_fpgaSink;
    }
    if (sink) {
        sink(frame);
        return;
    }
    CDataManager* dataManager = CCenterManager::getInstance()->getDataManager();
    if (dataManager == nullptr) {
        spdlog::error("CUdpServer no output path for an FPGA frame of {} bytes", frame->bufferSize);
        return;
    }
    dataManager->setOutputFrame(makeFpgaLanFrame(*frame));
}

std::shared_ptr<SFrameWrapper> CUdpServer::makeFpgaLanFrame(const SFrameWrapper& command)
{
    static constexpr std::size_t kMinCommandSize = 32;
    taSRawContextMac header{};
    CLibevent::getInstance()->getRawSocketRkMac(header);
    const std::size_t commandSize = std::max<std::size_t>(command.bufferSize, kMinCommandSize);
    std::vector<uint8_t> bytes(header.size() + commandSize, 0);
    std::memcpy(bytes.data(), header.data(), header.size());
    if (command.data != nullptr && command.bufferSize != 0) {
        std::memcpy(bytes.data() + header.size(), command.data.get(), command.bufferSize);
    }
    auto frame = std::make_shared<SFrameWrapper>();
    frame->setData(bytes.data(), bytes.size());
    frame->channelType = FrameChannelType_ATF_LAN;
    frame->slot = command.slot;
    frame->boardType = command.boardType;
    frame->unsharedBandwithChipIdx = command.unsharedBandwithChipIdx;
    frame->interval = command.interval;
    frame->previousInterval = command.previousInterval;
    frame->priority = command.priority;
    frame->ctlType = command.ctlType;
    frame->sendEnable = command.sendEnable;
    frame->debug = command.debug;
    return frame;
}

int CUdpServer::getIntervalUs(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        std::cerr << "Colon not found in the input string." << std::endl;
        return -1;
    }
    const std::string rest = text.substr(colon + 1);
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        std::cerr << "Failed to convert string to number." << std::endl;
        return -1;
    }
    std::cout << "Extracted number: " << value << std::endl;
    return static_cast<int>(value);
}

std::vector<uint8_t> CUdpServer::makeSpeedTestFrame(uint32_t packInterval, uint32_t packCount)
{
    std::vector<uint8_t> frame(kSpeedTestFrameSize, 0);
    const uint8_t destination[6] = {0x10, 0x22, 0x33, 0x44, 0x55, 0x66};
    const uint8_t source[6] = {0x20, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::memcpy(frame.data(), destination, 6);
    std::memcpy(frame.data() + 6, source, 6);
    frame[32] = 0x25;
    frame[33] = 0x00;
    frame[34] = 0x12;
    writeU32(frame.data() + 35, packInterval);
    writeU32(frame.data() + 39, packCount);
    return frame;
}
