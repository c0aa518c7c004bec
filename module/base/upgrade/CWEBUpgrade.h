#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

#include <cstdint>
#include <string>

// Upgrade of the web application's package (main board chip 2) from a zip file: the package is
// listed, unpacked to a staging folder and checked (complete, made for this device) and the
// installed web settings are merged into it; only then does it become the package folder whose
// install script the main board runs after the upgrade.
class CWEBUpgrade : public CFwUpgradeBase {
public:
    static constexpr const char* kWorkDir = "/data/local/web/";
    static constexpr const char* kZip = "/data/local/web/webUpdate.zip";
    static constexpr const char* kZipBackup = "/data/local/web/webUpdateBackp.zip";
    static constexpr const char* kPackageDir = "/data/local/web/package";
    static constexpr const char* kInstalledSettings = "/system/web/jetty/webapps/ROOT/global.config";
    static constexpr uint32_t kEstimateMs = 4000;
    static constexpr uint32_t kDeviceTypeBase = 131072;

    CWEBUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                tagSInterface& iface, CEventCreator* creator);
    ~CWEBUpgrade() override;

    void upgrade() override;
    void updateUpgradeTime(uint32_t length) override;
    void lockIO(bool lock) override;

    std::string createZip();
    bool upgradeZip(const std::string& zip);
    // Whether the package's upgrade.config names a device this program supports.
    static bool CompareProductType(const std::string& packageDir);
    // Carries the installed settings the package's global.config lacks into it.
    static bool RenewWebVersionInfo(const std::string& packageDir);
};
