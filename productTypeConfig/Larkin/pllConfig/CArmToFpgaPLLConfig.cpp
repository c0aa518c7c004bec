/*
 * Adapts the shared PLL configuration to a product with one clock chip per output slot. chipOf()
 * turns a slot into a chip number, and both the clock table and the chip set go through it, so
 * they agree on which boards count. Frames come from the inherited chipImages() and
 * multiSynthFrames(); the steps this product does without return empty lists.
 */
#include "productTypeConfig/Larkin/pllConfig/CArmToFpgaPLLConfig.h"

#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Larkin {

static CDifferenceTypeFactory::Register<CArmToFpgaPLLConfig> registerCArmToFpgaPLLConfig0(EDeviceID::Larkin,
                                                                                          "CArmToFpgaPLLConfig");

namespace {
// Chip of an output slot (output 0 of it), or -1.
int chipOf(uint16_t slot)
{
    // Valid slots are 4102 to 4110 in steps of two: 4106 gives (4106 - 4102) / 2 = 2, while 4105
    // gives -1.
    if (slot < 4102 || slot > 4110 || (slot - 4102) % 2 != 0) {
        return -1;
    }
    return (slot - 4102) / 2;
}
}  // namespace

CArmToFpgaPLLConfig::CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className)
    : ::CArmToFpgaPLLConfig(deviceId, std::move(className))
{
    // Must agree with chipOf(), whose highest result is 4.
    m_chipCount = 5;
}

CArmToFpgaPLLConfig::SImageSet CArmToFpgaPLLConfig::registerImages() const
{
    return {"si5342_registers_larkin_in", "si5342_registers_larkin_out", kSi5342ImageSize};
}

// No Si5338 on this product's back board.
CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& /*boards*/)
{
    return {};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& /*boards*/)
{
    return {};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03(const std::list<SBoard>& boards)
{
    return chipImages(boards, true);
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_05(const std::list<SBoard>& boards)
{
    return multiSynthFrames(boards, 2, false);
}

void CArmToFpgaPLLConfig::fillOutputClocksVersion0(tagSSOutputClk5345 (* /*table*/)[10], uint16_t /*slot*/,
                                                   double /*frequency*/)
{
}

void CArmToFpgaPLLConfig::fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency)
{
    const int chip = chipOf(slot);
    // Keeps -1 from being used as an index; boards in other slots leave the table as it was.
    if (chip >= 0) {
        table[chip][0].enable = 1;
        table[chip][0].freq = frequency;
    }
}

std::set<SI5345ChipIdx> CArmToFpgaPLLConfig::GetSI5345ChipIdx(const std::list<SBoard>& boards)
{
    // Being a set, it names a chip once even if several boards map to it.
    std::set<SI5345ChipIdx> chips;
    for (const SBoard& board : boards) {
        const int chip = chipOf(board.slot);
        if (chip >= 0) {
            chips.insert(static_cast<SI5345ChipIdx>(chip));
        }
    }
    return chips;
}

bool CArmToFpgaPLLConfig::NeedStandAlone_hdbt(uint16_t /*slot*/, SI5345ChipIdx /*chip*/, tagSA2FCmdDeal* /*frame*/)
{
    return false;
}

}  // namespace Larkin
