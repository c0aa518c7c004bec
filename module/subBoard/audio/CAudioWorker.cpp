/*
 * Carries out one audio command: it updates the device model or routing table, sends the resulting
 * frames to the FPGA, and saves and uploads the new state. run() takes a lock shared by all
 * workers, attach() looks up the model objects and dispatch() picks the steps by command type.
 * Frames collect in `frames` and leave together through sendToFpga(), while the loops upload one
 * card or connection at a time. The current card and connection are shared state in the table, so
 * they are set before an upload and left alone during the pause after it.
 */
#include "module/subBoard/audio/CAudioWorker.h"

#include "core/output/COutputBaseFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/audio/AudioAFframeProcess.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

// Null means a real sleep. Atomic, because it can be set while a worker on another thread reads
// it.
std::atomic<CAudioWorker::Sleeper> s_audioWorkerSleeper{nullptr};

// Commands come from host threads, the hot-plug thread, the boot worker and the factory reset.
std::mutex& audioWorkerMutex()
{
    // A local static is built on first use, in a thread-safe way. The mutex isn't recursive: a
    // step of one command must not call run() of another worker on the same thread.
    static std::mutex mutex;
    return mutex;
}

// Goes from card to port to source and gives null as soon as one is missing. Audio cards and
// output cards have different classes, so the board type has to select the cast first.
CAudioSource* workerAudioSourceOf(CDeviceSimulator& device, uint16_t slot, uint8_t boardType, uint8_t portIdx)
{
    if (boardType == Board_Audio) {
        auto* card = device.getSubBoardSimulator<CAudioBoardSimulator*>(slot, Board_Audio, 1);
        auto* port = card != nullptr ? card->getPortSimulator<CAudioPortSimulator*>(portIdx) : nullptr;
        return port != nullptr ? port->getAudioSource() : nullptr;
    }
    auto* card = device.getSubBoardSimulator<COutputBoardSimulator*>(slot, static_cast<ESubBoardID>(boardType), 1);
    auto* port = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(portIdx) : nullptr;
    return port != nullptr ? port->getAudioSource() : nullptr;
}

}  // namespace

// The command id and interface are kept for push(), which stamps them on each upload. opInfo isn't
// a parameter, so the commands that read it, such as name, mode, volume and delay, need it filled
// before run().
CAudioWorker::CAudioWorker(tagEAudioCmdType type, unsigned short cmdId, const tagSInterface& interface)
    : cmdId(cmdId), interface(interface), type(type)
{
}

CAudioWorker::~CAudioWorker()
{
    frames.clear();
}

// Applies to all workers of the process; null brings back the real pause.
void CAudioWorker::setSleeperForTesting(Sleeper sleeper)
{
    s_audioWorkerSleeper.store(sleeper);
}

// The lock covers the whole command, pauses included, so no other worker moves the current card or
// connection between setting and uploading it. When attach() fails, the command ends without a
// frame, a save or an upload.
void CAudioWorker::run()
{
    std::lock_guard lock(audioWorkerMutex());
    spdlog::info("qmd_audio CAudioWorker::run() ");
    if (!attach()) {
        return;
    }
    dispatch();
}

// True also guarantees that `device` and its audio manager are non-null, as both results are
// reached through them; the later steps rely on that.
bool CAudioWorker::attach()
{
    device = CDeviceSimulator::getInstance();
    CAudioFunctionManger* manager = device != nullptr ? device->getDeviceSimulatorHelper()->getAudioManger() : nullptr;
    switchConn = manager != nullptr ? manager->getAudioSwitchConn() : nullptr;
    presetScene = manager != nullptr ? manager->getAudioPresetScene() : nullptr;
    return switchConn != nullptr && presetScene != nullptr;
}

