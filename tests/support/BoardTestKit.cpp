#include "tests/support/BoardTestKit.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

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
    CDifferenceTypeFactory::updateConfigJson(id, false);
}

CScopedDeviceId::~CScopedDeviceId()
{
    CDifferenceTypeFactory::updateConfigJson(m_old, false);
}

void BoardModelTest::SetUp()
{
    m_before = device()->getBoardListForTesting();
}

void BoardModelTest::TearDown()
{
    device()->resetBoardListsForTesting(m_before);
}

}  // namespace boardkit
