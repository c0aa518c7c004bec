// STAND-IN registrations: the card families stand in for the concrete card
// classes of the later subsystems, so that the cards the FPGAs report are
// created and answered to the hosts. When a card class lands it registers its
// own board type beside its declaration and its line here goes.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"

namespace {

// An input card of a kind whose own class has not landed: the input-card base,
// learning its chips from the records that name them, decoding no ports.
class CInputBoardKindStandIn : public CInputBoardSimulator {
public:
    using CInputBoardSimulator::CInputBoardSimulator;
    void updateChips(const F2A::tagSBoardInfo& record) override
    {
        const SAllChipIdx idx(record.chipIdx());
        if (GetChipSimluator(idx) == nullptr) {
            AddChipSimulator(idx, static_cast<EBoardChipType>(record.chipTypeByte()), true);
        }
    }
};

template <class T>
struct SStandInRegistration {
    SStandInRegistration(std::initializer_list<uint8_t> types, EBoardSET set)
    {
        for (uint8_t type : types) {
            CSubBoardFactory::Register<T>(static_cast<ESubBoardID>(type), set);
        }
    }
};

const SStandInRegistration<CInputBoardKindStandIn> s_inputCards({0x24}, BoardSet_Input);

}  // namespace
