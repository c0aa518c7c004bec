#include "core/libevent/CLibevent.h"

#include "core/interface/CDataManager.h"
#include "core/libevent/CHostFrameCutter.h"
#include "core/libevent/IDeviceLinks.h"
#include "core/parser/CHtaBuilder.h"
#include "core/rawSender/CRawSender.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "core/udp/CUdpServer.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/boot/CDeviceStarting.h"
#include "module/comm/CommManager.h"
#include "module/uDisk/CUDiskDetectThread.h"
#include "platform/rawlink/IRawLink.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/config/CConfigParamManagerHttpserver.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/timer/CTimer1s.h"
#include "runtime/utils/CMiscUtils.h"
#include "runtime/worker/CWorkerManager.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <event2/thread.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

CRawSender* CLibevent::m_pRawSender = nullptr;
std::atomic<uint16_t> CLibevent::m_calibrateUpInterval{1000};
std::atomic<uint16_t> CLibevent::m_calibrateDownInterval{1000};

namespace {
int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t wallSeconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

void heartBeatTimerFired(evutil_socket_t, short, void* arg)
{
    auto* timer = static_cast<tagCTcpHeartBeatTimer*>(arg);
    if (timer->expire() && timer->callback != nullptr) {
        timer->callback(timer->context);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// tagCTcpHeartBeatTimer

tagCTcpHeartBeatTimer::~tagCTcpHeartBeatTimer()
{
    release();
}

void tagCTcpHeartBeatTimer::release()
{
    std::lock_guard<std::mutex> lock(timerMutex);
    if (timer != nullptr) {
        event_free(timer);
        timer = nullptr;
    }
}

void tagCTcpHeartBeatTimer::init(unsigned seconds, Callback cb)
{
    last = wallSeconds();
    spdlog::info("{}: now={}", "init", last.load());
    release();
    {
        std::lock_guard<std::mutex> lock(timerMutex);
        callback = cb;
        timer = evtimer_new(base, heartBeatTimerFired, this);
        interval = seconds;
    }
    restart();
}

void tagCTcpHeartBeatTimer::restart()
{
    last = wallSeconds();
    std::lock_guard<std::mutex> lock(timerMutex);
    if (timer != nullptr) {
        timeval tv{static_cast<time_t>(interval), 0};
        evtimer_add(timer, &tv);
    }
}

bool tagCTcpHeartBeatTimer::expire()
{
    const int32_t now = wallSeconds();
    if (now - last.load() < static_cast<int32_t>(interval)) {
        return false;
    }
    spdlog::info("now={}, last={}", now, last.load());
    return true;
}

// ---------------------------------------------------------------------------
// tagSTcpClientContext

tagSTcpClientContext::tagSTcpClientContext(bufferevent* bev, const std::string& ip, uint16_t port, event_base* base)
    : bev(bev), ip(ip), port(port), heartBeatTimer(std::make_unique<tagCTcpHeartBeatTimer>(base, this))
{
}

std::string tagSTcpClientContext::toString() const
{
    return "ip: " + ip + " port: " + std::to_string(port);
}

// ---------------------------------------------------------------------------
// CLibevent

CLibevent::CLibevent() : m_deviceLinks(std::make_shared<CDeviceLinks>()) {}

CLibevent::~CLibevent()
{
    freeRetiredContexts(true);
    delete m_otherVoraService.exchange(nullptr);
}

CLibevent* CLibevent::getInstance()
{
    static CLibevent instance;
    return &instance;
}

void CLibevent::run(unsigned short tcpPort, unsigned int udpPort)
{
    CCenterManager::getInstance()->getThreadManager()->init();

    m_tcpPort = tcpPort;
    m_udpPort = udpPort;
    evthread_use_pthreads();
    CMiscUtils::setThreadName("VoraService");

    m_base = event_base_new();
    if (m_base == nullptr) {
        spdlog::error("Could not initialize libevent!");
        std::exit(1);
    }
    evthread_make_base_notifiable(m_base);

    createTcp(tcpPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    createSPISignal(m_base);
    createUart(m_base);
    createRaw(m_base);

    m_udpServer = new CUdpServer(static_cast<int>(udpPort));
    // The relay stays for the whole process: FPGA input threads may still call it.
    if (m_otherVoraService.load() == nullptr) {
        m_otherVoraService = new CConnectOtherVoraService(m_base);
    }

    startParamConfigHttpServer();

    // Kept for the whole process, like the thread it runs.
    if (m_pRawSender == nullptr) {
        m_pRawSender = new CRawSender();
        m_pRawSender->init();
    }

    spdlog::info("main thread enter: {}\n", static_cast<unsigned long>(pthread_self()));

    struct event* messageEvent = event_new(m_base, -1, EV_PERSIST, evMessageCallback, this);
    event_add(messageEvent, nullptr);
    m_messageEvent = messageEvent;
    m_messageSubscriber.init();

    auto* helper = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    helper->getDeviceBootManger()->setDeviceStartupStepInfo(DeviceStartupStep_LoadParam, ReturnStatus_Running);
    helper->loadParam();
    helper->getDeviceBootManger()->setDeviceStartupStepInfo(DeviceStartupStep_LoadParam, ReturnStatus_Success);

    CCenterManager::getInstance()->getWorkerManager()->run(
        std::make_shared<CDeviceStarting>(0, tagSInterface{}, nullptr), EventRunMode_Pool);
    CTimer1s::getInstance()->StartTimer();
    CUDiskDetectThread::startUDiskDetectThread();

    event_base_dispatch(m_base);

    if (m_listener != nullptr) {
        evconnlistener_free(m_listener);
        m_listener = nullptr;
    }
    if (m_sigintEvent != nullptr) {
        event_free(m_sigintEvent);
        m_sigintEvent = nullptr;
    }
    clearTcpClientContext();
    releaseDeviceChannels();
    // Nothing queues frames to the raw sender once the loop has ended; its
    // thread is ended here rather than left running (or finished and never
    // joined) into process exit.
    delete m_pRawSender;
    m_pRawSender = nullptr;
    if (struct event* messageEvent = m_messageEvent.exchange(nullptr)) {
        event_free(messageEvent);
    }
    freeRetiredContexts(true);
    delete m_udpServer.exchange(nullptr);
    event_base_free(m_base);
    m_base = nullptr;
    spdlog::info("libevent loop exit:\n");
}

void CLibevent::createTcp(unsigned short port)
{
    for (;;) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin_port = htons(port);
        m_listener =
            evconnlistener_new_bind(m_base, tcpServerListenerCallback, this, LEV_OPT_REUSEABLE | LEV_OPT_CLOSE_ON_FREE,
                                    20, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
        if (m_listener != nullptr) {
            break;
        }
        ++port;
    }
    m_tcpPort = port;
    spdlog::info("tcp-lif host listener on port {}", port);

    signal(SIGPIPE, SIG_IGN);
    m_sigintEvent = evsignal_new(m_base, SIGINT, signalCallback, this);
    if (m_sigintEvent == nullptr || event_add(m_sigintEvent, nullptr) < 0) {
        spdlog::info("Could not create/add a signal event!\n");
        std::exit(1);
    }
}

void CLibevent::signalCallback(int, short, void* arg)
{
    auto* self = static_cast<CLibevent*>(arg);
    spdlog::info("Caught an interrupt signal; exiting cleanly in two seconds.\n");
    event_base_loopbreak(self->m_base);
}

void CLibevent::tcpServerListenerCallback(evconnlistener*, int fd, sockaddr* address, int, void* arg)
{
    static_cast<CLibevent*>(arg)->onAccept(fd, address);
}

void CLibevent::onAccept(int fd, const void* address)
{
    removeTcpClientContextNoExist();

    const auto* sin = static_cast<const sockaddr_in*>(address);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof(ip));
    const uint16_t port = ntohs(sin->sin_port);
    spdlog::info("tcp-lif {} ip {} port {}", "tcpServerListenerCallback", ip, port);

    int receiveBuffer = 262144;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

    bufferevent* bev = bufferevent_socket_new(m_base, fd, BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE);
    if (bev == nullptr) {
        spdlog::error("Error constructing bufferevent!");
        evutil_closesocket(fd);
        event_base_loopbreak(m_base);
        return;
    }

    auto* context = new tagSTcpClientContext(bev, ip, port, m_base);
    context->heartBeatTimer->init(10, heartBeatTimeout);

    bufferevent_setcb(bev, tcpReadCallBack, nullptr, tcpEventCallBack, context);
    bufferevent_set_max_single_read(bev, 16384);
    bufferevent_enable(bev, EV_WRITE | EV_READ);
    addTcpClientContext(context);
}

void CLibevent::heartBeatTimeout(tagSTcpClientContext* context)
{
    spdlog::info("source:{}, info:{} heartbeat package callBack time_out...", int(context->source.load()),
                 context->toString());
    getInstance()->disableTcpClientContext(context->bev);
}

void CLibevent::tcpReadCallBack(bufferevent* bev, void* arg)
{
    getInstance()->onRead(bev, static_cast<tagSTcpClientContext*>(arg));
}

void CLibevent::onRead(bufferevent* bev, tagSTcpClientContext* context)
{
    const auto start = std::chrono::steady_clock::now();
    spdlog::debug("tcp-lif {} {}", "tcpReadCallBack", context->toString());

    const int64_t now = monotonicNs();
    const int64_t elapsedMs = (now - context->lastReadTime) / 1000000;
    if (elapsedMs >= 1001 && context->receiveEnd != 0) {
        context->receiveEnd = 0;
        spdlog::warn("{} tcp rcv overtime: {}", "tcpReadCallBack", elapsedMs);
    }

    const std::size_t count = bufferevent_read(bev, context->receiveBuffer + context->receiveEnd,
                                               tagSTcpClientContext::kReceiveBufferSize - context->receiveEnd);
    context->lastReadTime = now;
    if (CConnectOtherVoraService* relay = m_otherVoraService.load()) {
        relay->SendToOtherVoraService(context->receiveBuffer + context->receiveEnd, count, bev);
    }
    context->receiveEnd += count;

    context->heartBeatTimer->restart();
    if (count != 8) {
        spdlog::debug("   ----------   tcp-lif {} received data size {}", "tcpReadCallBack", count);
    }

    frameReceiveBuffer(bev, context);

    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    spdlog::debug("tcp-lif {} Exit time cost: {}", "tcpReadCallBack", cost.count());
}

void CLibevent::frameReceiveBuffer(bufferevent* bev, tagSTcpClientContext* context)
{
    std::size_t consumed = 0;
    while (consumed < context->receiveEnd) {
        const uint8_t* data = context->receiveBuffer + consumed;
        const std::size_t size = context->receiveEnd - consumed;
        const auto step = CHostFrameCutter::next(data, size);
        if (step.action == CHostFrameCutter::EAction::Wait) {
            break;
        }
        if (step.action == CHostFrameCutter::EAction::DropAll) {
            consumed = context->receiveEnd;
            break;
        }
        if (step.action == CHostFrameCutter::EAction::Heartbeat) {
            spdlog::debug("{} heartbeat enter", "tcpReadCallBack");
            bufferevent_write(bev, CHostFrameCutter::kHeartbeatReply, sizeof(CHostFrameCutter::kHeartbeatReply));
            spdlog::debug("{} heartbeat exit", "tcpReadCallBack");
        } else if (step.action == CHostFrameCutter::EAction::Frame) {
            spdlog::debug("{} tcpPacking enter", "tcpReadCallBack");
            spdlog::debug("H2AA2H -> high:0x{:02x} low:0x{:02x} sub:0x{:02x} len:{}", data[1], data[0], data[2],
                          step.length);
            spdlog::debug("tcpPacking bufferSize: {}", step.length);
            if (CUdpServer* udpServer = m_udpServer.load()) {
                udpServer->send(data, static_cast<int>(step.length));
            }
            auto frame = std::make_shared<SFrameWrapper>();
            frame->channelType = FrameChannelType_HTA_LAN;
            frame->interface.bev = bev;
            frame->setData(data, step.length);
            CCenterManager::getInstance()->getDataManager()->setInputFrame(frame);
        }
        consumed += step.length;
    }
    if (consumed != 0) {
        std::memmove(context->receiveBuffer, context->receiveBuffer + consumed, context->receiveEnd - consumed);
        context->receiveEnd -= consumed;
    }
}

void CLibevent::tcpEventCallBack(bufferevent* bev, short events, void* arg)
{
    getInstance()->onEvent(bev, events, static_cast<tagSTcpClientContext*>(arg));
}

void CLibevent::onEvent(bufferevent* bev, short events, tagSTcpClientContext* context)
{
    const std::string text = context != nullptr ? context->toString() : std::string("context null");
    if (events & BEV_EVENT_EOF) {
        spdlog::debug("tcp-lif {} {} Connection closed.\n", "tcpEventCallBack", text);
    }
    if (events & BEV_EVENT_ERROR) {
        spdlog::error("tcp-life {} {} Got an error on the connection\n", "tcpEventCallBack", text);
        spdlog::error("BEV_EVENT_ERROR : {}", evutil_socket_error_to_string(EVUTIL_SOCKET_ERROR()));
    }
    if (events & BEV_EVENT_CONNECTED) {
        spdlog::info("tcp-lif {} {} Connected \n", "tcpEventCallBack", text);
    }
    if (events & BEV_EVENT_READING) {
        spdlog::error("tcp-life BEV_EVENT_READING");
    }
    if (events & BEV_EVENT_WRITING) {
        spdlog::error("tcp-life BEV_EVENT_WRITING");
    }
    if (events & BEV_EVENT_TIMEOUT) {
        spdlog::error("tcp-life BEV_EVENT_TIMEOUT");
    }
    std::string flags;
    const std::pair<short, const char*> names[] = {
        {BEV_EVENT_EOF, "BEV_EVENT_EOF | "},         {BEV_EVENT_ERROR, "BEV_EVENT_ERROR | "},
        {BEV_EVENT_READING, "BEV_EVENT_READING | "}, {BEV_EVENT_WRITING, "BEV_EVENT_WRITING | "},
        {BEV_EVENT_TIMEOUT, "BEV_EVENT_TIMEOUT | "}, {BEV_EVENT_CONNECTED, "BEV_EVENT_CONNECTED | "},
    };
    for (const auto& [flag, name] : names) {
        if (events & flag) {
            flags += name;
        }
    }
    spdlog::warn("tcp-life {} {}: {} End connection \n", "tcpEventCallBack", flags, text);
    disableTcpClientContext(bev);
}

// ---------------------------------------------------------------------------
// Context bookkeeping

void CLibevent::addTcpClientContext(tagSTcpClientContext* context)
{
    spdlog::info("CLibevent::addTcpClientContext bev addr:{}", static_cast<void*>(context->bev));
    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        m_clients[context->bev] = context;
        size = m_clients.size();
    }
    if (size >= kConnectionLimit) {
        removeTcpClientContextNoExist();
        spdlog::error("The connection has reached the upper limit");
    }
}

tagSTcpClientContext* CLibevent::getTcpClientContext(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(bev);
    return it == m_clients.end() ? nullptr : it->second;
}

bufferevent* CLibevent::getTcpClientContextBev(tagEInterfaceSource source)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    for (const auto& [bev, context] : m_clients) {
        if (context->active && context->source == source) {
            return bev;
        }
    }
    return nullptr;
}

tagEInterfaceSource CLibevent::getTcpClientContextSource(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(bev);
    if (it == m_clients.end() || !it->second->active) {
        return 0;
    }
    return it->second->source;
}

void CLibevent::setTcpClientSource(bufferevent* bev, tagEInterfaceSource source, bool activeUploadData,
                                   bool onlyUploadOtherObject)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(bev);
    if (it == m_clients.end()) {
        return;
    }
    it->second->source = source;
    it->second->activeUploadData = activeUploadData ? 1 : 0;
    it->second->bOnlyUploadOtherOject = onlyUploadOtherObject ? 1 : 0;
}

