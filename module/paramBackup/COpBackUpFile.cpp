/*
 * Carries out the operations on parameter backups: generating an archive on request or by
 * schedule, and restoring, renaming or deleting one. backUpFiles() is the entry: it fetches the
 * two folders from the backup manager, runs the operation and pushes the new lists to the host.
 * Both generations pack the device parameters into a temporary archive with saveParam(), check its
 * size, and let checkFileNum() thin out the folder and give the next index. A manual generation
 * and a restore also run a second thread that reports progress until m_stopProgress is set.
 */
#include "module/paramBackup/COpBackUpFile.h"

#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/CStoreProfile.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/paramBackup/CDetect0084.h"
#include "module/paramBackup/CDetect32b1.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/progress/CDetect008a.h"
#include "module/progress/CUploadAllDeviceParam.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/web/CWebApplication.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/zip/CZipImplement.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <thread>
#include <typeinfo>

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so the seam does not depend on the order in which
// source files are initialised.
CSleepSeam& progressSleep()
{
    static CSleepSeam seam;
    return seam;
}

// This one mutex guards both the file-size seam and the folder-rename seam.
std::mutex& fileSizeMutex()
{
    static std::mutex mutex;
    return mutex;
}

COpBackUpFile::FileSize& fileSizeSeam()
{
    static COpBackUpFile::FileSize size;
    return size;
}

COpBackUpFile::FolderRename& folderRenameSeam()
{
    static COpBackUpFile::FolderRename rename;
    return rename;
}

// The progress shown during the first 15 s of a generation or an apply; it then stays at 90 %.
constexpr std::array<uint16_t, 15> kProgressSteps = {100,  300,  500,  600,  700,  800,  900, 1000,
                                                     2000, 3000, 4000, 5000, 6000, 7000, 9000};
// Progress is counted in hundredths of a percent, so 10000 means finished; the hold value stays
// below it until the real outcome is known.
constexpr uint16_t kProgressHold = 9000;
constexpr uint16_t kProgressDone = 10000;

// Null as long as there is no device simulator; callers have to test for it.
CDeviceSimulatorHelper* backUpHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// The regular files directly in a folder, in directory order; none when it cannot be read.
std::vector<fs::path> regularFiles(const std::string& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    return files;
}

// Gives -1 when the platform has no command runner.
int runCommand(const std::vector<std::string>& argv)
{
    auto runner = CProcessPlatform::commandRunner();
    return runner ? runner->run(argv) : -1;
}

}  // namespace

// The lease is empty when the centre or its thread manager does not exist, so it has to be tested
// before use.
CThreadSlot<CSaveProcessorParamThread>::Lease COpBackUpFile::parameterSaveThread()
{
    CCenterManager* centre = CCenterManager::getInstance();
    CThreadManager* threads = centre != nullptr ? centre->getThreadManager() : nullptr;
    return threads != nullptr ? threads->getSaveProcessorParamThread()
                              : CThreadSlot<CSaveProcessorParamThread>::Lease();
}

COpBackUpFile::SParameterSavesLock COpBackUpFile::lockParameterSaves()
{
    // The lease travels with the lock because the mutex belongs to the leased thread object. It is
    // the first member, so on destruction the lock is released before the lease. Without a save
    // thread the lock stays empty and nothing is held.
    SParameterSavesLock held{parameterSaveThread(), {}};
    if (held.saver) {
        held.lock = std::unique_lock<std::mutex>(held.saver->getSaveMutex());
    }
    return held;
}

COpBackUpFile::COpBackUpFile(unsigned short cmdId, tagSInterface interface, IBaseStoreParam* wrapped)
    : CDecoratorStoreParam(wrapped, ""), m_cmdId(cmdId), m_interface(interface)
{
}

COpBackUpFile::~COpBackUpFile() = default;

void COpBackUpFile::setSleepForTesting(CSleepSeam::Sleep sleep)
{
    progressSleep().set(std::move(sleep));
}

void COpBackUpFile::setFileSizeForTesting(FileSize size)
{
    std::lock_guard lock(fileSizeMutex());
    fileSizeSeam() = std::move(size);
}

// Waits through the same seam as the progress thread, so a sleep set for a test replaces both.
void COpBackUpFile::pause(std::chrono::milliseconds duration)
{
    progressSleep()(duration);
}

