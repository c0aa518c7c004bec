#include "core/libevent/CHostOutput.h"

#include "core/interface/SAnswerPace.h"
#include "core/libevent/CHostConnectionTable.h"
#include "core/libevent/CHostShares.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/libevent/STcpClientContext.h"
#include "runtime/log/CLogThrottle.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// Loop thread: the output counts other threads read, after the output buffer changed.
void noteBuffered(tagSTcpClientContext& context, evbuffer* output)
{
    const std::size_t buffered = evbuffer_get_length(output);
    context.bufferedUnpaced = buffered - std::min(buffered, context.pacedBuffered);
    context.bufferedOutput = buffered;
}
}  // namespace

CHostOutput::CHostOutput(ITcpHostLinks& links, CHostConnectionTable& table, CHostShares& shares,
                         CHostLoopMailbox& mailbox, std::function<void(bufferevent*)> end)
    : m_links(links),
      m_table(table),
      m_shares(shares),
      m_mailbox(mailbox),
      m_end(std::move(end)),
      m_postedDropLog(std::make_unique<CLogThrottle>())
{
}

CHostOutput::~CHostOutput() = default;

void CHostOutput::send(const std::shared_ptr<SFrameWrapper>& frame)
{
    spdlog::debug("tcp-lif sendDataToHost tcp to send: len={}", frame->bufferSize);
    bufferevent* bev = frame->interface.bev;
    const uint64_t generation = frame->interface.generation;
    const bool paced = pacedAnswerOf(frame) != nullptr;
    CShareBudget& answers = m_shares.answers();
    bool active = false;
    bool unpaced = false;
    bool refused = false;
    bool closeNeeded = false;
    CShareBudget::Key host = 0;
    {
        std::lock_guard<std::mutex> lock(m_table.mutex());
        tagSTcpClientContext* context = m_table.findLocked(bev, generation);
        if (context == nullptr) {
            bev = nullptr;
        } else {
            host = context->turnKey;
            active = context->active.load() != 0;
            // Checked here, not only when the loop takes the write: a loop slower than the
            // answers' producer would otherwise let them pile up in the posted queue unbounded.
            if (active && !paced) {
                refused = !admitsOutputLocked(*context, 0, frame->bufferSize, closeNeeded);
                unpaced = !refused;
            }
            if (unpaced) {
                context->postedUnpaced += frame->bufferSize;
            }
            // Counted before it is posted: a paced answer never misses bytes between the output
            // thread and the loop.
            if (!refused) {
                context->postedOutput += frame->bufferSize;
                answers.take(host, frame->bufferSize);
            }
        }
    }
    if (closeNeeded) {
        refuseOutput(bev, generation);
    }
    if (bev != nullptr && !refused) {
        closeHostOverBound(host);
    }
    if (refused) {
        spdlog::debug("tcp-lif sendDataToHost host reads nothing, len={} dropped", frame->bufferSize);
        return;
    }
    if (bev == nullptr) {
        // A push or answer still on its way when its host closed: nobody is left to tell.
        spdlog::debug("tcp-life sendDataToHost interfaceInfo not valid, bev={}: {}",
                      static_cast<void*>(frame->interface.bev), frame->toString());
        return;
    }
    if (active) {
        m_links.mirror(frame->data.get(), frame->bufferSize);
    }
    std::size_t waiting = 0;
    switch (m_mailbox.postWrite({bev, generation, frame, {}, host}, kPostedWriteLimit, waiting)) {
        case CHostLoopMailbox::EPosted::Taken: return;
        case CHostLoopMailbox::EPosted::NoLoop:
            spdlog::warn("tcp-lif sendDataToHost no event loop, len={} dropped", frame->bufferSize);
            break;
        case CHostLoopMailbox::EPosted::Full: {
            uint64_t heldBack = 0;
            if (m_postedDropLog->admit(CLogThrottle::Clock::now(), heldBack)) {
                const std::string text = fmt::format(
                    "tcp-lif sendDataToHost {} writes wait for the loop, len={} dropped", waiting, frame->bufferSize);
                spdlog::error("{}", CLogThrottle::withCount(text, heldBack));
            }
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_table.mutex());
        if (tagSTcpClientContext* context = m_table.findLocked(bev, generation)) {
            context->postedOutput -= std::min<std::size_t>(context->postedOutput, frame->bufferSize);
            if (unpaced) {
                context->postedUnpaced -= std::min<std::size_t>(context->postedUnpaced, frame->bufferSize);
            }
        }
    }
    answers.give(host, frame->bufferSize);
}

