/*
 * Counts readers and writers under a mutex held only for bookkeeping, not while the lock's owner
 * works.
 */
#include "runtime/message/RWLock.h"

void RWLock::readLock()
{
    std::unique_lock lock(m_mutex);
    m_readersCondition.wait(lock, [this] { return writers == 0; });
    ++readers;
}

void RWLock::readUnlock()
{
    std::lock_guard lock(m_mutex);
    --readers;
    if (readers == 0 && writers != 0) {
        m_writersCondition.notify_one();
    }
}

void RWLock::writeLock()
{
    std::unique_lock lock(m_mutex);
    ++writers;
    m_writersCondition.wait(lock, [this] { return readers == 0 && !writing; });
    writing = true;
}

void RWLock::writeUnlock()
{
    std::lock_guard lock(m_mutex);
    --writers;
    if (writers == 0) {
        m_readersCondition.notify_all();
    } else {
        m_writersCondition.notify_one();
    }
    // Cleared after the notification but still under m_mutex, so a woken writer sees it false.
    writing = false;
}
