/*
 * Funnels the four upgrade events into one helper, which writes down what each was asked to do and
 * then ends it as failed. The name passed in is all that differs between them.
 */
#include "module/base/upgrade/CFwUpgradeStandIns.h"

#include "module/base/simulator/CStandInRequests.h"
#include "module/base/upgrade/tagSFirmwarePack.h"

#include <fmt/format.h>

namespace {
constexpr uint8_t kResultFailed = 2;

void recordNotUpgraded(const char* name, CFwUpgradeBase& event)
{
    const std::vector<SRkUpgradeProcessor> chips = event.GetUpgradeProcessor();
    // An event without chips is recorded with a value-initialized entry, as front() on an empty
    // vector is undefined.
    const SRkUpgradeProcessor first = chips.empty() ? SRkUpgradeProcessor{} : chips.front();
    const tagSFirmwarePack* pack = event.getFirmwarePack();
    CStandInRequests::record(fmt::format("{}::upgrade slot{} board{} chipType{} chipIdx{} dataLen{} cmd{}", name,
                                         int32_t{first.slot}, static_cast<int>(first.boardType),
                                         static_cast<int>(first.chipType), first.allChipIdx.value,
                                         pack != nullptr ? pack->header.dataLen : 0, event.getCmdId()));
    // Result first: m_result starts at 0, so 10000 percent with no result set yet would read as
    // success.
    event.setUpgradeResult(kResultFailed);
    event.setUpgradePercent(CFwUpgradeBase::kFullPercent);
    event.uploadUpgradeStatus();
}
}  // namespace

void CRKFrontBoardUpgrade::upgrade()
{
    recordNotUpgraded("CRKFrontBoardUpgrade", *this);
}

void CRKMainFwUpgrade::upgrade()
{
    recordNotUpgraded("CRKMainFwUpgrade", *this);
}

void CWEBUpgrade::upgrade()
{
    recordNotUpgraded("CWEBUpgrade", *this);
}

void CMianBoardArmChipUpgrade::upgrade()
{
    recordNotUpgraded("CMianBoardArmChipUpgrade", *this);
}