bool CHostOutput::admitsOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                               CShareBudget::Key* host)
{
    bool admitted = false;
    bool closeNeeded = false;
    {
        std::lock_guard<std::mutex> lock(m_table.mutex());
        if (tagSTcpClientContext* context = m_table.findLocked(bev, generation)) {
            admitted = admitsOutputLocked(*context, ahead, length, closeNeeded);
            if (host != nullptr) {
                *host = context->turnKey;
            }
        }
    }
    if (closeNeeded) {
        refuseOutput(bev, generation);
    }
    return admitted;
}

bool CHostOutput::admitsOutputLocked(tagSTcpClientContext& context, std::size_t ahead, std::size_t length,
                                     bool& closeNeeded)
{
    if (!context.active || context.outputRefused) {
        return false;
    }
    const std::size_t waiting = context.postedUnpaced.load() + context.bufferedUnpaced.load() + ahead;
    if (waiting + length <= kMaxWaitingOutput) {
        return true;
    }
    closeNeeded = !context.outputRefused.exchange(true);
    return false;
}

void CHostOutput::refuseOutput(bufferevent* bev, uint64_t generation)
{
    // The loop says so in the same words as when its own write passes the bound, and only once.
    closeConnection(bev, generation, "host reads nothing");
}

void CHostOutput::closeHostOverBound(CShareBudget::Key host)
{
    const std::optional<CShareBudget::Key> reader = m_shares.hostOverBound(host);
    if (!reader) {
        return;
    }
    std::vector<std::pair<bufferevent*, uint64_t>> closing;
    std::string peer;
    {
        std::lock_guard<std::mutex> lock(m_table.mutex());
        m_table.forEachLocked([&](tagSTcpClientContext& context) {
            if (context.turnKey == *reader && context.active &&
                context.postedOutput.load() + context.bufferedOutput.load() != 0 &&
                !context.outputRefused.exchange(true)) {
                closing.emplace_back(context.bev, context.generation);
                peer = context.ip;
            }
        });
    }
    if (closing.empty()) {
        return;
    }
    // One line for the host, however many of its connections end with it.
    CShareBudget& answers = m_shares.answers();
    spdlog::warn("tcp-lif host {} reads nothing: {} bytes of answers wait ({} of all hosts), {} connections closed",
                 peer, answers.held(*reader), answers.heldInAll(), closing.size());
    for (const auto& [bev, generation] : closing) {
        closeConnection(bev, generation, {});
    }
}

std::optional<std::size_t> CHostOutput::waitingOutput(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_table.mutex());
    const tagSTcpClientContext* context = m_table.findLocked(bev, generation);
    if (context == nullptr || !context->active) {
        return std::nullopt;
    }
    return context->postedOutput.load() + context->bufferedOutput.load();
}

void CHostOutput::closeConnection(bufferevent* bev, uint64_t generation, const std::string& reason)
{
    m_mailbox.postClose(bev, generation, reason);
}

