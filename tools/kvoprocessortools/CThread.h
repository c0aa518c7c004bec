#pragma once

#include <pthread.h>

// A thread object: the derived class gives the body and the attributes the
// thread is created with. The handle is zero until Begin() has created it.
class CThread {
public:
    CThread() = default;
    virtual ~CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Creates the thread; false on success, true on failure.
    bool Begin();

    pthread_t handle() const { return m_thread; }
    bool started() const { return m_started; }

    virtual void ThreadProc() = 0;
    // The attributes to create the thread with, owned by the derived object
    // and initialised by this call; Begin() destroys them after the creation.
    virtual pthread_attr_t* ThreadAttr() = 0;

private:
    pthread_t m_thread{};
    bool m_started = false;
};

// The start routine of every CThread: runs its body and returns null.
void* ThreadProcCommon(void* thread);

// One POSIX mutex with default attributes.
class CMutex {
public:
    CMutex() { pthread_mutex_init(&m_mutex, nullptr); }
    ~CMutex() { pthread_mutex_destroy(&m_mutex); }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    pthread_mutex_t* native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

// A mutex, a condition variable and the flag it guards.
class CCondition {
public:
    CCondition() { pthread_cond_init(&m_condition, nullptr); }
    ~CCondition()
    {
        pthread_cond_destroy(&m_condition);
        m_signalled = false;
    }
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    CMutex& mutex() { return m_mutex; }
    pthread_cond_t* native() { return &m_condition; }
    bool& signalled() { return m_signalled; }

private:
    CMutex m_mutex;
    pthread_cond_t m_condition;
    bool m_signalled = false;
};
