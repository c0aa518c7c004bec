#pragma once

#include <memory>
#include <set>
#include <vector>

class IBaseStoreParam;

// A save request for the parameter-save thread: the objects to write, as raw pointers (the owner
// keeps them alive) and as shared pointers (the request keeps them alive until they are written),
// and whether to write without waiting for a quiet second.
struct SStoreParamItem {
    std::set<IBaseStoreParam*> m_params;
    std::set<std::shared_ptr<IBaseStoreParam>> m_sharedParams;
    bool m_bImmediately = false;

    // Null pointers are dropped.
    SStoreParamItem(const std::set<IBaseStoreParam*>& params, std::set<std::shared_ptr<IBaseStoreParam>> sharedParams,
                    bool immediately);
    SStoreParamItem(const SStoreParamItem&) = default;
    SStoreParamItem& operator=(const SStoreParamItem&) = default;

    // Hands a copy of this request to the parameter-save thread.
    void activeSaveThread() const;
    // Queues the objects as a request that is not immediate.
    static void activeSaveThread(const std::vector<IBaseStoreParam*>& params);

    // Receives the requests in place of the parameter-save thread; null restores it.
    using RequestHandOff = void (*)(const SStoreParamItem& request);
    static void setRequestHandOffForTesting(RequestHandOff handOff);
};
