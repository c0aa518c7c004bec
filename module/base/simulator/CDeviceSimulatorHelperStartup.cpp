// The hub's one-second housekeeping and the start-up checks that walk the boot steps 2 to 5 and
// then start the parameter initialisation.
#include "core/libevent/CLibevent.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CUpload0061.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLog.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

namespace {
constexpr const char* kLanInterface = "eth0";
// Steps 2 and 3 try once a tick, steps 4 and 5 once a handled burst.
constexpr int kFpgaStepTries = 60;
// Steps 4 and 5 each have their own counter against this limit, so a slow step 4 takes no tries
// away from step 5.
constexpr int kBoardStepTries = 60;
// From this try on a back board that is still missing or not ready is logged.
constexpr int kBackBoardLogFromTry = 31;
// The first bursts after start-up only count; the cards are still settling.
constexpr int kFirstHandledBurst = 5;
// A shorter burst is still handled like any other; it just does not count as proof for the FPGA
// board-information step.
constexpr std::size_t kFullBurstFrames = 10;
constexpr std::chrono::milliseconds kSlowBurst{100};
}  // namespace

void CDeviceSimulatorHelper::Timer1SEvent()
{
    DetectEthernetState();
    // The answers come back as the next burst for Frame0AUpdateData.
    if (m_armToFpgaFrame) {
        m_armToFpgaFrame->detectAllBoardInfo(0);
    }
    DetectFpgaBoardInfo();
    // While board detection is paused the ARM chips are not asked either.
    if (!CArmToFpgaFrame::m_PauseDetectBoards && armChipDetectWanted(&CMainBoardSimulator::getNowGPIO)) {
        CMainBoardSimulator* mainBoard =
            m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CMainBoardSimulator*>(1) : nullptr;
        if (mainBoard != nullptr) {
            mainBoard->detectArmChipInfo();
        }
    }
}

// The inputs are read a second time only when the first reading is not {0, 0, 1}. A steady {0, 1,
// 1} fails the first comparison and matches on the second reading. The vectors must match in
// length too, so an empty reading asks for nothing.
bool CDeviceSimulatorHelper::armChipDetectWanted(const std::function<std::vector<uint8_t>()>& readGpio)
{
    static const std::vector<uint8_t> kFirst{0, 0, 1};
    static const std::vector<uint8_t> kSecond{0, 1, 1};
    return readGpio() == kFirst || readGpio() == kSecond;
}

void CDeviceSimulatorHelper::DetectEthernetState()
{
    STickCheckState& tick = m_tickChecks;
    {
        std::lock_guard lock(CNetworkUtils::getSNetworkStateMapMutex());
        if (CNetworkUtils::getSNetworkStateMap().count(kLanInterface) != 0) {
            // Latched: once the port has been seen, its later absence from the map no longer
            // counts here, and only a missing gateway leads to the early return.
            tick.findedLAN = true;
        }
    }
    tagUIPV4 gateway;
    if (!tick.findedLAN || !CNetworkUtils::GetDefaultGateway(kLanInterface, gateway)) {
        // The port is not configured (yet, or any more): the stored settings go on it again.
        // An apply waits for the network app; the tick hands it on and goes on.
        m_lanApply.request(m_basicData->GetDeviceNetWork());
        return;
    }

    // getNetworkState takes the map's lock itself.
    tagSNetworkState state;
    if (CNetworkUtils::getNetworkState(state, kLanInterface)) {
        // The MAC address is the port's own; the stored settings follow it.
        tagSNetworkSetting setting = m_basicData->GetDeviceNetWork();
        if (std::memcmp(setting.mac, state.mac, sizeof(setting.mac)) != 0) {
            std::memcpy(setting.mac, state.mac, sizeof(setting.mac));
        }
        // The settings are handed back on every pass, also when the MAC address was already the
        // same.
        m_basicData->SetDeviceNetwork(setting);
    } else {
        // A failed read is treated as an all-zero state, so running becomes 0 and the port counts
        // as down instead of being judged by a half-filled record.
        state = tagSNetworkState{};
    }

    auto network = std::make_shared<CUpload0061>();
    const bool running = state.running != 0;
    // With the link unchanged, only a difference in the rest of the state leads to an apply and a
    // push; a steady port causes neither.
    if (running == tick.bConnect) {
        bool changed = false;
        {
            std::lock_guard lock(CNetworkUtils::getSNetworkStateMapMutex());
            // The subscript creates the entry when the port has gone from the map since the check
            // above. Comparing and storing happen under one lock, while the apply and the push
            // wait until it is released.
            tagSNetworkState& seen = CNetworkUtils::getSNetworkStateMap()[kLanInterface];
            if (std::memcmp(&seen, &state, sizeof(state)) != 0) {
                seen = state;
                changed = true;
            }
        }
        if (changed) {
            m_lanApply.request(m_basicData->GetDeviceNetWork());
            IDataToHost::pushSharedPtrToHost({network}, UploadMethod_Active);
        }
        return;
    }
    // The link came up or went down. The map entry stays as it was, so the next second finds
    // the difference, applies the settings again and pushes the network settings once more.
    tick.bConnect = running;
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0060>("CUpload0060"), network}, UploadMethod_Active);
}

