#include "core/libevent/CHostFrameReader.h"

#include "core/interface/CFrameMemoryCost.h"
#include "core/libevent/CHostFrameCutter.h"
#include "core/libevent/CHostOutput.h"
#include "core/libevent/CHostShares.h"
#include "core/libevent/CHostTurns.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/libevent/STcpClientContext.h"
#include "runtime/log/CLogThrottle.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

CHostFrameReader::CHostFrameReader(ITcpHostLinks& links, ITcpHostClock& clock, CHostShares& shares, CHostTurns& turns,
                                   CHostOutput& output)
    : m_links(links),
      m_clock(clock),
      m_shares(shares),
      m_turns(turns),
      m_output(output),
      m_staleDropLog(std::make_unique<CLogThrottle>(kStaleDropLogInterval)),
      m_shortFrameLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic))
{
}

CHostFrameReader::~CHostFrameReader() = default;

bool CHostFrameReader::cut(bufferevent* bev, tagSTcpClientContext* context)
{
    std::size_t consumed = 0;
    context->frameWaitsForRoom = false;
    while (context->active && consumed < context->receiveEnd) {
        const uint8_t* data = context->receiveBuffer + consumed;
        const std::size_t size = context->receiveEnd - consumed;
        const auto step = CHostFrameCutter::next(data, size);
        if (step.action == CHostFrameCutter::EAction::Wait) {
            break;
        }
        // Heartbeats are answered whatever waits; a command only when the queues have room for it.
        if (step.action == CHostFrameCutter::EAction::Frame && !m_shares.hasRoom(*context->backlog)) {
            context->frameWaitsForRoom = true;
            break;
        }
        if (step.action == CHostFrameCutter::EAction::DropAll) {
            const std::size_t declared = std::size_t(data[3]) | (std::size_t(data[4]) << 8);
            m_shortFrameLog->write(std::to_string(context->turnKey), spdlog::level::info,
                                   fmt::format("tcp frame length {} under 16: {} bytes dropped, info:{}", declared,
                                               context->receiveEnd, context->toString()));
            consumed = context->receiveEnd;
            break;
        }
        if (step.action == CHostFrameCutter::EAction::Heartbeat) {
            spdlog::debug("{} heartbeat enter", "tcpReadCallBack");
            m_output.writeToHost(bev, context, CHostFrameCutter::kHeartbeatReply,
                                 sizeof(CHostFrameCutter::kHeartbeatReply));
            spdlog::debug("{} heartbeat exit", "tcpReadCallBack");
        } else if (step.action == CHostFrameCutter::EAction::Frame) {
            inputFrame(bev, context, data, step.length);
        }
        consumed += step.length;
    }
    if (consumed != 0) {
        std::memmove(context->receiveBuffer, context->receiveBuffer + consumed, context->receiveEnd - consumed);
        context->receiveEnd -= consumed;
    }
    return consumed != 0;
}

void CHostFrameReader::watchPartialFrame(tagSTcpClientContext* context)
{
    if (context->staleTimer == nullptr) {
        return;
    }
    // A whole frame waiting for room in the queues is not waiting for the host.
    if (context->receiveEnd != 0 && !context->frameWaitsForRoom) {
        armOneShotNs(context->staleTimer, kStaleDataMs * 1000000);
    } else {
        evtimer_del(context->staleTimer);
    }
}

void CHostFrameReader::onStaleCheck(tagSTcpClientContext* context)
{
    if (!context->active || context->receiveEnd == 0 || context->frameWaitsForRoom || context->backlog->paused) {
        return;
    }
    const int64_t staleNs = kStaleDataMs * 1000000;
    const int64_t quietNs = m_clock.monotonicNs() - context->lastReadTime;
    if (quietNs < staleNs) {
        // Read since it was armed (or armed from the loop's cached time, a little early): it
        // fires again once the part has been quiet for the whole time.
        armOneShotNs(context->staleTimer, std::clamp<int64_t>(staleNs - quietNs, 0, staleNs));
        return;
    }
    // Bytes already here came while the loop was busy: the host is not late,
    // the loop is. The read that takes them frames them behind the part, and
    // arms the check again if part of a frame is still left.
    bufferevent* bev = context->bev;
    int inSocket = 0;
    if (evbuffer_get_length(bufferevent_get_input(bev)) != 0 ||
        (ioctl(bufferevent_getfd(bev), FIONREAD, &inSocket) == 0 && inSocket > 0)) {
        return;
    }
    context->receiveEnd = 0;
    // A host that gives up on frames does so again and again: one line a minute per host says it.
    // A local program is a host of its own per connection, as for its turn.
    m_staleDropLog->write(context->loopback ? context->toString() : context->ip, spdlog::level::info,
                          fmt::format("tcp-lif part of a frame dropped, no byte for {} ms, info:{}", quietNs / 1000000,
                                      context->toString()));
}

