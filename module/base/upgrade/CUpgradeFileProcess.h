#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"
#include "module/base/upgrade/tagSUpgradeProcess.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CFwFileUnpack;

// The device's single upgrade file selection: the upgrade file names a USB disk offers, the copy of
// the chosen file into the device (a firmware package to the package path, a system-image zip to
// the image path) with its checks, the package's unpack status, the status table of the chips
// being upgraded, the remaining time, and the start of the firmware upgrade for the chips the host
// selects. The device hub owns the one instance.
class CUpgradeFileProcess {
public:
    // Copy flag values.
    enum ECopyFlag : uint8_t {
        CopyFlag_None = 0,
        CopyFlag_Copied = 1,
        CopyFlag_CheckFailed = 2,
        CopyFlag_NoSpace = 6,
        CopyFlag_OtherError = 10,
        CopyFlag_TooLarge = 12,
        CopyFlag_TimedOut = 24,
    };
    static constexpr uint8_t kNotUnpacked = 255;
    static constexpr const char* kFirmwarePackagePath = "/data/local/videoProcessor/update/Halden.upgrade.fw";
    static constexpr const char* kSystemImageFolder = "/data/local/frontBoardImageUpgrade";
    static constexpr const char* kSystemImagePath = "/data/local/frontBoardImageUpgrade/RkImg.zip";

    CUpgradeFileProcess();
    ~CUpgradeFileProcess();
    CUpgradeFileProcess(const CUpgradeFileProcess&) = delete;
    CUpgradeFileProcess& operator=(const CUpgradeFileProcess&) = delete;

    // Copy flag 0, not unpacked, no type error, no selection, an empty status table.
    void init();
    bool updateUDiskFileInfo(std::string path, std::vector<std::string> names, bool image);
    // Copies and checks the chosen file; kind 0 a firmware package, any other a system image.
    void SelectUpgradePath(uint16_t index, int kind);
    // A new selection: claims the import work status first, and only then starts afresh (init),
    // lets `prepare` set the source and the lists, and copies and checks the chosen file. A busy
    // device refuses before anything changes: false.
    bool startSelection(uint16_t index, int kind, const std::function<void()>& prepare = {});
    // Starts the firmware upgrade of the copied package for the chips: kStartAccepted, or
    // kStartBusy while an import or an upgrade runs, or kStartNoPackage when no package passed its
    // checks; a refusal changes nothing.
    static constexpr uint16_t kStartAccepted = 0;
    static constexpr uint16_t kStartNoPackage = 10;
    static constexpr uint16_t kStartBusy = 13;
    uint16_t setSelectItems(std::vector<SRkUpgradeProcessor> chips, uint16_t cmdId, const tagSInterface& iface);
    // Hands the copied system image to the platform's update service; false (nothing run) unless
    // the last selection was an image that passed its checks and no upgrade work is running.
    bool SystemImgUpgrade();
    void ParseUpgradeFile(std::string path);
    bool compareUpgradeFile(std::string a, std::string b);

    void setUnPackStatus(uint8_t status) { m_unpackStatus.store(status); }
    uint8_t getUnPackStatus() const { return m_unpackStatus.load(); }
    uint32_t getTypeError() const { return m_typeError.load() & 0xFFFFFF; }
    uint8_t GetCopyFinishFlag() const { return m_copyFlag.load(); }
    uint32_t getUpgradeFileExist() const { return m_upgradeFileExist.load(); }
    bool getIsUpgrading() const;
    void setCmdSouce(uint16_t cmdId, const tagSInterface& iface);
    std::pair<uint16_t, tagSInterface> getCmdSouce() const;
    void setRemainSeconds(uint32_t seconds) { m_remainSeconds.store(seconds); }
    uint32_t getRemainSeconds() const { return m_remainSeconds.load(); }
    std::vector<SRkUpgradeProcessor> getSelectedChips() const;

    void setUpgradeStatus(const SRkUpgradeProcessor& chip, tagSUpgradeProcess status);
    std::map<SRkUpgradeProcessor, tagSUpgradeProcess> getUpgrade() const;
    // Empties the table and pushes 0x0060 and 0x006D to the hosts.
    void clearUpgradeStatus();
    // True while a USB disk sits in port 1 or 2.
    bool getUDiskExitFlag() const;
    CFwFileUnpack& getUnpacker() { return *m_unpacker; }

    // Pushes 0x006E to the hosts with the stored command source.
    void pushFileInfo() const;

private:
    // The copy and check of SelectUpgradePath, the import work status already held; frees it.
    void selectClaimed(uint16_t index, int kind);
    // The copy of `from` to `to` through a temporary file beside it, renamed into place only when
    // `accept` passes on the copy. The copy flag of the outcome.
    uint8_t copyIntoPlace(const std::string& from, const std::string& to, const std::string& expectedMd5);

    std::atomic<uint32_t> m_upgradeFileExist{0};
    std::string m_uDiskPath;
    std::vector<std::string> m_fwFiles;
    std::vector<std::string> m_imgFiles;
    std::atomic<uint8_t> m_copyFlag{0};
    std::unique_ptr<CFwFileUnpack> m_unpacker;
    std::atomic<uint8_t> m_unpackStatus{kNotUnpacked};
    std::atomic<uint32_t> m_typeError{0};
    // Whether the last selection was a system image that passed its checks and was copied.
    std::atomic<bool> m_imageReady{false};
    std::vector<SRkUpgradeProcessor> m_selected;
    std::map<SRkUpgradeProcessor, tagSUpgradeProcess> m_table;
    uint16_t m_cmdId = 0;
    tagSInterface m_interface{};
    // Guards the table, the selection, the file lists and the command source.
    mutable std::mutex m_mutex;
    std::atomic<uint32_t> m_remainSeconds{0};
};
