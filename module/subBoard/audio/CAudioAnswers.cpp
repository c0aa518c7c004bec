/*
 * Builds the binary answers that describe the device's audio state, such as preset scenes, cards
 * and ports, connections, mute and signal levels. Each doDetect fetches its data through the
 * device singleton, opens the block with CAnswerRoom::begin, takes zeroed records at a running
 * offset where it has any, and closes with end, whose value it returns as the answer's size. A
 * size of 0 means that a needed manager, card or connection was absent or a required record did
 * not fit. The CDetect helpers read the wanted id or board from the request, while the CUpload
 * helpers take it from the managers' current values.
 */
#include "module/subBoard/audio/CAudioAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// These objects exist for what their constructors do during static initialization, and nothing
// below refers to them again. The linker must therefore keep this translation unit, or the classes
// would not be registered.
CObjectFactory::Register1<CUpload01d7> s_upload01d7("CUpload01d7");
CObjectFactory::Register1<CDetect01d7> s_detect01d7("CDetect01d7");
CObjectFactory::Register1<CUpload02d7> s_upload02d7("CUpload02d7");
CObjectFactory::Register1<CDetect02d7> s_detect02d7("CDetect02d7");
CObjectFactory::Register1<CUpload03d7> s_upload03d7("CUpload03d7");
CObjectFactory::Register1<CDetect03d7> s_detect03d7("CDetect03d7");
CObjectFactory::Register1<CUpload04d7> s_upload04d7("CUpload04d7");
CObjectFactory::Register1<CDetect04d7> s_detect04d7("CDetect04d7");
CObjectFactory::Register1<CUpload01d8> s_upload01d8("CUpload01d8");
CObjectFactory::Register1<CDetect01d8> s_detect01d8("CDetect01d8");
CObjectFactory::Register1<CUpload02d8> s_upload02d8("CUpload02d8");
CObjectFactory::Register1<CDetect02d8> s_detect02d8("CDetect02d8");
CObjectFactory::Register1<CUpload03d8> s_upload03d8("CUpload03d8");
CObjectFactory::Register1<CDetect03d8> s_detect03d8("CDetect03d8");
CObjectFactory::Register1<CUpload05d8> s_upload05d8("CUpload05d8");
CObjectFactory::Register1<CDetect05d8> s_detect05d8("CDetect05d8");
CObjectFactory::Register1<CUpload07d8> s_upload07d8("CUpload07d8");
CObjectFactory::Register1<CDetect07d8> s_detect07d8("CDetect07d8");
CObjectFactory::Register1<CUpload08d8> s_upload08d8("CUpload08d8");
CObjectFactory::Register1<CDetect08d8> s_detect08d8("CDetect08d8");
CObjectFactory::Register1<CUpload09d8> s_upload09d8("CUpload09d8");
CObjectFactory::Register1<CDetect09d8> s_detect09d8("CDetect09d8");

// Goes into bytes 0 to 3 of every block, written by CAnswerRoom::begin.
constexpr uint32_t kMagic = 0xABABABAB;
// This offset and the ones down to kConnSrcIdxOffset count bytes from the start of the request,
// not of the answer. Offset 30 serves three kinds of request, so its meaning depends on which
// helper reads it.
constexpr std::size_t kSceneIdOffset = 30;
constexpr std::size_t kBoardSlotOffset = 30;
constexpr std::size_t kBoardTypeOffset = 32;
constexpr std::size_t kConnSlotOffset = 30;
constexpr std::size_t kConnSrcIdxOffset = 35;
// Size of a connection's fixed part. Its inputs follow directly, kInputEntry bytes each, so a
// connection with 3 inputs takes 33 + 36 = 69 bytes.
constexpr std::size_t kConnItem = 33;
constexpr std::size_t kInputEntry = 12;
// Passed as the slot when a card is looked up by type alone, as CDetect01d8 does.
constexpr uint16_t kAnySlot = 0xFFFF;

// Places the records of one answer: each record is taken whole (zeroed) or not at all, with the
// room error logged.
class CAnswerRoom {
public:
    CAnswerRoom(CAbsDetect& answer, const char* name) : m_answer(answer), m_name(name) {}

    // Has to succeed before anything is put into the range. Since the bytes are cleared here, the
    // builders put only the fields they have a value for and the rest of the record reads as 0.
    // Taking a range twice would wipe what was written in between.
    bool take(std::size_t offset, std::size_t size, const char* typeName)
    {
        // Null means that the range does not fit in the answer. Nothing has been changed at that
        // point, so the caller can stop and still close a consistent block.
        uint8_t* at = m_answer.safeGetCastData(offset, size);
        if (at == nullptr) {
            CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}", typeName, m_name,
                            offset, m_answer.getCapacity());
            return false;
        }
        std::memset(at, 0, size);
        return true;
    }
    // The block header (magic, id) of an answer whose header record is `size` bytes.
    bool begin(std::size_t size, const char* typeName)
    {
        // The && chain stops at the first failure, so the magic and id are written only once the
        // header record is secured. Bytes 6 and 7 stay 0 until end() fills them, which is why a
        // header needs at least 8 bytes.
        return take(0, size, typeName) && m_answer.putU32(0, kMagic) && m_answer.putU16(4, m_answer.getAnswerId());
    }
    // Comes last, because the total is known only after the variable part has been written. The
    // caller passes the offset just past its last record, which is also the size that doDetect
    // returns.
    uint32_t end(std::size_t length)
    {
        m_answer.putU16(6, static_cast<uint16_t>(length));
        return static_cast<uint32_t>(length);
    }