bool CDeviceSimulatorHelper::CheckFpgaInterfaceStatus()
{
    // The interface of the event loop's FPGA link (eth2 on the device, VORA_FPGA_IFACE elsewhere);
    // the loopback link of the chassis simulator counts as up while it is open.
    const bool up = CLibevent::getInstance()->isRawLinkUp();
    if (!up) {
        spdlog::debug("CheckFpgaInterfaceStatus: the FPGA link is not up and running");
    }
    return up;
}

// Moves the boot step by at most one transition per tick. From a loaded parameter set the quickest
// path takes four ticks: interface running, interface passed, board information running, board
// information passed. A failed step matches no branch, so this method leaves it as it is.
void CDeviceSimulatorHelper::DetectFpgaBoardInfo()
{
    STickCheckState& tick = m_tickChecks;
    if (tick.bDetectFpgaBoardInfoDone) {
        return;
    }
    CDeviceBootManger* boot = m_deviceBootManger.get();
    const EDeviceStartupStep step = boot->getDeviceStartupStep();
    const tagEReturnStatus status = boot->getDeviceStartupStepStatus();
    if (step == DeviceStartupStep_LoadParam && status == ReturnStatus_Success) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Running);
    } else if (step == DeviceStartupStep_FpgaInterface && status == ReturnStatus_Running) {
        if (CheckFpgaInterfaceStatus()) {
            boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Success);
        } else if (tick.checkInterfaceCnt >= kFpgaStepTries) {
            boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Failed);
        } else {
            ++tick.checkInterfaceCnt;
        }
    } else if (step == DeviceStartupStep_FpgaInterface && status == ReturnStatus_Success) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaBoardInfo, ReturnStatus_Running);
    } else if (step == DeviceStartupStep_FpgaBoardInfo && status == ReturnStatus_Running) {
        // The count runs from program start, so a full burst that arrived before this step began
        // passes it at once. It is atomic because the bursts arrive on another thread.
        if (m_frame0aBurstCnt.load() >= 1) {
            boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaBoardInfo, ReturnStatus_Success);
            tick.bDetectFpgaBoardInfoDone = true;
        } else if (tick.check0aFrameCnt >= kFpgaStepTries) {
            boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaBoardInfo, ReturnStatus_Failed);
        } else {
            ++tick.check0aFrameCnt;
        }
    }
}