void CHostFrameReader::inputFrame(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data,
                                  std::size_t length)
{
    spdlog::debug("{} tcpPacking enter", "tcpReadCallBack");
    spdlog::debug("H2AA2H -> high:0x{:02x} low:0x{:02x} sub:0x{:02x} len:{}", data[1], data[0], data[2], length);
    spdlog::debug("tcpPacking bufferSize: {}", length);
    std::shared_ptr<SFrameWrapper> frame;
    const bool query = answersOnly(data, length);
    try {
        m_links.mirror(data, length);
        frame = std::make_shared<SFrameWrapper>();
        frame->channelType = FrameChannelType_HTA_LAN;
        frame->interface.bev = bev;
        frame->interface.generation = context->generation;
        // Decided at accept: the handlers never look at the connection itself.
        std::memcpy(frame->interface.peerAddress, context->peerAddress, sizeof(context->peerAddress));
        frame->setData(data, length);
    } catch (const std::exception& error) {
        spdlog::error("tcp-lif frame from {} not taken: {}", context->toString(), error.what());
        return;
    }
    std::shared_ptr<SHostInputBacklog> backlog = context->backlog;
    const std::size_t cost = queuedCommandCost(length);
    m_shares.addQueued(*backlog, cost);
    // The closure holds what the command needs and no more: it is part of what a queued command costs.
    const bool queued = m_turns.postCommand(context->turnKey, [this, frame, backlog, cost, query] {
        if (query && backlog->closed.load()) {
            ++backlog->queriesNotRun;
        } else {
            runCommand(frame);
        }
        m_shares.commandDone(backlog, cost);
    });
    if (!queued) {
        // The commands were stopped (the service is ending): like bytes still unread.
        m_shares.dropQueued(*backlog, cost);
    }
}

void CHostFrameReader::runCommand(const std::shared_ptr<SFrameWrapper>& frame)
{
    // A handler that throws costs its own command only: the frames behind it
    // are still handled and the connection stays open.
    const uint8_t* bytes = frame->data.get();
    auto peer = [&frame] {
        sockaddr_in address{};
        std::memcpy(&address, frame->interface.peerAddress, sizeof(address));
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address.sin_addr, ip, sizeof(ip));
        return "ip: " + std::string(ip) + " port: " + std::to_string(ntohs(address.sin_port));
    };
    try {
        m_links.input(frame);
    } catch (const std::exception& error) {
        spdlog::error("tcp-lif CHostToArmFrame{:02x}{:02x}{:02x} from {} failed: {}", bytes[1], bytes[0], bytes[2],
                      peer(), error.what());
    } catch (...) {
        spdlog::error("tcp-lif CHostToArmFrame{:02x}{:02x}{:02x} from {} failed: unknown exception", bytes[1], bytes[0],
                      bytes[2], peer());
    }
}

std::size_t CHostFrameReader::queuedCommandCost(std::size_t length)
{
    // The queued closure: the reader, the frame and the backlog (shared pointers), the cost and the kind.
    constexpr std::size_t kClosure =
        sizeof(void*) + 2 * sizeof(std::shared_ptr<void>) + sizeof(std::size_t) + sizeof(std::size_t);
    return CFrameMemoryCost::frame(length) + CFrameMemoryCost::block(kClosure) + CHostFrameThread::kTaskSlotBytes;
}

bool CHostFrameReader::answersOnly(const uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < 3) {
        return false;
    }
    const auto command = static_cast<uint16_t>(data[0] | (data[1] << 8));
    if (data[2] != 0x00) {
        return false;
    }
    switch (command) {
        case 0x0001:               // the query: its answer classes only read the model
        case 0x00AB:               // the link check: asks the FPGA how the link is, answers the host
        case 0x00EB:               // the network information
        case 0x9999: return true;  // the echo
        default: return false;
    }
}