private:
    // Held by reference: the room is a local of the doDetect whose object it writes to, and must
    // not outlive it.
    CAbsDetect& m_answer;
    const char* m_name;
};

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// Walks from device to helper to manager and gives null as soon as one link is missing, so callers
// need a single null check instead of three.
CAudioFunctionManger* audioManager()
{
    CDeviceSimulator* dev = device();
    CDeviceSimulatorHelper* hub = dev != nullptr ? dev->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->getAudioManger() : nullptr;
}

CAudioPresetScene* presetScene()
{
    CAudioFunctionManger* manager = audioManager();
    return manager != nullptr ? manager->getAudioPresetScene() : nullptr;
}

// Null under the same conditions as audioManager(), and also when the manager has no connection
// table to give.
CAudioSwitchConn* switchConn()
{
    CAudioFunctionManger* manager = audioManager();
    return manager != nullptr ? manager->getAudioSwitchConn() : nullptr;
}

// Whether the card of a connection's port is there: an audio card for type 0xD0, else an output
// card (for the output) or any card with ports (for an input).
bool cardPresent(uint16_t slot, uint8_t type, bool output)
{
    CDeviceSimulator* dev = device();
    if (dev == nullptr) {
        return false;
    }
    const auto boardType = static_cast<ESubBoardID>(type);
    // Tested before the direction, because an audio card can stand on either side of a connection
    // and is looked up the same way for both.
    if (boardType == Board_Audio) {
        return dev->getSubBoardSimulator<CAudioBoardSimulator*>(slot, boardType, 1) != nullptr;
    }
    if (output) {
        return dev->getSubBoardSimulator<COutputBoardSimulator*>(slot, boardType, 1) != nullptr;
    }
    // An input may come from more than one kind of card, so the lookup uses the base type
    // CIOBoardSimluator here rather than a specific one.
    return dev->getSubBoardSimulator<CIOBoardSimluator*>(slot, boardType, 1) != nullptr;
}

// One connection item (33 bytes, then its inputs) at `at`; its length field lies at `at + 2`.
// The bytes it took, 0 when the item did not fit; inputs that do not fit are left out and the
// item's count and length say so.
std::size_t writeConnection(CAbsDetect& answer, CAnswerRoom& room, std::size_t at, uint32_t lengthBase,
                            const COMMON::tagSSetAudioInOutInterface& out,
                            const std::vector<tagSSetAudioInInterface>& inputs, bool logInputs)
{
    // The fixed part is secured first. If it does not fit, nothing of the connection is written
    // and the 0 tells the caller to stop.
    if (!room.take(at, kConnItem, "tagSAnsAudioPresetSceneSwitchConn")) {
        return 0;
    }
    // Presence is looked up while the answer is being built, so it reflects the cards found now
    // and not those present when the connection was stored.
    answer.putU8(at + 6, cardPresent(out.slot, out.boardType, true) ? 1 : 0);
    answer.putU16(at + 13, out.slot);
    answer.putU8(at + 15, out.boardType);
    answer.putU8(at + 16, out.boardIdx);
    answer.putU8(at + 17, out.srcType);
    answer.putU8(at + 18, out.srcIdx);
    answer.putU8(at + 25, 1);
    std::size_t written = 0;
    for (const tagSSetAudioInInterface& in : inputs) {
        // The input count is stored in one byte, so the list is cut at 255 entries to keep the
        // count and the entries in step.
        if (written == 0xFF) {
            break;
        }
        // Entries are packed without gaps behind the fixed part. With written = 2, the third input
        // starts at at + 33 + 24 = at + 57.
        const std::size_t entry = at + kConnItem + kInputEntry * written;
        if (!room.take(entry, kInputEntry, "tagSA2HSetAudioInInterface")) {
            // Leaves the inputs already written in place. The count and length below use written,
            // not inputs.size(), so they describe what is really there.
            break;
        }
        if (logInputs) {
            spdlog::info(
                "qmd_audio detectd805 slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, srcType=0x{:02x}, "
                "srcIdx=0x{:02x}",
                in.slot, in.boardType, in.boardIdx, in.srcType, in.srcIdx);
        }
        answer.putU16(entry, in.slot);
        answer.putU8(entry + 2, in.boardType);
        answer.putU8(entry + 3, in.boardIdx);
        answer.putU8(entry + 4, in.srcType);
        answer.putU8(entry + 5, in.srcIdx);
        // The same presence check as for the output, but in input mode, which accepts any card
        // with ports.
        answer.putU8(entry + 6, cardPresent(in.slot, in.boardType, false) ? 1 : 0);
        answer.putU8(entry + 7, in.pageNum);
        answer.putU8(entry + 8, in.inputBoardMode);
        answer.putU8(entry + 9, in.isMerge);
        ++written;
    }
    // Count and length can be set only after the loop, when the number of inputs that fitted is
    // known.
    answer.putU8(at + 26, static_cast<uint8_t>(written));
    // The base differs by caller: CDetect03d7 passes 33 and CDetect05d8 passes 35. With 2 inputs
    // the field becomes 57 or 59, while the returned size is 57 in both cases.
    answer.putU32(at + 2, static_cast<uint32_t>(lengthBase + kInputEntry * written));
    return kConnItem + kInputEntry * written;
}