void CDeviceSimulatorHelper::Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& frames)
{
    // Counted before the early returns below, so the first four bursts and those skipped during
    // the parameter initialisation also count for the FPGA board-information step.
    if (frames.size() >= kFullBurstFrames) {
        ++m_frame0aBurstCnt;
    }
    SBurstCheckState& burst = m_burstChecks;
    if (burst.time1sCnt < kFirstHandledBurst) {
        ++burst.time1sCnt;
        if (burst.time1sCnt < kFirstHandledBurst) {
            return;
        }
    }
    const CDeviceSimulatorHelper& self = *this;
    const char* typeName = typeid(self).name();
    // This method never clears the running flag, so it is the done flag that lets bursts through
    // again.
    if (m_bInitThreadRunning.load() && !m_bInitThreadDone.load()) {
        spdlog::info("{}::{}, dont handle 0a frame", typeName, "Frame0AUpdateData");
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    if (m_owner != nullptr) {
        // The cards must take in the burst first, because the readiness checks below judge the
        // state it leaves behind.
        m_owner->Frame0AUpdateData(frames);
    }
    // The flag is set when the initialisation is queued, but bursts are turned away while it runs,
    // so vsync is first worked out here after it has finished.
    if (burst.paramInited) {
        DealVsyncChange();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (took < kSlowBurst) {
        spdlog::debug("{}::{} durTime={} ms", typeName, "Frame0AUpdateData", took.count());
    } else {
        spdlog::warn("{}::{} durTime={} ms", typeName, "Frame0AUpdateData", took.count());
    }

    // The order matters: the card check is not called until the back-board step has finished. Both
    // can finish within the same burst when everything is ready.
    if (burst.paramInited || !CheckBackBoardInfo() || !CheckSubBoardInfo()) {
        return;
    }
    CLog::app_info("{}::{}, paramInited=true", typeName, "Frame0AUpdateData");
    burst.paramInited = true;
    // Both flags are set before the event is queued. A pool thread may finish it at once, and
    // clearing the done flag afterwards would wipe out that result and block all later bursts.
    m_bInitThreadRunning = true;
    m_bInitThreadDone = false;
    try {
        CCenterManager::getInstance()->getWorkerManager()->run(
            std::make_shared<CBaseEvent>(EVENT_TYPE_PARAM_INIT, this), EventRunMode_Pool);
    } catch (const std::exception& e) {
        // Only while the program ends: the pool takes no more work.
        spdlog::error("{}::{}, parameter initialisation not queued: {}", typeName, "Frame0AUpdateData", e.what());
    }
}

// Returns true once the step is over, passed or failed, and false while it is waiting or still
// trying. A failure still lets the card step begin.
bool CDeviceSimulatorHelper::CheckBackBoardInfo()
{
    SBurstCheckState& burst = m_burstChecks;
    if (burst.bCheckBackBoardInfoDone) {
        return true;
    }
    CDeviceBootManger* boot = m_deviceBootManger.get();
    // The step begins only from a passed FPGA board-information step while the device is in its
    // starting status; until then no try is used up.
    if (getDevicesWorkStatus(DeviceWorkStatus_Starting) &&
        boot->getDeviceStartupStep() == DeviceStartupStep_FpgaBoardInfo &&
        boot->getDeviceStartupStepStatus() == ReturnStatus_Success) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_BackBoard, ReturnStatus_Running);
    }
    if (boot->getDeviceStartupStep() != DeviceStartupStep_BackBoard) {
        return false;
    }
    // Tested before the board is looked at: 60 tries examine it, and the next call fails the step
    // even if the board has just become ready.
    if (burst.checkBackBoardInfoCnt >= kBoardStepTries) {
        burst.bCheckBackBoardInfoDone = true;
        boot->setDeviceStartupStepInfo(DeviceStartupStep_BackBoard, ReturnStatus_Failed);
        return true;
    }
    ++burst.checkBackBoardInfoCnt;
    CBackBoardSimulator* backBoard =
        m_owner != nullptr ? m_owner->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) : nullptr;
    if (backBoard != nullptr && backBoard->isReady()) {
        burst.bCheckBackBoardInfoDone = true;
        boot->setDeviceStartupStepInfo(DeviceStartupStep_BackBoard, ReturnStatus_Success);
        return true;
    }
    // The counter has already been raised for this try, so the first 30 misses stay quiet and
    // tries 31 to 60 are logged.
    if (burst.checkBackBoardInfoCnt >= kBackBoardLogFromTry) {
        if (backBoard == nullptr) {
            CLog::sys_error("CheckBackBoardInfo, bbs is nullptr");
        } else {
            CLog::sys_error("CheckBackBoardInfo, bbs not Ready");
        }
    }
    return false;
}

// Same pattern as the back-board check, but it waits for every available IO card together. The
// card list is fetched again on each call, so a card that appears or goes during start-up changes
// the target.
bool CDeviceSimulatorHelper::CheckSubBoardInfo()
{
    SBurstCheckState& burst = m_burstChecks;
    if (burst.bCheckSubBoardInfoDone) {
        return true;
    }
    CDeviceBootManger* boot = m_deviceBootManger.get();
    // Any status but running will do, so this step follows a failed back board as well as a passed
    // one.
    if (getDevicesWorkStatus(DeviceWorkStatus_Starting) &&
        boot->getDeviceStartupStep() == DeviceStartupStep_BackBoard &&
        boot->getDeviceStartupStepStatus() != ReturnStatus_Running) {
        boot->setDeviceStartupStepInfo(DeviceStartupStep_SubBoard, ReturnStatus_Running);
    }
    if (boot->getDeviceStartupStep() != DeviceStartupStep_SubBoard) {
        return false;
    }
    const std::list<CIOBoardSimluator*> ioBoards =
        m_owner != nullptr ? m_owner->getSubBoardSimulators<CIOBoardSimluator*>(1) : std::list<CIOBoardSimluator*>{};
    std::size_t linkBoardCnt = 0;
    // Counted before the limit is tested, so that the failure log can tell how many cards were
    // ready.
    for (CIOBoardSimluator* board : ioBoards) {
        if (board->isReady()) {
            ++linkBoardCnt;
        }
    }
    if (burst.checkSubBoardInfoCnt >= kBoardStepTries) {
        burst.bCheckSubBoardInfoDone = true;
        boot->setDeviceStartupStepInfo(DeviceStartupStep_SubBoard, ReturnStatus_Failed);
        CLog::sys_error("CheckSubBoardInfo, linkBoardCnt={}, ioBoards.size={}", linkBoardCnt, ioBoards.size());
        return true;
    }
    ++burst.checkSubBoardInfoCnt;
    // With three cards and two ready, 2 >= 3 is false and the step waits for the next burst.
    // Without any IO card, 0 >= 0 passes on the first try.
    if (linkBoardCnt >= ioBoards.size()) {
        burst.bCheckSubBoardInfoDone = true;
        boot->setDeviceStartupStepInfo(DeviceStartupStep_SubBoard, ReturnStatus_Success);
        return true;
    }
    return false;
}