std::vector<tagSTcpClientContext*> CLibevent::getUploadDataTcpClientContexts()
{
    std::vector<tagSTcpClientContext*> result;
    std::lock_guard<std::mutex> lock(m_clientMutex);
    for (const auto& [bev, context] : m_clients) {
        if (context->activeUploadData) {
            result.push_back(context);
        }
    }
    return result;
}

void CLibevent::disableTcpClientContext(bufferevent* bev)
{
    CConnectOtherVoraService* relay = m_otherVoraService.load();
    if (relay != nullptr && relay->GetBev() == bev) {
        relay->SetIsConnectedOtherVoraService(false);
        relay->SetBev(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        auto it = m_clients.find(bev);
        if (it != m_clients.end()) {
            it->second->active = 0;
        }
    }
    // Parts of a split command from a closed connection must never be joined
    // with what a later connection on the same handle sends.
    CHtaBuilder::dropPending(bev);
}

void CLibevent::retireLocked(std::map<bufferevent*, tagSTcpClientContext*>::iterator it,
                             std::vector<tagSTcpClientContext*>& retired)
{
    retired.push_back(it->second);
    m_clients.erase(it);
}

void CLibevent::finishRetiring(const std::vector<tagSTcpClientContext*>& retired)
{
    // Outside the client mutex: deleting a timer waits for its running
    // callback, and freeing a connection takes libevent's lock, and both
    // callbacks take the client mutex.
    for (tagSTcpClientContext* context : retired) {
        context->heartBeatTimer->release();
        CHtaBuilder::dropPending(context->bev);
        bufferevent_free(context->bev);
    }
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const auto now = std::chrono::steady_clock::now();
    for (tagSTcpClientContext* context : retired) {
        m_retired.emplace_back(now, context);
    }
}

void CLibevent::removeTcpClientContextNoExist()
{
    std::vector<tagSTcpClientContext*> retired;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            auto current = it++;
            if (!current->second->active) {
                retireLocked(current, retired);
            }
        }
    }
    finishRetiring(retired);
    freeRetiredContexts(false);
}

