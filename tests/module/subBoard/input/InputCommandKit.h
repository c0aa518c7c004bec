#pragma once

// What the input commands' tests watch: the handler run on a host frame, the save requests in
// place of the parameter-save thread, and the cards the FPGA frames went to.

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace inputkit {

// Records the save requests for the scope.
class CapturedSaves {
public:
    struct SRequest {
        std::set<IBaseStoreParam*> params;
        bool immediate = false;
    };
    CapturedSaves()
    {
        std::lock_guard lock(mutex());
        requests().clear();
        SStoreParamItem::setRequestHandOffForTesting(&CapturedSaves::take);
    }
    ~CapturedSaves() { SStoreParamItem::setRequestHandOffForTesting(nullptr); }
    CapturedSaves(const CapturedSaves&) = delete;
    CapturedSaves& operator=(const CapturedSaves&) = delete;

    std::vector<SRequest> all() const
    {
        std::lock_guard lock(mutex());
        return requests();
    }
    void clear()
    {
        std::lock_guard lock(mutex());
        requests().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<SRequest>& requests()
    {
        static std::vector<SRequest> list;
        return list;
    }
    static void take(const SStoreParamItem& request)
    {
        std::lock_guard lock(mutex());
        requests().push_back({request.m_params, request.m_bImmediately});
    }
};

// Runs the handler registered as `className` on `request`; the frames it answers with.
inline CBaseFrame::FrameList runCommand(const std::string& className, const hostframe_test::SHostFrame& request)
{
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(className);
    EXPECT_NE(handler, nullptr) << className;
    if (!handler) {
        return {};
    }
    handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
    return handler->process();
}

// The slot each frame sent addresses: those sent at once, then those queued alone, then those of
// the composites, each in order.
inline std::vector<uint16_t> frameSlots(const RecordingFpgaOutput& fpga)
{
    std::vector<uint16_t> slots;
    auto take = [&slots](const std::shared_ptr<SFrameWrapper>& wrapper) {
        const std::vector<uint8_t> frame = lanFrame(*wrapper);
        if (frame.size() >= 3) {
            slots.push_back(static_cast<uint16_t>(frame[1] | (frame[2] << 8)));
        }
    };
    std::for_each(fpga.atOnce.begin(), fpga.atOnce.end(), take);
    std::for_each(fpga.queued.begin(), fpga.queued.end(), take);
    for (const auto& composite : fpga.composites) {
        for (const auto& wrapper : wrappersOf(composite)) {
            take(wrapper);
        }
    }
    return slots;
}

inline void clearFrames(RecordingFpgaOutput& fpga)
{
    fpga.atOnce.clear();
    fpga.queued.clear();
    fpga.composites.clear();
}

}  // namespace inputkit
