#pragma once

#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include <string>

namespace Moraine {

// This product's clock chips: two Si5345 on the back board, five consecutive FPGA slots each.
class CArmToFpgaPLLConfig : public ::CArmToFpgaPLLConfig {
public:
    CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className);

    FrameList setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& boards) override;
    FrameList setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& boards) override;
    void fillOutputClocksVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) override;
    void fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) override;
    std::set<SI5345ChipIdx> GetSI5345ChipIdx(const std::list<SBoard>& boards) override;
    bool NeedStandAlone_hdbt(uint16_t slot, SI5345ChipIdx chip, tagSA2FCmdDeal* frame) override;
};

}  // namespace Moraine
