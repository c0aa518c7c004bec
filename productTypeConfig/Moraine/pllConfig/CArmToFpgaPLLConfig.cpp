/*
 * Assigns the clocks of FPGA slots 4106 to 4115 to two Si5345 chips, the first five slots to chip
 * 1 and the last five to chip 0. Filling the clock table, listing the chips in use and marking
 * stand-alone records each repeat this split, so the three have to change together.
 */
#include "productTypeConfig/Moraine/pllConfig/CArmToFpgaPLLConfig.h"

#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Moraine {

static CDifferenceTypeFactory::Register<CArmToFpgaPLLConfig> registerCArmToFpgaPLLConfig0(EDeviceID::Moraine,
                                                                                          "CArmToFpgaPLLConfig");

namespace {
// Output of FPGA slots 4106-4110 on chip 1 and 4111-4115 on chip 0, in slot order.
constexpr uint8_t kOutputs[5] = {6, 5, 3, 2, 0};
}  // namespace

CArmToFpgaPLLConfig::CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className)
    : ::CArmToFpgaPLLConfig(deviceId, std::move(className))
{
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& /*boards*/)
{
    return si5338Images("qmd_syncFreq 6a01 edidFreq");
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& boards)
{
    return timingTotals(boards, "qmd_syncFreq 6a04 edidFreq");
}

void CArmToFpgaPLLConfig::fillOutputClocksVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency)
{
    fillBySlotVersion0(table, slot, frequency);
}

void CArmToFpgaPLLConfig::fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency)
{
    if (slot < 4106 || slot > 4115) {
        return;
    }
    const int chip = slot <= 4110 ? 1 : 0;
    // Both chips use the same output order, so only the position within the group of five counts:
    // slot 4112 is on chip 0 at position 6 % 5 = 1, which is output 5.
    tagSSOutputClk5345& out = table[chip][kOutputs[(slot - 4106) % 5]];
    out.enable = 1;
    out.freq = frequency;
}

std::set<SI5345ChipIdx> CArmToFpgaPLLConfig::GetSI5345ChipIdx(const std::list<SBoard>& boards)
{
    // The set keeps one entry per chip however many boards share it; slots below 4106 add none.
    std::set<SI5345ChipIdx> chips;
    for (const SBoard& board : boards) {
        if (board.slot >= 4106) {
            chips.insert(board.slot <= 4110 ? 1 : 0);
        }
    }
    return chips;
}

bool CArmToFpgaPLLConfig::NeedStandAlone_hdbt(uint16_t slot, SI5345ChipIdx chip, tagSA2FCmdDeal* frame)
{
    if (slot < 4106 || slot > 4115 || chip != (slot <= 4110 ? 1 : 0)) {
        return false;
    }
    // Records run against the slot order, as the output numbers do: 4106 and 4111 mark record 4,
    // 4110 and 4115 mark record 0. The frame is touched only when the slot belongs to the chip
    // asked for.
    markStandAlone(frame, 4 - (slot - 4106) % 5);
    return true;
}

}  // namespace Moraine
