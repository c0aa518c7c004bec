#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/uDisk/SUDiskTypes.h"
#include "runtime/utils/CSingleton.h"

#include <cstdint>

// The observer of the USB-disk requests that upgrade the device from a disk: loading the chosen
// firmware package or system image (operation 0) and starting its upgrade (operation 1). It checks
// and unpacks the request; the upgrade file selection does the work.
class CUDiskUpgrade : public IUDiskObserver, public CSingleton<CUDiskUpgrade> {
public:
    static constexpr std::size_t kSubMessageOffset = 24;

    bool UDiskObserver() override;
    bool loadUpgradeFile();
    bool upgradeFile();
    bool upgradeFwFile();
    bool upgradeZipFile();

private:
    uint16_t m_cmdId = 0;
    tagSInterface m_interface{};
};
