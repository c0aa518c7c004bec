/*
 * Turns the host's audio port and routing commands into changes of the simulator's state. A port
 * command decodes the six-byte head, asks CCardStartGate about the card, finds the port's
 * CAudioSource, writes the setting there and then runs an audio worker with the matching eAudio_
 * code. The mute, routing and signal-switch commands go through the device's CAudioFunctionManger,
 * and mute and routing share its CAudioSwitchConn table. Where the gate is asked, that comes
 * before the first write, so a refused command leaves the settings as they were. Workers are told
 * at most which port changed, so new values must be stored before they run.
 */
#include "module/subBoard/audio/CAudioPortCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioCommandSupport.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <list>
#include <utility>
#include <vector>

namespace {
// The key is a plain string that the compiler cannot check against the template argument, so
// renaming a command class means changing both.
CObjectFactory::Register1<CHostToArmFrame310001> s_register310001("CHostToArmFrame310001");
CObjectFactory::Register1<CHostToArmFrame310002> s_register310002("CHostToArmFrame310002");
CObjectFactory::Register1<CHostToArmFrame310003> s_register310003("CHostToArmFrame310003");
CObjectFactory::Register1<CHostToArmFrame310004> s_register310004("CHostToArmFrame310004");
CObjectFactory::Register1<CHostToArmFrame310005> s_register310005("CHostToArmFrame310005");
CObjectFactory::Register1<CHostToArmFrame310006> s_register310006("CHostToArmFrame310006");
CObjectFactory::Register1<CHostToArmFrame310007> s_register310007("CHostToArmFrame310007");
CObjectFactory::Register1<CHostToArmFrame310009> s_register310009("CHostToArmFrame310009");

using COMMON::tagSSetAudioSourceHead;

// A null device gives a null manager, so callers test only the result; a manager that is not null
// also proves that the device is there.
CAudioFunctionManger* portAudioManager(CDeviceSimulator* device)
{
    return device != nullptr ? device->getDeviceSimulatorHelper()->getAudioManger() : nullptr;
}

// The source of the audio card's port the head names; null when there is no such port.
CAudioSource* audioCardSource(CDeviceSimulator& device, const tagSSetAudioSourceHead& head)
{
    // Slot and board type pick the card and srcIdx the port on it. boardIdx and srcType take no
    // part, so heads that differ only in those two reach the same port.
    auto* card =
        device.getSubBoardSimulator<CAudioBoardSimulator*>(head.slot, static_cast<ESubBoardID>(head.boardType), 1);
    auto* port = card != nullptr ? card->getPortSimulator<CAudioPortSimulator*>(head.srcIdx) : nullptr;
    return port != nullptr ? port->getAudioSource() : nullptr;
}

// The audio source of the port the head names: an audio card's interface or an output card's port.
CAudioSource* portSource(CDeviceSimulator* device, const tagSSetAudioSourceHead& head)
{
    if (device == nullptr) {
        return nullptr;
    }
    // The board type decides which classes the lookup uses: Board_Audio goes to the audio card's
    // ports, and every other value is tried as an output card. A card or port that is not found
    // ends in null.
    if (head.boardType == Board_Audio) {
        return audioCardSource(*device, head);
    }
    auto* card =
        device->getSubBoardSimulator<COutputBoardSimulator*>(head.slot, static_cast<ESubBoardID>(head.boardType), 1);
    auto* port = card != nullptr ? card->getPortSimulator<COutputPortSimulator*>(head.srcIdx) : nullptr;
    return port != nullptr ? port->getAudioSource() : nullptr;
}

// The audio card the head names, with or without the port named.
const CSubBoardSimulator* namedAudioCard(CDeviceSimulator* device, const tagSSetAudioSourceHead& head)
{
    return device != nullptr ? device->getSubBoardSimulator<CAudioBoardSimulator*>(
                                   head.slot, static_cast<ESubBoardID>(head.boardType), 1)
                             : nullptr;
}

// The card the head names, an audio card or an output card, with or without the port named.
const CSubBoardSimulator* namedCard(CDeviceSimulator* device, const tagSSetAudioSourceHead& head)
{
    if (device == nullptr) {
        return nullptr;
    }
    // The same split as in portSource(), so the card shown to the gate is the one whose port is
    // changed afterwards. Change the two together.
    if (head.boardType == Board_Audio) {
        return namedAudioCard(device, head);
    }
    return device->getSubBoardSimulator<COutputBoardSimulator*>(head.slot, static_cast<ESubBoardID>(head.boardType), 1);
}

// What the worker of a port command is told: the port without its board index and source type.
tagSSetAudioSourceHead workerPort(const tagSSetAudioSourceHead& head)
{
    // The fields are filled by position. A head with slot 2, type 0xD0, board index 1, source type
    // 5 and source index 3 becomes 2, 0xD0, 0, 0, 3.
    return {head.slot, head.boardType, 0, 0, head.srcIdx};
}

// The text promises that nothing changed, so callers must return straight after it, before any
// setter or worker.
void logMissingPort(const char* who, const tagSSetAudioSourceHead& head)
{
    spdlog::warn("qmd_audio {} no audio port at slot=0x{:02x}, boardType=0x{:02x}, srcIdx=0x{:02x}, nothing changed",
                 who, head.slot, head.boardType, head.srcIdx);
}

// Makes an upload of type T that carries the command's sn and interface, or an empty interface
// when the frame has no wrapper. No state is handed to T, so whatever the upload reports must
// already be set.
template <class T>
void pushOne(const CHostToArmBaseFrame& frame)
{
    auto object = std::make_shared<T>();
    object->setCmdIDAndInterface(frame.getSn(),
                                 frame.getFrameWrapper() ? frame.getFrameWrapper()->interface : tagSInterface{});
    IDataToHost::pushSharedPtrToHost({object}, UploadMethod_Active);
}
}  // namespace

