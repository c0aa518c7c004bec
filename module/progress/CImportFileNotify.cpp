/*
 * Brings an uploaded firmware package or parameter backup into the device and reports the outcome
 * to the host. updateProcessInfo() takes the import/export work status, runs the import for its
 * kind and frees the status again, also after a standard exception. Both imports mark the record
 * as running, start a progress thread on setImportStatus(), copy, then parse or restore, and write
 * the final result only once that thread has been joined. The flags m_copyFinished and
 * m_processFinished mark the stages and are cleared before the thread starts.
 */
#include "module/progress/CImportFileNotify.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/detectAnswer/CDetect006e.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CUploadAllDeviceParam.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "platform/CPlatformPaths.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kRunning = 255;
constexpr uint16_t kFull = 10000;

// The progress thread beside an import; on every way out it is told the work is finished and
// joined, so that it never outlives the operation whose flags it reads.
class CProgressThread {
public:
    // Keeps only a reference to the flag, so the flag has to outlive this object. A thread that
    // cannot be started is logged and the import goes on without progress.
    CProgressThread(std::atomic<bool>& finished, std::function<void()> body) : m_finished(finished)
    {
        try {
            m_thread = std::thread([body = std::move(body)] {
                // The inner catch is needed as well as the outer one: the outer sees only a failed
                // start, and an exception leaving the thread function would end the process.
                try {
                    body();
                } catch (const std::exception& e) {
                    spdlog::error("CImportFileNotify progress thread ended: {}", e.what());
                }
            });
        } catch (const std::exception& e) {
            spdlog::error("CImportFileNotify progress thread could not start: {}", e.what());
        }
    }
    ~CProgressThread()
    {
        // Set before the join, because the body takes this flag as its sign to end; joining first
        // could wait without end.
        m_finished = true;
        join();
    }
    CProgressThread(const CProgressThread&) = delete;
    CProgressThread& operator=(const CProgressThread&) = delete;
    void join()
    {
        // Makes a second call harmless: importUpgradeFile() joins early and the destructor joins
        // again. It also covers a thread that never started.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::atomic<bool>& m_finished;
    std::thread m_thread;
};

// The first regular file of the upload folder, in directory order, named backup.<anything>.
fs::path uploadedBackup(const fs::path& folder)
{
    std::error_code error;
    // The error_code forms do not throw on a file system error: a missing folder leaves the loop
    // unentered, and a failed step ends it.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        // stem() drops only the last extension: backup.zip has the stem backup, while
        // backup.tar.gz has backup.tar and is passed over. An entry whose type cannot be read
        // counts as not regular.
        if (it->is_regular_file(kind) && it->path().stem() == CImportFileNotify::kUploadedBackupStem) {
            return it->path();
        }
    }
    // Without a match the caller gets the path of the folder itself, which names no backup file.
    return folder;
}

}  // namespace

CImportFileNotify::CImportFileNotify(EFileImportExportType kind, unsigned short cmdId, const tagSInterface& interface,
                                     CEventCreator* creator)
    : CProcessBase(cmdId, interface, creator), m_importType(static_cast<uint8_t>(kind))
{
}

void CImportFileNotify::updateProcessInfo()
{
    spdlog::info("CImportFileNotify::importBackUpFile ");
    CDeviceSimulatorHelper* helper = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CBasicData* basicData = helper != nullptr ? helper->getBasicData() : nullptr;
    if (basicData == nullptr) {
        spdlog::error("CImportFileNotify no device model, no import");
        return;
    }
    // Checked and taken in one step: of two imports arriving together only one starts.
    EDeviceWorkStatus busy = DeviceWorkStatus_FileImportExport;
    if (!helper->testAndSetDeviceWorkStatus(DeviceWorkStatus_FileImportExport, {DeviceWorkStatus_FirmwareUpgrade},
                                            &busy)) {
        spdlog::error(busy == DeviceWorkStatus_FileImportExport ? "The device is undergoing import file operations"
                                                                : "some chips is upgrading!!!");
        return;
    }
    try {
        switch (m_importType) {
            case FileImportExportType_UpgradeFile: importUpgradeFile(helper, basicData); break;
            case FileImportExportType_ParameterBackup: importBackUpFile(helper, basicData); break;
            default: spdlog::error("unknow import type!"); break;
        }
    } catch (const std::exception& e) {
        // Caught here so that the release below is reached; otherwise the device would go on
        // refusing imports and exports as busy.
        spdlog::error("CImportFileNotify import ended: {}", e.what());
    }
    helper->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
    spdlog::info("CImportFileNotify::importBackUpFile ");
}

