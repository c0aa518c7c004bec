#include "module/progress/CResetFactory.h"

#include "module/base/detectAnswer/CUpload0061.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/progress/CDetect008a.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/web/CWebApplication.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr uint16_t kResetStatusRunning = 255;
constexpr uint16_t kResetStatusDone = 0;
constexpr uint16_t kResetProgressStep = 2000;
constexpr uint16_t kResetProgressDone = 10000;
constexpr int kResetProgressSteps = 5;

std::mutex& resetSleeperMutex()
{
    static std::mutex mutex;
    return mutex;
}

CResetFactory::Sleeper& resetSleeper()
{
    static CResetFactory::Sleeper s;
    return s;
}

// One reset operation at a time, whatever the work status says meanwhile.
std::atomic<bool> s_resetRunning{false};

CDeviceSimulatorHelper* resetHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

int runResetCommand(const std::vector<std::string>& argv)
{
    auto runner = CProcessPlatform::commandRunner();
    return runner ? runner->run(argv) : -1;
}

}  // namespace

CResetFactory::CResetFactory(unsigned short commandId, const tagSInterface& interface)
    : CProcessBase(commandId, interface, nullptr)
{
}

void CResetFactory::setSleeper(Sleeper s)
{
    std::lock_guard<std::mutex> lock(resetSleeperMutex());
    resetSleeper() = std::move(s);
}

void CResetFactory::sleep(std::chrono::milliseconds duration)
{
    Sleeper s;
    {
        std::lock_guard<std::mutex> lock(resetSleeperMutex());
        s = resetSleeper();
    }
    if (s) {
        s(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

void CResetFactory::progress(uint16_t status, uint16_t value)
{
    CDeviceSimulatorHelper* h = resetHub();
    CBasicData* basic = h != nullptr ? h->getBasicData() : nullptr;
    if (basic == nullptr) {
        return;
    }
    basic->setDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, tagSDeviceWorkProcessInfo{status, value});
    auto push = std::make_shared<CUpload008a>();
    push->setUploadParam(SScreenGroupId(0), DeviceWorkStatus_FactoryReset);
    push->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

void CResetFactory::runWebScripts()
{
    namespace fs = std::filesystem;
    const std::string restore = CPlatformPaths::rootPath(kRestoreScript);
    std::error_code error;
    // The web application restores its databases itself only when it asked for the reset.
    if (m_interface.bev != nullptr && m_interface.source == kWebSource && fs::exists(restore, error)) {
        const int chmod = runResetCommand({"chmod", "777", restore});
        spdlog::info("tarvik CResetFactory::updateProcessInfo {} {} {}", "chmod 777 " + restore, chmod, m_keepUser);
        const std::string mode = m_keepUser ? "keepuser" : "restoreall";
        const int result = runResetCommand({"sh", restore, "-r", mode});
        spdlog::info("tarvik CResetFactory::updateProcessInfo {} {} ", "source " + restore + " -r " + mode, result);
    }

    const fs::path thumbnails = CPlatformPaths::rootPath(kThumbnailDir);
    fs::remove_all(thumbnails, error);
    fs::create_directories(thumbnails, error);
    fs::permissions(thumbnails, fs::perms::all, error);
    // Stand-in: the storage used by background and OSD pictures is recomputed by their own
    // modules once they keep such a count.

    const int reset = CWebApplication::runBackupScript({std::string("-r") + (m_keepUser ? "keepuser" : "restoreall")});
    spdlog::info("tarvik CResetFactory::updateProcessInfo web reset {}", reset);
    runResetCommand({"sync"});
}

void CResetFactory::applyDefaultNetwork()
{
    const uint16_t commandId = m_cmdId;
    const tagSInterface from = m_interface;
    try {
        std::thread([commandId, from] {
            try {
                sleep(std::chrono::seconds(2));
                CNetworkUtils::SetIpAddress(CNetworkUtils::getDefalutIpAddress(), "eth0");
                sleep(std::chrono::seconds(2));
                auto push = std::make_shared<CUpload0061>();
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

void CResetFactory::updateProcessInfo()
{
    if (s_resetRunning.exchange(true)) {
        spdlog::error("The device is undergoing reset factory operations");
        return;
    }
    try {
        for (int step = 0; step < kResetProgressSteps; ++step) {
            progress(kResetStatusRunning, static_cast<uint16_t>(step * kResetProgressStep));
            sleep(std::chrono::seconds(1));
        }
        runWebScripts();
        progress(kResetStatusDone, kResetProgressDone);
        // Stand-in: the all-parameters push follows here once the full device push exists.
        if (CDeviceSimulatorHelper* h = resetHub()) {
            SStoreParamItem({h}, {}, false).activeSaveThread();
        }
        if (!m_keepNetwork) {
            applyDefaultNetwork();
        }
    } catch (const std::exception& e) {
        spdlog::error("CResetFactory failed: {}", e.what());
    }
    s_resetRunning = false;
}
