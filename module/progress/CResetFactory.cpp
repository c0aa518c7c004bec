/*
 * Carries out the slow part of a factory reset as one sequence on the calling thread, from
 * claiming the work status to the last push and save. updateProcessInfo drives it, and the work
 * status held by the device hub serves both as the lock against a second run and as the progress
 * shown to the hosts. The keep-user and keep-network flags are read during the run, so they must
 * be set before it starts. A failing script does not stop the sequence; it only turns the final
 * status non-zero. The network change comes last, on a thread of its own.
 */
#include "module/progress/CResetFactory.h"

#include "core/libevent/CLibevent.h"
#include "module/base/detectAnswer/CUpload0061.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/progress/CDetect008a.h"
#include "module/progress/CUploadAllDeviceParam.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/web/CWebApplication.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The status travels beside the progress value: 255 while the reset runs, then 0 for success or
// kStatusScriptFailed.
constexpr uint16_t kStatusRunning = 255;
constexpr uint16_t kStatusDone = 0;
constexpr uint16_t kProgressDone = 10000;
// Each step is followed by a one-second sleep, so the scripts start about five seconds after the
// claim. 10000 is absent because it is stored only together with the outcome.
constexpr uint16_t kProgressSteps[] = {0, 2000, 4000, 6000, 8000};

// A missing runner yields -1, which callers that test for non-zero treat like a failed command.
int runCommand(const std::vector<std::string>& argv)
{
    auto runner = CProcessPlatform::commandRunner();
    return runner ? runner->run(argv) : -1;
}

}  // namespace

CResetFactory::CResetFactory(unsigned short commandId, const tagSInterface& interface, CEventCreator* creator)
    : CProcessBase(commandId, interface, creator)
{
}

// The numbers must be stored before the announcement, because activeProgressInfo is passed only
// the work status and the screen group, not the values.
void CResetFactory::progress(CBasicData& basic, uint16_t status, uint16_t value)
{
    basic.setDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, tagSDeviceWorkProcessInfo{status, value});
    activeProgressInfo(DeviceWorkStatus_FactoryReset, SScreenGroupId(0));
}

// A request without a connection counts as not coming from the web application, and so does one
// whose connection the lookup no longer finds.
bool CResetFactory::fromWebApplication() const
{
    if (m_interface.bev == nullptr) {
        return false;
    }
    const auto connection = CLibevent::getInstance()->getTcpClientInfo(m_interface.bev, m_interface.generation);
    return connection.has_value() && connection->source == kWebSource;
}

// A failed restore script does not keep the backup script from running; either failure makes the
// result false. The exit codes of chmod and sync do not count.
bool CResetFactory::runWebScripts()
{
    bool ok = true;
    const std::string mode = m_keepUser ? "keepuser" : "restoreall";
    const std::string restore = CPlatformPaths::rootPath(kRestoreScript);
    // The web application restores its own databases first when the reset is its request.
    if (fromWebApplication() && CFileHandler::FileExist(restore)) {
        // The result is only logged: the script is handed to sh as an argument, which needs it
        // readable but not executable.
        const int chmod = runCommand({"chmod", "777", restore});
        spdlog::info("tarvik CResetFactory::updateProcessInfo {} {} {}", "chmod 777 " + restore, chmod, m_keepUser);
        // Here the option and its value are two separate arguments, for example "-r" and
        // "keepuser", unlike the joined word for the backup script below.
        const int result = runCommand({"sh", restore, "-r", mode});
        spdlog::info("tarvik CResetFactory::updateProcessInfo {} {} ", "source " + restore + " -r " + mode, result);
        if (result != 0) {
            spdlog::error("CResetFactory web restore script failed: {}", result);
            ok = false;
        }
    }

    emptyThumbnails();
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Without a hub or monitoring data just the two size updates are skipped; the backup script
    // still runs.
    if (CMonitoringData* monitoring = hub != nullptr ? hub->getMonitoringData() : nullptr) {
        monitoring->updateBackgroundStorageSize();
        monitoring->updateOsdPicStorageSize();
    }

    // One word, "-rkeepuser" or "-rrestoreall": the option the script itself reads.
    const int reset = CWebApplication::runBackupScript({"-r" + mode});
    if (reset != 0) {
        spdlog::error("CResetFactory web backup script -r{} failed: {}", mode, reset);
        ok = false;
    }
    // Flushes buffered writes to disk, also after a failed script.
    runCommand({"sync"});
    return ok;
}