void CImportFileNotify::importUpgradeFile(CDeviceSimulatorHelper* helper, CBasicData* basicData)
{
    // Cleared before the thread starts, which could otherwise find a finished flag already set and
    // end at once.
    m_copyFinished = false;
    m_processFinished = false;
    CConfigure configure;
    // The two strings are joined as they are and no separator is added between them, which matters
    // when either one is changed.
    const std::string source = configure.getImportUpgradePath() + kUploadedPackageName;
    const std::string target = CPlatformPaths::rootPath(CUpgradeFileProcess::kFirmwarePackagePath);
    CUpgradeFileProcess& files = helper->getUpgradeFileProcess();
    files.init();
    basicData->resetImportExportStatus();
    basicData->setImportExportFileType(FileImportExportType_UpgradeFile);
    basicData->setCopyStatusAndProcess(kRunning, 0);
    basicData->setImportStatusAndProcess(kRunning, 0);

    CProgressThread progress(m_processFinished, [this, basicData] { setImportStatus(*basicData, kProgressSeconds); });
    // For a duplicate the folder is left alone and nothing is copied; the package already at the
    // target is parsed again.
    if (files.compareUpgradeFile(source, target)) {
        spdlog::info("import duplicate files");
    } else {
        const auto logSource = [&source] {
            if (CFileHandler::FileExist(source)) {
                spdlog::info("tarvik CFileHandler::CopyFile sucess {}", source);
            } else {
                spdlog::info("tarvik CFileHandler::CopyFile failed {}", source);
            }
        };
        // Logged before and after the folder is rebuilt, which shows whether the rebuild took the
        // upload along. Both texts tell only whether the source exists, as the copy comes later.
        logSource();
        const std::string folder = configure.getUpgradeDIR();
        CFileHandler::RemoveFolder(folder);
        CFileHandler::CreatedFolder(folder);
        logSource();
        // A failed copy leaves no package: the parse below reports it.
        CFileHandler::CopyFile(source, target);
        spdlog::info("tarvik CImportFileNotify::importUpgradeFile srcFilePath{} dstFilePath{}", source, target);
    }
    // Set for a duplicate too: the copy stage counts as complete from here on, and only the parse
    // remains.
    m_copyFinished = true;
    basicData->setCopyStatusAndProcess(kImportOk, kFull);

    files.ParseUpgradeFile(target);
    const uint8_t unpacked = files.getUnPackStatus();
    m_processFinished = true;
    // Joined before the result is written: the thread works on the same basicData, and a late
    // update from it could replace the final value.
    progress.join();

    if (unpacked == 0) {
        basicData->setImportStatusAndProcess(kImportOk, kFull);
        spdlog::info("ImportUpgradeFile success!");
    } else {
        // Progress goes to 10000 on failure as well, so the status, not the progress, tells the
        // host how the import ended.
        basicData->setImportStatusAndProcess(kUpgradeFileBroken, kFull);
        spdlog::error("ParseUpgradeFile failed!");
    }
    // Both answers are made after the result has been stored and go out together in one push.
    auto status = std::make_shared<CUpload0078>("CUpload0078");
    auto fileStatus = std::make_shared<CUpload006e>("CUpload006e");
    status->setCmdIDAndInterface(m_cmdId, m_interface);
    fileStatus->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({status, fileStatus}, UploadMethod_Active);
}

void CImportFileNotify::importBackUpFile(CDeviceSimulatorHelper* helper, CBasicData* basicData)
{
    spdlog::info("CImportFileNotify::importBackUpFile ");
    m_copyFinished = false;
    m_processFinished = false;
    CConfigure configure;
    const std::string folder = configure.getImportBackUpPath();
    // The folder is rebuilt so that the restore does not meet files of an earlier import.
    CFileHandler::RemoveFolder(folder);
    CFileHandler::CreatedFolder(folder);
    const fs::path target = fs::path(folder) / kImportedBackupName;
    const fs::path source = uploadedBackup(configure.getImportWebBackUpPath());

    basicData->resetImportExportStatus();
    basicData->setImportExportFileType(FileImportExportType_ParameterBackup);
    basicData->setCopyStatusAndProcess(kRunning, 0);
    basicData->setImportStatusAndProcess(kRunning, 0);
    const auto pushStatus = [this](EUploadMethod method) {
        auto status = std::make_shared<CUpload0078>("CUpload0078");
        status->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({status}, method);
    };
    // Sent before the copy starts, so that the host learns of the running import without waiting
    // for the progress thread.
    pushStatus(UploadMethod_Immediately);
    spdlog::info("CImportFileNotify::importBackUpFile ");
    // A missing source is only logged here; the decision is left to the copy below, whose failure
    // leaves ok false.
    if (!CFileHandler::FileExist(source)) {
        spdlog::error("importBackUpFile src {} notExist {}", source.string(), CFileHandler::FileExist(source));
    }

    // Becomes true only when the copy succeeds and the restore then reports success.
    bool ok = false;
    {
        // The surrounding block bounds the thread's life: the destructor joins it at the closing
        // brace, so the result after the block cannot be overwritten by a late progress update.
        CProgressThread progress(m_processFinished,
                                 [this, basicData] { setImportStatus(*basicData, kProgressSeconds); });
        const auto copyStart = std::chrono::steady_clock::now();
        if (!CFileHandler::CopyFile(source, target)) {
            spdlog::error("DCopyFile failed! src:{} target:{}", source.string(), target.string());
        } else {
            spdlog::info(
                "importBackUpFile copy file {} to {} cost{}", source.string(), target.string(),
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - copyStart)
                    .count());
            m_copyFinished = true;
            basicData->setCopyStatusAndProcess(kImportOk, kFull);
            const auto restoreStart = std::chrono::steady_clock::now();
            ok = restoreBackUp(helper, folder);
            spdlog::info(
                "importBackUpFile pBack.loadParam() cost{}",
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restoreStart)
                    .count());
            // The archive brought its own hot-standby role; the command's stands.
            applyDualBackup(helper);
        }
        // Repeats the success path, but is needed after a failed copy, where the flag is still
        // false.
        m_copyFinished = true;
        m_processFinished = true;
    }

    if (ok) {
        basicData->setImportStatusAndProcess(kImportOk, kFull);
        spdlog::info("importBackupFile success!");
    } else {
        basicData->setImportStatusAndProcess(kBackupImportFailed, kFull);
        spdlog::error("importBackupFile failed!");
    }

    // Runs after a failed import as well. Audio, port validity and layer validity are refreshed
    // first and the host is told afterwards, so the full parameter push follows the refresh.
    CAudioWorker(eAudio_powerOn, m_cmdId, m_interface).run();
    if (CDeviceSimulator* device = CDeviceSimulator::getInstance()) {
        for (CPort2Sel1BoardBoardSimulator* card : device->getSubBoardSimulators<CPort2Sel1BoardBoardSimulator*>(1)) {
            card->updatePortValid();
        }
    }
    if (COutputGroupManger* screens = helper->getOgManger()) {
        for (const auto& screen : screens->getVectorOutputGroup()) {
            // A null screen gives null layers, so one condition covers both cases.
            if (COutputGroupLayer* layers = screen != nullptr ? screen->getLayer() : nullptr) {
                layers->updateLayerInfoValid();
            }
        }
    }
    pushStatus(UploadMethod_Active);
    auto all = std::make_shared<CUploadAllDeviceParam>("CUploadAllDeviceParam");
    all->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({all}, UploadMethod_Active);
}

