#pragma once

// A product's PLL item for the tests of the shared routines: it records the
// Si5338 requests it gets and answers each with one marker frame.
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <vector>

class CTestPllItem : public CArmToFpgaPLLConfig {
public:
    CTestPllItem() : CArmToFpgaPLLConfig(EDeviceID::Moraine, "CArmToFpgaPLLConfig") {}

    FrameList setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& boards) override
    {
        si5338Requests.push_back(boards);
        auto marker = std::make_shared<SFrameWrapper>();
        marker->debug = "si5338";
        return {marker};
    }
    FrameList setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& /*boards*/) override { return {}; }
    void fillOutputClocksVersion0(tagSSOutputClk5345 (* /*table*/)[10], uint16_t /*slot*/,
                                  double /*frequency*/) override
    {
    }
    void fillOutputClocksVersion1(tagSSOutputClk5345 (* /*table*/)[10], uint16_t /*slot*/,
                                  double /*frequency*/) override
    {
    }
    std::set<SI5345ChipIdx> GetSI5345ChipIdx(const std::list<SBoard>& /*boards*/) override { return {}; }

    std::vector<std::list<SBoard>> si5338Requests;
};