void COpBackUpFile::setFolderRenameForTesting(FolderRename rename)
{
    std::lock_guard lock(fileSizeMutex());
    folderRenameSeam() = std::move(rename);
}

bool COpBackUpFile::renameFolder(const std::string& from, const std::string& to)
{
    // The callable is copied under the mutex and called outside it, so a slow rename does not
    // block other users of the seams, and one that sets a seam itself does not deadlock.
    FolderRename rename;
    {
        std::lock_guard lock(fileSizeMutex());
        rename = folderRenameSeam();
    }
    return rename ? rename(from, to) : CFileHandler::Rename(from, to);
}

// Copies the seam and calls it outside the lock, as renameFolder() does; an empty seam means the
// real size of the file.
int64_t COpBackUpFile::fileSize(const std::string& path)
{
    FileSize size;
    {
        std::lock_guard lock(fileSizeMutex());
        size = fileSizeSeam();
    }
    return size ? size(path) : CFileHandler::GetFileSize(path);
}

bool COpBackUpFile::isValidBackUpName(const std::string& name)
{
    // The set of forbidden characters is built with its length of 3 because it contains a zero
    // byte; as a plain literal it would end after the backslash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// parseBackUpFileName() takes this form apart again, so the two must change together: "site" and 3
// give "site_idx3.zip".
std::string COpBackUpFile::archiveFileName(const std::string& name, uint32_t index)
{
    return name + "_idx" + std::to_string(index) + ".zip";
}

// The limit applies to the whole file name, so the digits count too: an index of three digits
// takes 4 + 3 + 4 = 11 bytes from the room for the name.
bool COpBackUpFile::archiveNameFits(const std::string& name, uint32_t index)
{
    return archiveFileName(name, index).size() <= kMaxFileNameBytes;
}

// Reads the file name from its end: extension, digits, mark, and what is left is the backup name.
// A name that itself contains the mark therefore survives: "a_idx1_idx7.zip" gives "a_idx1" and 7.
std::optional<COpBackUpFile::SBackUpFileName> COpBackUpFile::parseBackUpFileName(const std::string& fileName)
{
    static constexpr std::string_view kExtension = ".zip";
    static constexpr std::string_view kMark = "_idx";
    const std::string_view text = fileName;
    if (text.size() < kExtension.size() || text.substr(text.size() - kExtension.size()) != kExtension) {
        return std::nullopt;
    }
    const std::size_t digitsEnd = text.size() - kExtension.size();
    std::size_t digitsBegin = digitsEnd;
    while (digitsBegin > 0 && text[digitsBegin - 1] >= '0' && text[digitsBegin - 1] <= '9') {
        --digitsBegin;
    }
    // At least one character must stand before the mark: in "_idx3.zip" the digits begin at 4,
    // which is less than 4 + 1, so it is refused. This test also has to come before the substr,
    // whose start would otherwise fall below zero.
    if (digitsBegin == digitsEnd || digitsBegin < kMark.size() + 1 ||
        text.substr(digitsBegin - kMark.size(), kMark.size()) != kMark) {
        return std::nullopt;
    }
    // More digits than 32 bits hold: the index saturates, so such a name sorts last and is never
    // taken for a small index.
    uint64_t value = 0;
    // The loop ends once the value has passed 32 bits, so the largest number computed is
    // 4294967295 * 10 + 9, far from overflowing 64 bits.
    for (std::size_t i = digitsBegin; i < digitsEnd && value <= UINT32_MAX; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    SBackUpFileName parsed;
    parsed.name = std::string(text.substr(0, digitsBegin - kMark.size()));
    parsed.index = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    return parsed;
}

std::optional<uint32_t> COpBackUpFile::getFileIndex(const std::string& path)
{
    // The folder part is dropped first, so a full path may be passed.
    const std::optional<SBackUpFileName> parsed = parseBackUpFileName(fs::path(path).filename().string());
    return parsed ? std::optional<uint32_t>(parsed->index) : std::nullopt;
}

std::string COpBackUpFile::dirOfKind(uint8_t kind) const
{
    // Kind 0 is automatic and 1 manual; another kind gives an empty string, which getBackUpName()
    // takes as no such backup.
    return kind == 0 ? m_autoBackUpDir : kind == 1 ? m_manualBackUpDir : std::string();
}

void COpBackUpFile::pushToHost(const std::vector<std::shared_ptr<IDataToHost>>& objects)
{
    // The objects are created without a destination in mind; they get the command id and interface
    // of this operation just before they are pushed.
    for (const std::shared_ptr<IDataToHost>& object : objects) {
        object->setCmdIDAndInterface(m_cmdId, m_interface);
    }
    IDataToHost::pushSharedPtrToHost(objects, UploadMethod_Active);
}

void COpBackUpFile::pushLists(const std::shared_ptr<IDataToHost>& tail)
{
    // Both list forms go out in one batch, with the optional tail behind them.
    std::vector<std::shared_ptr<IDataToHost>> objects{std::make_shared<Obsolete::CUpload0084>(),
                                                      std::make_shared<CUpload32b1>()};
    if (tail) {
        objects.push_back(tail);
    }
    pushToHost(objects);
}

void COpBackUpFile::backUpFiles(const std::string& name, tagEOperationBackUpFile op, BackUpFileRef ref)
{
    CDeviceSimulatorHelper* hub = backUpHub();
    CParamBackUpManger* manager = hub != nullptr ? hub->getParamBackUpManger() : nullptr;
    if (manager == nullptr) {
        spdlog::error("COpBackUpFile::backUpFiles without a backup manager");
        return;
    }
    // dirOfKind() and checkFileNum() read these two members, so they have to be set before the
    // operation is chosen.
    m_manualBackUpDir = manager->getManualBackupDir();
    m_autoBackUpDir = manager->getAutoBackupDir();
    CFileHandler::CreatedFolder(m_manualBackUpDir);
    CFileHandler::CreatedFolder(m_autoBackUpDir);
    CBasicData* basic = hub->getBasicData();
    // Must be cleared before a progress thread starts: left set by an earlier operation, it would
    // end the new thread after its first step.
    m_stopProgress = false;

    switch (op) {
        case EMANUAL_GENERATE: {
            // The thread works on this object, and a std::thread destroyed while still joinable
            // ends the program, so this case must not be left before the join below.
            std::thread progress(&COpBackUpFile::sendProgressToHost, this, basic, static_cast<uint8_t>(op));
            hub->setDeviceWorkStatus(DeviceWorkStatus_BackupGenerate, 1);
            uint16_t result = kResultOk;
            if (!isValidBackUpName(name)) {
                // The name becomes a file name: anything but one path component would write
                // elsewhere than the manual folder.
                spdlog::error("COpBackUpFile::backUpFiles backup name {} refused", name);
                result = kResultBadName;
            } else {
                spdlog::info("tarvik COpBackUpFile::backUpFiles EMANUAL_GENERATE before");
                const std::string tmpArchive = saveParam();
                spdlog::info("tarvik COpBackUpFile::backUpFiles EMANUAL_GENERATE end");
                int64_t remainSize = 0;
                // The free space is read after packing, when the temporary archive is already on
                // the disk. Without monitoring data the remaining size stays 0, and an archive
                // with content is then refused for lack of space.
                if (CMonitoringData* monitor = hub->getMonitoringData()) {
                    monitor->updateManualBackupStorageSize();
                    remainSize = static_cast<int64_t>(monitor->getBackupRemainSize());
                }
                std::error_code ec;
                if (tmpArchive.empty() || !fs::is_regular_file(tmpArchive, ec)) {
                    spdlog::error("backup file is error");
                    result = kResultNoArchive;
                } else {
                    const int64_t size = fileSize(tmpArchive);
                    spdlog::info("vek remainSize is {}", remainSize);
                    spdlog::info("vek fileSize is {}", size);
                    // An archive that needs exactly the remaining space is still accepted. The
                    // temporary file is removed here on refusal; otherwise manualGenerate()
                    // removes it on each of its ways out.
                    if (remainSize < size) {
                        CFileHandler::RemoveFile(tmpArchive);
                        result = kResultNoSpace;
                    } else {
                        result = manualGenerate(tmpArchive, name);
                        spdlog::info("tarvik COpBackUpFile::backUpFiles saveParam{} newName{}", tmpArchive, name);
                    }
                }
            }
            // Stop and join come before the final status is stored, because a progress thread
            // still running could replace the result with its running status.
            m_stopProgress = true;
            progress.join();
            hub->setDeviceWorkStatus(DeviceWorkStatus_BackupGenerate, 0);
            if (basic != nullptr) {
                basic->setDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate,
                                               tagSDeviceWorkProcessInfo{result, kProgressDone});
            }
            auto status = std::make_shared<CUpload008a>();
            status->setUploadParam(DeviceWorkStatus_BackupGenerate);
            pushToHost({status});
            break;
        }
        case EDELETE_FILE: deleteFile(ref); break;
        case EAPPLY_FILE: {
            std::thread progress(&COpBackUpFile::sendProgressToHost, this, basic, static_cast<uint8_t>(op));
            hub->setDeviceWorkStatus(DeviceWorkStatus_BackupApply, 1);
            const bool applied = applyBackUpFile(ref);
            spdlog::info("tarvik applyBackUpFile res{}", applied);
            // As for a generation, the reporting thread has to be finished before the outcome is
            // written.
            m_stopProgress = true;
            progress.join();
            if (basic != nullptr) {
                basic->setDeviceWorkStatusInfo(
                    DeviceWorkStatus_BackupApply,
                    tagSDeviceWorkProcessInfo{applied ? kResultOk : kResultRestoreFailed, kProgressDone});
            }
            hub->setDeviceWorkStatus(DeviceWorkStatus_BackupApply, 0);
            auto status = std::make_shared<CUpload008a>();
            status->setUploadParam(DeviceWorkStatus_BackupApply);
            // The status goes behind the two lists, and the parameters of the whole device follow
            // in a push of their own, since a restore may have changed them. The return then skips
            // the common push at the end, which would send the lists a second time.
            pushLists(status);
            pushToHost({std::make_shared<CUploadAllDeviceParam>()});
            return;
        }
        case EAUTO_GENERATE: {
            const std::string tmpArchive = saveParam();
            if (tmpArchive.empty()) {
                // Leaves the switch but not the method: the lists are pushed even when packing
                // failed.
                break;
            }
            uint64_t total = 0;
            for (const fs::path& file : regularFiles(m_autoBackUpDir)) {
                // A negative size would turn into a huge unsigned number and push the total over
                // the limit, so it counts as 0.
                total += static_cast<uint64_t>(std::max<int64_t>(fileSize(file.string()), 0));
            }
            // The new archive is added before checkFileNum() has removed old ones, so the limit is
            // held against the folder as it stands plus the new file.
            total += static_cast<uint64_t>(std::max<int64_t>(fileSize(tmpArchive), 0));
            if (total > kAutoBackupLimit) {
                // Nobody asked for this archive: the work-status record is the only place a host
                // can learn that it was dropped.
                spdlog::warn("COpBackUpFile::backUpFiles automatic backup of {} bytes in all discarded", total);
                CFileHandler::RemoveFile(tmpArchive);
                if (basic != nullptr) {
                    basic->setDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate,
                                                   tagSDeviceWorkProcessInfo{kResultNoSpace, kProgressDone});
                }
            } else {
                autoBackUp(tmpArchive);
            }
            break;
        }
        case ERENAME_FILE: renameBackUpFile(ref, name); break;
        default: break;
    }

    pushLists(std::make_shared<CUpload0060>("CUpload0060"));
    // Only these operations add files to the manual folder or remove them from it on request, so
    // only they refresh and push its storage figures. A restore has already returned above.
    if (op == EMANUAL_GENERATE || (op == EDELETE_FILE && ref.first == 1)) {
        if (CMonitoringData* monitor = hub->getMonitoringData()) {
            monitor->updateManualBackupStorageSize();
        }
        pushToHost({std::make_shared<CUpload0089>(m_cmdId, m_interface)});
    }
}

