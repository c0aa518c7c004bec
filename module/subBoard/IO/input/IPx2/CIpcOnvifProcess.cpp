#include "module/subBoard/IO/input/IPx2/CIpcOnvifProcess.h"

#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

CSleepSeam g_roundSleep;

std::mutex& starterMutex()
{
    static std::mutex mutex;
    return mutex;
}

CIpcOnvifProcess::Starter& starter()
{
    static CIpcOnvifProcess::Starter hook;
    return hook;
}

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

uint32_t steps(uint32_t count, uint32_t perStep)
{
    return (count + perStep - 1) / perStep;
}

// Counter index n of a packed counter word.
uint8_t counter(uint32_t packed, tagESetDetectIdxType index)
{
    return static_cast<uint8_t>(packed >> (8 * index));
}

template <class T>
void push(std::shared_ptr<T> object, uint16_t commandId, const tagSInterface& interface, EUploadMethod method)
{
    object->setCmdIDAndInterface(commandId, interface);
    IDataToHost::pushSharedPtrToHost({std::move(object)}, method);
}

}  // namespace

CIpcOnvifProcess::CIpcOnvifProcess(EDeviceWorkStatus kind, uint16_t commandId, const tagSInterface& interface,
                                   CEventCreator* creator)
    : CProcessBase(commandId, interface, creator), m_kind(kind)
{
}

void CIpcOnvifProcess::setSleepForTesting(CSleepSeam::Sleep sleep)
{
    g_roundSleep.set(std::move(sleep));
}

void CIpcOnvifProcess::setStarterForTesting(Starter hook)
{
    std::lock_guard lock(starterMutex());
    starter() = std::move(hook);
}

void CIpcOnvifProcess::start(const std::shared_ptr<CProcessBase>& operation)
{
    Starter hook;
    {
        std::lock_guard lock(starterMutex());
        hook = starter();
    }
    if (hook) {
        hook(operation);
        return;
    }
    CCenterManager::getInstance()->getWorkerManager()->run(operation, EventRunMode_Pool);
}

uint16_t CIpcOnvifProcess::progressOf(uint32_t elapsed, uint32_t total)
{
    if (total == 0) {
        return kFullProgress;
    }
    const double share = static_cast<double>(elapsed) / static_cast<double>(total) * kFullProgress;
    return static_cast<uint16_t>(std::min(share, static_cast<double>(kFullProgress)));
}

void CIpcOnvifProcess::sleepRound(uint32_t ms)
{
    g_roundSleep(std::chrono::milliseconds(ms));
}

void CIpcOnvifProcess::report(uint16_t state, uint16_t progress)
{
    hub()->getBasicData()->setDeviceWorkStatusInfo(m_kind, tagSDeviceWorkProcessInfo{state, progress});
    activeProgressInfo(m_kind, SScreenGroupId(0));
}

void CIpcOnvifProcess::finish()
{
    hub()->getBasicData()->setDeviceWorkStatusInfo(m_kind, tagSDeviceWorkProcessInfo{0, kFullProgress});
    hub()->setDeviceWorkStatus(m_kind, 0);
    activeProgressInfo(m_kind, SScreenGroupId(0));
}

bool CIpcOnvifProcess::present(CInputBoardIPx2Simulator* card)
{
    if (card == nullptr) {
        return false;
    }
    const auto cards = CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1);
    return std::find(cards.begin(), cards.end(), card) != cards.end();
}

// ---- Search.

CSearchOnvif::CSearchOnvif(const Cards& cards, uint16_t commandId, const tagSInterface& interface,
                           CEventCreator* creator)
    : CIpcOnvifProcess(DeviceWorkStatus_CameraSearch, commandId, interface, creator), m_cards(cards)
{
}

CSearchOnvif::~CSearchOnvif()
{
    m_cards.clear();
}

void CSearchOnvif::updateProcessInfo()
{
    if (m_cards.empty()) {
        finish();
        return;
    }
    CIpcBoardData& store = hub()->getIpcBoardData();
    store.ClearIpBoardSearchOnvifInfoMap();
    store.ClearDetectIpBoardSearchInfoCnt();
    report(kRunning, 0);

    CArmToFpgaIPCFrame::setIpcLauchOnvifScan(CArmToFpgaIPCFrame::kAll, EBoard_IPx2In, 0);
    uint8_t expected = static_cast<uint8_t>(m_cards.size());
    uint8_t requested = 0;
    store.SetDetectIpBoardSearchInfoCnt(DetectIdx_Expected, expected);
    while (true) {
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            CInputBoardIPx2Simulator* card = *it;
            if (!present(card)) {
                it = m_cards.erase(it);
                store.SetDetectIpBoardSearchInfoCnt(DetectIdx_Expected, --expected);
            } else if ((card->GetIpcStatusFlag() & 0x02) != 0 && m_elapsedTime >= kFirstRequestMs) {
                CArmToFpgaIPCFrame::detectIpBoardSearchInfo(card->GetSlot(), card->GetBoardType(), 0);
                it = m_cards.erase(it);
                store.SetDetectIpBoardSearchInfoCnt(DetectIdx_Sent, ++requested);
            } else {
                ++it;
            }
        }
        sleepRound(kRoundMs);
        m_elapsedTime = std::min(m_elapsedTime + kRoundMs, m_totalTime);
        const uint16_t progress = progressOf(m_elapsedTime, m_totalTime);
        spdlog::info("CSearchOnvif  percent = {}", progress);
        report(kRunning, progress);
        const uint32_t counters = store.GetDetectIpBoardSearchInfoCnt();
        if (counter(counters, DetectIdx_Received) == counter(counters, DetectIdx_Expected) ||
            m_elapsedTime >= m_totalTime) {
            break;
        }
    }
    finish();
    push(std::make_shared<CUpload0088>(), m_cmdId, m_interface, UploadMethod_Active);
}