// The card's index in its board set, as the card kinds count it.
uint8_t boardSetIdxOf(CIOBoardSimluator* card)
{
    // Finds the concrete kind by dynamic_cast, since the index is read through each derived class.
    // A null card fails all three casts and gives 0, as does a card of another kind.
    if (auto* audio = dynamic_cast<CAudioBoardSimulator*>(card)) {
        return static_cast<uint8_t>(audio->getBoardSetIdx());
    }
    if (auto* input = dynamic_cast<CInputBoardSimulator*>(card)) {
        return input->getBoardSetIdx();
    }
    if (auto* output = dynamic_cast<COutputBoardSimulator*>(card)) {
        return static_cast<uint8_t>(output->getBoardSetIdx());
    }
    return 0;
}

// A card's ports with their audio sources, in port order: its audio interfaces, video inputs or
// video outputs.
struct SAudioPortOfCard {
    uint8_t type = 0;
    uint8_t idx = 0;
    // Borrowed from the port, not owned. It may be null, so users of the list test it before
    // reading levels or names.
    CAudioSource* source = nullptr;
};

// Hides the three port classes behind one plain list, so CDetect02d8 and CDetect08d8 need a single
// loop. Ports without a source are kept with a null pointer, and a card of none of the three kinds
// gives an empty list.
std::vector<SAudioPortOfCard> audioPortsOf(CIOBoardSimluator* card)
{
    std::vector<SAudioPortOfCard> ports;
    if (auto* audio = dynamic_cast<CAudioBoardSimulator*>(card)) {
        for (CAudioPortSimulator* p : audio->getPortSimulators<CAudioPortSimulator*>()) {
            ports.push_back({p->GetPortType(), p->GetPortIdxToBoard(), p->getAudioSource()});
        }
    } else if (dynamic_cast<CInputBoardSimulator*>(card) != nullptr) {
        for (CInputPortSimulator* p : card->getPortSimulators<CInputPortSimulator*>()) {
            ports.push_back({p->GetPortType(), p->GetPortIdxToBoard(), p->getAudioSource()});
        }
    } else if (dynamic_cast<COutputBoardSimulator*>(card) != nullptr) {
        for (COutputPortSimulator* p : card->getPortSimulators<COutputPortSimulator*>()) {
            ports.push_back({p->GetPortType(), p->GetPortIdxToBoard(), p->getAudioSource()});
        }
    }
    return ports;
}
}  // namespace

// Gives 0 when there is no request, so the result alone does not tell a missing request from a
// request for scene 0.
uint16_t CDetectAudioPresetScene::getAudioPresetSceneID()
{
    const SDetect* request = getDetectData();
    return request != nullptr ? request->u16(kSceneIdOffset) : 0;
}

SBoard CDetectAudioBoard::getAudioFuncBoards()
{
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        // Slot 0 and type 0 stand for a missing request. The caller looks this pair up like any
        // other and relies on the lookup for the outcome.
        return SBoard{0, static_cast<ESubBoardID>(0)};
    }
    return SBoard{request->u16(kBoardSlotOffset), static_cast<ESubBoardID>(request->u8(kBoardTypeOffset))};
}

uint16_t CDetectAudioConn::getAudioSwitchConnID()
{
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return 0;
    }
    // Packs the output's two coordinates into one id, with the source index in the high byte and
    // the byte at offset 30 in the low byte. Index 0x03 with slot byte 0x12 gives 0x0312.
    return static_cast<uint16_t>((request->u8(kConnSrcIdxOffset) << 8) | request->u8(kConnSlotOffset));
}

// Counterpart of getAudioPresetSceneID for uploads: the id comes from the scene store's current
// scene, not from a request. It is 0 when the store cannot be reached, with an error logged.
uint16_t CUploadAudioPresetScene::_getAudioPresetSceneID()
{
    CAudioPresetScene* scenes = presetScene();
    if (scenes == nullptr) {
        spdlog::error("qmd_audio getAudioPresetScene failed");
        return 0;
    }
    return scenes->getCurSceneId();
}

// Takes the board that the connection table holds as current. Without a table it returns the same
// zero pair as the request-based version does without a request.
SBoard CUploadAudioBoard::_getAudioFuncBoards()
{
    CAudioSwitchConn* table = switchConn();
    if (table == nullptr) {
        spdlog::error("qmd_audio getAudioSwitchConn failed");
        return SBoard{0, static_cast<ESubBoardID>(0)};
    }
    return table->getCurBoard();
}

// Reads the id ready-made from the table, so no packing of slot and source index happens here.
uint16_t CUploadAudioConn::_getAudioSwitchConnID()
{
    CAudioSwitchConn* table = switchConn();
    if (table == nullptr) {
        spdlog::error("qmd_audio getAudioSwitchConn failed");
        return 0;
    }
    return table->getCurId();
}