// Body of the progress thread. An exception that left it would end the program, so it is caught
// and logged here, and backUpFiles() can still join as usual.
void COpBackUpFile::sendProgressToHost(CBasicData* basicData, uint8_t op)
{
    try {
        // An operation other than a restore is reported as a generation.
        const EDeviceWorkStatus work =
            op == EAPPLY_FILE ? DeviceWorkStatus_BackupApply : DeviceWorkStatus_BackupGenerate;
        auto store = [&](uint16_t progress) {
            if (basicData != nullptr) {
                basicData->setDeviceWorkStatusInfo(work, tagSDeviceWorkProcessInfo{kStatusRunning, progress});
            }
        };
        auto statusPush = [work] {
            auto status = std::make_shared<CUpload008a>();
            status->setUploadParam(work);
            return status;
        };
        // A step stores, pushes, waits a second and only then looks at the flag. The first
        // progress therefore goes out even for an operation that ends at once, and the join in
        // backUpFiles() can take up to one wait.
        for (uint16_t progress : kProgressSteps) {
            store(progress);
            pushToHost({std::make_shared<CUpload0060>("CUpload0060"), statusPush()});
            progressSleep()(std::chrono::seconds(1));
            if (m_stopProgress) {
                return;
            }
        }
        // From here on the value no longer changes; the status alone is repeated, without the
        // CUpload0060 that went with each step.
        while (!m_stopProgress) {
            store(kProgressHold);
            pushToHost({statusPush()});
            progressSleep()(std::chrono::seconds(1));
        }
    } catch (const std::exception& e) {
        spdlog::error("COpBackUpFile::sendProgressToHost stopped: {}", e.what());
    }
}

