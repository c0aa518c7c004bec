#pragma once

#include "runtime/thread/IBaseThread.h"
#include "runtime/thread/ICaptureThread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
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
//
// A lease is a count, not a held lock: callers take leases while they hold locks of their own (a
// model's mutex, say) and the thread takes those locks in its work, so a lock kept by the lease
// would order it against all of them. Only reset() waits, and only for the count to reach zero.
template <class T>
class CThreadSlot {
public:
    class Lease {
    public:
        Lease() = default;
        ~Lease() { release(); }
        Lease(Lease&& other) noexcept
            : m_slot(std::exchange(other.m_slot, nullptr)), m_thread(std::exchange(other.m_thread, nullptr))
        {
        }
        Lease& operator=(Lease&& other) noexcept
        {
            if (this != &other) {
                release();
                m_slot = std::exchange(other.m_slot, nullptr);
                m_thread = std::exchange(other.m_thread, nullptr);
            }
            return *this;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        T* get() const { return m_thread; }
        T* operator->() const { return m_thread; }
        explicit operator bool() const { return m_thread != nullptr; }
        friend bool operator==(const Lease& lease, std::nullptr_t) { return lease.m_thread == nullptr; }

    private:
        friend class CThreadSlot;
        Lease(const CThreadSlot* slot, T* thread) : m_slot(slot), m_thread(thread) {}
        void release()
        {
            if (m_slot != nullptr) {
                m_slot->leaveLease();
                m_slot = nullptr;
                m_thread = nullptr;
            }
        }

        const CThreadSlot* m_slot = nullptr;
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
        std::lock_guard<std::mutex> lock(m_leaseMutex);
        T* thread = m_thread.load();
        if (thread == nullptr) {
            return Lease();
        }
        ++m_leases;
        return Lease(this, thread);
    }
    // For the owner only (making and starting the thread, on the thread that also resets it).
    IBaseThread* base() const { return m_owner.load(); }

    // Takes ownership of `thread`. Instantiated only where T is a complete class (in the maker).
    void adopt(T* thread)
    {
        m_owner = thread;
        std::lock_guard<std::mutex> lock(m_leaseMutex);
        m_thread = thread;
    }
    // Calls f(thread) with the thread kept alive for the call; f gets null once reset() has begun.
    template <class F>
    void use(F&& f) const
    {
        const Lease held = lease();
        f(held.get());
    }
    // Hands the thread out no more: the getters answer null from now on, and the leases and calls of
    // use() that still hold it have ended when this returns. The thread itself stays, for its owner's
    // last work (reset() deletes it). The thread, or null when it was closed already or never made.
    T* close()
    {
        std::unique_lock<std::mutex> lock(m_leaseMutex);
        T* const thread = m_thread.exchange(nullptr);
        m_leasesEnded.wait(lock, [this] { return m_leases == 0; });
        return thread;
    }
    // Deletes the thread, closed first. Nothing is locked during the deletion: the thread, ending,
    // may itself come to use() and find null.
    void reset()
    {
        close();
        delete m_owner.exchange(nullptr);
    }

private:
    void leaveLease() const
    {
        std::lock_guard<std::mutex> lock(m_leaseMutex);
        if (--m_leases == 0) {
            m_leasesEnded.notify_all();
        }
    }

    // Atomic because other threads (pushes, savers) ask for the thread while the loop starts up.
    std::atomic<IBaseThread*> m_owner{nullptr};
    std::atomic<T*> m_thread{nullptr};
    // Held only to count a lease in or out, never while a lease's holder works.
    mutable std::mutex m_leaseMutex;
    mutable std::condition_variable m_leasesEnded;
    mutable std::size_t m_leases = 0;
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

    // Closes the parameter-save thread's slot (CThreadSlot::close) for the last save at stop: a request
    // made under a lease taken before is queued when this returns, and none can come after it. The
    // thread, for that last save, until stop() deletes it; null when there is none (or on a second call).
    CSaveProcessorParamThread* closeSaveProcessorParamThread() { return m_saveProcessorParamThread.close(); }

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