void CLibevent::removeTcpClientContext(bufferevent* bev)
{
    std::vector<tagSTcpClientContext*> retired;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        auto it = m_clients.find(bev);
        if (it == m_clients.end()) {
            return;
        }
        it->second->active = 0;
        retireLocked(it, retired);
    }
    finishRetiring(retired);
}

void CLibevent::freeRetiredContexts(bool all)
{
    std::vector<tagSTcpClientContext*> expired;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        const auto now = std::chrono::steady_clock::now();
        while (!m_retired.empty() && (all || now - m_retired.front().first >= kRetiredContextLifetime)) {
            expired.push_back(m_retired.front().second);
            m_retired.pop_front();
        }
    }
    for (auto* context : expired) {
        delete context;
    }
}

void CLibevent::restartHeartBeatTimer(bufferevent* bev)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    auto it = m_clients.find(bev);
    if (it != m_clients.end()) {
        it->second->heartBeatTimer->restart();
    }
}

void CLibevent::clearTcpClientContext()
{
    std::map<bufferevent*, tagSTcpClientContext*> clients;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        clients.swap(m_clients);
    }
    // Freed outside the client mutex: libevent takes a connection's own lock
    // first and then calls back into code that takes the client mutex.
    for (auto& [bev, context] : clients) {
        context->heartBeatTimer->release();
        bufferevent_free(bev);
        delete context;
    }
}