// Returns the path of the packed archive, or an empty string when there is none. The archive is
// temporary and belongs to the caller, who has to copy it to its place and remove it.
std::string COpBackUpFile::saveParam()
{
    // A change the host made just before asking for the backup may still wait for its quiet second
    // in the save thread: written first, or the archive would hold the device as it was before it.
    if (auto saver = parameterSaveThread(); saver && saver->startToSave()) {
        saver->saveParam();
    }
    // Taken after the pending save above and held until the method returns, so that a save which
    // needs this mutex cannot change the parameter files while they are being packed.
    const SParameterSavesLock saves = lockParameterSaves();
    spdlog::info("tarvik COpBackUpFile::saveParam start");
    if (m_wrapped != nullptr) {
        IBaseStoreParam& wrapped = *m_wrapped;
        spdlog::info("tarvik COpBackUpFile::saveParam m_baseParamsName{}", typeid(wrapped).name());
        m_wrapped->saveParam();
    }
    CDeviceSimulatorHelper* hub = backUpHub();
    if (hub == nullptr) {
        return {};
    }
    const std::string storageDir = hub->getStoreDir();
    // The profile has to be written before the packing below, which takes the storage folder as it
    // then stands.
    CStoreProfile(hub).saveParam();

    // The web application exports its databases and fonts itself; what it says is not looked at:
    // an archive without a fresh web export still holds every parameter of the device.
    const int exported = CWebApplication::runBackupScript({"-e", "databases_fonts"});
    spdlog::info("COpBackUpFile::saveParam web export {}", exported);
    // The web export is copied into the storage folder so that it is packed along with the device
    // parameters.
    CFileHandler::CopyFolder(CPlatformPaths::rootPath(CWebApplication::kExportFolder), storageDir + "/WebBackup");

    CParamBackUpManger* manager = hub->getParamBackUpManger();
    // The file name has no "_idx<N>" part, so parseBackUpFileName() refuses it and a list scan
    // does not show the unfinished archive.
    const std::string tmpArchive = (manager != nullptr ? manager->getStoreDir() : storageDir) + "/tmpBackup.zip";
    // A leftover from an interrupted run would otherwise pass the FileExist() test below as a new
    // archive.
    CFileHandler::RemoveFile(tmpArchive);

    std::vector<std::string> presetZips;
    if (COutputGroupManger* screens = hub->getOgManger()) {
        for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
            // Just the zips that were really made are noted, for their removal after the packing.
            if (screen != nullptr && screen->getPreset() != nullptr && screen->getPreset()->packPresetInfoToZip()) {
                presetZips.push_back(screen->getPreset()->getPresetDir() + ".zip");
            }
        }
    }

    spdlog::info("COpBackUpFile::saveParam() zipImplement.Zip_PackFiles storageDir{} backSavePath{} ", storageDir,
                 tmpArchive);
    bool packed = false;
    // An exception is turned into a failed packing here, so that the removal of the preset zips
    // below still takes place.
    try {
        packed = CZipImplement().Zip_PackFiles(storageDir, tmpArchive, "presetScene", 0) &&
                 CFileHandler::FileExist(tmpArchive);
    } catch (const std::exception& e) {
        spdlog::error("COpBackUpFile::saveParam packing stopped: {}", e.what());
    }
    // A preset zip left in a screen folder would be unpacked over that screen's presets at the
    // next load: it only lives for the archive.
    for (const std::string& zip : presetZips) {
        CFileHandler::RemoveFile(zip);
    }
    if (!packed) {
        spdlog::error("tarvik COpBackUpFile::saveParam zipImplement.Zip_PackFiles {} {} failed!!", "/tmp/backupParam",
                      tmpArchive);
        // A partly written archive must not stay behind, as the empty result gives the caller no
        // path to remove.
        CFileHandler::RemoveFile(tmpArchive);
        return {};
    }
    spdlog::info("tarvik COpBackUpFile::saveParam done");
    CFileHandler::SyncFile(tmpArchive);
    return tmpArchive;
}

