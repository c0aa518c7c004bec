/*
 * Handles the host's request to set the EDID of one input port. It finds the port, asks the start
 * gate, starts the progress and stores the EDID in the video source, then disables the port and
 * sends the screens' scaling and the EDID towards the FPGA. CInputSignalSettle receives the
 * affected screens and a callback that builds the answers for when the port is back; if
 * setVideoEDID() reports a change, answers are also pushed at once. Lookup and gate come before
 * any change, so a refused request leaves the port as it was.
 */
#include "module/subBoard/IO/input/htaFrameProcess/CHostToArmFrame040400.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CSetEdidProgress.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace {
// Registers the class under this name during static initialisation, so the string must match what
// the factory is asked for.
CObjectFactory::Register1<CHostToArmFrame040400> s_register("CHostToArmFrame040400");

// Layers and input video: what a screen needs again once its input is back.
constexpr EFpgaParam kParamInputVideo = static_cast<EFpgaParam>(20);

uint16_t u16At(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // Low byte first: 0x80, 0x07 gives 0x0780, which is 1920. There is no range check, so at + 1
    // must lie inside the vector.
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

template <class T>
std::shared_ptr<IDataToHost> answerFor(const SBoard& card, uint16_t sequence, const tagSInterface* from)
{
    auto answer = std::make_shared<T>();
    // Without an interface the sequence number is not set either.
    if (from != nullptr) {
        answer->setCmdIDAndInterface(sequence, *from);
    }
    answer->setSubBoards({card});
    return answer;
}

// The port's input answers. Stamped with the request when `from` is given; the pushes once the
// port is back carry only the clip names' answer stamped, as the hosts expect.
IDataToHost::PushList edidAnswers(const SBoard& card, uint16_t sequence, const tagSInterface& from, bool allStamped)
{
    const tagSInterface* stamp = allStamped ? &from : nullptr;
    return {answerFor<CUpload0002>(card, sequence, stamp), answerFor<CUpload0003>(card, sequence, stamp),
            answerFor<CUpload0004>(card, sequence, stamp), answerFor<CUpload000c>(card, sequence, stamp),
            answerFor<CUpload0027>(card, sequence, &from)};
}

// A missing pool or an exception while queueing is only logged, so the EDID is still applied when
// no progress can be shown.
void startProgress(uint16_t sequence, const tagSInterface& from)
{
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        spdlog::warn("CHostToArmFrame040400 no worker pool, no EDID progress");
        return;
    }
    try {
        workers->run(std::make_shared<CSetEdidProgress>(sequence, from, nullptr), EventRunMode_Pool);
        spdlog::info("CHostToArmFrame040400 EDID progress started, cmdId:{}", sequence);
    } catch (const std::exception& e) {
        spdlog::warn("CHostToArmFrame040400 EDID progress not queued: {}", e.what());
    }
}
}  // namespace

CHostToArmFrame040400::CHostToArmFrame040400(std::string className) : CHostToArmFrame04(std::move(className)) {}

CHostToArmFrame040400::~CHostToArmFrame040400() = default;

