#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

#include <cstdint>
#include <string>

// Upgrade of the front board's software from a gzip archive: the package is listed, unpacked to a
// staging folder that becomes its update folder, and its update.sh is run there.
class CRKFrontBoardUpgrade : public CFwUpgradeBase {
public:
    static constexpr const char* kWorkDir = "/data/local/android/frontPanelBoard";
    static constexpr const char* kTreeRoot = "/data/local/android";
    static constexpr uint32_t kEstimateMs = 4000;

    CRKFrontBoardUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                         tagSInterface& iface, CEventCreator* creator);
    ~CRKFrontBoardUpgrade() override;

    void upgrade() override;
    void updateUpgradeTime(uint32_t length) override;
    void lockIO(bool lock) override;

    std::string createGzip();
    bool upgradeGzip(const std::string& archive);
};
