// STAND-IN registrations: the card families stand in for the concrete card
// classes of the later subsystems, so that the cards the FPGAs report are
// created and answered to the hosts. When a card class lands it registers its
// own board type beside its declaration and its line here goes.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

namespace {

template <class T>
struct SStandInRegistration {
    SStandInRegistration(std::initializer_list<uint8_t> types, EBoardSET set)
    {
        for (uint8_t type : types) {
            CSubBoardFactory::Register<T>(static_cast<ESubBoardID>(type), set);
        }
    }
};

const SStandInRegistration<CPreviewBoardSimulator> s_previewBoards({0xC1}, BoardSet_Preview);

}  // namespace
