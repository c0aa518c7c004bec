#pragma once

#include "module/progress/CProcessBase.h"
#include "module/uDisk/SUDiskTypes.h"
#include "runtime/utils/CSingleton.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The observer of the USB-disk requests that carry parameter backups: importing a ".bak" file
// from a disk and restoring the device from it (operation 2), and exporting one of the device's
// backups onto a disk under a ".bak" name (operation 3). Each holds the file import/export work
// status for its whole length, taken in one test-and-set, so only one runs at a time.
class CUDiskBackUpFile : public IUDiskObserver, public CProcessBase, public CSingleton<CUDiskBackUpFile> {
public:
    // The request blocks as the manager's buffer holds them.
    static constexpr std::size_t kImportRequestLength = 24;
    static constexpr std::size_t kExportRequestLength = 104;
    static constexpr std::size_t kExportNoticeLength = 8;
    static constexpr std::size_t kExportNameOffset = 24;
    static constexpr std::size_t kExportNameLength = 80;
    static constexpr uint16_t kImportSeconds = 900;
    static constexpr uint16_t kImportFailed = 14;
    // Where an imported backup is copied before it is restored.
    static constexpr const char* kImportFileName = "backup";

    CUDiskBackUpFile();

    bool UDiskObserver() override;
    // The long-operation hook: this observer's work runs from UDiskObserver.
    void updateProcessInfo() override {}

    // request: the first 24 bytes of the manager's buffer (file type, port, index in the disk's
    // backup list).
    bool importBackUpFile(const std::vector<uint8_t>& request);
    // request: the first 104 bytes (port at 1, file type at 2, name flag at 5, name at 24-103);
    // notice: the 8 after them (backup kind at 0, id at 4-7).
    bool exportBackUpFile(const std::vector<uint8_t>& request, const std::vector<uint8_t>& notice);

    // The name the export gives the copy on the disk: the host's name with its extension replaced
    // by ".bak" when the name flag is set, else the backup's own name; empty when no valid single
    // file name results.
    static std::string exportFileName(const std::vector<uint8_t>& request, const std::string& sourceFileName);
};