// ---- 310001

CHostToArmFrame310001::CHostToArmFrame310001(std::string className) : CHostToArmFrame31(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame310001::localProcess()
{
    FrameList answers;
    std::string name;
    // The length field is at 30, after the 6-byte port head and 24 unread bytes, and the text
    // starts 4 bytes later at 34: a 5-byte name fills offsets 34 to 38. On false the command ends
    // with whatever readText() put in the answers.
    if (!audiocmd::readText(*this, 30, kHeadLength, "CHostToArmFrame310001 audio interface", name, answers)) {
        return answers;
    }
    dumpFrame();
    const tagSSetAudioSourceHead head = tagSSetAudioSourceHead::fromBytes(getDataCopiedVector(6, 0).data());
    spdlog::info(
        "qmd_audio CHostToArmFrame310001 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, "
        "srcType=0x{:02x}, srcIdx=0x{:02x}, namelen:{} name:{}",
        head.slot, head.boardType, head.boardIdx, head.srcType, head.srcIdx, name.size(), name);
    // The card first, whether or not its port is there, as 310003 does.
    CDeviceSimulator* device = getDeviceSimulator();
    // When the gate returns a value, that list is this command's whole answer.
    if (auto refused = CCardStartGate::refuse(*this, namedCard(device, head))) {
        return *refused;
    }
    CAudioSource* source = portSource(device, head);
    if (source == nullptr) {
        logMissingPort("CHostToArmFrame310001", head);
        return answers;
    }
    // The worker receives the port but not the name, so the name has to be in the source first.
    source->setAudioName({name});
    const tagSSetAudioSourceHead port = workerPort(head);
    audiocmd::runWorker(*this, eAudio_port_name, &port);
    return answers;
}

// ---- 310002

CHostToArmFrame310002::CHostToArmFrame310002(std::string className) : CHostToArmFrame31(std::move(className)) {}

// Ends in one of three ways: the mode setter reports a change, only the mixing setter does, or
// neither does. The same mode with a new mixing value therefore takes the middle branch, which
// runs no port-mode worker and so leaves the connections alone.
CBaseFrame::FrameList CHostToArmFrame310002::localProcess()
{
    // Asks for the whole fixed head at once; the offsets indexed below, 6 and 11 here, must stay
    // under kHeadLength.
    const std::vector<uint8_t> bytes = getDataCopiedVector(kHeadLength, 0);
    dumpFrame();
    const tagSSetAudioSourceHead head = tagSSetAudioSourceHead::fromBytes(bytes.data());
    const uint8_t mode = bytes[6];
    const uint8_t mixing = bytes[11];
    spdlog::info(
        "qmd_audio CHostToArmFrame310002 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, "
        "srcType=0x{:02x}, srcIdx=0x{:02x} mode is {}",
        head.slot, head.boardType, head.boardIdx, head.srcType, head.srcIdx, mode);
    CDeviceSimulator* device = getDeviceSimulator();
    // Only audio-card interfaces have a mode. The card first, whether or not its port is there,
    // as 310003 does.
    if (auto refused = CCardStartGate::refuse(*this, namedAudioCard(device, head))) {
        return *refused;
    }
    // The device is tested here because audioCardSource() takes a reference. portSource() is not
    // used, as it would also find output card ports, which have no mode.
    CAudioSource* source = device != nullptr ? audioCardSource(*device, head) : nullptr;
    if (source == nullptr) {
        logMissingPort("CHostToArmFrame310002", head);
        return {};
    }
    // Unlike workerPort(), this keeps the source type and clears only the board index.
    const tagSSetAudioSourceHead port{head.slot, head.boardType, 0, head.srcType, head.srcIdx};
    // The order matters: resetMode() also resets the mixing switch, so the host's value from byte
    // 11 is set after it. The other way round the reset would wipe the value just received.
    if (source->setAudioInterfaceMode(mode)) {
        source->resetMode();
        source->setAudioMixingSwitch(mixing);
        audiocmd::runWorker(*this, eAudio_port_mode, &port);
    } else if (source->setAudioMixingSwitch(mixing)) {
        // No worker runs for a change of mixing alone, so this branch itself does the upload to
        // the hosts and the saving of the card.
        pushOne<CUpload02d8>(*this);
        if (head.slot != 0 && head.boardType != 0) {
            // The device needs no test here: a null one would have given a null source and
            // returned above.
            auto* card = device->getSubBoardSimulator<CSubBoardSimulator*>(head.slot,
                                                                           static_cast<ESubBoardID>(head.boardType), 1);
            // Only a card that is ready is handed to the save thread.
            if (card != nullptr && card->isReady()) {
                SStoreParamItem({card}, {}, false).activeSaveThread();
            }
        }
    } else {
        // Kept as the device has always done it: the same mode again re-runs the port mode, which
        // empties the connections that output on the port.
        audiocmd::runWorker(*this, eAudio_port_mode, &port);
    }
    return {};
}

// ---- 310003

CHostToArmFrame310003::CHostToArmFrame310003(std::string className) : CHostToArmFrame31(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame310003::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kHeadLength, 0);
    dumpFrame();
    const tagSSetAudioSourceHead head = tagSSetAudioSourceHead::fromBytes(bytes.data());
    spdlog::info(
        "qmd_audio CHostToArmFrame310003 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, "
        "srcType=0x{:02x}, srcIdx=0x{:02x} enable is {} volume is {}",
        head.slot, head.boardType, head.boardIdx, head.srcType, head.srcIdx, bytes[18], bytes[19]);
    // The card first, whether or not its port is there: a card still starting may report that port
    // later, and until it has started the request waits (answered busy) as at a port it has.
    CDeviceSimulator* device = getDeviceSimulator();
    if (auto refused = CCardStartGate::refuse(*this, namedCard(device, head))) {
        return *refused;
    }
    CAudioSource* source = portSource(device, head);
    if (source == nullptr) {
        logMissingPort("CHostToArmFrame310003", head);
        return {};
    }
    // Any non-zero enable byte is stored as 1, while the volume is passed on as sent: bytes 0xFF
    // and 0x40 give enable 1 and volume 64. Both are replaced together, so a host that wants to
    // change one must send the current value of the other.
    source->setAudioInterfaceVolume({static_cast<uint8_t>(bytes[18] != 0 ? 1 : 0), bytes[19]});
    const tagSSetAudioSourceHead port = workerPort(head);
    audiocmd::runWorker(*this, eAudio_port_valume, &port);
    return {};
}

