#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

// Runs the host commands read by the event loop on a thread of its own: a handler that works for
// milliseconds (a screen rebuilt, a file written, a lock held by the frame or save thread) then
// delays commands, never the loop that answers the hosts' heartbeats and writes their answers.
//
// Each host has a queue of its own, named by a key. The queues take turns, one task each, so a
// host that sends a burst waits for its own commands only: another host's command waits for at
// most one task of each busy host, however many connections the busy hosts opened. Within a queue
// the tasks run in the order they were posted, so each connection's commands keep their order.
//
// Keys: kNoConnection for work that belongs to no host; a host as CHostShares::hostOf names it
// (a host from the network by its address, all its connections sharing that one queue; a local
// program per connection or datagram socket). Keys with the top bit alone set belong to the serial
// lines.
//
// A gate may hold a host's commands back (its answers wait to be sent beyond its share): when its
// turn comes and the gate says no, the turn passes and the host waits, out of the turns, until
// reviewWaiting() finds the gate open for it again. A notice is never held back.
class CHostFrameThread {
public:
    using Key = uint64_t;
    static constexpr Key kNoConnection = 0;
    using Gate = std::function<bool(Key)>;

    // The key of the host of a TCP connection from `address` (IPv4, network order) with `generation`
    // (CHostShares::hostOf).
    static Key hostKey(uint32_t address, uint64_t generation);

    // What a task is, for the count of what a stop dropped.
    enum class EKind { Command, Notice };

    CHostFrameThread() = default;
    ~CHostFrameThread();
    CHostFrameThread(const CHostFrameThread&) = delete;
    CHostFrameThread& operator=(const CHostFrameThread&) = delete;

    // Starts the thread; a running one stays as it is. A stopped one starts anew with empty queues:
    // its owner listens again (an event loop started again after an earlier one ended).
    void start();
    // Lets the running task end, drops every queued one with one log line that names how many
    // commands were dropped, and joins the thread. Later posts are refused. The commands dropped.
    std::size_t stop();
    // Any thread: queues `task` behind the ones of the same key. False when the thread is not
    // running (never started, or stopped).
    bool post(Key key, std::function<void()> task, EKind kind = EKind::Command);
    // Whether the thread was started and has not been stopped.
    bool running() const;
    // Before start(): whether a host's next command may run now.
    void setGate(Gate gate) { m_gate = std::move(gate); }
    // Any thread: hosts held back by the gate whose gate is open now take their turns again.
    void reviewWaiting();

private:
    struct STask {
        std::function<void()> run;
        EKind kind;
    };

public:
    // What a queued task takes besides its closure's own storage: its slot in the queue, with its
    // share of the queue's blocks and their bookkeeping.
    static constexpr std::size_t kTaskSlotBytes = sizeof(STask) + 16;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<Key, std::deque<STask>> m_queues;
    // The keys whose queues hold tasks, in the order of their next turn.
    std::deque<Key> m_turns;
    // Hosts whose commands wait for the gate: their queues hold tasks, they are not in m_turns.
    std::unordered_set<Key> m_held;
    // Raised before the gate is asked, so that a give-back racing with the ask finds it.
    std::atomic<std::size_t> m_heldCount{0};
    Gate m_gate;
    // Between a start and the next stop; posts are refused outside it.
    bool m_running = false;
    std::thread m_thread;
};