// Lists the scene ids as fixed 8-byte items behind a 32-byte header. Three scenes give a length of
// 32 + 24 = 56 and a count of 3 at offset 16.
uint32_t CDetect01d7::doDetect()
{
    spdlog::info("qmd_audio CDetect01d7::doDetect()...");
    CAnswerRoom room(*this, "CDetect01d7");
    CAudioPresetScene* scenes = presetScene();
    if (scenes == nullptr) {
        spdlog::error("qmd_audio getAudioPresetScene failed");
        return 0;
    }
    constexpr std::size_t kHeader = 32;
    constexpr std::size_t kItem = 8;
    if (!room.begin(kHeader, "tagSAnsAudioPresetSceneNum")) {
        return 0;
    }
    std::size_t length = kHeader;
    uint16_t written = 0;
    for (const tagSAudioPresetSceneInfo& scene : scenes->getAudioPresetSceneInfos()) {
        if (!room.take(length, kItem, "tagSAnsAudioPresetSceneIdx")) {
            // A full answer is cut short rather than dropped. The count and the length are both
            // taken after the loop, so they cover just the items that fitted.
            break;
        }
        putU16(length, scene.id);
        length += kItem;
        ++written;
    }
    putU16(16, written);
    return room.end(length);
}

// Lists id and name per scene. Items vary in size, so each one carries its own length and a reader
// has to step from item to item.
uint32_t CDetect02d7::doDetect()
{
    spdlog::info("qmd_audio CDetect02d7::doDetect()...");
    CAnswerRoom room(*this, "CDetect02d7");
    CAudioPresetScene* scenes = presetScene();
    if (scenes == nullptr) {
        spdlog::error("qmd_audio getAudioPresetScene failed");
        return 0;
    }
    constexpr std::size_t kHeader = 14;
    constexpr std::size_t kItem = 22;
    if (!room.begin(kHeader, "tagSAnsAudioPresetSceneNameInfo")) {
        return 0;
    }
    // Held as a local copy, so the logged number and the loop below work on the same set of
    // scenes.
    const std::vector<tagSAudioPresetSceneInfo> list = scenes->getAudioPresetSceneInfos();
    spdlog::info("qmd_audio detect02d7 sceneNum is  {}", list.size());
    std::size_t length = kHeader;
    uint16_t written = 0;
    for (const tagSAudioPresetSceneInfo& scene : list) {
        const std::size_t nameLength = scene.name.size();
        // The item and its name go in whole or not at all.
        if (!room.take(length, kItem + nameLength, "tagSAnsAudioPresetSceneName")) {
            spdlog::error("CDetect02d7 pSceneNameStr is nullptr");
            break;
        }
        spdlog::info("qmd_audio detect02d7 sceneName is  {}", scene.name);
        // The item length leaves out its own 4 bytes: 22 - 4 = 18 plus the name. A 5-byte name
        // gives 23 here and 5 in the name length, and the item takes 27 bytes.
        putU32(length, static_cast<uint32_t>(18 + nameLength));
        putU16(length + 4, scene.id);
        putU32(length + 18, static_cast<uint32_t>(nameLength));
        // The name is copied without a terminating zero, so its end is known only from the length
        // stored at offset 18 of the item. That length counts bytes, not characters.
        putBytes(length + kItem, reinterpret_cast<const uint8_t*>(scene.name.data()), nameLength);
        length += kItem + nameLength;
        ++written;
    }
    putU16(12, written);
    return room.end(length);
}

// Describes the stored connections of one scene, chosen by getAudioPresetSceneID. Inputs and
// outputs come from the scene itself, while writeConnection adds whether their cards are present.
uint32_t CDetect03d7::doDetect()
{
    spdlog::info("qmd_audio CDetect03d7::doDetect()...");
    CAnswerRoom room(*this, "CDetect03d7");
    CAudioPresetScene* scenes = presetScene();
    if (scenes == nullptr) {
        spdlog::error("qmd_audio getAudioPresetScene failed");
        return 0;
    }
    if (switchConn() == nullptr) {
        spdlog::error("qmd_audio getAudioSwitchConn failed");
        return 0;
    }
    constexpr std::size_t kHeader = 14;
    if (!room.begin(kHeader, "tagSAnsAudioPresetSceneSwitchConnInfo")) {
        return 0;
    }
    const uint16_t id = getAudioPresetSceneID();
    const tagSAudioPresetSceneInfo scene = scenes->getAudioPresetSceneInfo(id);
    spdlog::info("qmd_audio sceneID is {} connNum is {}", id, scene.conns.size());
    putU16(10, id);
    std::size_t length = kHeader;
    uint16_t written = 0;
    for (const tagSAudioPresetSceneConnsInfo& conn : scene.conns) {
        spdlog::info("qmd_audio connID is {}", conn.connId);
        spdlog::info("qmd_audio inPorts size is {}", conn.inPorts.size());
        // The size varies with the number of inputs, so the next item's offset has to come from
        // the returned value.
        const std::size_t taken = writeConnection(*this, room, length, kConnItem, conn.outPort, conn.inPorts, false);
        // Zero means that not even the fixed part fitted. If instead a connection lost inputs for
        // lack of room, fewer than 12 bytes remain, so the next call returns 0 and the loop ends
        // here.
        if (taken == 0) {
            break;
        }
        length += taken;
        ++written;
    }
    putU16(12, written);
    return room.end(length);
}