void CAudioWorker::dispatch()
{
    switch (type) {
        case eAudio_powerOn: powerOn(); break;
        case eAudio_inputBoardHotPlug: do_inputBoardHotPlug(); break;
        case eAudio_audioOutBoardHotPlug: do_audioOutBoardHotPlug(); break;
        case eAudio_resetAudio: resetAudio(); break;
        // No FPGA frame here: a changed name is only saved and uploaded.
        case eAudio_port_name:
            spdlog::info("qmd_audio case eAudio_port_name ");
            setCurBoard(opInfo.slot, opInfo.boardType);
            cardSave(opInfo.slot, opInfo.boardType);
            push({upload<CUpload02d8>()});
            break;
        case eAudio_port_mode:
            spdlog::info("qmd_audio case eAudio_port_mode ");
            portMode();
            break;
        // Volume goes out as command 3 and the delay below as command 1, each for the single port
        // in opInfo.
        case eAudio_port_valume:
            spdlog::info("qmd_audio case eAudio_port_valume ");
            setCurBoard(opInfo.slot, opInfo.boardType);
            cardSave(opInfo.slot, opInfo.boardType);
            append(AudioAFframeProcess::setAudioDataCmd3(opInfo.slot, opInfo.srcIdx,
                                                         static_cast<ESubBoardID>(opInfo.boardType)));
            sendToFpga(frames);
            push({upload<CUpload02d8>()});
            break;
        case eAudio_port_delay:
            spdlog::info("qmd_audio case eAudio_port_delay ");
            setCurBoard(opInfo.slot, opInfo.boardType);
            cardSave(opInfo.slot, opInfo.boardType);
            append(AudioAFframeProcess::setAudioDataCmd1(opInfo.slot, opInfo.srcIdx,
                                                         static_cast<ESubBoardID>(opInfo.boardType)));
            sendToFpga(frames);
            push({upload<CUpload02d8>()});
            break;
        // The new flag has to be in the table before this runs; the step saves and uploads it,
        // then renews the volumes.
        case eAudio_oneClickMute:
            spdlog::info("qmd_audio case eAudio_oneClickMute ");
            saveConnAudioData();
            push({upload<CUpload03d8>()});
            volumeOfEveryPort();
            break;
        // The same volume pass, without saving or uploading the mute flag.
        case eAudio_oneClickMuteApply: volumeOfEveryPort(); break;
        case eAudio_conn: {
            spdlog::info("qmd_audio case eAudio_conn ");
            // Works on the id that generateID() or setCurId() made current beforehand, not on
            // opInfo.
            processAudioConn(switchConn->getCurId());
            saveConnAudioData();
            sendToFpga(frames);
            push({upload<CUpload05d8>()});
            break;
        }
        case eAudio_clearConn:
            spdlog::info("qmd_audio case eAudio_clearConn ");
            clearConn();
            saveConnAudioData();
            break;
        // Adding a scene uploads four objects in one push; a change or deletion, further below,
        // uploads just the first two of them.
        case eAudio_presetSceneAdd:
            spdlog::info("qmd_audio case eAudio_presetSceneAdd ");
            saveSceneAudioData();
            push({upload<CUpload01d7>(), upload<CUpload02d7>(), upload<CUpload03d7>(), upload<CUpload04d7>()});
            break;
        case eAudio_presetSceneApply:
            spdlog::info("qmd_audio case eAudio_presetSceneApply ");
            presetSceneApply();
            break;
        case eAudio_presetSceneModifyOrDel:
            spdlog::info("qmd_audio eAudio_presetSceneModifyOrDel");
            saveSceneAudioData();
            push({upload<CUpload01d7>(), upload<CUpload02d7>()});
            break;
        default: break;
    }
}

// Type 10, and the tail of type 9: every port's volume again, card by card.
void CAudioWorker::volumeOfEveryPort()
{
    spdlog::info("qmd_audio case eAudio_oneClickMuteApply ");
    // Frames of all cards collect and are sent once after both loops, while each card is saved and
    // uploaded on its own. Three audio cards and one output card with audio make four pauses and
    // one send.
    for (CAudioBoardSimulator* card : device->getSubBoardSimulators<CAudioBoardSimulator*>(1)) {
        setCurBoard(card->GetSlot(), Board_Audio);
        for (CAudioPortSimulator* port : card->getPortSimulators<CAudioPortSimulator*>()) {
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(), Board_Audio));
        }
        cardSave(card->GetSlot(), Board_Audio);
        push({upload<CUpload02d8>()});
        pause();
    }
    for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        // Output cards that report no audio are passed over before they would become the current
        // card.
        if (!card->getIsAudioOut()) {
            continue;
        }
        setCurBoard(card->GetSlot(), card->GetBoardType());
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            append(AudioAFframeProcess::setAudioDataCmd3(card->GetSlot(), port->GetPortIdxToBoard(),
                                                         card->GetBoardType()));
        }
        cardSave(card->GetSlot(), card->GetBoardType());
        push({upload<CUpload02d8>()});
        pause();
    }
    sendToFpga(frames);
}