// Copies the temporary archive into the manual folder under the next index. The returned code
// becomes the final work status that backUpFiles() stores for the host.
uint16_t COpBackUpFile::manualGenerate(const std::string& tmpArchive, const std::string& name)
{
    // The index has to be known before the length can be tested, because its digits are part of
    // the file name.
    const uint32_t index = checkFileNum(EMANUAL_GENERATE);
    if (!archiveNameFits(name, index)) {
        spdlog::error("COpBackUpFile::manualGenerate archive name of {} at index {} is longer than {} bytes", name,
                      index, kMaxFileNameBytes);
        CFileHandler::RemoveFile(tmpArchive);
        return kResultBadName;
    }
    const std::string target = m_manualBackUpDir + "/" + archiveFileName(name, index);
    const bool copied = CFileHandler::CopyFile(tmpArchive, target);
    // The temporary file has served its purpose whether or not the copy worked, so it goes before
    // the result is looked at.
    CFileHandler::RemoveFile(tmpArchive);
    if (!copied) {
        // Whatever part of the copy was written is no backup.
        spdlog::error("COpBackUpFile::manualGenerate cannot copy {} to {}", tmpArchive, target);
        std::error_code ec;
        if (fs::is_regular_file(target, ec)) {
            CFileHandler::RemoveFile(target);
        }
        return kResultNoArchive;
    }
    CFileHandler::SyncFile(target);
    spdlog::info("COpBackUpFile::manualGenerate {}", target);
    CFileHandler::ChmodAllRWX(target);
    return kResultOk;
}

