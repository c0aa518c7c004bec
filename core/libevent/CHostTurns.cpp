/*
 * Chooses the queue key for each kind of work and posts the task under it to the host-frame
 * thread, handing back that thread's answer.
 */
#include "core/libevent/CHostTurns.h"

#include "core/libevent/CHostShares.h"

#include <utility>

bool CHostTurns::postCommand(Key host, std::function<void()> task)
{
    return m_thread.post(host, std::move(task));
}

bool CHostTurns::postNotice(Key host, std::function<void()> task)
{
    // Same key as the host's commands; only the kind differs.
    return m_thread.post(host, std::move(task), CHostFrameThread::EKind::Notice);
}

bool CHostTurns::postLineTask(unsigned line, std::function<void()> task)
{
    // Connections are keyed by their generation, which never reaches the top bit.
    return m_thread.post((1ull << 63) | line, std::move(task));
}

bool CHostTurns::postDatagramTask(uint32_t address, std::function<void()> task)
{
    return m_thread.post(datagramKey(address), std::move(task));
}

CHostTurns::Key CHostTurns::datagramKey(uint32_t address)
{
    return CHostShares::hostOf(address, 0, CHostShares::ERoad::Datagram);
}
