#pragma once

// Records held by the basic device data. Packed records are compared and copied over all their
// bytes, as the host protocol carries them.

#include "core/usart/tagSUartParam.h"
#include "module/base/types/MyFixedTypes.h"
#include "runtime/types/SIdentifierTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The USB disk ports of the front panel.
enum EUSBID : uint8_t {
    USBID_1 = 1,
    USBID_2 = 2,
};

// The kind of file a running import or export handles; the producers fix the values.
enum EFileImportExportType : uint8_t {
    FileImportExportType_None = 0,
    FileImportExportType_UpgradeFile = 0,
    FileImportExportType_ParameterBackup = 4,
    FileImportExportType_DeviceLog = 10,
};

struct tagSDeviceName {
    std::string name;
};

#pragma pack(push, 1)

// The output EDID the device offers.
struct tagSDeviceEDID {
    uint16_t freq = 0;  // hundredths of a hertz
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t flag = 0;
    uint16_t reserved = 0;  // no path sets it; not stored
    uint8_t data[256] = {};
};

struct tagSStationLogoVideoSourceInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
    uint8_t logoType = 0;
};
// The station-logo source of a running picture import: the same fields.
using tagSStationLogoProgressInfo = tagSStationLogoVideoSourceInfo;

struct tagSNetportGroupEntry {
    uint16_t bright = 0;
    MyString<32> name;
    uint8_t content[32] = {};
};
struct tagSNetportGroups {
    uint8_t enable = 0;
    tagSNetportGroupEntry groups[16];
};

// Genlock state of the back board.
struct tagSGenlockInfo {
    uint8_t status = 0;   // bit 0 connected, bits 1-4 state, bit 5 flag
    float frameRate = 0;  // hertz
    uint16_t hCount = 0;
    float frameRate100 = 0;  // (frame rate + 0.005) x 100
};

// One input of an input group. The third byte is neither compared nor stored.
struct tagSIGInputInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t reserved = 0;
    uint8_t portType = 0;
    uint8_t portIdx = 0;
    bool operator==(const tagSIGInputInfo& o) const
    {
        return slot == o.slot && boardType == o.boardType && portType == o.portType && portIdx == o.portIdx;
    }
};

struct tagSIBInputPortInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t inputType = 0;
    uint8_t inputIdx = 0;
    uint8_t clipId = 0;
    uint8_t reserved[2] = {};
    uint32_t posWidth = 0;
    uint32_t posHeight = 0;
    uint32_t signalWidth = 0;
    uint32_t signalHeight = 0;
};

struct tagSSignalSource {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;
};

// Progress of a long operation: state 255 while it runs, 0 when finished; progress in
// hundredths of a percent.
struct tagSDeviceWorkProcessInfo {
    uint16_t state = 0;
    uint16_t progress = 0;
};
struct tagSImageProcessInfo {
    uint16_t state = 0;
    uint16_t progress = 0;
    uint8_t info = 0;
};
struct tagSOsdProcessInfo {
    uint16_t state = 0;
    uint16_t progress = 0;
    SOsdId osdId;
    uint8_t info = 0;
};

struct tagSImportExportStatus {
    uint8_t fileType = 0;
    uint8_t copyStatus = 0;
    uint16_t copyProgress = 0;
    uint8_t importStatus = 0;
    uint16_t importProgress = 0;
    // Either the screen id and OSD id of an OSD picture import (first two bytes) or the
    // station-logo source of a logo import (all seven).
    uint8_t specific[7] = {};
    uint8_t zero[5] = {};
};

struct tagSDeviceStatusAutoBright {
    uint8_t enable = 0;
    uint8_t bright = 0;
};

#pragma pack(pop)

static_assert(sizeof(tagSDeviceEDID) == 266);
static_assert(sizeof(tagSStationLogoVideoSourceInfo) == 7);
static_assert(sizeof(tagSNetportGroupEntry) == 66);
static_assert(sizeof(tagSGenlockInfo) == 11);
static_assert(sizeof(tagSIGInputInfo) == 6);
static_assert(sizeof(tagSIBInputPortInfo) == 24);
static_assert(sizeof(tagSImportExportStatus) == 19);

struct tagSInputGroup {
    uint8_t id = 0;
    std::string name;
    std::vector<tagSIGInputInfo> inputs;
};

struct tagSInputGroupInputInfoSetting {
    uint8_t id = 0;
    std::vector<tagSIGInputInfo> inputs;
};

struct tagSInputGroupNameSetting {
    std::string name;
};

struct tagSInputBinding {
    uint8_t id = 0;
    MyString<32> name;
    uint8_t reserved[6] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t inputWidth = 0;
    uint32_t inputHeight = 0;
    uint16_t rows = 0;
    uint16_t cols = 0;
    std::vector<tagSIBInputPortInfo> ports;
};

struct tagSInputBindingInputInfoSetting {
    uint8_t reserved[6] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t inputWidth = 0;
    uint32_t inputHeight = 0;
    uint16_t rows = 0;
    uint16_t cols = 0;
    std::vector<tagSIBInputPortInfo> ports;
};