// Type 6: the port's volume frame, then every connection that outputs on this port loses its
// inputs (a new interface mode invalidates the routing through it).
void CAudioWorker::portMode()
{
    setCurBoard(opInfo.slot, opInfo.boardType);
    append(AudioAFframeProcess::setAudioDataCmd3(opInfo.slot, opInfo.srcIdx, Board_Audio));

    // A copy taken before any list is cleared, so the counts below don't depend on the order in
    // which connections are handled.
    const std::map<uint16_t, std::vector<tagSSetAudioInInterface>> inConns = switchConn->getInConnIDMap();
    spdlog::debug("qmd_audio eAudio_port_mode inConnIDMap num is {}", inConns.size());
    // Gathered once: an input that another connection also lists keeps its audio on.
    std::vector<tagSSetAudioInInterface> allInputs;
    for (const auto& [id, inputs] : inConns) {
        allInputs.insert(allInputs.end(), inputs.begin(), inputs.end());
    }
    spdlog::debug("qmd_audio eAudio_port_mode inAllinPorts num is {}", allInputs.size());
    const std::set<uint16_t> ids = switchConn->getBoardConns(opInfo.slot);
    spdlog::debug("qmd_audio eAudio_port_mode connIDs num is {}", ids.size());

    for (uint16_t id : ids) {
        setCurConn(id);
        COMMON::tagSSetAudioInOutInterface out;
        switchConn->getOutPortConnInfo(id, out);
        // The slot's set covers the whole card; only connections on the changed port go on. For
        // slot 3, port 2, id 515 passes and 259, which is port 1, doesn't.
        if (out.srcIdx != opInfo.srcIdx) {
            continue;
        }
        std::vector<tagSSetAudioInInterface> inputs;
        switchConn->getInPortsConnInfo(id, inputs);
        for (const tagSSetAudioInInterface& in : inputs) {
            // An input on the output card itself gets no switch-off frame.
            if (in.slot == out.slot) {
                continue;
            }
            // Compares the five fields that name a source; page number, card mode and merge flag
            // may differ between connections that use the same one.
            const auto count = std::count_if(allInputs.begin(), allInputs.end(), [&in](const auto& other) {
                return other.slot == in.slot && other.boardType == in.boardType && other.boardIdx == in.boardIdx &&
                       other.srcType == in.srcType && other.srcIdx == in.srcIdx;
            });
            spdlog::debug("qmd_audio inAllinPorts count is {}", count);
            // The connection's own entry is counted too, so 1 means that nobody else lists the
            // source and its audio goes off. A source listed by both 515 and 259 counts 2 and
            // stays on.
            if (count <= 1) {
                append(AudioAFframeProcess::setAudioDataCmd11(in.slot, static_cast<ESubBoardID>(in.boardType),
                                                              in.srcIdx, false));
            }
        }
        // Cleared first, so that the frame and the upload that follow are made from an empty input
        // list.
        switchConn->clearInConnMapData(id);
        append(AudioAFframeProcess::setAudioDataCmd4(id, false));
        push({upload<CUpload05d8>()});
        pause();
    }
    // One save after the loop covers all the emptied connections.
    saveConnAudioData();
    cardSave(opInfo.slot, opInfo.boardType);
    sendToFpga(frames);
    push({upload<CUpload02d8>()});
}

// Type 14: the current scene's port settings, then its connections in place of the table's.
void CAudioWorker::presetSceneApply()
{
    // A copy, so the scene stays the same for the whole run even if the stored one changes
    // meanwhile.
    const tagSAudioPresetSceneInfo scene = presetScene->getAudioPresetSceneInfo(presetScene->getCurSceneId());
    for (const tagSAnsAudioPresetSceneBoardParamInfo& board : scene.boards) {
        const auto boardType = static_cast<ESubBoardID>(board.boardType);
        for (const tagSAudioPresetScenePortParamInfo& port : board.ports) {
            if (CAudioSource* source = workerAudioSourceOf(*device, board.slot, board.boardType, port.portIdx)) {
                source->setAudioInterfaceMode(port.mode);
                // Any non-zero enable value is passed on as 1, so 5 and 1 have the same effect.
                source->setAudioInterfaceVolume({static_cast<uint8_t>(port.volumeEnable != 0 ? 1 : 0), port.volume});
                source->setAudioDelay(port.delay);
                source->setAudioMixingSwitch(port.mixSwitch);
            }
            // The builders read the model themselves: a missing card still gets its frames.
            append(AudioAFframeProcess::setAudioDataCmd1(board.slot, port.portIdx, boardType));
            append(AudioAFframeProcess::setAudioDataCmd3(board.slot, port.portIdx, boardType));
        }
    }
    // init() also turns the mute flag off, so the scene's flag has to be set after it and before
    // the upload.
    switchConn->init();
    switchConn->setOneClickMute(scene.oneClickMute != 0);
    push({upload<CUpload03d8>()});

    for (const tagSAudioPresetSceneConnsInfo& conn : scene.conns) {
        // The id needs its entries before the two setters, which refuse an unknown one, and both
        // sides have to be filled before processAudioConn() works on the connection.
        switchConn->addConnInfo(conn.connId);
        spdlog::info("qmd_audio CHostToArmFrame300200 connID is {}", conn.connId);
        switchConn->addBoardConnsMap(conn.outPort.slot, conn.connId);
        setCurConn(conn.connId);
        switchConn->setOutPortConnInfo(conn.connId, conn.outPort);
        spdlog::info("qmd_audio CHostToArmFrame300200 inPorts size is {}", conn.inPorts.size());
        switchConn->setInPortsConnInfo(conn.connId, conn.inPorts);
        processAudioConn(conn.connId);
    }
    // The port frames of the first loop and any added per connection go out in one send.
    sendToFpga(frames);
    push({upload<CUpload04d7>(), upload<CUpload03d7>()});

    // A second loop over a copy of the ids, because each id has to be current during its own
    // upload.
    for (uint16_t id : switchConn->getConnIDs()) {
        setCurConn(id);
        push({upload<CUpload05d8>()});
        pause();
    }
    // Saved only now, with every connection of the scene in the table.
    saveConnAudioData();
    // The first loop changed port settings, so the cards that carry audio are saved and uploaded
    // again, one by one.
    for (CAudioBoardSimulator* card : device->getSubBoardSimulators<CAudioBoardSimulator*>(1)) {
        setCurBoard(card->GetSlot(), Board_Audio);
        cardSave(card->GetSlot(), Board_Audio);
        push({upload<CUpload02d8>()});
        pause();
    }
    for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        if (!card->getIsAudioOut()) {
            continue;
        }
        setCurBoard(card->GetSlot(), card->GetBoardType());
        cardSave(card->GetSlot(), card->GetBoardType());
        push({upload<CUpload02d8>()});
        pause();
    }
}