// ---------------------------------------------------------------------------
// Topic messages

void CLibevent::pumpMessage()
{
    // Activations made before the callback runs count as one.
    if (struct event* messageEvent = m_messageEvent.load()) {
        event_active(messageEvent, EV_READ, 0);
    }
}

void CLibevent::evMessageCallback(int, short, void*)
{
    CMessageCenter::instance()->processMessage();
}

void CLibevent::msgSendDataToFPGA(std::shared_ptr<CMesssgBase> message)
{
    auto* framed = dynamic_cast<CMesssgFrameWrapper*>(message.get());
    if (framed == nullptr || framed->frame == nullptr || framed->context == nullptr) {
        return;
    }
    static_cast<CLibevent*>(framed->context)->execSendDataToFPGA(framed->frame);
}

void CLibevent::msgSubSendCounter(std::shared_ptr<CMesssgBase>) {}

// ---------------------------------------------------------------------------
// Sending

void CLibevent::sendData(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    switch (frame->channelType) {
        case FrameChannelType_HTA_LAN:
        case FrameChannelType_HTA_USB: sendDataToHost(frame); break;
        case FrameChannelType_HTA_RS232:
        case FrameChannelType_ATH_RS232: sendDataToExternal(frame); break;
        case FrameChannelType_FATA_RS232:
        case FrameChannelType_ATFA_RS232: sendDataToFrontPanel(frame); break;
        case FrameChannelType_ATF_SPI:
        case FrameChannelType_ATF_LAN: sendDataToFPGA(frame); break;
        case FrameChannelType_LATA_RS232:
        case FrameChannelType_ATLA_RS232: sendDataToLightBoard(frame); break;
        case FrameChannelType_IIC7: sendDataToIIC7(frame); break;
        case FrameChannelType_FTA_SPI:
            spdlog::error("{} error,channelType = FrameChannelType_FTA_SPI", "sendData");
            break;
        case FrameChannelType_UNKNOW:
            spdlog::error("{}/{} should not been here {}", m_className, "sendData", int(frame->channelType));
            spdlog::error("{} error,channelType = default", "sendData");
            break;
        default: spdlog::error("{} error,channelType = default", "sendData"); break;
    }
}

