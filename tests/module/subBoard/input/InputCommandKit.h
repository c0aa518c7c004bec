#pragma once

// What the input commands' tests watch: the handler run on a host frame, the save requests in
// place of the parameter-save thread, and the cards the FPGA frames went to.

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace inputkit {

// Records the save requests for the scope, as the objects named and whether at once.
class CapturedSaves {
public:
    struct SRequest {
        std::set<IBaseStoreParam*> params;
        bool immediate = false;
    };

    std::vector<SRequest> all() const
    {
        std::vector<SRequest> list;
        for (const SStoreParamItem& request : m_saves.all()) {
            list.push_back({request.m_params, request.m_bImmediately});
        }
        return list;
    }
    void clear() { m_saves.clear(); }

private:
    savekit::CapturedSaves m_saves;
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
    const RecordingFpgaOutput::SLanFrames frames = fpga.lanFrames();
    std::for_each(frames.atOnce.begin(), frames.atOnce.end(), take);
    std::for_each(frames.queued.begin(), frames.queued.end(), take);
    for (const auto& composite : frames.composites) {
        for (const auto& wrapper : wrappersOf(composite)) {
            take(wrapper);
        }
    }
    return slots;
}

inline void clearFrames(RecordingFpgaOutput& fpga)
{
    fpga.clearLanFrames();
}

}  // namespace inputkit
