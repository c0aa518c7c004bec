/*
 * Exports the device logs as a zip archive while a second thread tells the host how far it is.
 * updateProcessInfo() takes the import/export work status, starts the progress thread, builds the
 * archive and stores the result in m_functionStatus, the atomic value on which that thread loops.
 * The order of stop, join and release matters: a log export's thread loops until a result is
 * stored, and the work status is freed only after the last push.
 */
#include "module/progress/CExportFileNotify.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CDetect0079.h"
#include "platform/CPlatformPaths.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/zip/CZipImplement.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {
constexpr uint16_t kFull = 10000;
constexpr uint8_t kRunning = 255;

// Expected seconds of each kind the progress shows.
const std::map<uint8_t, unsigned>& exportSeconds()
{
    // A kind without an entry gets no progress push, since the thread returns at once. The seconds
    // only pace the display and do not limit the export.
    static const std::map<uint8_t, unsigned> seconds{{FileImportExportType_DeviceLog, 10}};
    return seconds;
}
}  // namespace

CExportFileNotify::CExportFileNotify(EFileImportExportType type, uint16_t cmdId, const tagSInterface& from,
                                     CEventCreator* creator)
    : CProcessBase(cmdId, from, creator), m_fileType(type)
{
}

void CExportFileNotify::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr) {
        return;
    }
    EDeviceWorkStatus busy = DeviceWorkStatus_FileImportExport;
    // Tests and takes the status in one call, with a firmware upgrade as a further obstacle; busy
    // then selects the message. No thread runs yet, so a refusal can simply return.
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FileImportExport, {DeviceWorkStatus_FirmwareUpgrade},
                                         &busy)) {
        spdlog::error(busy == DeviceWorkStatus_FileImportExport
                          ? "The Device is undergoing import or export file operation"
                          : "some chips is upgrading!!!");
        return;
    }

    std::thread progress([this] {
        // An exception leaving a thread function would end the whole process, so it is caught and
        // logged here.
        try {
            uploadFileExportProcessInfo(m_fileType);
        } catch (const std::exception& e) {
            spdlog::error("CExportFileNotify progress thread ended: {}", e.what());
        }
    });
    // Holds for the kinds that are only logged below; the device log is the one case that replaces
    // it.
    tagEFuntionStatus result = EFuntionStatus_NotSupported;
    switch (static_cast<uint8_t>(m_fileType)) {
        case 0:
        case 1: spdlog::error("moraine not support for now"); break;
        case FileImportExportType_ParameterBackup:
            spdlog::error("backup file should use protocal 001c03 to export");
            break;
        case FileImportExportType_DeviceLog:
            // The builder returns true on failure, so true selects the failed status.
            result = exportRotatingTombZipLog() ? EFuntionStatus_Failed : EFuntionStatus_Success;
            break;
        default: spdlog::error("unrecognized expoer file type {}", static_cast<int>(m_fileType)); break;
    }
    StopFileExportProcessInfo(result);
    // The thread uses this object and must have ended before the operation does. It may be in its
    // one-second sleep, which delays the return by up to about that long.
    progress.join();
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, false);
    m_processFinished = true;
}

void CExportFileNotify::uploadFileExportProcessInfo(EFileImportExportType type)
{
    const auto seconds = exportSeconds().find(type);
    if (seconds == exportSeconds().end()) {
        spdlog::error("{} {} : export fileType {} is not recognized!!!", "uploadFileExportProcessInfo", __LINE__,
                      static_cast<int>(type));
        return;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr) {
        spdlog::error("{} {} : get pBasicData is nullptr", "uploadFileExportProcessInfo", __LINE__);
        return;
    }
    // Makes a new answer for each push: CUpload0079 copies the record when constructed, so the
    // record has to be written before push() is called.
    const auto push = [this] {
        auto answer = std::make_shared<CUpload0079>("CUpload0079");
        answer->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    };
    basic->resetImportExportStatus();
    basic->setExoprtFileType(type);
    const unsigned duration = seconds->second;
    // For 10 seconds the step is 10000 / 10 = 1000: the pushes show 1000, 2000 and so on, then
    // stay at 10000 with status 255 until a result arrives.
    const unsigned step = kFull / duration;
    unsigned count = 0;
    do {
        if (count < duration) {
            ++count;
        }
        basic->setExportCopyStatusAndProcess(kRunning, static_cast<uint16_t>(step * count));
        push();
        sleepSeconds(1);
    } while (m_functionStatus == EFuntionStatus_Ing);
    basic->setExportCopyStatusAndProcess(static_cast<uint8_t>(m_functionStatus.load()), kFull);
    push();
}

bool CExportFileNotify::exportRotatingTombZipLog()
{
    const fs::path staging = CPlatformPaths::rootPath(kStagingFolder);
    const fs::path output = CPlatformPaths::rootPath(kExportFolder);
    // Both folders are cleared first so that files of an earlier export do not get into the new
    // archive.
    CFileHandler::ClearFolder(output);
    CFileHandler::ClearFolder(staging);
    CFileHandler::CreatedFolder(output);
    CFileHandler::CreatedFolder(staging);
    // A missing log or crash-dump folder gives an archive without it.
    CFileHandler::CopyFile(CPlatformPaths::rootPath(kRotatingLog), staging / "rotating.log");
    const fs::path tombstones = CPlatformPaths::rootPath(kTombstones);
    if (CFileHandler::FolderExist(tombstones)) {
        CFileHandler::CopyFolder(tombstones, staging / tombstones.filename());
    }
    CZipImplement zip;
    if (!zip.Zip_PackFiles(staging.string(), CPlatformPaths::rootPath(kArchive), kZipLevel)) {
        spdlog::error("{} {} : vek zip file failed!!!", "exportRotatingTombZipLog", __FILE__);
        return true;
    }
    CFileHandler::ChmodAnyoneRX(output);
    // Reached only on success; after a failed pack the staging folder stays until the next export
    // clears it.
    CFileHandler::RemoveFolder(staging);
    return false;
}

void CExportFileNotify::StopFileExportProcessInfo(tagEFuntionStatus status)
{
    // Storing 255 would keep the progress loop running and leave updateProcessInfo() waiting in
    // its join.
    if (status == EFuntionStatus_Ing) {
        spdlog::error("{} {} : EFuntionStatus_Ing can not stop upload thread", "StopFileExportProcessInfo", __LINE__);
        return;
    }
    m_functionStatus = status;
}
