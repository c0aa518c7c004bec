/*
 * Copies parameter backups between the device and a USB disk. The disk manager calls
 * UDiskObserver, which reads the operation and the request bytes from the manager's buffer and
 * hands copies of them to importBackUpFile or exportBackUpFile. Both take the import/export work
 * status first and must give it back on each way out, or later requests would be refused. Import
 * copies the file to a local folder, restores from there while a second thread reports progress,
 * and pushes the outcome; export finds a backup by its id, copies it out and pushes fresh file
 * lists.
 */
#include "module/uDisk/CUDiskBackUpFile.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CUploadAllDeviceParam.h"
#include "module/uDisk/CDetect006f.h"
#include "module/uDisk/CDetect3fb1.h"
#include "module/uDisk/CUDiskMng.h"
#include "module/uDisk/CUDiskSimulator.h"
#include "platform/CPlatformPaths.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kRunning = 255;
constexpr uint16_t kDone = 0;
constexpr uint16_t kFullProgress = 10000;

CDeviceSimulatorHelper* diskHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

CUDiskMng* diskManager()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getUDiskMng() : nullptr;
}

}  // namespace

CUDiskBackUpFile::CUDiskBackUpFile() : CProcessBase(0, tagSInterface{}, nullptr) {}

bool CUDiskBackUpFile::UDiskObserver()
{
    CUDiskMng* manager = diskManager();
    if (manager == nullptr) {
        return false;
    }
    const EUDiskOpType op = manager->GetUDiskOpType();
    // Read before the operation is checked, so that m_cmdId and m_interface belong to the current
    // request when the import later pushes its results with them.
    manager->GetCmdSource(m_cmdId, m_interface);
    // The manager also notifies this observer of requests meant for others; those are no failure
    // here.
    if (op != UDISK_EXPORT_BACKUPFILE && op != UDISK_IMPORT_BACKUPFILE) {
        return true;
    }
    spdlog::info(op == UDISK_EXPORT_BACKUPFILE ? "export packup file to uDisk" : "import packup file from uDisk");
    const uint8_t* buffer = manager->GetCmdBuff();
    if (buffer == nullptr) {
        spdlog::error("CUDiskBackUpFile UDiskObserver buff is empty");
        return false;
    }
    if (op == UDISK_EXPORT_BACKUPFILE) {
        // The two requests begin differently. Export has the operation at byte 0, the port at 1
        // and the type at 2; import has the type at 0, the port at 1, the list index at 2 and the
        // operation at 3.
        if (buffer[2] != FILETYPE_BACKUP) {
            spdlog::error("file type is wrong");
            return false;
        }
        // Copies bytes 0-103 and 104-111. The manager zero-fills its buffer before each request,
        // so a short request reads as zeros past its end.
        return exportBackUpFile({buffer, buffer + kExportRequestLength},
                                {buffer + kExportRequestLength, buffer + kExportRequestLength + kExportNoticeLength});
    }
    if (buffer[0] != FILETYPE_BACKUP) {
        spdlog::error("file type is wrong");
        return false;
    }
    return importBackUpFile({buffer, buffer + kImportRequestLength});
}

