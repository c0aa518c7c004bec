#pragma once

#include <cstdint>

// One flag per long-running device activity: set while it runs, cleared when it ends. Command
// handlers refuse work while a conflicting flag is set; the host sees statuses 1 to 18, 20 and 21
// as bits of one mask in answer 0x0060.
enum EDeviceWorkStatus : uint8_t {
    DeviceWorkStatus_OsdEvent = 0,
    DeviceWorkStatus_Starting = 1,
    DeviceWorkStatus_FirmwareUpgrade = 2,
    DeviceWorkStatus_FileImportExport = 3,
    DeviceWorkStatus_FactoryReset = 6,
    DeviceWorkStatus_BackupGenerate = 10,
    DeviceWorkStatus_EdidSetting = 12,
    DeviceWorkStatus_CameraSearch = 13,
    DeviceWorkStatus_CameraVerify = 14,
    DeviceWorkStatus_BackupApply = 15,
    DeviceWorkStatus_BackgroundApply = 16,
    DeviceWorkStatus_OsdPictureImport = 17,
    DeviceWorkStatus_OsdPictureLoad = 18,
    DeviceWorkStatus_StationLogoKind10 = 20,
    DeviceWorkStatus_StationLogoOther = 21,
    DeviceWorkStatus_CameraBatchAdd = 30,
};