void CLibevent::sendDataToHost(const std::shared_ptr<SFrameWrapper>& frame)
{
    CUdpServer* udpServer = m_udpServer.load();
    if (udpServer != nullptr && udpServer->isInChannel(frame->interface.handle)) {
        udpServer->sendDataToHost(frame);
        return;
    }
    spdlog::debug("tcp-lif sendDataToHost tcp to send: len={}", frame->bufferSize);
    bufferevent* bev = frame->interface.bev;
    tagSTcpClientContext* context = getTcpClientContext(bev);
    if (context == nullptr) {
        spdlog::warn("tcp-life sendDataToHost interfaceInfo not valid, bev={}: {}", static_cast<void*>(bev),
                     frame->toString());
        return;
    }
    if (!context->active) {
        spdlog::error("STcpClientContext is unable, info:{}", context->toString());
        removeTcpClientContext(bev);
    } else {
        if (udpServer != nullptr) {
            udpServer->send(frame->data.get(), static_cast<int>(frame->bufferSize));
        }
        int ret = bufferevent_write(bev, frame->data.get(), frame->bufferSize);
        if (ret != 0) {
            spdlog::error("tarvik ret {} curlen {}", ret, evbuffer_get_length(bufferevent_get_output(bev)));
        }
    }
    restartHeartBeatTimer(bev);
    removeTcpClientContextNoExist();
    spdlog::debug("tcp-lif sendDataToHost tcp sent: len={}", frame->bufferSize);
}

void CLibevent::startParamConfigHttpServer()
{
    auto* center = CCenterManager::getInstance();
    auto* http = center->getConfigParamHttpServer();
    auto* comm = center->getCommManager();
    for (auto& [path, handler] : http->getHandler()) {
        comm->addHttpApiInterface(HttpReqType_Get, path, handler);
    }
    for (auto& [path, handler] : http->postHandler()) {
        comm->addHttpApiInterface(HttpReqType_Post, path, handler);
    }
    comm->startHttpServer(CommManager::httpPortFromEnvironment(8080));
}