// Runs on the calling thread until the restore is over. True means that the attempt was carried
// through, even if the copy or the restore failed; the outcome is in the import status kept by
// basic.
bool CUDiskBackUpFile::importBackUpFile(const std::vector<uint8_t>& request)
{
    CDeviceSimulatorHelper* hub = diskHub();
    CUDiskMng* manager = diskManager();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr || manager == nullptr || request.size() < kImportRequestLength) {
        return false;
    }
    EDeviceWorkStatus busy = DeviceWorkStatus_FileImportExport;
    // Import is also refused during a firmware upgrade, and busy picks the message. Once this
    // succeeds, each return below has to clear the status.
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FileImportExport, {DeviceWorkStatus_FirmwareUpgrade},
                                         &busy)) {
        spdlog::error(busy == DeviceWorkStatus_FileImportExport ? "The device is undergoing import file operations"
                                                                : "some chips is upgrading!!!");
        return false;
    }
    // The object is a singleton, so the flags still hold the values of the last import and must be
    // reset before the progress thread starts.
    m_copyFinished = false;
    m_processFinished = false;

    const std::string importDir = CConfigure().getImportBackUpPath();
    // The folder is emptied only while the work status is held, so that one import can't delete
    // the copy another is restoring from.
    CFileHandler::RemoveFolder(importDir);
    CConfigure::createDirectorys(importDir);
    const std::string destination = importDir + "/" + kImportFileName;

    const std::shared_ptr<CUDiskSimulator> disk = manager->GetUDisk(static_cast<EUSBID>(request[1]));
    if (!disk) {
        spdlog::error("get uDisk ptr is empty!!!");
        hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        return false;
    }
    const std::vector<std::string> names = disk->GetAllBackUpFileNames();
    // The index counts from 0 in the same list that the file-list answers are built from: with 3
    // backups, 0 to 2 are accepted.
    if (request[2] >= names.size()) {
        spdlog::error("CUDiskBackUpFile import file index {} beyond the {} backups of the disk", request[2],
                      names.size());
        hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        return false;
    }
    const std::string source = (fs::path(CPlatformPaths::rootPath(disk->GetUDiskPath())) / names[request[2]]).string();
    spdlog::error("srcFsFilePath : {}", source);

    basic->setCopyStatusAndProcess(kRunning, 0);
    basic->setImportStatusAndProcess(kRunning, 0);
    basic->setImportExportFileType(FileImportExportType_ParameterBackup);

    std::thread progress;
    try {
        progress = std::thread([this, basic] {
            // An exception that left the thread function would end the whole program.
            try {
                setImportStatus(*basic, kImportSeconds);
            } catch (const std::exception& e) {
                spdlog::error("CUDiskBackUpFile import progress stopped: {}", e.what());
            }
        });
    } catch (const std::exception& e) {
        // The import goes on without progress reports; the thread then isn't joinable and the join
        // below is skipped.
        spdlog::error("CUDiskBackUpFile import progress thread could not start: {}", e.what());
    }

    bool imported = false;
    if (CFileHandler::CopyFile(source, destination)) {
        m_copyFinished = true;
        basic->setCopyStatusAndProcess(kDone, kFullProgress);
        // Caught here so that the code below is still reached: destroying a joinable thread
        // without joining it would end the program.
        try {
            COpBackUpFile archive(m_cmdId, m_interface, hub->getIjettySimulator());
            archive.m_fileName = kImportFileName;
            archive.m_filePath = importDir;
            imported = archive.loadParam();
        } catch (const std::exception& e) {
            spdlog::error("CUDiskBackUpFile restore stopped: {}", e.what());
        }
    } else {
        spdlog::info("DCopyFile failed!");
    }
    // Raised before the join, also after a failed copy, so that the progress thread is told the
    // work is over before it is waited for.
    m_processFinished = true;
    if (progress.joinable()) {
        progress.join();
    }
    // The final status is written only after the join, since the progress thread could otherwise
    // overwrite it.
    if (imported) {
        basic->setImportStatusAndProcess(kDone, kFullProgress);
        spdlog::info("importBackupFile success!");
    } else {
        // Progress is full after a failure too, so only the status code, 14 against 0, tells the
        // two apart.
        basic->setImportStatusAndProcess(kImportFailed, kFullProgress);
        spdlog::error("importBackupFile failed!");
    }
    auto status = std::make_shared<CUpload0078>("CUpload0078");
    // The id and interface of the request are set on both uploads before they are pushed.
    status->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({status}, UploadMethod_Active);
    auto all = std::make_shared<CUploadAllDeviceParam>();
    all->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({all}, UploadMethod_Active);
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
    return true;
}

std::string CUDiskBackUpFile::exportFileName(const std::vector<uint8_t>& request, const std::string& sourceFileName)
{
    std::string name;
    // exportBackUpFile has already checked for 104 bytes, which is 24 + 80; the test here serves
    // other callers of this static method.
    if (request.size() >= kExportNameOffset + kExportNameLength && request[5] != 0) {
        const auto* text = reinterpret_cast<const char*>(request.data() + kExportNameOffset);
        // A name that fills all 80 bytes has no terminating zero, so the length is bounded by the
        // field.
        const std::string given(text, strnlen(text, kExportNameLength));
        if (!COpBackUpFile::isValidBackUpName(given)) {
            return {};
        }
        // Only the last extension is replaced: site.v1.cfg becomes site.v1.bak, and a name without
        // one gets .bak added.
        name = fs::path(given).replace_extension(".bak").string();
    } else {
        const std::optional<COpBackUpFile::SBackUpFileName> parsed = COpBackUpFile::parseBackUpFileName(sourceFileName);
        if (!parsed) {
            return {};
        }
        name = parsed->name + ".bak";
    }
    // Checked again because the name has changed since the first check. An empty stem would leave
    // just .bak, which is refused as well.
    return COpBackUpFile::isValidBackUpName(name) && name != ".bak" ? name : std::string();
}

