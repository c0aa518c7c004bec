/*
 * Passes save requests to the parameter-save thread, or to a replacement function when one is set.
 * Both activeSaveThread overloads look at s_handOff first and, if it is set, call it on the
 * caller's own thread and stop there. Otherwise they take a lease on the save thread and queue the
 * request; without a thread the request is dropped with a warning and the caller gets no sign of
 * it.
 */
#include "module/base/paramStore/SStoreParamItem.h"

#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"

#include <spdlog/spdlog.h>

#include <atomic>

namespace {

std::atomic<SStoreParamItem::RequestHandOff> s_handOff{nullptr};

CThreadSlot<CSaveProcessorParamThread>::Lease saveThread()
{
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    auto thread =
        threads != nullptr ? threads->getSaveProcessorParamThread() : CThreadSlot<CSaveProcessorParamThread>::Lease();
    if (!thread) {
        // Before the event loop has made the thread nothing may be written anyway: the objects are
        // still being loaded and hold their defaults.
        spdlog::warn("SStoreParamItem: no parameter-save thread yet, request dropped");
    }
    return thread;
}

}  // namespace

SStoreParamItem::SStoreParamItem(const std::set<IBaseStoreParam*>& params,
                                 std::set<std::shared_ptr<IBaseStoreParam>> sharedParams, bool immediately)
    : m_params(params), m_sharedParams(std::move(sharedParams)), m_bImmediately(immediately)
{
    // A set holds at most one null, so a single erase is enough.
    m_params.erase(nullptr);
    m_sharedParams.erase(nullptr);
}

void SStoreParamItem::setRequestHandOffForTesting(RequestHandOff handOff)
{
    s_handOff.store(handOff);
}

void SStoreParamItem::activeSaveThread() const
{
    // The local copy keeps the test and the call on the same pointer if another thread changes
    // s_handOff in between.
    if (RequestHandOff handOff = s_handOff.load()) {
        handOff(*this);
        return;
    }
    if (auto thread = saveThread()) {
        thread->setParamItemNew(*this, true);
    }
}

void SStoreParamItem::activeSaveThread(const std::vector<IBaseStoreParam*>& params)
{
    if (RequestHandOff handOff = s_handOff.load()) {
        handOff(SStoreParamItem(std::set<IBaseStoreParam*>(params.begin(), params.end()), {}, false));
        return;
    }
    if (auto thread = saveThread()) {
        thread->setParamItemNew(params, false);
    }
}
