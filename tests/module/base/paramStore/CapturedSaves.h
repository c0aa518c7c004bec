#pragma once

// The save requests queued while a test runs, taken in place of the parameter-save thread.

#include "module/base/paramStore/SStoreParamItem.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace savekit {

// Records every save request made while it lives; the requests go nowhere else.
class CapturedSaves {
public:
    CapturedSaves()
    {
        clear();
        SStoreParamItem::setRequestHandOffForTesting(&CapturedSaves::take);
    }
    ~CapturedSaves() { SStoreParamItem::setRequestHandOffForTesting(nullptr); }
    CapturedSaves(const CapturedSaves&) = delete;
    CapturedSaves& operator=(const CapturedSaves&) = delete;

    // The requests so far, in the order they were made.
    std::vector<SStoreParamItem> all() const
    {
        std::lock_guard lock(mutex());
        return requests();
    }
    void clear()
    {
        std::lock_guard lock(mutex());
        requests().clear();
    }
    // How many requests named `object`.
    std::size_t count(const IBaseStoreParam* object) const
    {
        std::lock_guard lock(mutex());
        std::size_t n = 0;
        for (const SStoreParamItem& request : requests()) {
            n += request.m_params.count(const_cast<IBaseStoreParam*>(object));
        }
        return n;
    }

private:
    static void take(const SStoreParamItem& request)
    {
        std::lock_guard lock(mutex());
        requests().push_back(request);
    }
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::vector<SStoreParamItem>& requests()
    {
        static std::vector<SStoreParamItem> instance;
        return instance;
    }
};

}  // namespace savekit
