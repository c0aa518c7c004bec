#include "productTypeConfig/Moraine/simulator/CBackBoardSimulator.h"

#include "module/subBoard/CSubBoardFactory.h"

namespace Moraine {

static CSubBoardFactory::Register<CBackBoardSimulator> registerCBackBoardSimulator0(EDeviceID::Moraine, Board_Back,
                                                                                    BoardSet_Back);

namespace {
constexpr std::size_t kMoreScreens = 10;
}  // namespace

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : ::CBackBoardSimulator(slot, type, set, index, device)
{
    m_lastAutoBright.insert(m_lastAutoBright.end(), kMoreScreens, {0, 0});
}

}  // namespace Moraine
