#pragma once

#include "module/base/simulator/SBasicDataTypes.h"

#include <cstdint>
#include <string>

// The SCSI disk a partition belongs to.
enum ESDFLODAR : uint8_t {
    SDFLODAR_SDA = 1,
    SDFLODAR_SDB = 2,
};

// Kind of file on a USB disk.
enum EUDiskFileType : uint8_t {
    FILETYPE_UPGRADE_FW = 0,
    FILETYPE_UPGRADE_ZIP = 1,
    FILETYPE_BACKUP = 2,
};

// Operation of a host USB-disk request.
enum EUDiskOpType : uint8_t {
    UDISK_LOAD_UPGRADEFILE = 0,
    UDISK_UPGRADE_FILE = 1,
    UDISK_IMPORT_BACKUPFILE = 2,
    UDISK_EXPORT_BACKUPFILE = 3,
    UDISK_OP_NONE = 255,
};

// What blkid tells of one disk.
struct SUDiskBlkID {
    std::string label;
    std::string uuid;
    std::string type;
};

// The receiver of host USB-disk requests; each acts on the operations that are its own, reading the
// request from the manager's buffer.
class IUDiskObserver {
public:
    virtual ~IUDiskObserver() = default;
    virtual bool UDiskObserver() = 0;
};