// Checks the pointers and sizes before it takes the work status, so those failures have nothing to
// give back.
bool CUDiskBackUpFile::exportBackUpFile(const std::vector<uint8_t>& request, const std::vector<uint8_t>& notice)
{
    CDeviceSimulatorHelper* hub = diskHub();
    CUDiskMng* manager = diskManager();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    CParamBackUpManger* backups = hub != nullptr ? hub->getParamBackUpManger() : nullptr;
    if (basic == nullptr || manager == nullptr || backups == nullptr || request.size() < kExportRequestLength ||
        notice.size() < kExportNoticeLength) {
        return false;
    }
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FileImportExport)) {
        spdlog::error("CUDiskBackUpFile The device is undergoing import or export operations");
        return false;
    }
    // Each failure from here on goes through this helper, because it also clears the work status
    // taken above.
    const auto fail = [hub](const char* message) {
        spdlog::error("{}", message);
        hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        return false;
    };
    basic->resetImportExportStatus();
    basic->setImportExportFileType(FileImportExportType_ParameterBackup);

    const uint8_t kind = notice[0];
    // The id is little-endian: bytes 2C 01 00 00 give 300. Each byte is widened first, as shifting
    // a promoted int by 24 could reach its sign bit.
    const uint32_t id = static_cast<uint32_t>(notice[4]) | (static_cast<uint32_t>(notice[5]) << 8) |
                        (static_cast<uint32_t>(notice[6]) << 16) | (static_cast<uint32_t>(notice[7]) << 24);
    std::string dir;
    if (kind == 0) {
        spdlog::error("auto back up");
        dir = backups->getAutoBackupDir();
    } else if (kind == 1) {
        spdlog::error("manual back up");
        dir = backups->getManualBackupDir();
    } else {
        return fail("unknow backUp type");
    }
    spdlog::info("export backfile ID = {}", id);
    spdlog::info("exportBackUpFsFilePath : {}", dir);

    fs::path source;
    std::error_code ec;
    // A directory that can't be opened sets ec, so the loop doesn't run, source stays empty and
    // the export fails below.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that an entry whose type can't be read is skipped without
        // ending the walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        spdlog::error("exportBackUpFileName : {}", name);
        // The first file with the id wins. A name that yields no index gives an empty optional,
        // which never equals one that holds a value.
        if (COpBackUpFile::getFileIndex(name) == std::optional<uint32_t>(id)) {
            source = it->path();
            break;
        }
    }
    if (source.empty()) {
        return fail("find backup file failed!!!");
    }
    spdlog::error("exportBackUpFsFilePath : {}", source.string());

    const std::shared_ptr<CUDiskSimulator> disk = manager->GetUDisk(static_cast<EUSBID>(request[1]));
    if (!disk) {
        return fail("get uDisk ptr is empty!!!");
    }
    spdlog::error("desFsPath : {}", disk->GetUDiskPath());
    const std::string name = exportFileName(request, source.filename().string());
    if (name.empty()) {
        return fail("CUDiskBackUpFile export name refused: not a single file name");
    }
    const std::string destination = (fs::path(CPlatformPaths::rootPath(disk->GetUDiskPath())) / name).string();
    spdlog::info("desFsPath = {}", destination);
    if (!CFileHandler::CopyFile(source, destination)) {
        return fail("copy backup file failed!!!");
    }
    spdlog::info("export back file:{} sucess", source.string());
    basic->setCopyStatusAndProcess(kDone, kFullProgress);
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
    spdlog::info("upload backup file Info to UDisk");
    // The disk now holds one more file, so the backup list is pushed in both the fixed and the
    // variable layout.
    auto list = std::make_shared<CUpload006f>();
    list->setFileType(FILETYPE_BACKUP);
    auto longList = std::make_shared<CUpload3fb1>();
    longList->setFileType(FILETYPE_BACKUP);
    IDataToHost::pushSharedPtrToHost({list, longList}, UploadMethod_Active);
    return true;
}
