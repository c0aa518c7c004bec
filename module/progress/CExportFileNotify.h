#pragma once

#include "module/base/simulator/SBasicDataTypes.h"
#include "module/progress/CProcessBase.h"

#include <atomic>
#include <cstdint>

// Result of an export, as its last progress push reports it.
enum tagEFuntionStatus : uint32_t {
    EFuntionStatus_Success = 0,
    EFuntionStatus_Failed = 1,
    EFuntionStatus_NotSupported = 51,
    EFuntionStatus_Ing = 255,
};

// Export of a file for the host to fetch: only the device logs (kind 10) are exported this way, as
// one zip archive of the main rotating log and the system's crash dumps. While it runs a progress
// thread pushes 0x0079 once a second; its last push carries the result.
class CExportFileNotify : public CProcessBase {
public:
    static constexpr const char* kRotatingLog = "/data/local/videoProcessor/logs/rotating.log";
    static constexpr const char* kTombstones = "/data/tombstones";
    static constexpr const char* kStagingFolder = "/data/local/masterControl/exportZipTmp";
    static constexpr const char* kExportFolder = "/data/local/masterControl/export";
    static constexpr const char* kArchive = "/data/local/masterControl/export/RKLog.zip";
    static constexpr int kZipLevel = 8;

    CExportFileNotify(EFileImportExportType type, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    void updateProcessInfo() override;

    // The progress thread: 0x0079 each second until the result is stored, then the result.
    void uploadFileExportProcessInfo(EFileImportExportType type);
    // Builds the archive; false on success, true on failure.
    bool exportRotatingTombZipLog();
    // Stores the result, which ends the progress thread; 255 is no result and is refused.
    void StopFileExportProcessInfo(tagEFuntionStatus status);

private:
    EFileImportExportType m_fileType;
    std::atomic<uint32_t> m_functionStatus{EFuntionStatus_Ing};
};
