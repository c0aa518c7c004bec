/*
 * Brings the device model, its cards and the hosts' view of them back to factory state. The
 * handler queues the pool operation, resets the model, then goes through the cards whose state
 * needs more than that, pushing and saving as it goes, and finally starts the logo event and the
 * delayed audio reset. The request's sequence number and interface are copied at the start and
 * handed down, so that work finishing later still refers to this request. A mutex-guarded set of
 * FPGA parameters outlives the handler and waits there for a later command to collect it.
 */
#include "module/htaFrame/CFactoryResetCommand.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"

#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/progress/CResetFactory.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Masks for payload byte 0; they may be combined freely, as options() tests each one on its own.
constexpr uint8_t kResetKeepNetwork = 0x01;
constexpr uint8_t kResetBit1 = 0x02;
constexpr uint8_t kResetKeepOutputEdid = 0x04;
constexpr uint8_t kResetKeepUser = 0x08;

// A static inside a function is built on first use, so the lock is ready even if called during
// static initialisation elsewhere.
std::mutex& resetKindsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Returns the shared set itself, so resetKindsMutex must be held for as long as the reference is
// used.
std::set<EFpgaParam>& resetKinds()
{
    static std::set<EFpgaParam> kinds;
    return kinds;
}

// Failure is logged and not returned: the caller goes on to reset the model even if the operation
// could not be queued.
void queueResetOperation(uint16_t sequence, const tagSInterface& from, const CHostToArmFrame005100::SResetOption& o)
{
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        spdlog::error("CHostToArmFrame005100 no worker pool, no reset operation");
        return;
    }
    try {
        auto operation = std::make_shared<CResetFactory>(sequence, from, nullptr);
        // The options must be set before run(), since a pool thread may pick the operation up at
        // once.
        operation->setKeepNetwork(o.keepNetwork);
        operation->setKeepUser(o.keepUser);
        workers->run(operation, EventRunMode_Pool);
    } catch (const std::exception& e) {
        spdlog::error("CHostToArmFrame005100 reset operation not queued: {}", e.what());
    }
}

// Pushes `object` to the subscribed hosts with the reset request's id and interface.
void pushStamped(std::shared_ptr<IDataToHost> object, uint16_t sequence, const tagSInterface& from,
                 EUploadMethod method = UploadMethod_Active)
{
    // The stamp comes before the push, so the object already carries the request's id when it is
    // handed over.
    object->setCmdIDAndInterface(sequence, from);
    IDataToHost::pushSharedPtrToHost({std::move(object)}, method);
}

// Each IP card without joint configurations, decode mode 0 and its ports on their factory
// networks; the hosts get its (now empty) lists and the device's camera list.
void resetIpCards(CDeviceSimulator& device, CBasicData* basic, uint16_t sequence, const tagSInterface& from)
{
    // The order matters: the card is reset first, so the uploads that follow are queued against
    // its new state, and the save is triggered last.
    for (CInputBoardIPx2Simulator* card : device.getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
        card->Init();
        card->initPort();
        pushStamped(std::make_shared<CUpload0086>(), sequence, from);
        auto cameras = std::make_shared<CUpload38b1>("CUpload38b1");
        // The camera list belongs to the device, not to the card, so it is sent again for every IP
        // card. Without basic data an empty list goes out.
        cameras->SetVibIpcs(basic != nullptr ? basic->getIpcListData().GetVibIpcVector()
                                             : std::vector<tagSVibIpcInfo>{});
        pushStamped(cameras, sequence, from, UploadMethod_Immediately);
        auto joints = std::make_shared<CUpload0021>();
        joints->setSubBoards({card->getBoardKey()});
        pushStamped(joints, sequence, from);
        auto jointList = std::make_shared<CUpload0029>();
        jointList->setSubBoards({card->getBoardKey()});
        pushStamped(jointList, sequence, from);
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
}

// The audio reset a second later, with the id and interface of its own request: the handler may
// hold a later request by then.
void startAudioReset(uint16_t sequence, const tagSInterface& from)
{
    // Two layers of try are needed. The outer one catches a thread that cannot be started; the
    // inner ones catch what the reset throws, because an exception leaving a thread function ends
    // the whole process.
    try {
        // Both values are captured by copy, as the detached thread outlives this call and a
        // reference to the caller's `from` would dangle.
        std::thread([sequence, from] {
            try {
                std::this_thread::sleep_for(CHostToArmFrame005100::kAudioDelay);
                CAudioWorker worker(eAudio_resetAudio, sequence, from);
                worker.run();
            } catch (const std::exception& e) {
                spdlog::error("CHostToArmFrame005100 audio reset failed: {}", e.what());
            } catch (...) {
                spdlog::error("CHostToArmFrame005100 audio reset failed");
            }
        }).detach();
    } catch (const std::exception& e) {
        spdlog::error("CHostToArmFrame005100 audio reset thread could not start: {}", e.what());
    }
}

}  // namespace

CHostToArmFrame005100::CHostToArmFrame005100(std::string className) : CHostToArmFrame00(std::move(className)) {}