// ---- 310004

CHostToArmFrame310004::CHostToArmFrame310004(std::string className) : CHostToArmFrame31(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame310004::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kHeadLength, 0);
    spdlog::info("qmd_audio CHostToArmFrame310004 One Click Mute is {}", bytes[0]);
    dumpFrame();
    CDeviceSimulator* device = getDeviceSimulator();
    CAudioFunctionManger* manager = portAudioManager(device);
    CAudioSwitchConn* table = manager != nullptr ? manager->getAudioSwitchConn() : nullptr;
    // This test covers the device as well, since a null device gives a null manager and so a null
    // table; the code below uses the device without a further check.
    if (table == nullptr) {
        return {};
    }
    const bool mute = bytes[0] != 0;
    // Without apply, only the table's mute flag changes and one worker runs. With apply, the
    // enable of the ports is rewritten too and a second worker follows.
    const bool apply = bytes[1] != 0;
    const std::list<CAudioBoardSimulator*> audioCards = device->getSubBoardSimulators<CAudioBoardSimulator*>(1);
    std::list<COutputBoardSimulator*> outputCards = device->getSubBoardSimulators<COutputBoardSimulator*>(1);
    // Output cards without audio out are dropped before the gate is asked, so such a card neither
    // holds the command up nor has its ports changed.
    outputCards.remove_if([](const COutputBoardSimulator* card) { return !card->getIsAudioOut(); });
    // Applied to the ports, the mute changes every audio port's enable, which lives in its card's
    // file: while one of those cards starts, neither the mute nor the ports change.
    if (apply) {
        // Both kinds of card go into one list of base pointers, so the gate judges them in a
        // single call before the first port is touched and the mute is not applied to half of
        // them.
        std::vector<const CSubBoardSimulator*> cards(audioCards.begin(), audioCards.end());
        cards.insert(cards.end(), outputCards.begin(), outputCards.end());
        if (auto refused = CCardStartGate::refuse(*this, cards)) {
            return *refused;
        }
    }
    table->setOneClickMute(mute);
    audiocmd::runWorker(*this, eAudio_oneClickMute);
    if (!apply) {
        return {};
    }
    // Each port's enable follows the mute, its volume stays.
    auto silence = [mute](CAudioSource* source) {
        // A port without an audio source is passed over here, which spares both loops the test.
        if (source != nullptr) {
            // The setter takes enable and volume as one value, so the current pair is read first
            // to carry the volume over.
            tagSAudioValumeParam volume = source->getAudioInterfaceVolume();
            // The enable is set outright and its earlier value is not kept. Muting turns enable 1,
            // volume 30 into 0 and 30; lifting the mute with apply gives 1 and 30, also for a port
            // that was off before the mute.
            volume.enable = mute ? 0 : 1;
            source->setAudioInterfaceVolume(volume);
        }
    };
    for (CAudioBoardSimulator* card : audioCards) {
        for (CAudioPortSimulator* port : card->getPortSimulators<CAudioPortSimulator*>()) {
            silence(port->getAudioSource());
        }
    }
    for (COutputBoardSimulator* card : outputCards) {
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            silence(port->getAudioSource());
        }
    }
    // Runs once, after the last port has its new enable, and not per port.
    audiocmd::runWorker(*this, eAudio_oneClickMuteApply);
    return {};
}

