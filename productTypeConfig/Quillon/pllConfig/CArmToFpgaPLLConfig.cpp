/*
 * Assigns the clocks of twenty even slots, 4096 to 4134, to the outputs of four Si5345 chips. The
 * wiring follows no formula, so a table holds it, and the slot-based lookups for version 1 clocks,
 * chips in use and stand-alone records go through one function that also rejects slots outside the
 * table. Correcting an entry there changes the three together.
 */
#include "productTypeConfig/Quillon/pllConfig/CArmToFpgaPLLConfig.h"

#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Quillon {

static CDifferenceTypeFactory::Register<CArmToFpgaPLLConfig> registerCArmToFpgaPLLConfig0(EDeviceID::Quillon,
                                                                                          "CArmToFpgaPLLConfig");

namespace {
// One clock connection: the chip and its output. The table uses outputs 0, 2, 4, 6 and 8 of each
// chip, each pair once, so two slots never share a clock.
struct SOutput {
    SI5345ChipIdx chip;
    uint8_t output;
};
// The even output slots from 4096 on, in slot order.
constexpr SOutput kWiring[20] = {{2, 2}, {0, 2}, {2, 6}, {0, 4}, {3, 0}, {1, 4}, {3, 4}, {1, 6}, {3, 8}, {1, 8},
                                 {0, 0}, {2, 0}, {0, 6}, {2, 4}, {0, 8}, {2, 8}, {1, 0}, {3, 2}, {1, 2}, {3, 6}};

// Returns null for odd slots and those outside 4096 to 4134, so callers must test the result. Slot
// 4100 gives index 2, which is chip 2, output 6.
const SOutput* wiring(uint16_t slot)
{
    if (slot < 4096 || slot > 4134 || (slot - 4096) % 2 != 0) {
        return nullptr;
    }
    return &kWiring[(slot - 4096) / 2];
}
}  // namespace

CArmToFpgaPLLConfig::CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className)
    : ::CArmToFpgaPLLConfig(deviceId, std::move(className))
{
    // The wiring names chips 0 to 3, so the count has to cover all four.
    m_chipCount = 4;
}

CArmToFpgaPLLConfig::SImageSet CArmToFpgaPLLConfig::registerImages() const
{
    return {"si5345_registers_quillon_in", "si5345_registers_quillon_out", kSi5345TableSize};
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
    // A slot without wiring leaves the table as it was.
    if (const SOutput* out = wiring(slot)) {
        table[out->chip][out->output].enable = 1;
        table[out->chip][out->output].freq = frequency;
    }
}

std::set<SI5345ChipIdx> CArmToFpgaPLLConfig::GetSI5345ChipIdx(const std::list<SBoard>& boards)
{
    std::set<SI5345ChipIdx> chips;
    for (const SBoard& board : boards) {
        if (const SOutput* out = wiring(board.slot)) {
            chips.insert(out->chip);
        }
    }
    return chips;
}

bool CArmToFpgaPLLConfig::NeedStandAlone_hdbt(uint16_t slot, SI5345ChipIdx chip, tagSA2FCmdDeal* frame)
{
    // Slots off the table read as chip 0, record 0.
    const SOutput* out = wiring(slot);
    const SI5345ChipIdx owner = out != nullptr ? out->chip : 0;
    // The outputs in use are even, so halving them gives records 0 to 4; slot 4100 on output 6
    // marks record 3.
    const int record = out != nullptr ? out->output / 2 : 0;
    if (owner != chip) {
        return false;
    }
    markStandAlone(frame, record);
    return true;
}

}  // namespace Quillon