CHostToArmFrame005100::SResetOption CHostToArmFrame005100::options(uint8_t byte0)
{
    // Filled by position, so the order here must match the members of SResetOption. A byte of 0x09
    // gives keepNetwork and keepUser, with the other two false.
    return SResetOption{(byte0 & kResetKeepNetwork) != 0, (byte0 & kResetBit1) != 0,
                        (byte0 & kResetKeepOutputEdid) != 0, (byte0 & kResetKeepUser) != 0};
}

std::set<EFpgaParam> CHostToArmFrame005100::takeResetKinds()
{
    std::lock_guard<std::mutex> lock(resetKindsMutex());
    // Taking and emptying happen under one lock, so a held set is handed out once; a second call
    // without a new reset gets an empty set.
    return std::exchange(resetKinds(), {});
}

void CHostToArmFrame005100::holdResetKinds(std::set<EFpgaParam> kinds)
{
    std::lock_guard<std::mutex> lock(resetKindsMutex());
    // A second reset before the set is taken overwrites it; the two are not merged.
    resetKinds() = std::move(kinds);
}

// The card models kept their link modes, work modes and the preview card's frame-rate mode through
// the model reset: these go back to factory here, and their FPGAs and hosts are told.
void CHostToArmFrame005100::resetCardModes(CDeviceSimulator& device, CArmToFpgaFrame* engine, uint16_t sequence,
                                           const tagSInterface& from)
{
    // The fibre cards are back in mode 0 in the model, but their FPGAs still run the old one.
    if (engine != nullptr) {
        for (CFiberBoardSimulator* card : device.getSubBoardSimulators<CFiberBoardSimulator*>(1)) {
            engine->setFiberOutputMode(card->GetSlotToFPGA(), card->GetBoardType());
        }
    }
    for (auto* card : device.getSubBoardSimulators<CInputBoardSimulatorHDBaseTx4_IN*>(1)) {
        card->setHDBTInWorkMode(0, sequence, from);
    }
    // Mode 0 again also brings the output card's timing back in line with the mode.
    for (auto* card : device.getSubBoardSimulators<COutputBoardSimulatorHDBaseTx4_OUT*>(1)) {
        card->setHDBTOutWorkMode(0, sequence, from);
    }
    if (auto* preview = device.getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1)) {
        // Returns true when the mode was not 0 already; saving and the echo updates depend on
        // that, while the upload below goes out in either case.
        if (preview->setGlobalScreenGroupLayerFrameRate(0)) {
            SStoreParamItem({preview}, {}, false).activeSaveThread();
            // The echo limits and the card's mode select both follow the frame-rate mode.
            CA2FPreviewFrame::setEchoSample();
            CA2FPreviewFrame::setPreviewEchoMode();
        }
        auto cards = std::make_shared<CUpload009c>("CUpload009c");
        cards->CUploadPreviewBoard::setSubBoards({preview->getBoardKey()});
        pushStamped(cards, sequence, from);
    }
}

CBaseFrame::FrameList CHostToArmFrame005100::localProcess()
{
    dumpFrame();
    const SResetOption option = options(getDataCopiedVector(kPayloadLength, 0)[0]);
    const uint16_t sequence = getSn();
    // Copied now for the pushes and the later work; a handler without a frame uses an empty
    // interface.
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };
    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    // Checked before anything is queued, so without a helper no part of the reset starts.
    if (hub == nullptr) {
        return {};
    }
    // Queued ahead of the model reset, so the pool may already be running it while the lines below
    // execute.
    queueResetOperation(sequence, from, option);
    // Takes all four options, whereas the queued operation gets just the network and user ones.
    hub->restorefactorysettings(option.keepNetwork, option.bit1, option.keepOutputEdid, option.keepUser, 0);

    if (CPowerModuleBase* power = hub->getPowerModule()) {
        power->setDevicePowerOnMode(1);
    }
    IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0089>(sequence, from)}, UploadMethod_Active);
    // Every video output card gets its own timing push and its own save, because the upload is
    // limited to one board key.
    for (CVideoOutputBoardSimulator* card : device->getSubBoardSimulators<CVideoOutputBoardSimulator*>(1)) {
        auto timing = std::make_shared<CUpload0096>("CUpload0096");
        timing->setSubBoards({card->getBoardKey()});
        timing->setCmdIDAndInterface(sequence, from);
        IDataToHost::pushSharedPtrToHost({timing}, UploadMethod_Active);
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
    holdResetKinds(CArmToFpgaFrame::getParamFlagToFpgaWhenResetFactory());
    // Has to follow restorefactorysettings: the fibre cards' mode sent to the FPGAs is the one the
    // model holds after its reset. The engine pointer may be null, which skips only that step.
    resetCardModes(*device, hub->getArmToFpgaFrame(), sequence, from);
    pushStamped(std::make_shared<CUpload00a5>("CUpload00a5"), sequence, from);
    resetIpCards(*device, hub->getBasicData(), sequence, from);
    // The input cards take the default (switched-off) logos of every source.
    CStationLogoEvent::queue(std::make_shared<CStationLogoEvent>(devicePowerOn, 0, tagSInterface{}, nullptr),
                             EventRunMode_Pool);
    startAudioReset(sequence, from);
    return {};
}