CBaseFrame::FrameList CHostToArmFrame040400::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    // Bytes 0 and 1 hold the slot, then come board type, board index, video type and video index,
    // one byte each.
    const uint16_t slot = u16At(p, 0);
    const auto boardType = static_cast<ESubBoardID>(p[2]);
    const uint8_t videoIdx = p[5];
    spdlog::info(
        "CHostToArmFrame040400 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, videoType=0x{:02x}, "
        "videoIdx=0x{:02x}",
        slot, p[2], p[3], p[4], videoIdx);

    CDeviceSimulator* device = getDeviceSimulator();
    // Each step yields null when the one before it did, so the single test of source below covers
    // the whole chain.
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    auto* card = device != nullptr ? device->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1) : nullptr;
    CInputPortSimulator* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(videoIdx) : nullptr;
    CVideoSource* source = port != nullptr ? port->getVideoSource() : nullptr;
    if (source == nullptr) {
        // Checked before anything starts: an unknown port must not get an EDID progress that
        // reports success to the host, nor become the port that progress saves.
        spdlog::error("CHostToArmFrame040400 no input port with a video source, slot:{}, boardType:{}, videoIdx:{}",
                      slot, static_cast<int>(boardType), videoIdx);
        return {};
    }
    // When the gate refuses, its frame list becomes the result, and neither progress nor EDID has
    // been touched yet.
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    // Sequence, interface and board key are taken as values because the release callback below
    // uses them after this frame may be gone.
    const uint16_t sequence = getSn();
    const tagSInterface from = m_frame ? m_frame->interface : tagSInterface {
    };
    const SBoard key = card->getBoardKey();

    // Must be set before the progress starts, since the progress saves the port named here.
    if (hub != nullptr && hub->getBasicData() != nullptr) {
        tagSSignalSource signalSource;
        signalSource.slot = slot;
        signalSource.boardType = p[2];
        signalSource.boardIdx = p[3];
        signalSource.videoType = p[4];
        signalSource.videoIdx = videoIdx;
        hub->getBasicData()->setSignalSource(signalSource);
    }
    startProgress(sequence, from);

    tagSVibVideoEDID edid;
    edid.freq = u16At(p, kEdidOffset);
    edid.width = u16At(p, kEdidOffset + 2);
    edid.height = u16At(p, kEdidOffset + 4);
    // The bits in kClearedFlagBits are dropped before the EDID is stored, so they never reach the
    // video source from this request.
    edid.flag = static_cast<uint16_t>(u16At(p, kEdidOffset + 6) & ~kClearedFlagBits);
    std::memcpy(edid.reserved, &p[kEdidOffset + 8], sizeof(edid.reserved));
    std::memcpy(edid.data, &p[kEdidOffset + 10], sizeof(edid.data));
    spdlog::info("CHostToArmFrame040400 pEdid->data.freq:{}, pEdid->data.width:{}, pEdid->data.height:{}", edid.freq,
                 edid.width, edid.height);
    // The result is only used at the end; the port is held and the hardware parameters are sent
    // even when the same EDID arrives again.
    const bool changed = source->setVideoEDID(edid);

    // A newer EDID for the port replaces the wait of an older one: only the newest brings it back.
    CInputSignalSettle* const settle = CInputSignalSettle::getInstance();
    // The number ties the start() call below to this hold, which is how an overtaken request can
    // be told from the newest.
    const uint64_t generation = settle->hold(source);
    port->setPortEnable(false);

    // Collects the screens with a layer that shows this port. The shared pointers keep them alive
    // while the settle object waits.
    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr) {
        for (const std::shared_ptr<COutputGroup>& screen : manager->getVectorOutputGroup()) {
            COutputGroupLayer* layer = screen != nullptr ? screen->getLayer() : nullptr;
            if (layer != nullptr && layer->isInputPortInLayer(port)) {
                screens.push_back(screen);
            }
        }
    }
    // Has to run before start(), which takes the list by move and leaves nothing here to scale.
    CArmToFpgaFrame::setScalerParam(screens);
    CArmToFpgaFrame::setInputVideoEDID(key.slot, key.type, videoIdx);
    SStoreParamItem({card}, {}, true).activeSaveThread();

    CInputSignalSettle::SRelease release;
    release.params = {kParamInputVideo};
    // Runs later and captures only values, no pointer to this frame, card or port.
    release.pushes = [key, sequence, from] { return edidAnswers(key, sequence, from, false); };
    settle->start(source, generation, std::move(screens), key, std::move(release));

    // Clip scaling and logo are adjusted before the answers are pushed, and the card is stored a
    // second time because the first save came before these adjustments.
    if (changed) {
        if (CVideoSourceClip* clips = source->getClipObj()) {
            clips->applyVideoScaleFactor();
        }
        source->adjustStationLogo();
        IDataToHost::pushSharedPtrToHost(edidAnswers(key, sequence, from, true), UploadMethod_Active);
        SStoreParamItem({card}, {}, true).activeSaveThread();
        if (hub != nullptr) {
            hub->DealVsyncChange();
        }
    }
    // The list is empty because the answers travel through pushSharedPtrToHost() and the release
    // callback.
    return {};
}
