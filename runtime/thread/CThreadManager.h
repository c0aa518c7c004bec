#pragma once

#include "runtime/thread/IBaseThread.h"
#include "runtime/thread/ICaptureThread.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <utility>

class CActiveUploadDataThread;
class CSaveProcessorParamThread;
class CPowerOnCapturePacketThread;
class CCaptureDMessageThread;

// One long-lived thread: owned through its runtime interface, handed out as its own class.
//
// Other threads (host commands, pushes, savers) ask for the thread while a stop may delete it: the
// thread is handed out only as a Lease, which keeps it from being deleted while the lease lives.
// A lease is held for one call or one short piece of work, never stored: reset() waits for it.
template <class T>
class CThreadSlot {
public:
    class Lease {
    public:
        Lease() = default;
        T* get() const { return m_thread; }
        T* operator->() const { return m_thread; }
        explicit operator bool() const { return m_thread != nullptr; }
        friend bool operator==(const Lease& lease, std::nullptr_t) { return lease.m_thread == nullptr; }

    private:
        friend class CThreadSlot;
        Lease(std::shared_lock<std::shared_mutex> lock, T* thread) : m_lock(std::move(lock)), m_thread(thread) {}

        std::shared_lock<std::shared_mutex> m_lock;
        T* m_thread = nullptr;
    };

    // Puts a new thread into the slot with adopt(). The threads are classes of the layers above, so
    // only their makers, registered by the centre manager, name them.
    using Maker = void (*)(CThreadSlot& slot);

    CThreadSlot() = default;
    ~CThreadSlot() { reset(); }
    CThreadSlot(const CThreadSlot&) = delete;
    CThreadSlot& operator=(const CThreadSlot&) = delete;

    // The thread, kept alive while the lease lives; an empty lease once reset() has begun.
    Lease lease() const
    {
        std::shared_lock lock(m_inUse);
        T* thread = m_thread.load();
        return Lease(std::move(lock), thread);
    }
    // For the owner only (making and starting the thread, on the thread that also resets it).
    IBaseThread* base() const { return m_owner.load(); }

    // Takes ownership of `thread`. Instantiated only where T is a complete class (in the maker).
    void adopt(T* thread)
    {
        m_owner = thread;
        m_thread = thread;
    }
    // Calls f(thread) with the thread kept alive for the call; f gets null once reset() has begun.
    template <class F>
    void use(F&& f) const
    {
        std::shared_lock lock(m_inUse);
        f(m_thread.load());
    }
    // Deletes the thread; the getters answer null from the start of the deletion, and the leases and
    // calls of use() that still hold the thread end before it goes. The lock is not held during the
    // deletion: the thread, ending, may itself come to use() and find null.
    void reset()
    {
        m_thread = nullptr;
        {
            std::unique_lock lock(m_inUse);
        }
        delete m_owner.exchange(nullptr);
    }

private:
    // Atomic because other threads (pushes, savers) ask for the thread while the loop starts up.
    std::atomic<IBaseThread*> m_owner{nullptr};
    std::atomic<T*> m_thread{nullptr};
    mutable std::shared_mutex m_inUse;
};

// Owns four long-lived threads of the communication and diagnostic side. init() (called by the event
// loop) makes them and starts the upload and parameter-save threads; the two capture threads are
// started and stopped later by the runtime debug settings.
class CThreadManager {
public:
    // How each of the four threads is made; an empty maker leaves its thread out.
    struct SThreadMakers {
        CThreadSlot<CActiveUploadDataThread>::Maker activeUploadData = nullptr;
        CThreadSlot<CSaveProcessorParamThread>::Maker saveProcessorParam = nullptr;
        CThreadSlot<CPowerOnCapturePacketThread>::Maker powerOnCapturePacket = nullptr;
        CThreadSlot<CCaptureDMessageThread>::Maker captureDMessage = nullptr;
    };
    // Registered by the centre manager at start-up; returns the makers registered before.
    static SThreadMakers setThreadMakers(SThreadMakers makers);

    CThreadManager();
    virtual ~CThreadManager();
    CThreadManager(const CThreadManager&) = delete;
    CThreadManager& operator=(const CThreadManager&) = delete;

    // Makes whichever of the four threads is missing; starts the upload and parameter-save threads.
    void init();
    void startThreadAfterLoadParam();
    // Ends and destroys the four threads (the upload thread, the parameter-save thread, then the
    // capture threads); the getters answer null afterwards. At process stop, once nothing queues
    // work for them any more.
    void stop();

    // Empty until init() and once stop() has begun. Owned by the manager; a lease keeps its thread
    // from being deleted while the caller uses it (stop() waits), so hold it for the call only.
    CThreadSlot<CSaveProcessorParamThread>::Lease getSaveProcessorParamThread() const
    {
        return m_saveProcessorParamThread.lease();
    }
    CThreadSlot<CActiveUploadDataThread>::Lease getActiveUploadDataThread() const
    {
        return m_activeUploadDataThread.lease();
    }
    // For threads other than the loop's: the upload thread cannot be deleted during the call.
    template <class F>
    void useActiveUploadDataThread(F&& f) const
    {
        m_activeUploadDataThread.use(std::forward<F>(f));
    }
    CThreadSlot<CPowerOnCapturePacketThread>::Lease getPowerOnCapturePacketThread() const
    {
        return m_powerOnCapturePacketThread.lease();
    }
    CThreadSlot<CCaptureDMessageThread>::Lease getCaptureDMessageThread() const
    {
        return m_captureDMessageThread.lease();
    }

    // The two capture threads as the debug settings run and pause them.
    ICaptureThread* getPowerOnCaptureThread() const
    {
        return dynamic_cast<ICaptureThread*>(m_powerOnCapturePacketThread.base());
    }
    ICaptureThread* getDmesgCaptureThread() const
    {
        return dynamic_cast<ICaptureThread*>(m_captureDMessageThread.base());
    }

private:
    CThreadSlot<CSaveProcessorParamThread> m_saveProcessorParamThread;
    CThreadSlot<CActiveUploadDataThread> m_activeUploadDataThread;
    CThreadSlot<CPowerOnCapturePacketThread> m_powerOnCapturePacketThread;
    CThreadSlot<CCaptureDMessageThread> m_captureDMessageThread;
};