// ---------------------------------------------------------------------------
// Device channels

namespace {
// Bytes 0-13 of the header towards the FPGAs; the answers carry the two
// addresses the other way round.
constexpr uint8_t kFpgaMac[6] = {0x30, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr uint8_t kBoardMac[6] = {0x40, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr uint8_t kFpgaEtherType[2] = {0x0A, 0x00};

// The header followed by the frame bytes, as the UDP debug peers get FPGA traffic.
std::vector<uint8_t> withHeader(const uint8_t* destination, const uint8_t* source, const uint8_t* data,
                                std::size_t length)
{
    std::array<uint8_t, CLibevent::kRawHeaderSize> header{};
    std::copy_n(destination, 6, header.begin());
    std::copy_n(source, 6, header.begin() + 6);
    std::copy_n(kFpgaEtherType, 2, header.begin() + 12);
    std::vector<uint8_t> copy(header.size() + length);
    std::copy(header.begin(), header.end(), copy.begin());
    if (data != nullptr) {
        std::copy_n(data, length, copy.begin() + std::ptrdiff_t(header.size()));
    }
    return copy;
}

// FPGA commands sent so often that logging each would drown the log.
bool isQuietFpgaCommand(uint8_t command)
{
    return command == 0x00 || command == 0x09 || command == 0x65 || command == 0xCC;
}

template <typename Function>
void guarded(const char* name, Function&& function)
{
    // Nothing may leave a libevent callback or a thread by exception.
    try {
        function();
    } catch (const std::exception& error) {
        spdlog::error("CLibevent {} exception: {}", name, error.what());
    } catch (...) {
        spdlog::error("CLibevent {} unknown exception", name);
    }
}
}  // namespace

bool tagSUART2_SET_PINS::rkPinUART2Write() const
{
    CDeviceLinks links;
    return rkPinUART2Write(links);
}

bool tagSUART2_SET_PINS::rkPinUART2Write(IDeviceLinks& links) const
{
    links.gpioSet(151, pin151 != 0);
    links.gpioSet(153, pin153 != 0);
    links.gpioSet(155, pin155 != 0);
    return true;
}

std::shared_ptr<IDeviceLinks> CLibevent::setDeviceLinks(std::shared_ptr<IDeviceLinks> links)
{
    return m_deviceLinks.exchange(std::move(links));
}

void CLibevent::createSPISignal(event_base* base)
{
    m_spiSignalEvent = evsignal_new(base, SIGIO, spiSignalCallBack, this);
    if (m_spiSignalEvent == nullptr || event_add(m_spiSignalEvent, nullptr) < 0) {
        spdlog::error("Could not create/add a spi fpga signal event !\n");
        if (m_spiSignalEvent != nullptr) {
            event_free(m_spiSignalEvent);
            m_spiSignalEvent = nullptr;
        }
    }
}

void CLibevent::spiSignalCallBack(int, short, void* arg)
{
    guarded("spiSignalCallBack", [arg] { static_cast<CLibevent*>(arg)->onSpiSignal(); });
}

void CLibevent::onSpiSignal()
{
    spdlog::debug("SPISignalCallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    auto wrapper = std::make_shared<SFrameWrapper>();
    if (!links->spiReadAnswer(*wrapper)) {
        return;
    }
    if (links->hasDebugPeers()) {
        const auto copy = withHeader(kBoardMac, kFpgaMac, wrapper->data.get(), wrapper->bufferSize);
        links->debugMirror(copy.data(), static_cast<int>(copy.size()));
    }
    // The relay may wait on the network; the main thread must not.
    std::thread([links, wrapper] { guarded("relay", [&] { links->relay(wrapper); }); }).detach();
    links->input(wrapper);
}

void CLibevent::createUart(event_base* base)
{
    static constexpr int kIndexes[3] = {IDeviceLinks::kUartRs232, IDeviceLinks::kUartCom2, IDeviceLinks::kUartExternal};
    static constexpr event_callback_fn kCallbacks[3] = {uartCallBack, uartCOM2CallBack, externalUart4CallBack};
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const int fd = links->uartFd(kIndexes[slot]);
        m_uartFd[slot] = fd;
        if (fd < 0) {
            spdlog::warn("CLibevent serial line {} is not open", kIndexes[slot]);
            continue;
        }
        m_uartEvent[slot] = event_new(base, fd, EV_READ | EV_PERSIST, kCallbacks[slot], this);
        if (m_uartEvent[slot] == nullptr || event_add(m_uartEvent[slot], nullptr) < 0) {
            spdlog::error("CLibevent could not watch serial line {}", kIndexes[slot]);
        }
    }
}

void CLibevent::uartCallBack(int, short, void* arg)
{
    spdlog::debug("UartCallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    guarded("uartCallBack",
            [arg] { static_cast<CLibevent*>(arg)->deviceLinks()->uartCmdParsing(IDeviceLinks::kUartRs232); });
}

void CLibevent::uartCOM2CallBack(int, short, void* arg)
{
    spdlog::debug("UartCOM2CallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    guarded("uartCOM2CallBack",
            [arg] { static_cast<CLibevent*>(arg)->deviceLinks()->uartCmdParsing(IDeviceLinks::kUartCom2); });
}

void CLibevent::externalUart4CallBack(int, short, void* arg)
{
    spdlog::debug("ExternalUart4CallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    guarded("externalUart4CallBack",
            [arg] { static_cast<CLibevent*>(arg)->deviceLinks()->uartCmdParsing(IDeviceLinks::kUartExternal); });
}

int CLibevent::createRawSocket(const std::string& interfaceName)
{
    IRawLink::OpenResult result;
    std::shared_ptr<IRawLink> link = IRawLink::open(interfaceName, &result);
    if (link == nullptr) {
        switch (result.error) {
            case IRawLink::EOpenError::NoInterfaceIndex:
                spdlog::info("if_nametoindex() failed to obtain interface index");
                break;
            case IRawLink::EOpenError::Bind:
                spdlog::error("Raw bind error:{}, {}\n", std::strerror(result.errorNumber), result.errorNumber);
                break;
            default: spdlog::error("create raw socket error\n"); break;
        }
        return -1;
    }
    spdlog::info("raw socket getopt SO_SNDBUF : {}", link->sendBufferSize());
    spdlog::info("CLibevent FPGA link: {}", link->describe());
    const int fd = link->fd();
    m_rawLink.store(std::move(link));
    return fd;
}

void CLibevent::createRaw(event_base* base)
{
    const int fd = createRawSocket(kFpgaInterface);
    if (fd >= 0) {
        m_rawEvent = event_new(base, fd, EV_READ | EV_PERSIST, rawReadCallback, this);
        if (m_rawEvent == nullptr || event_add(m_rawEvent, nullptr) < 0) {
            spdlog::error("CLibevent could not watch the FPGA link");
        }
    }
    taSRawContextMac header{};
    std::memcpy(header.data(), kFpgaMac, 6);
    std::memcpy(header.data() + 6, kBoardMac, 6);
    std::memcpy(header.data() + 12, kFpgaEtherType, 2);
    m_rawContextMac = header;
}

void CLibevent::getRawSocketRkMac(taSRawContextMac& header) const
{
    header = m_rawContextMac;
}

void CLibevent::rawReadCallback(int fd, short, void* arg)
{
    guarded("rawReadCallback", [fd, arg] { static_cast<CLibevent*>(arg)->onRawRead(fd); });
}

void CLibevent::onRawRead(int fd)
{
    spdlog::debug("rawReadCallback thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    const std::shared_ptr<IRawLink> link = rawLink();
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    if (link == nullptr) {
        return;
    }
    uint8_t peer[IRawLink::kPeerAddressSize] = {};
    const ssize_t received = link->receive(m_rawReceiveBuffer.data(), m_rawReceiveBuffer.size(), peer);
    const int error = errno;
    if (received > 0) {
        links->debugMirror(m_rawReceiveBuffer.data(), static_cast<int>(received));
    }
    if (received <= 0) {
        spdlog::error("rawReadCallback error:{},{}\n", std::strerror(error), error);
        return;
    }
    spdlog::debug("rawReadCallback rcv: len={}", received);
    const auto length = static_cast<std::size_t>(received);
    // Only answers addressed to this board; everything else on the wire is not ours.
    if (length <= kRawHeaderSize || std::memcmp(m_rawReceiveBuffer.data(), m_rawContextMac.data() + 6, 6) != 0) {
        return;
    }
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->setData(m_rawReceiveBuffer.data() + kRawHeaderSize, length - kRawHeaderSize);
    wrapper->interface.handle = fd;
    std::memcpy(wrapper->interface.peerAddress, peer, sizeof(peer));
    wrapper->channelType = FrameChannelType_FTA_LAN;
    links->relay(wrapper);
    links->restartBoardTimeOut(kBoardTimeOutMs);
    links->input(wrapper);
}

void CLibevent::releaseDeviceChannels()
{
    if (m_spiSignalEvent != nullptr) {
        event_free(m_spiSignalEvent);
        m_spiSignalEvent = nullptr;
    }
    for (std::size_t slot = 0; slot < m_uartEvent.size(); ++slot) {
        // The descriptors belong to CUsart, which closes them.
        if (m_uartEvent[slot] != nullptr) {
            event_free(m_uartEvent[slot]);
            m_uartEvent[slot] = nullptr;
        }
        m_uartFd[slot] = -1;
    }
    if (m_rawEvent != nullptr) {
        event_free(m_rawEvent);
        m_rawEvent = nullptr;
    }
    m_rawLink.store(nullptr);
}

void CLibevent::sendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame)
{
    sendFpgaFrame(frame, true, true);
}

void CLibevent::execSendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::debug("CLibevent/sendDataToFPGA {}", frame->toString());
    sendFpgaFrame(frame, false, false);
}

void CLibevent::sendFpgaFrame(const std::shared_ptr<SFrameWrapper>& frame, bool logCommand, bool mirrorSpi)
{
    if (frame == nullptr || frame->data == nullptr) {
        return;
    }
    const uint8_t* data = frame->data.get();
    const std::size_t length = frame->bufferSize;
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    if (frame->channelType == FrameChannelType_ATF_LAN) {
        if (frame->sendEnable == 0) {
            return;
        }
        links->debugMirror(data, static_cast<int>(length));
        if (logCommand && length > 48 && !isQuietFpgaCommand(data[48])) {
            const unsigned declared = unsigned(data[46] | (data[47] << 8)) + 48;
            spdlog::debug("{}::{}, cmdType=0x{:02x}, frameLen={}", m_className, "sendDataToFPGA", data[48], declared);
        }
        const std::shared_ptr<IRawLink> link = rawLink();
        const ssize_t sent = link != nullptr ? link->send(data, length) : (errno = EBADF, -1);
        if (sent < 0) {
            spdlog::error("rawsocket sendto failed: {}", std::strerror(errno));
        }
        return;
    }
    if (frame->channelType == FrameChannelType_ATF_SPI) {
        spdlog::debug("sendDataToFPGA size = {} FrameChannelType_ATF_SPI", length);
        // The SPI transfer counts in 16 bits; a longer frame would be cut.
        if (length > 0xFFFF) {
            spdlog::error("sendDataToFPGA SPI frame of {} bytes is too long, not sent", length);
            return;
        }
        links->spiWrite(frame->data.get(), static_cast<uint16_t>(length));
        if (mirrorSpi && links->hasDebugPeers()) {
            const auto copy = withHeader(kFpgaMac, kBoardMac, data, length);
            links->debugMirror(copy.data(), static_cast<int>(copy.size()));
        }
    }
}

void CLibevent::sendDataToFPGA(char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return;
    }
    const std::shared_ptr<IRawLink> link = rawLink();
    const ssize_t sent = link != nullptr ? link->send(reinterpret_cast<const uint8_t*>(bytes), std::size_t(length))
                                         : (errno = EBADF, -1);
    if (sent < 0) {
        spdlog::error("{} failed, {} ", "sendDataToFPGA", std::strerror(errno));
    }
}