// ---- 310005

CHostToArmFrame310005::CHostToArmFrame310005(std::string className) : CHostToArmFrame31(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame310005::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kHeadLength, 0);
    dumpFrame();
    const tagSSetAudioSourceHead head = tagSSetAudioSourceHead::fromBytes(bytes.data());
    // The four bytes at 18 to 21 end the 22-byte head, low byte first: F4 01 00 00 is 0x1F4, a
    // delay of 500 ms.
    const uint32_t delay = audiocmd::le32(bytes, 18);
    spdlog::info(
        "qmd_audio CHostToArmFrame310005 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, "
        "srcType=0x{:02x}, srcIdx=0x{:02x} delay is {} ms",
        head.slot, head.boardType, head.boardIdx, head.srcType, head.srcIdx, delay);
    // The card first, whether or not its port is there, as 310003 does.
    CDeviceSimulator* device = getDeviceSimulator();
    if (auto refused = CCardStartGate::refuse(*this, namedCard(device, head))) {
        return *refused;
    }
    CAudioSource* source = portSource(device, head);
    if (source == nullptr) {
        logMissingPort("CHostToArmFrame310005", head);
        return {};
    }
    // The setter's result is not looked at, so the worker runs even when the host sends the delay
    // the port already has.
    source->setAudioDelay(delay);
    const tagSSetAudioSourceHead port = workerPort(head);
    audiocmd::runWorker(*this, eAudio_port_delay, &port);
    return {};
}

// ---- 310006

CHostToArmFrame310006::CHostToArmFrame310006(std::string className) : CHostToArmFrame31(std::move(className)) {}