bool CImportFileNotify::restoreBackUp(CDeviceSimulatorHelper* helper, const std::string& folder)
{
    // File name, folder and hot-standby values are plain fields of the restore object and have to
    // be filled before loadParam() runs. Its result decides between the success and failure status
    // of the import.
    COpBackUpFile restore(m_cmdId, m_interface, helper->getIjettySimulator());
    restore.m_fileName = kImportedBackupName;
    restore.m_filePath = folder;
    // The restore leaves a standing-by backup machine's screen links to its master.
    restore.m_workMode = m_dualWorkMode;
    restore.m_dualBackUp = m_dualBackEnable;
    return restore.loadParam();
}

void CImportFileNotify::applyDualBackup(CDeviceSimulatorHelper* helper)
{
    namespace dmhs = DOdeV::DMHS;
    CDualMachineHoStandby* standby = helper->getDualMachineHoStandby();
    if (standby == nullptr) {
        return;
    }
    // Starts from the ids the standby already holds and appends those of the output groups, so an
    // id in both lists occurs twice: 1, 2 joined with 1, 2, 3 gives 1, 2, 1, 2, 3.
    std::vector<SScreenGroupId> screens = standby->getScreenGroupIds();
    if (COutputGroupManger* manager = helper->getOgManger()) {
        for (const auto& screen : manager->getVectorOutputGroup()) {
            if (screen != nullptr) {
                screens.push_back(screen->getOutputGroupIdx());
            }
        }
    }
    // Closing changes only the enable setting; the collected screens are not used, and mode and
    // level are not set.
    if (m_dualBackEnable == dmhs::close) {
        standby->setFuncEnable(dmhs::close);
    } else if (m_dualBackEnable == dmhs::open && m_dualWorkMode == dmhs::backup) {
        standby->setWorkMode(dmhs::backup);
        standby->setScreenGroupIds(screens);
        standby->setBackupLevel(dmhs::screenLevel);
        // Enabled after mode, screens and level are set, so that the function is not switched on
        // with the values the archive brought.
        standby->setFuncEnable(dmhs::open);
        standby->setBackupSwitchTrigger(1);
    } else if (m_dualBackEnable == dmhs::open && m_dualWorkMode == dmhs::primary) {
        standby->setWorkMode(dmhs::primary);
        standby->setScreenGroupIds(screens);
        standby->setBackupLevel(dmhs::screenLevel);
        // Set for the primary role only; apart from this and the mode, the steps are those of the
        // backup role.
        standby->setIsAllOutputGroup(1);
        standby->setFuncEnable(dmhs::open);
        standby->setBackupSwitchTrigger(1);
    } else {
        // A combination outside the three above changes no setting here, yet the update, push and
        // save below still run.
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", __FILE__, __LINE__);
    }
    // Shared by the branches and placed after them, so that the board flag, the FPGA, the host and
    // the save thread are served once the new settings are in.
    standby->updateOutputBoardNetBackUpFlag();
    standby->sendDataToFpga();
    standby->pushDataToHost({}, UploadMethod_Active);
    standby->notifySaveThread();
    auto state = std::make_shared<CUpload01b2>(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({state}, UploadMethod_Active);
}
