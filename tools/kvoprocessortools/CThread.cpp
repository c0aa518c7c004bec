/*
 * Runs a derived class's ThreadProc on a POSIX thread. Begin() hands the object's own address to
 * ThreadProcCommon, so the object must outlive the thread.
 */
#include "CThread.h"

#include "DebugPrint.h"

#include <spdlog/spdlog.h>

#include <exception>

void* ThreadProcCommon(void* thread)
{
    // Nothing may leave a thread's start routine: a throw here would end the daemon.
    try {
        static_cast<CThread*>(thread)->ThreadProc();
    } catch (const std::exception& e) {
        spdlog::error("thread ended by an error: {}", e.what());
    } catch (...) {
        spdlog::error("thread ended by an unknown error");
    }
    return nullptr;
}

bool CThread::Begin()
{
    pthread_attr_t* attributes = ThreadAttr();
    const int result = pthread_create(&m_thread, attributes, ThreadProcCommon, this);
    m_started = result == 0;
    if (m_started) {
        KVO_DEBUG("Create Thread Success\n\n");
    } else {
        // After a failed pthread_create the handle's content is undefined, so it goes back to
        // zero.
        m_thread = pthread_t{};
        KVO_DEBUG("Create Thread Fail\n\n");
    }
    // Null attributes mean the defaults, with nothing to destroy.
    if (attributes != nullptr) {
        pthread_attr_destroy(attributes);
    }
    return !m_started;
}