// Writes a two-level list in which each 9-byte board record is followed by its 29-byte port
// records. One board with 2 ports gives 20 + 9 + 58 = 87 bytes.
uint32_t CDetect04d7::doDetect()
{
    spdlog::info("qmd_audio CDetect04d7::doDetect()...");
    CAnswerRoom room(*this, "CDetect04d7");
    CAudioPresetScene* scenes = presetScene();
    if (scenes == nullptr) {
        spdlog::error("qmd_audio getAudioPresetScene failed");
        return 0;
    }
    constexpr std::size_t kHeader = 20;
    constexpr std::size_t kBoard = 9;
    constexpr std::size_t kPort = 29;
    if (!room.begin(kHeader, "tagSAnsAudioPresetSceneInterfaceParam")) {
        return 0;
    }
    const uint16_t id = getAudioPresetSceneID();
    const tagSAudioPresetSceneInfo scene = scenes->getAudioPresetSceneInfo(id);
    spdlog::info("qmd_audio sceneID is {}", id);
    spdlog::info("qmd_audio boardNum is {}", scene.boards.size());
    putU16(16, id);
    std::size_t length = kHeader;
    uint16_t boards = 0;
    for (const tagSAnsAudioPresetSceneBoardParamInfo& board : scene.boards) {
        if (!room.take(length, kBoard, "tagSAnsAudioBoardParam")) {
            break;
        }
        spdlog::info("qmd_audio slot is {} boardType is {} boardIdx is {}", board.slot, board.boardType,
                     board.boardIdx);
        spdlog::info("qmd_audio portNum is {}", board.ports.size());
        // Remembers where the board record starts, because length moves on over the ports and the
        // port count has to be written back into this record afterwards.
        const std::size_t boardAt = length;
        putU16(boardAt + 4, board.slot);
        putU8(boardAt + 6, board.boardType);
        putU8(boardAt + 7, board.boardIdx);
        length += kBoard;
        ++boards;
        uint8_t ports = 0;
        for (const tagSAudioPresetScenePortParamInfo& p : board.ports) {
            // The port count is a single byte, hence the stop at 255. The break leaves only the
            // port loop: the board keeps the ports written so far, and the next board is still
            // tried against the remaining room.
            if (ports == 0xFF || !room.take(length, kPort, "tagSAnsAudioInterfaceParam")) {
                break;
            }
            spdlog::info(
                "qmd_audio portType is {} srcIdx is {} mode is {} enable is {} volume is {} delay is {} mixSwitch is "
                "{}",
                p.portType, p.portIdx, p.mode, p.volumeEnable, p.volume, p.delay, p.mixSwitch);
            putU8(length, p.portType);
            putU8(length + 1, p.portIdx);
            putU8(length + 14, p.mode);
            putU8(length + 15, p.volumeEnable);
            putU8(length + 16, p.volume);
            putU32(length + 17, p.delay);
            putU8(length + 21, p.mixSwitch);
            length += kPort;
            ++ports;
        }
        putU8(boardAt + 8, ports);
    }
    putU16(18, boards);
    return room.end(length);
}