// Scheduled counterpart of manualGenerate(): the name is fixed, so it needs no check, and a failed
// copy is logged without a result for the caller.
void COpBackUpFile::autoBackUp(const std::string& tmpArchive)
{
    const uint32_t index = checkFileNum(EAUTO_GENERATE);
    const std::string target =
        m_autoBackUpDir + "/" + std::string(kAutoBackupName) + "_idx" + std::to_string(index) + ".zip";
    if (CFileHandler::CopyFile(tmpArchive, target)) {
        CFileHandler::SyncFile(target);
    } else {
        spdlog::error("COpBackUpFile::autoBackUp cannot copy {} to {}", tmpArchive, target);
    }
    CFileHandler::RemoveFile(tmpArchive);
}

// Thins out the folder of the given operation and returns the index for the next archive: the
// highest one plus 1, or 0 when there are no archives. Files without a readable index are neither
// counted nor deleted.
uint32_t COpBackUpFile::checkFileNum(uint8_t op)
{
    const std::string dir = op == EMANUAL_GENERATE ? m_manualBackUpDir
                            : op == EAUTO_GENERATE ? m_autoBackUpDir
                                                   : std::string();
    if (dir.empty()) {
        return 0;
    }
    std::vector<std::pair<uint32_t, fs::path>> files;
    for (const fs::path& file : regularFiles(dir)) {
        if (const std::optional<uint32_t> index = getFileIndex(file.string())) {
            files.emplace_back(*index, file);
        }
    }
    if (files.empty()) {
        return 0;
    }
    // Sorted by number and not by text, so 10 comes after 9. New archives get the highest index
    // plus 1, which makes the lowest index the oldest archive.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t first = 0;
    // With two archives more than kKeptArchives, the two lowest go. The archive written afterwards
    // comes on top, so the folder can hold kKeptArchives + 1. The vector keeps its elements and
    // just the start moves, which leaves files.back() below valid.
    while (files.size() - first > kKeptArchives) {
        CFileHandler::RemoveFile(files[first].second);
        ++first;
    }
    // Gaps are not filled: indexes 3, 4 and 9 give 10 as the next one.
    const uint32_t highest = files.back().first;
    // An index at the top of the range has no successor; the new archive then replaces that one
    // rather than wrapping round to 0 and sorting first.
    return highest == UINT32_MAX ? highest : highest + 1;
}

