#pragma once

#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <string>

namespace Larkin {

// This product's clock chips: five Si5342, one per output slot, with their own 417-byte images;
// no Si5338 path. Once one chip of a call follows its reference, the later chips of the call do too.
class CArmToFpgaPLLConfig : public ::CArmToFpgaPLLConfig {
public:
    CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className);

    FrameList setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& boards) override;
    FrameList setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& boards) override;
    FrameList setPLLConfig_ex_vora_5345_03(const std::list<SBoard>& boards) override;
    // Each chip drives one output: only its first two MultiSynth records are sent.
    FrameList setPLLConfig_ex_vora_5345_05(const std::list<SBoard>& boards) override;
    void fillOutputClocksVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) override;
    void fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) override;
    std::set<SI5345ChipIdx> GetSI5345ChipIdx(const std::list<SBoard>& boards) override;
    bool NeedStandAlone_hdbt(uint16_t slot, SI5345ChipIdx chip, tagSA2FCmdDeal* frame) override;

protected:
    SImageSet registerImages() const override;
};

}  // namespace Larkin
