#include "tests/support/BoardTestKit.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include "runtime/app/CCenterManager.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/SelfMessager.h"

namespace boardkit {

CTestCard::CTestCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device)
    : CIOBoardSimluator(slot, type, set, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
}

CScopedBoardRegistration::CScopedBoardRegistration(ESubBoardID type, EBoardSET set, CSubBoardFactory::Creator creator)
    : m_type(type)
{
    auto& creators = CSubBoardFactory::getConstructorMap();
    auto& sets = CSubBoardFactory::getBoardIdBindBoardSetMap();
    if (const auto found = creators.find(type); found != creators.end()) {
        m_oldCreator = found->second;
    }
    if (const auto found = sets.find(type); found != sets.end()) {
        m_oldSet = found->second;
    }
    creators[type] = creator;
    sets[type] = set;
}

CScopedBoardRegistration::~CScopedBoardRegistration()
{
    auto& creators = CSubBoardFactory::getConstructorMap();
    auto& sets = CSubBoardFactory::getBoardIdBindBoardSetMap();
    if (m_oldCreator) {
        creators[m_type] = *m_oldCreator;
    } else {
        creators.erase(m_type);
    }
    if (m_oldSet) {
        sets[m_type] = *m_oldSet;
    } else {
        sets.erase(m_type);
    }
}

CScopedDeviceId::CScopedDeviceId(EDeviceID id) : m_old(CDifferenceTypeFactory::getNowDeviceIDByJson())
{
    // The factory records the id of the pins when it is made: made later, it would undo this one.
    CDifferenceTypeFactory::getInstance();
    CDifferenceTypeFactory::updateConfigJson(id, false);
}

CScopedDeviceId::~CScopedDeviceId()
{
    CDifferenceTypeFactory::updateConfigJson(m_old, false);
}

void drainHotPlugDeliveries()
{
    drainDeliveries<Message::tagSBoardHotPlug>();
}

void BoardModelTest::SetUp()
{
    // The centre manager hands the frame layer the device model (handlers, parsers, the hot-plug
    // push), as it does in the program.
    CCenterManager::getInstance();
    drainHotPlugDeliveries();
    m_before = device()->getBoardListForTesting();
}

void BoardModelTest::TearDown()
{
    drainHotPlugDeliveries();
    // Output ports find their screens by id in the device's screen manager: a screen left listed
    // would be found by the next test's ports.
    device()->getDeviceSimulatorHelper()->getOgManger()->ClearOutputGroupVector();
    device()->resetBoardListsForTesting(m_before);
}

}  // namespace boardkit
