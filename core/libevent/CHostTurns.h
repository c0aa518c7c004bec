#pragma once

#include "core/libevent/CHostFrameThread.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The host-frame thread as the host channel hands it work: each host's work in a queue of its
// own (CHostShares::hostOf), the queues in turn. A connection's commands and the notice that it
// ended, a serial line's frames, and a datagram's work, queued by its sender.
class CHostTurns {
public:
    using Key = CHostFrameThread::Key;

    void start() { m_thread.start(); }
    // Lets the running command end and drops the queued ones; the commands dropped.
    std::size_t stop() { return m_thread.stop(); }
    bool running() const { return m_thread.running(); }
    // Before start(): whether a host's next command may run now.
    void setGate(CHostFrameThread::Gate gate) { m_thread.setGate(std::move(gate)); }
    // Any thread: hosts held back by the gate whose gate is open now take their turns again.
    void reviewWaiting() { m_thread.reviewWaiting(); }

    // Any thread: queues a command, or the notice that a connection ended, of host `host`. False
    // when the thread does not run.
    bool postCommand(Key host, std::function<void()> task);
    bool postNotice(Key host, std::function<void()> task);
    // Any thread: queues work of serial line `line` (a frame it carried), in a queue of the line's
    // own. False when the thread does not run.
    bool postLineTask(unsigned line, std::function<void()> task);
    // Any thread: queues work of a datagram from `address` (network order), in its sender's queue
    // (datagramKey). False when the thread does not run.
    bool postDatagramTask(uint32_t address, std::function<void()> task);
    // The host-frame queue of a datagram's sender: a host of the network shares its address's queue
    // with its TCP connections; a local program's datagrams share one queue per loopback address,
    // whatever port they come from.
    static Key datagramKey(uint32_t address);

private:
    CHostFrameThread m_thread;
};
