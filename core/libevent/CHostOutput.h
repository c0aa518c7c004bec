#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostLoopMailbox.h"
#include "runtime/utils/CShareBudget.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct bufferevent;
struct evbuffer;
struct evbuffer_cb_info;
struct tagSTcpClientContext;
class CHostConnectionTable;
class CHostShares;
class CLogThrottle;
class ITcpHostLinks;

// What the host connections are sent, and what of it still waits. Answers and pushes come from
// any thread (send), are counted for their connection and in their host's share of the answers,
// and are posted to the loop, which writes them. The pieces of a paced answer are counted apart:
// their producer makes the next piece only once the last has left (waitingOutput). Everything else
// is bounded per connection: a host that reads nothing is closed, not held in memory.
class CHostOutput {
public:
    // Bytes an unread connection may hold back before it is closed: far more
    // than the largest burst of answers and pushes a reading host ever has waiting.
    // The pieces of a paced answer do not count: their producer makes the next
    // piece only once the last has left, and gives up on a host that takes nothing.
    static constexpr std::size_t kMaxWaitingOutput = 4 * 1024 * 1024;
    // Writes posted and not yet taken by the loop; only a stalled loop gets
    // near it, and then dropping is better than growing without end.
    static constexpr std::size_t kPostedWriteLimit = 65536;

    // `end`: loop thread; the connection of that handle ends (its host reads nothing).
    CHostOutput(ITcpHostLinks& links, CHostConnectionTable& table, CHostShares& shares, CHostLoopMailbox& mailbox,
                std::function<void(bufferevent*)> end);
    ~CHostOutput();
    CHostOutput(const CHostOutput&) = delete;
    CHostOutput& operator=(const CHostOutput&) = delete;

    // Any thread: see CTcpHostChannel.
    void send(const std::shared_ptr<SFrameWrapper>& frame);
    std::optional<std::size_t> waitingOutput(bufferevent* bev, uint64_t generation);
    bool admitsOutput(bufferevent* bev, uint64_t generation, std::size_t ahead, std::size_t length,
                      CShareBudget::Key* host);
    void closeConnection(bufferevent* bev, uint64_t generation, const std::string& reason);

    // Loop thread only: the output buffer is not touched by other threads.
    // `paced`: a piece of a paced answer, outside the bound on waiting output.
    int writeToHost(bufferevent* bev, tagSTcpClientContext* context, const uint8_t* data, std::size_t length,
                    bool paced = false);
    // Loop thread: a posted write whose connection is still there and active.
    void writePosted(tagSTcpClientContext& context, const CHostLoopMailbox::SPostedWrite& write);
    // Loop thread, before a context is freed: its buffered output leaves the count.
    void releaseOutput(tagSTcpClientContext& context);

private:
    // Under the table's lock: admitsOutput for a context found; the close it may post goes to the
    // loop once the lock is left (`closeNeeded`).
    bool admitsOutputLocked(tagSTcpClientContext& context, std::size_t ahead, std::size_t length, bool& closeNeeded);
    // Posts the close of a host that reads nothing.
    void refuseOutput(bufferevent* bev, uint64_t generation);
    // Without the table's lock: closes the connections with output waiting of a host past the
    // bounds of the answers' shares (see CHostShares::kAnswerSharePerHost), with one line.
    void closeHostOverBound(CShareBudget::Key host);
    // Loop thread: keeps the context's output counts as its output buffer fills and drains.
    static void outputBufferChanged(evbuffer* buffer, const evbuffer_cb_info* info, void* arg);

    ITcpHostLinks& m_links;
    CHostConnectionTable& m_table;
    CHostShares& m_shares;
    CHostLoopMailbox& m_mailbox;
    std::function<void(bufferevent*)> m_end;
    // Writes dropped at the bound say so once a second, not once each.
    std::unique_ptr<CLogThrottle> m_postedDropLog;
};
