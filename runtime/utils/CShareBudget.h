#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

// One resource that hosts share (memory of commands waiting to run, of answers waiting to be sent,
// of packets held for a split command, of drawings being made): each host may hold up to its share
// and all hosts together up to the total, so that no host's use crowds another out. Whoever holds
// something for a host asks before it takes and gives back what it took. Any thread.
//
// A host that holds nothing may always take one amount, however large, while the total has room
// for it or nothing is held at all: a single answer or command larger than a share must still
// pass, or that host could never be served. Waiting for room is the user's own (a connection's
// reading paused, a host's turn passed, a drawing queued): the budget only counts.
//
// Taking (tryTake) keeps the total as a bound on memory: once it is full nobody takes more, and
// the owner chooses who gives way (the reassembler pushes out the largest holder's oldest). Asking
// whether a host may go on (admitsMore, before work whose cost comes later) holds back only the
// hosts that hold their part of the total or more, the largest first.
class CShareBudget {
public:
    using Key = uint64_t;

    CShareBudget(std::size_t sharePerHost, std::size_t total) : m_share(sharePerHost), m_total(total) {}
    CShareBudget(const CShareBudget&) = delete;
    CShareBudget& operator=(const CShareBudget&) = delete;

    void setLimits(std::size_t sharePerHost, std::size_t total)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_share = sharePerHost;
        m_total = total;
    }
    std::size_t sharePerHost() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_share;
    }
    std::size_t totalLimit() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }

    // Takes `amount` for `host` when it fits the host's share and the total (see above); nothing is
    // taken otherwise.
    bool tryTake(Key host, std::size_t amount)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!fitsLocked(host, amount)) {
            return false;
        }
        addLocked(host, amount);
        return true;
    }

    // Takes `amount` whatever the bounds say: for what is in memory already and must be counted (a
    // later piece of what was admitted whole). Whether the host is now past its share or the total
    // past its bound is the caller's to ask.
    void take(Key host, std::size_t amount)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        addLocked(host, amount);
    }

    // Gives back what was taken; never more than the host holds.
    void give(Key host, std::size_t amount)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_held.find(host);
            if (it == m_held.end() || amount == 0) {
                return;
            }
            const std::size_t given = std::min(amount, it->second);
            it->second -= given;
            m_inAll -= given;
            if (it->second == 0) {
                m_held.erase(it);
            }
        }
        if (m_onGive) {
            m_onGive();
        }
    }

    // Called after every give, outside the budget's lock, on the giving thread: whoever waits for
    // room looks again there instead of polling. Set once, before anything is taken.
    void setOnGive(std::function<void()> onGive) { m_onGive = std::move(onGive); }

    // Whether the host may add to what it holds: it holds less than its share, and the total is
    // below its bound or the host holds less than its part of it (the total divided among the
    // hosts that hold). Once the total is full, only the largest holders wait: hosts stuck at
    // their shares never shut out a host that reads and so holds a little now and then. What the
    // host then adds passes the total; the owner closes whom it must once the overrun grows.
    bool admitsMore(Key host) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t mine = heldLocked(host);
        if (mine >= m_share) {
            return false;
        }
        // A host that holds nothing is below any part.
        return mine == 0 || m_inAll < m_total || mine * m_held.size() < m_total;
    }

    // Whether `host` could take `amount` more now (tryTake without taking).
    bool hasRoom(Key host, std::size_t amount = 0) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fitsLocked(host, amount);
    }
    // Whether the host holds more than its share, or all hosts more than the total.
    bool overShare(Key host) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return heldLocked(host) > m_share;
    }
    bool overTotal() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inAll > m_total;
    }

    std::size_t held(Key host) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return heldLocked(host);
    }
    std::size_t heldInAll() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inAll;
    }
    std::size_t hosts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held.size();
    }

    // The host that holds most, with what it holds; none when nothing is held. Ties go to the
    // lowest key, so that the choice does not depend on the map's order.
    std::optional<std::pair<Key, std::size_t>> largestHolder() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::optional<std::pair<Key, std::size_t>> largest;
        for (const auto& [host, amount] : m_held) {
            if (!largest || amount > largest->second || (amount == largest->second && host < largest->first)) {
                largest = std::make_pair(host, amount);
            }
        }
        return largest;
    }

    // Forgets everything held: for an owner that dropped all it held at once (a stopped queue).
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.clear();
        m_inAll = 0;
    }

private:
    std::size_t heldLocked(Key host) const
    {
        const auto it = m_held.find(host);
        return it == m_held.end() ? 0 : it->second;
    }
    bool fitsLocked(Key host, std::size_t amount) const
    {
        const std::size_t mine = heldLocked(host);
        const bool shareOk = mine == 0 || mine + amount <= m_share;
        const bool totalOk = m_inAll == 0 || m_inAll + amount <= m_total;
        return shareOk && totalOk;
    }
    void addLocked(Key host, std::size_t amount)
    {
        if (amount == 0) {
            return;
        }
        m_held[host] += amount;
        m_inAll += amount;
    }

    mutable std::mutex m_mutex;
    std::size_t m_share;
    std::size_t m_total;
    std::size_t m_inAll = 0;
    std::unordered_map<Key, std::size_t> m_held;
    std::function<void()> m_onGive;
};