// Describes card types rather than single cards: for each audio or audio output type, one
// installed card serves as the sample for its ports. The data is gathered first and then written
// by one loop, so both kinds share the same layout.
uint32_t CDetect01d8::doDetect()
{
    spdlog::info("qmd_audio CDetect01d8::doDetect()...");
    CAnswerRoom room(*this, "CDetect01d8");
    constexpr std::size_t kHeader = 32;
    constexpr std::size_t kCard = 8;
    constexpr std::size_t kPort = 14;
    if (!room.begin(kHeader, "tagSAnsBoardHeader")) {
        return 0;
    }
    // Tells the reader the size of one port record, 14 bytes.
    putU32(8, kPort);
    CDeviceSimulator* dev = device();
    CDeviceSimulatorHelper* hub = dev != nullptr ? dev->getDeviceSimulatorHelper() : nullptr;
    std::size_t length = kHeader;
    if (hub == nullptr) {
        // Without a device helper there are no types to list, so the answer is a valid 32-byte
        // header with a card count of 0 instead of a failure.
        return room.end(length);
    }
    // A card type, its first available card and that card's ports (type, number).
    struct SCardOfType {
        ESubBoardID type;
        std::vector<std::pair<uint8_t, uint8_t>> ports;
        bool audio;
    };
    std::vector<SCardOfType> cards;
    for (ESubBoardID type : hub->getAudioBoardTypes()) {
        auto* card = dev->getSubBoardSimulator<CAudioBoardSimulator*>(kAnySlot, type, 1);
        if (card == nullptr) {
            // A type without an installed card is left out entirely, so it does not appear as an
            // entry with 0 ports.
            continue;
        }
        SCardOfType entry{type, {}, true};
        for (CAudioPortSimulator* p : card->getPortSimulators<CAudioPortSimulator*>()) {
            entry.ports.emplace_back(p->GetPortType(), p->GetPortIdxToBoard());
        }
        cards.push_back(std::move(entry));
    }
    for (ESubBoardID type : hub->getAudioOutputBoardTypes()) {
        auto* card = dev->getSubBoardSimulator<COutputBoardSimulator*>(kAnySlot, type, 1);
        if (card == nullptr) {
            continue;
        }
        SCardOfType entry{type, {}, false};
        uint8_t position = 0;
        for (COutputPortSimulator* p : card->getPortSimulators<COutputPortSimulator*>()) {
            // Output ports are numbered by their place in the list, starting at 0, whereas audio
            // ports above use GetPortIdxToBoard. The increment belongs to this numbering and must
            // run once per port.
            entry.ports.emplace_back(p->GetPortType(), position++);
        }
        cards.push_back(std::move(entry));
    }
    spdlog::info("qmd_audio {} boardCnt={}, maxLen={} \n", "doDetect", cards.size(), getCapacity());
    uint8_t count = 0;
    for (const SCardOfType& card : cards) {
        if (count == 0xFF || !room.take(length, kCard, "tagSAnsVideoBoardHeader")) {
            break;
        }
        if (card.audio) {
            spdlog::info("qmd_audio audioBoards ");
            spdlog::info("qmd_audio {} audioPort Count={} \n", "doDetect", card.ports.size());
        } else {
            spdlog::info("qmd_audio audioOutBoards ");
            spdlog::debug("qmd_audio {} audioPort Count={} \n", "doDetect", card.ports.size());
        }
        const std::size_t cardAt = length;
        putU8(cardAt, static_cast<uint8_t>(card.type));
        length += kCard;
        uint8_t ports = 0;
        for (std::size_t j = 0; j < card.ports.size(); ++j) {
            // Stops at 255 ports because the count at offset 1 of the card record is one byte. The
            // card then reports the number written, not card.ports.size().
            if (ports == 0xFF || !room.take(length, kPort, "tagSAnsAudioBoardInfoSubBlockPort")) {
                break;
            }
            spdlog::info("qmd_audio {} j={}, videoType=0x{:02x}, videoIdx={}", "doDetect", j, card.ports[j].first,
                         card.ports[j].second);
            putU8(length, card.ports[j].first);
            putU8(length + 1, card.ports[j].second);
            length += kPort;
            ++ports;
        }
        putU8(cardAt + 1, ports);
        ++count;
        // Updated after each finished card, so the header count is already right whichever way the
        // loop ends. With no cards it keeps the 0 from begin().
        putU8(12, count);
        spdlog::info("qmd_audio {} answerLen + subBlockLen={} \n", "doDetect", length);
    }
    return room.end(length);
}

