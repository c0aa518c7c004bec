/*
 * Keeps one process-wide set of maker functions, guarded by a mutex, from which a manager builds
 * its threads. init() copies the set, fills the empty slots and starts two of the threads; stop()
 * empties the slots again. Register makers before init(), since a null maker leaves its slot
 * empty.
 */
#include "runtime/thread/CThreadManager.h"

#include <mutex>

namespace {

std::mutex& makersMutex()
{
    static std::mutex guard;
    return guard;
}

CThreadManager::SThreadMakers& registeredMakers()
{
    static CThreadManager::SThreadMakers makers;
    return makers;
}

// Makes the slot's thread when the slot is empty; the thread made, or null.
template <class T>
IBaseThread* fill(CThreadSlot<T>& slot, typename CThreadSlot<T>::Maker maker)
{
    // A filled slot also gives null, so a second init() neither replaces nor restarts its thread.
    if (slot.base() != nullptr || maker == nullptr) {
        return nullptr;
    }
    maker(slot);
    return slot.base();
}

}  // namespace

CThreadManager::SThreadMakers CThreadManager::setThreadMakers(SThreadMakers makers)
{
    std::lock_guard lock(makersMutex());
    const SThreadMakers previous = registeredMakers();
    registeredMakers() = makers;
    return previous;
}

CThreadManager::CThreadManager() = default;

CThreadManager::~CThreadManager()
{
    // Without this call the slots would be emptied in reverse declaration order, capture threads
    // first.
    stop();
}

void CThreadManager::stop()
{
    m_activeUploadDataThread.reset();
    m_saveProcessorParamThread.reset();
    m_powerOnCapturePacketThread.reset();
    m_captureDMessageThread.reset();
}

void CThreadManager::init()
{
    SThreadMakers makers;
    {
        // Copied out so the makers run with the mutex released.
        std::lock_guard lock(makersMutex());
        makers = registeredMakers();
    }
    if (IBaseThread* thread = fill(m_activeUploadDataThread, makers.activeUploadData)) {
        thread->startThread(true, ThreadOpt_NoWait);
    }
    if (IBaseThread* thread = fill(m_saveProcessorParamThread, makers.saveProcessorParam)) {
        thread->startThread(true, ThreadOpt_NoWait);
    }
    fill(m_powerOnCapturePacketThread, makers.powerOnCapturePacket);
    fill(m_captureDMessageThread, makers.captureDMessage);
}

void CThreadManager::startThreadAfterLoadParam() {}