void CResetFactory::emptyThumbnails()
{
    const std::filesystem::path thumbnails = CPlatformPaths::rootPath(kThumbnailDir);
    CFileHandler::ClearFolder(thumbnails);
    CFileHandler::ChmodAllRWX(thumbnails);
}

// Returns at once; the address changes about two seconds later and the 0x0061 push is made after
// two more. Two layers of try are needed: an exception leaving the thread's function would
// terminate the whole program, so it is caught inside, while the outer one catches a thread that
// cannot be created.
void CResetFactory::applyDefaultNetwork() const
{
    // The task outlives the operation: it keeps copies of what it needs.
    const uint16_t commandId = m_cmdId;
    const tagSInterface from = m_interface;
    try {
        std::thread([commandId, from] {
            try {
                sleepSeconds(2);
                CNetworkUtils::SetIpAddress(CNetworkUtils::getDefalutIpAddress(), "eth0");
                sleepSeconds(2);
                // Created only after the address was set and the second pause has passed, not
                // captured from outside, so that it is built after the change it announces.
                auto push = std::make_shared<CUpload0061>("CUpload0061");
                push->setCmdIDAndInterface(commandId, from);
                IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
            } catch (const std::exception& e) {
                spdlog::error("CResetFactory default network failed: {}", e.what());
            } catch (...) {
                spdlog::error("CResetFactory default network failed");
            }
        }).detach();
    } catch (const std::exception& e) {
        spdlog::error("CResetFactory default network thread could not start: {}", e.what());
    }
}

// Once the work status is claimed, exceptions from the progress steps and the scripts are turned
// into a failed status instead of leaving the method, so the claim is still released and the hosts
// still get a final result.
void CResetFactory::updateProcessInfo()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr) {
        spdlog::error("CResetFactory no device model, no reset");
        return;
    }
    // Checked and taken in one step: two resets arriving together cannot both start.
    if (!hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FactoryReset)) {
        spdlog::error("The device is undergoing reset factory operations");
        return;
    }
    uint16_t status = kStatusDone;
    try {
        for (const uint16_t step : kProgressSteps) {
            progress(*basic, kStatusRunning, step);
            sleepSeconds(1);
        }
        if (!runWebScripts()) {
            status = kStatusScriptFailed;
        }
    } catch (const std::exception& e) {
        spdlog::error("CResetFactory failed: {}", e.what());
        status = kStatusScriptFailed;
    }
    // The final values are stored before the claim is released, and announced by the CUpload008a
    // push below rather than through progress(). With a failed script the hosts see status 1 at
    // 10000, so a full progress value alone does not mean success.
    basic->setDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, tagSDeviceWorkProcessInfo{status, kProgressDone});
    hub->setDeviceWorkStatus(DeviceWorkStatus_FactoryReset, 0);

    auto done = std::make_shared<CUpload008a>("CUpload008a");
    done->setUploadParam(SScreenGroupId(0), DeviceWorkStatus_FactoryReset);
    done->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({done}, UploadMethod_Active);
    auto all = std::make_shared<CUploadAllDeviceParam>("CUploadAllDeviceParam");
    all->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({all}, UploadMethod_Active);

    // The save is started whatever the scripts returned, and before the network task.
    SStoreParamItem({hub}, {}, false).activeSaveThread();
    if (!m_keepNetwork) {
        applyDefaultNetwork();
    }
}
