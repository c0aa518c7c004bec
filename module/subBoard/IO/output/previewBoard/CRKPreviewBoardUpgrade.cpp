#include "module/subBoard/IO/output/previewBoard/CRKPreviewBoardUpgrade.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

void CRKPreviewBoardUpgrade::upgrade()
{
    constexpr uint8_t kResultFailed = 2;
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    const SRkUpgradeProcessor first = chips.empty() ? SRkUpgradeProcessor{} : chips.front();
    CStandInRequests::record(fmt::format("CRKPreviewBoardUpgrade::upgrade slot{} board{} chipIdx{} cmd{}",
                                         int32_t{first.slot}, static_cast<int>(first.boardType), first.allChipIdx.value,
                                         getCmdId()));
    setUpgradeResult(kResultFailed);
}
