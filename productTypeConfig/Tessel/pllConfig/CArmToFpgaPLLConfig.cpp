/*
 * Supplies the clock chip configuration of Tessel. The Si5338 images and Si5345 timing totals come
 * from shared helpers; what is decided here is which Si5345 chip and output serve a slot. The ten
 * even slots from 4116 to 4134 are split five per chip, and fillOutputClocksVersion1 and
 * GetSI5345ChipIdx have to agree that the second chip starts at 4126.
 */
#include "productTypeConfig/Tessel/pllConfig/CArmToFpgaPLLConfig.h"

#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Tessel {

static CDifferenceTypeFactory::Register<CArmToFpgaPLLConfig> registerCArmToFpgaPLLConfig0(EDeviceID::Tessel,
                                                                                          "CArmToFpgaPLLConfig");

namespace {
// Output of each served slot from 4116 on, five per chip.
constexpr uint8_t kOutputs[5] = {0, 2, 3, 5, 6};
}  // namespace

CArmToFpgaPLLConfig::CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className)
    : ::CArmToFpgaPLLConfig(deviceId, std::move(className))
{
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& /*boards*/)
{
    return si5338Images("");
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& boards)
{
    return timingTotals(boards, "");
}

void CArmToFpgaPLLConfig::fillOutputClocksVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency)
{
    fillBySlotVersion0(table, slot, frequency);
}

void CArmToFpgaPLLConfig::fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency)
{
    // Other slots leave the table untouched, which also keeps index within 0 to 9 and the chip
    // within 0 to 1.
    if (slot < 4116 || slot > 4134 || (slot - 4116) % 2 != 0) {
        return;
    }
    const int index = (slot - 4116) / 2;
    // Slot 4128 has index 6, so it uses chip 1 and kOutputs[1], which is output 2.
    tagSSOutputClk5345& out = table[index / 5][kOutputs[index % 5]];
    out.enable = 1;
    out.freq = frequency;
}

std::set<SI5345ChipIdx> CArmToFpgaPLLConfig::GetSI5345ChipIdx(const std::list<SBoard>& boards)
{
    std::set<SI5345ChipIdx> chips;
    for (const SBoard& board : boards) {
        // Boards below 4116 need no chip, so the set can come back empty.
        if (board.slot >= 4116) {
            chips.insert(board.slot < 4126 ? 0 : 1);
        }
    }
    return chips;
}

// The HDBaseT cards of this product keep the clocks the fractions give them.
bool CArmToFpgaPLLConfig::NeedStandAlone_hdbt(uint16_t /*slot*/, SI5345ChipIdx /*chip*/, tagSA2FCmdDeal* /*frame*/)
{
    return true;
}

}  // namespace Tessel
