#pragma once

// Running a screen feature command by its class name as the host parser does, and what it sent to
// the FPGAs (the kind sets of the dispatch), pushed and queued for saving.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace featurecmd {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;
using Kinds = std::vector<std::set<int>>;

using savekit::CapturedSaves;

class FeatureCommandTest : public outputkit::OutputCardFrameTest {
protected:
    static constexpr uint16_t kSequence = 0x4321;
    // The requesting interface, as the pushes stamped with it carry it.
    static constexpr int64_t kHandle = 77;

    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ogManager()->ClearOutputGroupVector();
        engine()->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        engine()->setStepTraceForTesting(nullptr);
        OutputCardFrameTest::TearDown();
    }
    static CArmToFpgaFrame* engine() { return device()->getDeviceSimulatorHelper()->getArmToFpgaFrame(); }

    // Runs "CHostToArmFrame" + the six hex digits of `cmd` and `sub`, asking for an answer, and
    // checks that none comes back.
    void run(uint16_t cmd, uint8_t sub, const Bytes& payload)
    {
        char name[40];
        std::snprintf(name, sizeof(name), "CHostToArmFrame%04x%02x", cmd, sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        ASSERT_NE(handler, nullptr) << name;
        hostframe_test::SHostFrame request;
        request.cmd = cmd;
        request.sub = sub;
        request.flags = 0x04;
        request.sn = kSequence;
        request.payload = payload;
        auto frame = hostframe_test::makeFrame(request.bytes());
        frame->interface.handle = kHandle;
        handler->setFrameWrapper(frame);
        EXPECT_TRUE(handler->process().empty()) << name;
    }

    // The kind sets of the FPGA dispatches, in order.
    Kinds sends() const
    {
        Kinds all;
        for (const std::string& step : steps) {
            if (step.rfind("sendDisplayRelateFrames_ex", 0) != 0) {
                continue;
            }
            std::set<int> kinds;
            const std::size_t open = step.find('{');
            std::size_t at = open == std::string::npos ? step.size() : open + 1;
            while (at < step.size() && step[at] != '}') {
                std::size_t used = 0;
                kinds.insert(std::stoi(step.substr(at), &used));
                at += used + 1;
            }
            all.push_back(kinds);
        }
        return all;
    }
    // The objects of each save request.
    std::vector<std::set<IBaseStoreParam*>> saved() const
    {
        std::vector<std::set<IBaseStoreParam*>> all;
        for (const SStoreParamItem& request : saves.all()) {
            EXPECT_FALSE(request.m_bImmediately);
            all.push_back(request.m_params);
        }
        return all;
    }
    void forget()
    {
        steps.clear();
        pushes.clear();
        saves.clear();
        out.queued.clear();
        out.atOnce.clear();
        out.composites.clear();
    }

    std::vector<std::string> steps;
    CapturedPushes pushes;
    CapturedSaves saves;
};

}  // namespace featurecmd