void CLibevent::sendToUart(const std::shared_ptr<SFrameWrapper>& frame, int uartSlot, bool lightBoardPins)
{
    const int fd = m_uartFd[std::size_t(uartSlot)].load();
    if (fd < 0 || frame->interface.handle != fd || frame->data == nullptr) {
        return;
    }
    // The serial write counts in 16 bits; a longer frame would be cut.
    if (frame->bufferSize > 0xFFFF) {
        spdlog::error("CLibevent serial frame of {} bytes is too long, not sent", frame->bufferSize);
        return;
    }
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    if (lightBoardPins) {
        tagSUART2_SET_PINS{}.rkPinUART2Write(*links);
    }
    links->uartWrite(fd, frame->data.get(), static_cast<uint16_t>(frame->bufferSize));
}

void CLibevent::sendDataToFrontPanel(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::debug("CLibevent/sendDataToFrontPanel {}", frame->toString());
    sendToUart(frame, 0, false);
}

void CLibevent::sendDataToLightBoard(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::error("CLibevent/sendDataToLightBoard {}", frame->toString());
    sendToUart(frame, 1, true);
}

void CLibevent::sendDataToExternal(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::error("CLibevent/sendDataToExternal {}", frame->toString());
    sendToUart(frame, 2, false);
}

void CLibevent::sendDataToIIC7(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    if (frame->channelType != FrameChannelType_IIC7 || frame->data == nullptr) {
        return;
    }
    std::vector<uint8_t> buffer(frame->bufferSize + 1);
    buffer[0] = kIIC7Prefix;
    std::memcpy(buffer.data() + 1, frame->data.get(), frame->bufferSize);
    spdlog::info("CLibevent::sendDataToIIC 0x48 size = {}", frame->bufferSize);
    deviceLinks()->iic7Write(kIIC7Address, buffer.data(), static_cast<int>(buffer.size()));
}