// ---- Common steps

void CAudioWorker::append(FrameList built)
{
    // A refused request builds a null frame: nothing to send for it.
    built.remove(nullptr);
    // splice() moves the nodes without copying, so the frames keep the order in which the steps
    // asked for them.
    frames.splice(frames.end(), built);
}

// Takes the list by value, so `frames` is still filled afterwards; a second call with it on the
// same worker would send the earlier frames again.
void CAudioWorker::sendToFpga(FrameList list)
{
    // A command that built nothing sends no empty composite.
    if (list.empty()) {
        return;
    }
    auto serial = std::make_shared<COutputSerialFrame>(FrameWrapperList(list.begin(), list.end()));
    serial->setCpFrameType(FrameCompositeType_NONE);
    CArmToFpgaFrame::sendOutputFrame(serial);
}

// The objects travel as one list in the order given, each stamped with the command id and
// interface before the list is handed over.
void CAudioWorker::push(std::initializer_list<std::shared_ptr<IDataToHost>> objects)
{
    IDataToHost::PushList list;
    for (const auto& object : objects) {
        object->setCmdIDAndInterface(cmdId, interface);
        list.push_back(object);
    }
    IDataToHost::pushSharedPtrToHost(list, UploadMethod_Active);
}

// Called after an upload and before the next card or connection becomes current, which keeps the
// present one in place for kPause.
void CAudioWorker::pause()
{
    // Loaded once, so the pointer tested is the pointer called even if another thread resets it in
    // between.
    if (Sleeper sleeper = s_audioWorkerSleeper.load()) {
        sleeper(kPause);
        return;
    }
    std::this_thread::sleep_for(kPause);
}

// The table holds a single current card, so this replaces the previous one; it has to precede the
// upload of that card.
void CAudioWorker::setCurBoard(uint16_t slot, uint8_t boardType)
{
    switchConn->setCurBoard(SBoard{slot, static_cast<ESubBoardID>(boardType)});
}

void CAudioWorker::setCurConn(uint16_t id)
{
    switchConn->setCurId(id);
}

// The card's own file (its ports' audio settings), once the card is ready: before that, a save
// would write its defaults over the file.
void CAudioWorker::cardSave(uint16_t slot, uint8_t boardType)
{
    // With slot 0 or type 0 no card is looked up.
    if (slot == 0 || boardType == 0) {
        return;
    }
    auto* card = device->getSubBoardSimulator<CSubBoardSimulator*>(slot, static_cast<ESubBoardID>(boardType), 1);
    if (card == nullptr || !card->isReady()) {
        return;
    }
    SStoreParamItem({card}, {}, false).activeSaveThread();
}

// Hands over the whole table, not just the current connection, so it belongs after a command's
// last change to the routing.
void CAudioWorker::saveConnAudioData()
{
    SStoreParamItem({switchConn}, {}, false).activeSaveThread();
}

// The scene object goes as a whole, not only the current scene.
void CAudioWorker::saveSceneAudioData()
{
    SStoreParamItem({presetScene}, {}, false).activeSaveThread();
}

// Call it only after attach() has succeeded, which guarantees the device and manager used here.
void CAudioWorker::saveAudioManagerData()
{
    SStoreParamItem({device->getDeviceSimulatorHelper()->getAudioManger()}, {}, false).activeSaveThread();
}