// ---- Verification.

CVerifyOnvif::CVerifyOnvif(uint32_t count, const Cards& cards, uint16_t commandId, const tagSInterface& interface,
                           CEventCreator* creator)
    : CIpcOnvifProcess(DeviceWorkStatus_CameraVerify, commandId, interface, creator),
      m_cards(cards),
      m_totalTime(steps(count, kCamerasPerStep) * kStepMs),
      m_threshold(steps(count, kCamerasPerStep) * kThresholdStepMs)
{
}

CVerifyOnvif::~CVerifyOnvif()
{
    m_cards.clear();
}

void CVerifyOnvif::updateProcessInfo()
{
    CDeviceSimulatorHelper* helper = hub();
    CIpcBoardData& store = helper->getIpcBoardData();
    if (m_cards.empty() || m_totalTime == 0) {
        store.ReleaseOnvifVerifyEnv();
        finish();
        return;
    }
    helper->setDeviceWorkStatus(m_kind, 1);
    store.ClearIpBoardSearchOnvifVerifyInfoMap();
    store.ClearDetectIpBoardVerifyInfoCnt();
    report(kRunning, 0);

    CArmToFpgaIPCFrame::setIpcAddScanIpc(CArmToFpgaIPCFrame::kAll, EBoard_IPx2In, 0);
    uint8_t expected = static_cast<uint8_t>(m_cards.size());
    uint8_t requested = 0;
    store.SetDetectIpBoardVerifyInfoCnt(DetectIdx_Expected, expected);
    Cards waiting = m_cards;
    while (true) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            CInputBoardIPx2Simulator* card = *it;
            if (!present(card)) {
                it = waiting.erase(it);
                store.SetDetectIpBoardVerifyInfoCnt(DetectIdx_Expected, --expected);
            } else if ((card->GetIpcStatusFlag() & 0x01) != 0 && m_elapsedTime > m_threshold) {
                CArmToFpgaIPCFrame::detectIpBoardVerifyInfo(card->GetSlot(), card->GetBoardType(), 0);
                it = waiting.erase(it);
                store.SetDetectIpBoardVerifyInfoCnt(DetectIdx_Sent, ++requested);
            } else {
                ++it;
            }
        }
        sleepRound(kRoundMs);
        m_elapsedTime = std::min(m_elapsedTime + kRoundMs, m_totalTime);
        const uint16_t progress = progressOf(m_elapsedTime, m_totalTime);
        spdlog::info("CVerifyOnvif  percent = {}", progress);
        report(kRunning, progress);
        const uint32_t counters = store.GetDetectIpBoardVerifyInfoCnt();
        if (counter(counters, DetectIdx_Received) == counter(counters, DetectIdx_Expected) ||
            m_elapsedTime >= m_totalTime) {
            break;
        }
    }

    tagSVibIpcVerifyList verified;
    store.GetVibIpcVerifyListInfo(verified);
    CIpcListData& cameras = helper->getBasicData()->getIpcListData();
    std::vector<uint16_t> added;
    for (const tagSVibIpcInfo& camera : verified.cameras) {
        tagSIpBoardEachIPCInfo result;
        if (!store.GetIpBoardOnvifVerifyFilterInfoById(camera.id, result) || result.result != 0) {
            continue;
        }
        if (cameras.AddVibIpc(camera)) {
            added.push_back(camera.id);
        }
        cameras.SetVibIpcLastID(camera.id);
    }
    if (!added.empty()) {
        CArmToFpgaIPCFrame::setIpcAddIpcManually(CArmToFpgaIPCFrame::kAll, EBoard_IPx2In, 0,
                                                 static_cast<uint16_t>(added.size()), added);
    }
    store.ReleaseOnvifVerifyEnv();
    finish();

    auto results = std::make_shared<CUpload0085>();
    results->SetVibIpcVerifyList(verified.cameras);
    push(results, m_cmdId, m_interface, UploadMethod_Immediately);
    push(std::make_shared<CUpload0086>(), m_cmdId, m_interface, UploadMethod_Active);
    auto list = std::make_shared<CUpload38b1>();
    list->SetVibIpcs(cameras.GetVibIpcVector());
    push(list, m_cmdId, m_interface, UploadMethod_Immediately);
    SStoreParamItem({helper->getBasicData()}, {}, false).activeSaveThread();
}

// ---- Batch add.

CBatchAddIpc::CBatchAddIpc(uint16_t count, uint16_t commandId, const tagSInterface& interface)
    : CIpcOnvifProcess(DeviceWorkStatus_CameraBatchAdd, commandId, interface, nullptr),
      m_count(count),
      m_totalTime(static_cast<uint32_t>(count) * kMsPerCamera)
{
}

void CBatchAddIpc::updateProcessInfo()
{
    CDeviceSimulatorHelper* helper = hub();
    if (m_count <= kMostWithoutProgress) {
        finish();
        return;
    }
    helper->setDeviceWorkStatus(m_kind, 1);
    report(kRunning, 0);
    while (true) {
        sleepRound(kRoundMs);
        m_elapsedTime = std::min(m_elapsedTime + kRoundMs, m_totalTime);
        const uint16_t progress = progressOf(m_elapsedTime, m_totalTime);
        spdlog::info("CBatchAddIpc  percent = {}", progress);
        report(kRunning, progress);
        bool allTook = true;
        for (CInputBoardIPx2Simulator* card :
             CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
            allTook = allTook && (card->GetIpcStatusFlag() & CInputBoardIPx2Simulator::kStatusChanged) != 0;
        }
        if (allTook || m_elapsedTime >= m_totalTime) {
            break;
        }
    }
    finish();
}