// Gives the full path of the archive, not its bare name, or an empty string when the kind is
// unknown or no file has the index. If two files share an index, the first in directory order is
// taken.
std::string COpBackUpFile::getBackUpName(BackUpFileRef ref)
{
    const std::string dir = dirOfKind(ref.first);
    if (dir.empty()) {
        return {};
    }
    for (const fs::path& file : regularFiles(dir)) {
        // Two optionals are compared: a file without a readable index gives an empty one, which is
        // not equal to a set one, not even for index 0.
        if (getFileIndex(file.string()) == std::optional<uint32_t>(ref.second)) {
            return file.string();
        }
    }
    return {};
}

// A refused name, an unknown reference and a failed rename all leave the archive as it is; the
// caller gets no result and pushes the lists either way.
void COpBackUpFile::renameBackUpFile(BackUpFileRef ref, const std::string& newName)
{
    if (!isValidBackUpName(newName)) {
        spdlog::error("COpBackUpFile::renameBackUpFile new name {} refused", newName);
        return;
    }
    const std::string oldPath = getBackUpName(ref);
    if (oldPath.empty()) {
        return;
    }
    const std::optional<SBackUpFileName> parsed = parseBackUpFileName(fs::path(oldPath).filename().string());
    if (!parsed) {
        return;
    }
    // The "_idx<N>.zip" stays as written.
    const std::string oldName = fs::path(oldPath).filename().string();
    // What follows the parsed name is taken over unchanged, leading zeros included:
    // "site_idx007.zip" renamed to "north" becomes "north_idx007.zip", and the backup keeps its
    // reference.
    const std::string newFileName = newName + oldName.substr(parsed->name.size());
    if (newFileName.size() > kMaxFileNameBytes) {
        spdlog::error("COpBackUpFile::renameBackUpFile new name {} refused: {} is longer than {} bytes", newName,
                      newFileName, kMaxFileNameBytes);
        return;
    }
    // The new path stays in the folder of the old one, so a rename does not change the kind of a
    // backup.
    const fs::path newPath = fs::path(oldPath).parent_path() / newFileName;
    if (CFileHandler::Rename(oldPath, newPath)) {
        CFileHandler::SyncFile(newPath);
    } else {
        spdlog::error("COpBackUpFile::renameBackUpFile cannot rename {} to {}", oldPath, newPath.string());
    }
}

// Removes the archive and then runs the system's sync command, so that the removal reaches the
// disk. An unknown reference removes nothing, but the sync still runs.
void COpBackUpFile::deleteFile(BackUpFileRef ref)
{
    const std::string path = getBackUpName(ref);
    if (!path.empty()) {
        CFileHandler::RemoveFile(path);
    }
    runCommand({"sync"});
}

// Finds the archive, leaves its file name and folder in the members and hands over to loadParam(),
// whose result is the outcome of the restore. An unknown reference fails before the members are
// changed.
bool COpBackUpFile::applyBackUpFile(BackUpFileRef ref)
{
    const std::string path = getBackUpName(ref);
    if (path.empty()) {
        return false;
    }
    m_fileName = fs::path(path).filename().string();
    m_filePath = fs::path(path).parent_path().string();
    spdlog::info("tarvik COpBackUpFile::applyBackUpFile fileName {} {} {}", path, m_fileName, m_filePath);
    return loadParam();
}

// Wakes the threads waiting on m_eventCv when an event of type EVENT_TYPE_OSD is done; a null
// pointer and other event types are ignored.
void COpBackUpFile::eventDone(const std::shared_ptr<CBaseEvent>& event)
{
    if (event != nullptr && event->getType() == EVENT_TYPE_OSD) {
        m_eventCv.notify_all();
    }
}