// Stores one connection in the routing table in two steps, the output and then its list of inputs,
// both under the id made from the output. The worker is run once the two are in place.
CBaseFrame::FrameList CHostToArmFrame310006::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kHeadLength, 0);
    if (bytes[35] == 0) {
        return {};
    }
    // The output's head takes bytes 23 to 28, in the same six-byte layout as the other port heads.
    const tagSSetAudioSourceHead out = tagSSetAudioSourceHead::fromBytes(bytes.data() + 23);
    const uint8_t count = bytes[36];
    spdlog::info(
        "qmd_audio 310006 out slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, srcType=0x{:02x}, "
        "srcIdx=0x{:02x}",
        out.slot, out.boardType, out.boardIdx, out.srcType, out.srcIdx);
    spdlog::info("qmd_audio 310006 inNum is {}", count);
    CAudioFunctionManger* manager = portAudioManager(getDeviceSimulator());
    CAudioSwitchConn* table = manager != nullptr ? manager->getAudioSwitchConn() : nullptr;
    if (table == nullptr) {
        return {};
    }
    // The count comes from the host: only the entries the frame carries whole are taken.
    const std::size_t payload = getPayloadLen();
    // The comparison keeps the unsigned subtraction from wrapping when the payload is shorter than
    // the head. A payload of 70 bytes leaves 27 after the head, which is 2 whole entries with 3
    // bytes over; with a count of 5, only 2 are taken.
    const std::size_t carried = payload > kHeadLength ? (payload - kHeadLength) / kEntryLength : 0;
    const std::size_t taken = std::min<std::size_t>(count, carried);
    if (taken < count) {
        spdlog::warn("qmd_audio 310006 inNum {} but the frame carries {} input entries", count, taken);
    }
    // Only the output's slot and source index go into the id, not its board type. Both calls that
    // store the connection must use this same id, as it ties the inputs to their output.
    const uint16_t id = table->generateID(out.slot, out.srcIdx);
    spdlog::info("qmd_audio CHostToArmFrame310006 connId is {}", id);
    table->setOutPortConnInfo(id, {out.slot, out.boardType, out.boardIdx, out.srcType, out.srcIdx});
    std::vector<tagSSetAudioInInterface> inputs;
    inputs.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i) {
        // Entry i starts at 43 + 12 * i, so the second one is at 55. Of its 12 bytes the first 9
        // are read and the last 3 are left alone.
        const std::vector<uint8_t> e = getDataCopiedVector(kEntryLength, kHeadLength + kEntryLength * i);
        tagSSetAudioInInterface in;
        in.slot = audiocmd::le16(e, 0);
        in.boardType = e[2];
        in.boardIdx = e[3];
        in.srcType = e[4];
        in.srcIdx = e[5];
        in.pageNum = e[6];
        in.inputBoardMode = e[7];
        in.isMerge = e[8];
        spdlog::info("qmd_audio 310006 in slot=0x{:02x}, boardType=0x{:02x}, srcType=0x{:02x}, srcIdx=0x{:02x}",
                     in.slot, in.boardType, in.srcType, in.srcIdx);
        spdlog::debug("qmd_audio 310006 in page is {} inputBoardMode is {} , isMerge is {}", in.pageNum,
                      in.inputBoardMode, in.isMerge);
        inputs.push_back(in);
    }
    // Also called with an empty list, when the count is 0 or the frame carries no whole entry; the
    // output is then stored with no inputs.
    table->setInPortsConnInfo(id, inputs);
    // The source type goes along to the worker here, as for the port mode; only the board index is
    // cleared.
    const tagSSetAudioSourceHead port{out.slot, out.boardType, 0, out.srcType, out.srcIdx};
    audiocmd::runWorker(*this, eAudio_conn, &port);
    return {};
}

// ---- 310007

CHostToArmFrame310007::CHostToArmFrame310007(std::string className) : CHostToArmFrame31(std::move(className)) {}

// Nothing is read from the payload and the table is not touched here: the clearing is left to the
// worker behind eAudio_clearConn.
CBaseFrame::FrameList CHostToArmFrame310007::localProcess()
{
    spdlog::info("qmd_audio CHostToArmFrame310007");
    audiocmd::runWorker(*this, eAudio_clearConn);
    return {};
}

// ---- 310009

CHostToArmFrame310009::CHostToArmFrame310009(std::string className) : CHostToArmFrame31(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame310009::localProcess()
{
    const std::vector<uint8_t> bytes = getDataCopiedVector(kHeadLength, 0);
    spdlog::info("qmd_audio CHostToArmFrame310009 audio switch is {}", bytes[0]);
    dumpFrame();
    CAudioFunctionManger* manager = portAudioManager(getDeviceSimulator());
    if (manager == nullptr) {
        return {};
    }
    const bool on = bytes[0] != 0;
    // Compared before the setter runs, because the result is needed again after the switch has
    // been overwritten.
    const bool changed = on != manager->getAudioSignalSwitch();
    if (changed) {
        manager->setAudioSignalSwitch(on);
    }
    // The switch is pushed and saved even when it did not change, so a repeated command still gets
    // the state sent out. It must be set before this push, which is given no value. Going from on
    // to off sends 09d8 and then 08d8; off to off sends only 09d8.
    pushOne<CUpload09d8>(*this);
    SStoreParamItem({manager}, {}, false).activeSaveThread();
    if (changed && !on) {
        // The levels stop updating: the hosts get them once more as they stand.
        pushOne<CUpload08d8>(*this);
    }
    return {};
}
