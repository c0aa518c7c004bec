#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Reader/writer lock that prefers writers: once a writer waits, new readers
// queue behind it, so a steady stream of publications cannot starve a
// subscription.
class RWLock {
public:
    RWLock() = default;
    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    void readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();

private:
    uint64_t readers = 0;
    uint64_t writers = 0;  // waiting or holding
    bool writing = false;
    std::mutex m_mutex;
    std::condition_variable m_readersCondition;
    std::condition_variable m_writersCondition;
};

// Scoped holders of one side of an RWLock.
class RWLockReadGuard {
public:
    explicit RWLockReadGuard(RWLock& lock) : m_lock(lock) { m_lock.readLock(); }
    ~RWLockReadGuard() { m_lock.readUnlock(); }
    RWLockReadGuard(const RWLockReadGuard&) = delete;
    RWLockReadGuard& operator=(const RWLockReadGuard&) = delete;

private:
    RWLock& m_lock;
};

class RWLockWriteGuard {
public:
    explicit RWLockWriteGuard(RWLock& lock) : m_lock(lock) { m_lock.writeLock(); }
    ~RWLockWriteGuard() { m_lock.writeUnlock(); }
    RWLockWriteGuard(const RWLockWriteGuard&) = delete;
    RWLockWriteGuard& operator=(const RWLockWriteGuard&) = delete;

private:
    RWLock& m_lock;
};
