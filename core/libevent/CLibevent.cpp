#include "core/libevent/CLibevent.h"

#include "core/libevent/CallbackGuard.h"
#include "core/libevent/IDeviceLinks.h"
#include "core/libevent/IEventLoopServices.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/rawSender/CRawSender.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "core/udp/CUdpServer.h"
#include "platform/CPlatformPaths.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLog.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/timer/CTimer1s.h"
#include "runtime/utils/CMiscUtils.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/spdlog.h>

#include <thread>

CRawSender* CLibevent::m_pRawSender = nullptr;
std::atomic<uint16_t> CLibevent::m_calibrateUpInterval{1000};
std::atomic<uint16_t> CLibevent::m_calibrateDownInterval{1000};

// ---------------------------------------------------------------------------
// CLibevent

namespace {
template <typename Function>
void guarded(const char* name, Function&& function)
{
    libeventGuard::guarded("CLibevent", name, std::forward<Function>(function));
}

std::atomic<IEventLoopServices*> g_services{nullptr};
}  // namespace

IEventLoopServices* CLibevent::setServices(IEventLoopServices* services)
{
    return g_services.exchange(services, std::memory_order_acq_rel);
}

CLibevent::CLibevent() : m_devices(std::make_shared<CDeviceLinks>()), m_tcpHost(std::make_shared<CTcpHostLinks>()) {}

CLibevent::~CLibevent()
{
    m_tcpHost.close();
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

    // Timers to the microsecond (timerfd) rather than rounded up to the next
    // millisecond: the loop-lag probe measures how late a timer fires, and a
    // rounding of up to 1 ms would hide the lag it is there to show.
    event_config* config = event_config_new();
    if (config != nullptr) {
        event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
        m_base = event_base_new_with_config(config);
        event_config_free(config);
    }
    if (m_base == nullptr) {
        m_base = event_base_new();
    }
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
    // Messages published before the event existed are delivered from the first turn on.
    m_messageWakePending = true;
    event_active(messageEvent, EV_READ, 0);
    m_messageSubscriber.init();

    IEventLoopServices* services = g_services.load(std::memory_order_acquire);
    if (services != nullptr) {
        services->startDevice();
    }
    CTimer1s::getInstance()->StartTimer();
    if (services != nullptr) {
        services->startUDiskDetect();
    }

    startLagProbe();
    // While it dispatches, the loop's console lines are written by another thread: a terminal or
    // pipe that takes them slowly never holds the hosts' heartbeats back.
    CLog::consoleOffThisThread(true);
    event_base_dispatch(m_base);
    CLog::consoleOffThisThread(false);
    m_lagProbe.stop();
    // The start-up operation may still wait for parameters that can no longer come.
    if (services != nullptr) {
        services->loopEnded();
    }
    // Host datagrams end with the loop, as the host connections do: they are no longer read.
    if (CUdpServer* udpServer = m_udpServer.load()) {
        udpServer->stop();
    }
    spdlog::info("libevent loop exit:\n");
}

void CLibevent::startLagProbe()
{
    // A benchmark or a developer watching the loop asks for shorter windows,
    // and then reads them in the console without the whole log at debug.
    if (const std::optional<long> windowMs = CPlatformPaths::envNumber("VORA_LOOP_LAG_WINDOW_MS");
        windowMs && *windowMs > 0) {
        m_lagProbe.setWindow(std::chrono::milliseconds(*windowMs));
        m_lagProbe.setWindowSink(
            [](const CLoopLagProbe::SWindow& window) { spdlog::info("event loop {}", window.toString()); });
    }
    m_lagProbe.start(m_base);
}

void CLibevent::stopHostCommands()
{
    m_tcpHost.stopCommands();
}

void CLibevent::closeTransports()
{
    for (struct event** stopEvent : {&m_sigintEvent, &m_sigtermEvent}) {
        if (*stopEvent != nullptr) {
            event_free(*stopEvent);
            *stopEvent = nullptr;
        }
    }
    m_tcpHost.close();
    releaseDeviceChannels();
    // Nothing queues frames to the raw sender any more; its thread is ended
    // here rather than left running (or finished and never joined) into
    // process exit.
    delete m_pRawSender;
    m_pRawSender = nullptr;
    if (struct event* messageEvent = m_messageEvent.exchange(nullptr)) {
        event_free(messageEvent);
    }
    CUdpServer* udpServer = m_udpServer.exchange(nullptr);
    {
        std::unique_lock inUse(m_udpInUse);
    }
    delete udpServer;
    if (m_base != nullptr) {
        event_base_free(m_base);
        m_base = nullptr;
    }
}

void CLibevent::createTcp(unsigned short port)
{
    m_tcpPort = m_tcpHost.listen(m_base, port);

    signal(SIGPIPE, SIG_IGN);
    // SIGTERM is what init systems and process managers send: it takes the
    // same orderly way out as SIGINT, so that the final save pass runs.
    m_sigintEvent = evsignal_new(m_base, SIGINT, signalCallback, this);
    m_sigtermEvent = evsignal_new(m_base, SIGTERM, signalCallback, this);
    for (struct event* stopEvent : {m_sigintEvent, m_sigtermEvent}) {
        if (stopEvent == nullptr || event_add(stopEvent, nullptr) < 0) {
            spdlog::info("Could not create/add a signal event!\n");
            std::exit(1);
        }
    }
}

void CLibevent::signalCallback(int, short, void* arg)
{
    guarded("signalCallback", [arg] {
        auto* self = static_cast<CLibevent*>(arg);
        spdlog::info("Caught an interrupt signal; exiting cleanly in two seconds.\n");
        event_base_loopbreak(self->m_base);
    });
}

