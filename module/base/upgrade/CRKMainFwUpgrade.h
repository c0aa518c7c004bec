#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"

#include <cstdint>
#include <string>

// Upgrade of the main board's own software (chip 1) from a gzip archive: the package is listed,
// unpacked to a staging folder and checked (update script, main program trailer) before anything
// is installed; then a new tools daemon carried by the package is installed and the unpacked
// package takes the place of the previous one. The archive stays for the tools daemon, which
// installs the program on the main board's notice.
class CRKMainFwUpgrade : public CFwUpgradeBase {
public:
    static constexpr const char* kWorkDir = "/data/local/videoProcessor";
    static constexpr const char* kArchive = "/data/local/videoProcessor/update.tar.gz";
    static constexpr const char* kUpdateDir = "/data/local/videoProcessor/update";
    static constexpr const char* kInstalledTools = "/system/bin/kvoprocessortools";
    static constexpr const char* kToolsBackup = "/data/local/videoProcessor/kvoprocessortools.backup";
    static constexpr uint32_t kEstimateMs = 4000;

    CRKMainFwUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                     tagSInterface& iface, CEventCreator* creator);
    ~CRKMainFwUpgrade() override;

    void upgrade() override;
    void updateUpgradeTime(uint32_t length) override;
    void lockIO(bool lock) override;

    std::string createGzip();
    bool upgradeGzip(const std::string& archive);
    // Checks the first ".bin" file of `programDir` (none: valid).
    bool isBinValid(const std::string& programDir);
    // Checks one 64-byte version trailer of a main program.
    static bool CheckMainBoardProgramValidity(const unsigned char* trailer, unsigned char length);
    // Installs `newTools` as the tools daemon when it is a regular file; false when that failed.
    static bool upgradeKvoProcessorTools(const std::string& newTools);
};