int CHostOutput::writeToHost(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data, std::size_t length,
                             bool paced)
{
    evbuffer* output = bufferevent_get_output(bev);
    // A host that stops reading would otherwise make every answer and push
    // for it wait in memory without end: past the bound the connection ends.
    // The pieces of a paced answer are left out: a slow host that still reads
    // gets its whole answer, and its producer gives up on one that reads nothing.
    const std::size_t waiting = evbuffer_get_length(output);
    const std::size_t unpaced = waiting - std::min(waiting, context->pacedBuffered);
    if (!paced && unpaced + length > kMaxWaitingOutput) {
        if (context->active) {
            spdlog::warn("tcp-lif host reads nothing: {} bytes wait, connection closed, info:{}", waiting,
                         context->toString());
            // Nothing more is read from it either: its requests would only
            // cost the loop time that other hosts wait for.
            bufferevent_disable(bev, EV_READ);
            m_end(bev);
        }
        return -1;
    }
    // Straight to the socket when nothing waits before these bytes: a short
    // answer then costs one send, not arming the write event, a loop pass and
    // disarming it again. What the socket does not take now, or any error,
    // goes through the buffer, whose write event sends the rest or reports
    // the error to the event callback.
    if (length != 0 && waiting == 0) {
        const ssize_t sent = ::send(bufferevent_getfd(bev), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            length -= static_cast<std::size_t>(sent);
        }
        if (length == 0) {
            return 0;
        }
    }
    if (!context->outputWatched) {
        evbuffer_add_cb(output, outputBufferChanged, context);
        context->outputWatched = true;
    }
    // The run is recorded before the bytes go in: the buffer may drain them at once.
    auto& runs = context->outputRuns;
    if (!runs.empty() && runs.back().first == paced) {
        runs.back().second += length;
    } else {
        runs.emplace_back(paced, length);
    }
    if (paced) {
        context->pacedBuffered += length;
    }
    CShareBudget& answers = m_shares.answers();
    answers.take(context->turnKey, length);
    const int ret = bufferevent_write(bev, data, length);
    if (ret != 0) {
        runs.back().second -= std::min(runs.back().second, length);
        if (paced) {
            context->pacedBuffered -= std::min(context->pacedBuffered, length);
        }
        answers.give(context->turnKey, length);
    }
    noteBuffered(*context, output);
    return ret;
}

void CHostOutput::outputBufferChanged(evbuffer* buffer, const evbuffer_cb_info* info, void* arg)
{
    auto* context = static_cast<tagSTcpClientContext*>(arg);
    // Bytes leave the buffer in the order they came: the oldest runs give them back.
    std::size_t drained = info->n_deleted;
    auto& runs = context->outputRuns;
    while (drained != 0 && !runs.empty()) {
        const std::size_t taken = std::min(drained, runs.front().second);
        if (runs.front().first) {
            context->pacedBuffered -= std::min(context->pacedBuffered, taken);
        }
        runs.front().second -= taken;
        drained -= taken;
        if (runs.front().second == 0) {
            runs.pop_front();
        }
    }
    noteBuffered(*context, buffer);
    if (info->n_deleted != 0) {
        context->output->m_shares.answers().give(context->turnKey, info->n_deleted);
    }
}

void CHostOutput::writePosted(tagSTcpClientContext& context, const CHostLoopMailbox::SPostedWrite& write)
{
    const SFrameWrapper& frame = *write.frame;
    const bool paced = pacedAnswerOf(write.frame) != nullptr;
    const int ret = writeToHost(write.bev, &context, frame.data.get(), frame.bufferSize, paced);
    // Off the posted count once the bytes are in the buffer (or dropped): a paced
    // answer that reads the count never misses them in between. A connection
    // closed by the write is still here: it is freed on a later pass.
    context.postedOutput -= std::min<std::size_t>(context.postedOutput, frame.bufferSize);
    if (!paced) {
        context.postedUnpaced -= std::min<std::size_t>(context.postedUnpaced, frame.bufferSize);
    }
    // Counted again by writeToHost for what went into the output buffer.
    m_shares.answers().give(write.host, frame.bufferSize);
    if (ret != 0) {
        spdlog::error("tarvik ret {} curlen {}", ret, evbuffer_get_length(bufferevent_get_output(write.bev)));
    }
    spdlog::debug("tcp-lif sendDataToHost tcp sent: len={}", frame.bufferSize);
}

void CHostOutput::releaseOutput(tagSTcpClientContext& context)
{
    evbuffer* output = bufferevent_get_output(context.bev);
    if (context.outputWatched) {
        evbuffer_remove_cb(output, outputBufferChanged, &context);
        context.outputWatched = false;
    }
    // Freed now, not when libevent finalizes the connection on a later pass: the trim that the give
    // may bring finds the pages free.
    const std::size_t buffered = evbuffer_get_length(output);
    evbuffer_drain(output, buffered);
    if (buffered + context.postedOutput.load() >= CHostShares::kTrimAfterBytes) {
        m_shares.trimDue();
    }
    m_shares.answers().give(context.turnKey, buffered);
}
