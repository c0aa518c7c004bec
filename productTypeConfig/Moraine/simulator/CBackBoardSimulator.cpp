#include "productTypeConfig/Moraine/simulator/CBackBoardSimulator.h"

#include "module/subBoard/CSubBoardFactory.h"

namespace Moraine {

static CSubBoardFactory::Register<CBackBoardSimulator> registerCBackBoardSimulator0(EDeviceID::Moraine, Board_Back,
                                                                                    BoardSet_Back);

namespace {
constexpr std::size_t kMoreScreens = 10;
constexpr int kSensorVersionLog = 79;
}  // namespace

CBackBoardSimulator::CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index,
                                         CDeviceSimulator* device)
    : ::CBackBoardSimulator(slot, type, set, index, device)
{
    // This chassis sets its back board up a second time, now with the sensor chips' default
    // entries; the fans are assembled afresh, not added twice.
    setUpBackBoard(slot, type, set, index);
    addDefaultSensorChipEntries(4, kSensorVersionLog);
    addDefaultSensorChipEntries(5, kSensorVersionLog);
    m_lastAutoBright.insert(m_lastAutoBright.end(), kMoreScreens, {0, 0});
}

}  // namespace Moraine