// ---------------------------------------------------------------------------
// Topic messages

void CLibevent::pumpMessage()
{
    // Activations made before the callback runs count as one, and each takes the event base's
    // lock, which the loop needs too: only the first since the loop's last delivery activates.
    if (m_messageWakePending.exchange(true)) {
        return;
    }
    if (struct event* messageEvent = m_messageEvent.load()) {
        event_active(messageEvent, EV_READ, 0);
    } else {
        // No loop to wake yet (or any more): run delivers what was published before it began.
        m_messageWakePending = false;
    }
}

void CLibevent::evMessageCallback(int, short, void* arg)
{
    // Cleared before the delivery: a message published from now on wakes the loop again (the
    // delivery itself wakes it when more wait).
    static_cast<CLibevent*>(arg)->m_messageWakePending = false;
    guarded("evMessageCallback", [] { CMessageCenter::instance()->processMessage(); });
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
    {
        std::shared_lock inUse(m_udpInUse);
        CUdpServer* udpServer = m_udpServer.load();
        if (udpServer != nullptr && udpServer->isInChannel(frame->interface.handle)) {
            udpServer->sendDataToHost(frame);
            return;
        }
    }
    m_tcpHost.send(frame);
}

void CLibevent::startParamConfigHttpServer()
{
    if (IEventLoopServices* services = g_services.load(std::memory_order_acquire)) {
        services->startHttpServer();
    }
}

// ---------------------------------------------------------------------------
// Host connections

std::optional<SHostConnection> CLibevent::getTcpClientInfo(bufferevent* bev, uint64_t generation)
{
    return m_tcpHost.getTcpClientInfo(bev, generation);
}

std::optional<std::size_t> CLibevent::waitingOutput(bufferevent* bev, uint64_t generation)
{
    return m_tcpHost.waitingOutput(bev, generation);
}

bool CLibevent::admitsHostOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                                 uint64_t* host)
{
    return m_tcpHost.admitsOutput(bev, generation, ahead, length, host);
}

CShareBudget& CLibevent::hostAnswers()
{
    return m_tcpHost.answersWaiting();
}

void CLibevent::closeTcpClient(bufferevent* bev, uint64_t generation, const std::string& reason)
{
    m_tcpHost.closeConnection(bev, generation, reason);
}

std::optional<SHostConnection> CLibevent::getTcpClientBySource(tagEInterfaceSource source)
{
    return m_tcpHost.getTcpClientBySource(source);
}

bufferevent* CLibevent::getTcpClientContextBev(tagEInterfaceSource source)
{
    return m_tcpHost.getTcpClientContextBev(source);
}

tagEInterfaceSource CLibevent::getTcpClientContextSource(bufferevent* bev, uint64_t generation)
{
    return m_tcpHost.getTcpClientContextSource(bev, generation);
}

bool CLibevent::setTcpClientSource(bufferevent* bev, uint64_t generation, tagEInterfaceSource source,
                                   bool activeUploadData, bool onlyUploadOtherObject)
{
    return m_tcpHost.setTcpClientSource(bev, generation, source, activeUploadData, onlyUploadOtherObject);
}

std::vector<SHostConnection> CLibevent::getUploadDataTcpClientContexts()
{
    return m_tcpHost.getUploadDataTcpClientContexts();
}

void CLibevent::addTcpClientContext(tagSTcpClientContext* context)
{
    m_tcpHost.addTcpClientContext(context);
}

void CLibevent::disableTcpClientContext(bufferevent* bev)
{
    m_tcpHost.disableTcpClientContext(bev);
}

void CLibevent::removeTcpClientContext(bufferevent* bev)
{
    m_tcpHost.removeTcpClientContext(bev);
}

void CLibevent::removeTcpClientContextNoExist()
{
    m_tcpHost.removeTcpClientContextNoExist();
}

void CLibevent::restartHeartBeatTimer(bufferevent* bev)
{
    m_tcpHost.restartHeartBeatTimer(bev);
}

void CLibevent::clearTcpClientContext()
{
    m_tcpHost.clearTcpClientContext();
}

// ---------------------------------------------------------------------------
// Device channels

void CLibevent::createSPISignal(event_base* base)
{
    m_devices.createSPISignal(base);
}

void CLibevent::createUart(event_base* base)
{
    m_devices.createUart(base);
}

void CLibevent::createRaw(event_base* base)
{
    m_devices.createRaw(base);
}

int CLibevent::createRawSocket(const std::string& interfaceName)
{
    return m_devices.createRawSocket(interfaceName);
}

void CLibevent::releaseDeviceChannels()
{
    m_devices.release();
}

void CLibevent::sendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_devices.sendDataToFPGA(frame);
}

void CLibevent::execSendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_devices.execSendDataToFPGA(frame);
}

void CLibevent::sendDataToFPGA(char* bytes, int length)
{
    m_devices.sendDataToFPGA(bytes, length);
}

void CLibevent::sendDataToFrontPanel(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_devices.sendDataToFrontPanel(frame);
}

void CLibevent::sendDataToLightBoard(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_devices.sendDataToLightBoard(frame);
}

void CLibevent::sendDataToExternal(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_devices.sendDataToExternal(frame);
}

void CLibevent::sendDataToIIC7(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_devices.sendDataToIIC7(frame);
}

void CLibevent::getRawSocketRkMac(taSRawContextMac& header) const
{
    m_devices.getRawSocketRkMac(header);
}

std::shared_ptr<IDeviceLinks> CLibevent::setDeviceLinks(std::shared_ptr<IDeviceLinks> links)
{
    return m_devices.setDeviceLinks(std::move(links));
}