// Reports the audio settings of one card, selected by slot and type. The card is found before the
// block is begun, so an unknown card gives 0 without touching the answer.
uint32_t CDetect02d8::doDetect()
{
    spdlog::info("qmd_audio CDetect02d8::doDetect()...");
    CAnswerRoom room(*this, "CDetect02d8");
    const SBoard board = getAudioFuncBoards();
    CDeviceSimulator* dev = device();
    CIOBoardSimluator* card = nullptr;
    if (dev != nullptr) {
        // The board type decides which class to look up, and both results fit the common base
        // pointer that the rest of the method uses.
        if (board.type == Board_Audio) {
            card = dev->getSubBoardSimulator<CAudioBoardSimulator*>(board.slot, board.type, 1);
        } else {
            card = dev->getSubBoardSimulator<COutputBoardSimulator*>(board.slot, board.type, 1);
        }
    }
    if (card == nullptr) {
        spdlog::error("qmd_audio CSubBoardSimulator is null ");
        return 0;
    }
    constexpr std::size_t kHeader = 21;
    constexpr std::size_t kItem = 41;
    if (!room.begin(kHeader, "tagSAnsAudioPortsParamInfo")) {
        return 0;
    }
    const std::vector<SAudioPortOfCard> ports = audioPortsOf(card);
    spdlog::info("qmd_audio CDetect02d8... slot is 0x{:02x} boardType is {}", board.slot, static_cast<int>(board.type));
    spdlog::info("qmd_audio portNum is {} ", ports.size());
    putU16(16, board.slot);
    putU8(18, static_cast<uint8_t>(board.type));
    putU8(20, static_cast<uint8_t>(card->getPortCount()));
    std::size_t length = kHeader;
    for (const SAudioPortOfCard& port : ports) {
        // A port without an audio source has no settings to report, so it gets no record and takes
        // no room.
        if (port.source == nullptr) {
            continue;
        }
        const std::string name = port.source->getAudioName().name;
        // Fixed part and name are taken together, so a record cannot end up with its name cut off.
        if (!room.take(length, kItem + name.size(), "tagSAnsAudioPortParam")) {
            break;
        }
        const tagSAudioValumeParam volume = port.source->getAudioInterfaceVolume();
        const uint8_t mode = port.source->getAudioInterfaceMode();
        const uint32_t rate = port.source->getAudioSampleRate();
        const uint32_t delay = port.source->getAudioDelay();
        const uint8_t mixing = port.source->getAudioMixingSwitch();
        spdlog::info("qmd_audio portType is {} srcIdx is {}", port.type, port.idx);
        spdlog::info(
            "qmd_audio name is {} mode is {} samplingRate is {} enable is {} volume is {} delay is {} mixSwitch is {}",
            name, mode, rate, volume.enable, volume.volume, delay, mixing);
        // Leaves out its own 4 bytes, as in CDetect02d7: 41 - 4 = 37 plus the name. A 3-byte name
        // gives 40 here, and the record takes 44 bytes.
        putU32(length, static_cast<uint32_t>(37 + name.size()));
        putU8(length + 4, port.type);
        putU8(length + 5, port.idx);
        putU8(length + 18, mode);
        putU32(length + 19, rate);
        putU8(length + 23, volume.enable);
        putU8(length + 24, volume.volume);
        putU32(length + 25, delay);
        putU8(length + 29, mixing);
        putU32(length + 37, static_cast<uint32_t>(name.size()));
        putBytes(length + kItem, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        length += kItem + name.size();
    }
    return room.end(length);
}

// A fixed 13-byte answer whose last byte, offset 12, is the mute flag as 0 or 1.
uint32_t CDetect03d8::doDetect()
{
    spdlog::info("qmd_audio CDetect03d8::doDetect()...");
    CAnswerRoom room(*this, "CDetect03d8");
    CAudioSwitchConn* table = switchConn();
    if (table == nullptr) {
        spdlog::error("qmd_audio getAudioSwitchConn failed");
        return 0;
    }
    constexpr std::size_t kLength = 13;
    if (!room.begin(kLength, "tagSAnsAudioOneClickMute")) {
        return 0;
    }
    putU8(12, table->getOneClickMute() ? 1 : 0);
    return room.end(kLength);
}

// Describes one live connection from the switch table, unlike CDetect03d7, which reports
// connections stored in a scene. Both use writeConnection, so a change to the item layout affects
// both answers.
uint32_t CDetect05d8::doDetect()
{
    spdlog::info("qmd_audio detectd805...");
    CAnswerRoom room(*this, "CDetect05d8");
    CAudioSwitchConn* table = switchConn();
    if (table == nullptr) {
        spdlog::error("qmd_audio getAudioSwitchConn failed");
        return 0;
    }
    const uint16_t id = getAudioSwitchConnID();
    spdlog::info("qmd_audio detectd805 connId is {}", id);
    COMMON::tagSSetAudioInOutInterface out;
    // An id without an output in the table ends the call before begin(), so no block is started
    // for it.
    if (!table->getOutPortConnInfo(id, out)) {
        spdlog::error("qmd_audio getOutPortConnInfo failed, connId = {}", id);
        return 0;
    }
    // May stay empty: the connection is then reported with an input count of 0 and a total length
    // of 10 + 33 = 43.
    std::vector<tagSSetAudioInInterface> inputs;
    table->getInPortsConnInfo(id, inputs);
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kItemAt = 10;
    if (!room.begin(kHeader, "tagSAnsAudioSwitchConn")) {
        return 0;
    }
    spdlog::info("qmd_audio inConnIDMap size is {}", inputs.size());
    const std::size_t taken = writeConnection(*this, room, kItemAt, kConnItem + 2, out, inputs, true);
    // The header is already written here, but the returned size of 0 marks the answer as having no
    // content.
    if (taken == 0) {
        return 0;
    }
    // The item begins at 10, so its offset is added to the bytes taken: with 2 inputs, 10 + 57 =
    // 67.
    return room.end(kItemAt + taken);
}

// Reports the audio format at the ports of the input cards named by getInputBoards. Card records
// of 6 bytes are each followed by 30-byte port records.
uint32_t CDetect07d8::doDetect()
{
    spdlog::info("qmd_audio CDetect07d8::doDetect()...");
    CAnswerRoom room(*this, "CDetect07d8");
    constexpr std::size_t kHeader = 18;
    constexpr std::size_t kCard = 6;
    constexpr std::size_t kPort = 30;
    if (!room.begin(kHeader, "tagSAnsAudioInputBoardHeader")) {
        return 0;
    }
    const std::list<SBoard> wanted = getInputBoards();
    spdlog::info("qmd_audio CDetect07d8 inputBoards.size()={}", wanted.size());
    CDeviceSimulator* dev = device();
    // Without a device the list is empty and the answer is just the header with count 0. Both
    // branches of the conditional need the same type, hence the explicit empty list.
    const std::list<CInputBoardSimulator*> cards = dev != nullptr
                                                       ? dev->getSubBoardSimulators<CInputBoardSimulator*>(wanted, 1)
                                                       : std::list<CInputBoardSimulator*>{};
    std::size_t length = kHeader;
    uint16_t count = 0;
    for (CInputBoardSimulator* card : cards) {
        if (!card->getIsAudioIn()) {
            // Found, with no audio to describe: counted without an entry.
            ++count;
            continue;
        }
        if (!room.take(length, kCard, "tagSAnsAudioInputBoard")) {
            break;
        }
        ++count;
        const std::size_t cardAt = length;
        putU16(cardAt, card->GetSlot());
        putU8(cardAt + 2, static_cast<uint8_t>(card->GetBoardType()));
        putU8(cardAt + 3, card->getBoardSetIdx());
        length += kCard;
        uint8_t ports = 0;
        for (CInputPortSimulator* port : card->getPortSimulators<CInputPortSimulator*>()) {
            if (ports == 0xFF || !room.take(length, kPort, "tagSAnsAudioInputBoardPort")) {
                break;
            }
            // Counted before the source is checked, so a port without one still occupies a zeroed
            // 30-byte record. Records therefore keep the same order and number as the card's
            // ports.
            ++ports;
            const CAudioSource* source = port->getAudioSource();
            if (source != nullptr) {
                const tagSInputBoardAudioInfo info = source->getAudioInputBoardInfo();
                spdlog::info(
                    "qmd_audio_07d8 portType is {} srcIdx is {} isAudio is {} channelNum is {}  samplingRate is {}",
                    port->GetPortType(), port->GetPortIdxToBoard(), info.isAudio, info.channelNum, info.samplingRate);
                putU8(length, port->GetPortType());
                putU8(length + 1, port->GetPortIdxToBoard());
                putU8(length + 14, info.isAudio);
                putU8(length + 15, info.channelNum);
                putU8(length + 16, info.status[0]);
                putU8(length + 17, info.status[1]);
                putU32(length + 18, info.samplingRate);
            }
            length += kPort;
        }
        putU8(cardAt + 5, ports);
    }
    putU16(16, count);
    return room.end(length);
}

// Reports a signal level per port for cards with audio. One card with 2 ports gives 18 + 6 + 24 =
// 48 bytes.
uint32_t CDetect08d8::doDetect()
{
    spdlog::info("qmd_audio_d808 CDetect08d8::doDetect()...");
    CAnswerRoom room(*this, "CDetect08d8");
    CAudioFunctionManger* manager = audioManager();
    if (manager == nullptr) {
        spdlog::error("qmd_audio_d808 pAudioManger is nullptr");
        return 0;
    }
    constexpr std::size_t kHeader = 18;
    constexpr std::size_t kCard = 6;
    constexpr std::size_t kPort = 12;
    if (!room.begin(kHeader, "tagSAnsAudioInputBoardHeader")) {
        return 0;
    }
    // Read once before the loops, so one answer cannot mix measured levels with switched-off ones
    // if the setting changes meanwhile.
    const bool levels = manager->getAudioSignalSwitch();
    CDeviceSimulator* dev = device();
    const std::list<CIOBoardSimluator*> cards =
        dev != nullptr ? dev->getSubBoardSimulators<CIOBoardSimluator*>(1) : std::list<CIOBoardSimluator*>{};
    std::size_t length = kHeader;
    uint16_t count = 0;
    for (CIOBoardSimluator* card : cards) {
        const EBoardSET set = card->GetBoardSet();
        // A card needs audio in at least one direction and has to belong to one of the three sets
        // that audioPortsOf and boardSetIdxOf can handle. Others are skipped without being
        // counted, unlike cards without audio in CDetect07d8.
        if ((!card->getIsAudioIn() && !card->getIsAudioOut()) ||
            (set != BoardSet_Input && set != BoardSet_Output && set != BoardSet_Audio)) {
            continue;
        }
        if (!room.take(length, kCard, "tagSAnsAudioInputBoard")) {
            break;
        }
        ++count;
        const std::size_t cardAt = length;
        putU16(cardAt, card->GetSlot());
        putU8(cardAt + 2, static_cast<uint8_t>(card->GetBoardType()));
        putU8(cardAt + 3, boardSetIdxOf(card));
        length += kCard;
        uint8_t ports = 0;
        for (const SAudioPortOfCard& port : audioPortsOf(card)) {
            // Skipped ports take no record and are not counted, so a reader must identify a port
            // by its type and index, not by its position.
            if (port.source == nullptr) {
                continue;
            }
            if (ports == 0xFF || !room.take(length, kPort, "tagSAnsAudioMaxSignalInfo")) {
                break;
            }
            // With the switch off the source is not asked and the level is 0, so a 0 alone does
            // not prove silence. CDetect09d8 reports the switch that tells the two cases apart.
            const uint8_t level = levels ? port.source->getAudioMaxSignalInfo() : 0;
            spdlog::debug("qmd_audio_d808 srcIdx:{},portType:{},maxSignal:{}", port.idx, port.type, level);
            putU8(length, port.type);
            putU8(length + 1, port.idx);
            putU8(length + 6, level);
            length += kPort;
            ++ports;
        }
        putU8(cardAt + 5, ports);
    }
    putU16(16, count);
    spdlog::debug("qmd_audio_d808 CDetect08d8 boards size={}", count);
    return room.end(length);
}

// A fixed 16-byte answer with the switch state in its last byte, offset 15. It is the same setting
// that decides whether CDetect08d8 reports real levels.
uint32_t CDetect09d8::doDetect()
{
    spdlog::info("qmd_audio_d809 CDetect09d8::doDetect()...");
    CAnswerRoom room(*this, "CDetect09d8");
    CAudioFunctionManger* manager = audioManager();
    if (manager == nullptr) {
        spdlog::error("qmd_audio_d809 audioManager is nullptr");
        return 0;
    }
    constexpr std::size_t kLength = 16;
    if (!room.begin(kLength, "tagSAnsAudioSignalSwitch")) {
        return 0;
    }
    putU8(15, manager->getAudioSignalSwitch() ? 1 : 0);
    return room.end(kLength);
}
