#include "BuildInfo.h"
#include "core/libevent/CLibevent.h"
#include "core/parser/CHtaBuilder.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/uDisk/CUDiskMng.h"
#include "platform/CPlatformPaths.h"
#include "runtime/app/CApplication.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/app/CConsoleParam.h"
#include "runtime/app/lockProgramFileWait.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/log/CLog.h"
#include "runtime/utils/CMiscUtils.h"
#include "runtime/utils/DescriptorBudget.h"

#include <malloc.h>
#include <sys/resource.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <thread>

namespace {

// Blocks of 256 KiB and more (bitmaps, bands, one-bit pictures, decoded files) are mappings of
// their own, unmapped when freed. Left to itself, glibc raises this threshold to the largest block
// freed so far (up to 32 MiB), and from then on serves such blocks from the arena of the thread that
// asks, which keeps them once freed: with the forty pool threads each drawing in turn, the service
// grew by a picture for every thread that had drawn one. Setting the threshold keeps it fixed.
constexpr int kOwnMappingBytes = 256 * 1024;

// Makes the descriptor limit cover what the service may open: raises the soft limit, or, where the
// hard limit is too low, lowers the host connection limit to what fits, with one line.
void fitDescriptorLimit()
{
    CTcpHostChannel& hosts = CLibevent::getInstance()->tcpHostChannel();
    SHostLimits limits = hosts.limits();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        spdlog::warn("descriptor limit unknown: {} host connections allowed as set", limits.connectionsInAll);
        return;
    }
    const descriptorbudget::SPlan plan =
        descriptorbudget::plan(limits.connectionsInAll, limit.rlim_cur, limit.rlim_max);
    if (plan.soft != limit.rlim_cur) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = plan.soft;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            spdlog::warn("descriptor limit {} not raised to {}", before, plan.soft);
            return;
        }
        spdlog::info("descriptor limit raised from {} to {} for {} host connections", before, plan.soft,
                     plan.connections);
    }
    if (plan.connections != limits.connectionsInAll) {
        spdlog::warn("descriptor limit {} covers {} host connections: connection limit lowered from {} to {}",
                     plan.soft, plan.connections, limits.connectionsInAll, plan.connections);
        limits.connectionsInAll = plan.connections;
        hosts.setLimits(limits);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // The log folder first: the product-variant factory writes its device id
    // file beside it the first time it is asked.
    const std::string logDirectory = CConfigure().getLogDir();
    CLog::setupDefaultLogger(CDifferenceTypeFactory::getInstance()->getDeviceName(), logDirectory);
    CMiscUtils::setThreadPriority(99);
    theApp.init(argc, argv);

    CConsoleParam param;
    param.process(argc, argv);

    CDifferenceTypeFactory::getInstance();
    try {
        CDeviceSimulator::getInstance();
    } catch (const std::exception& e) {
        // A device model without the parts every product has (its power module) cannot run.
        spdlog::critical("VoraService cannot build its device model: {}", e.what());
        theApp.unInit();
        return 1;
    }
    CCenterManager::getInstance();

    CLog::sys_info("\n\n");
    CLog::sys_info("rk-ver: build time {}, svn {} git commit{}", VORA_BUILD_TIME, VORA_BUILD_REVISION,
                   VORA_BUILD_COMMIT);
    CLog::sys_flush();

    lockProgramFileWait();

    fitDescriptorLimit();
    // Packets of split commands come to the joiner as commands that waited for their turn: the two
    // share one bound in memory.
    CHtaBuilder::setQueuedMemory([] { return CLibevent::getInstance()->tcpHostChannel().queuedBytes(); });

    // Tests and side-by-side runs move the host port; unset, it is 9999.
    const auto tcpPort = static_cast<unsigned short>(CPlatformPaths::envNumber("VORA_TCP_PORT").value_or(9999));
    CLibevent::getInstance()->run(tcpPort, static_cast<unsigned int>(param.getPort()));

    // Stopping runs in one order. The loop has ended: no host connection, serial line or UDP
    // datagram is read any more. The host command running ends and the queued ones are dropped,
    // so that nothing a host sent changes the device after the final save below has begun.
    CLibevent::getInstance()->stopHostCommands();

    // Every thread that reaches the device model or the loop's transports ends, in the order the
    // centre manager states, and only then do the transports close: the singletons are destroyed
    // at exit in an order of their first use, which nothing may rely on.
    // The screens' scene playback pushes to the hosts from threads of its own: it ends before the
    // upload thread does.
    CCenterManager::getInstance()->setDeviceThreadsStop([] {
        // A finished upgrade's follow-up sends through the host links and waits for processes.
        CMainBoardSimulator::stopUpgradeFollowUps();
        // The disk detection reads statics of its own (its patterns) that exit destroys.
        if (CUDiskMng* disks = CDeviceSimulator::getInstance()->getUDiskMng()) {
            disks->deleteThread();
        }
        CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
        COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
        if (screens == nullptr) {
            return;
        }
        for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
            COutputGroupPreset* presets = screen->getPreset();
            COgPresetScenesGroup* groups = presets != nullptr ? presets->getOgPresetScenesGroup() : nullptr;
            if (CLoadPresetSceneCyclicallyThread* playback =
                    groups != nullptr ? groups->getCyclicallyThread() : nullptr) {
                playback->deleteThread();
            }
        }
    });
    CCenterManager::getInstance()->stop();
    CLibevent::getInstance()->closeTransports();

    std::this_thread::sleep_for(std::chrono::seconds(1));
    spdlog::info("VoraService exited!!!\n");
    theApp.unInit();
    return 0;
}
