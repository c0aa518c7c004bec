#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"

#include <cstdint>
#include <string>
#include <vector>

// Answer 0x00D6: how many seconds an upgrade of the queried chip list would take.
class CDetect00d6 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x00D6;
    static constexpr uint32_t kLength = 20;

    explicit CDetect00d6(std::string className = "CDetect00d6");
    uint32_t doDetect() override;
    // The forecast in seconds; 0 while other upgrade work runs, which it never disturbs.
    int getForecastUpgradeTime();
    // The chips of the query: count at byte 19, entry size at byte 20 (below 7 counts as 6),
    // entries from byte 21.
    std::vector<SRkUpgradeProcessor> queriedChips() const;
};

class CUpload00d6 : public CDetect00d6 {
public:
    explicit CUpload00d6(std::string className = "CUpload00d6") : CDetect00d6(std::move(className)) {}
};
