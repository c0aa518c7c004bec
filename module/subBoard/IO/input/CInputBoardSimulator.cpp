/*
 * Holds what input cards have in common: it checks the slot, stores and reloads the settings,
 * numbers the ports and turns board records into change flags. A record enters through
 * updateAllData, whose flags decide whether the hosts get a push. Kinds that read port by port use
 * updatePortRecords, which calls updatePortInfo for each record and then renumbers the ports.
 * Stored settings come back through loadParamFromJson, which checks that the file belongs to this
 * card before it touches the mode or the ports. The unique id has its own mutex, while slot
 * validity, work mode and link bytes are atomics.
 */
#include "module/subBoard/IO/input/CInputBoardSimulator.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewSlotConfig.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

using nlohmann::json;

namespace {
constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
constexpr EHDBTInWorkMode kWorkModeCount = 3;
constexpr const char* kStoreFolder = "inputBoard";
constexpr EVideoPortType kVgaPortType = 19;

bool containsSlot(const std::list<uint16_t>& slots, uint16_t slot)
{
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// Without a device or its helper the list is empty, so callers then treat the card's slot as not
// being an input slot.
std::list<uint16_t> inputSlotsOf(CDeviceSimulator* device)
{
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->GetInputSlots() : std::list<uint16_t>{};
}
}  // namespace

// The order matters here: the slot check needs the device's slot list, and the move of old card
// files needs the store directory that updateSavePathAndDir sets.
CInputBoardSimulator::CInputBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                           CDeviceSimulator* device)
    : CIOBoardSimluator(slot, boardType, boardSet, valid, device)
{
    SetBoardKey(slot, boardType, boardSet, valid);
    m_previewSlotConfig = CDifferenceTypeFactory::createDifferenceTypeObj<CPreviewSlotConfig*>("CPreviewSlotConfig");
    if (m_previewSlotConfig != nullptr) {
        // The preview configuration gets a plain pointer back to this card, which owns it through
        // m_previewSlotConfig.
        m_previewSlotConfig->setBoard(this);
    }
    m_slotValid = containsSlot(inputSlotsOf(device), slot) ? 1 : 0;
    // The sub-board list reports a card outside its slots by the board's slot-match flag.
    m_slotMatch = m_slotValid.load();
    m_boardTags = {EBoardTag{0}};
    updateSavePathAndDir();
    spdlog::info("tarvik CInputBoardSimulator::CInputBoardSimulator createDirectorys{}", m_storeDir);
    // The ports come from the card's records, perhaps after it started: a file written before
    // would hold none of them and wipe what was stored.
    setSaveEnabled(false);

    // Older releases kept the card files under the parameter root: move them once. The old folder
    // goes only once its copy is complete and on the disk: a failed copy, or a power cut while the
    // copy is still in the page cache, must not cost the cards their settings.
    const std::string oldFolder = CConfigure().getSaveProcessorParamPath() + "/" + kStoreFolder;
    // An empty store directory means that no device helper was there to name one, so nothing is
    // moved. The && in the next condition keeps the disk sync from running after a failed copy.
    if (!m_storeDir.empty() && CConfigure::directoryIsExist(oldFolder)) {
        if (CFileHandler::CopyFolder(oldFolder, m_storeDir) && CFileHandler::SyncTree(m_storeDir)) {
            CFileHandler::RemoveFolder(oldFolder);
        } else {
            spdlog::error("CInputBoardSimulator cannot copy {} to {} onto the disk, the old folder is kept", oldFolder,
                          m_storeDir);
        }
    }
}

CInputBoardSimulator::~CInputBoardSimulator() = default;

// Builds the path from slot and type, with the type in decimal: slot 3 with type 0x36 gives the
// file name s3b54param. Without a device helper both paths keep their previous values.
void CInputBoardSimulator::updateSavePathAndDir()
{
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    if (hub == nullptr) {
        return;
    }
    m_storeDir = hub->getStoreDir() + "/" + kStoreFolder;
    CConfigure::createDirectorys(m_storeDir);
    m_storePath =
        m_storeDir + "/s" + std::to_string(m_slot) + "b" + std::to_string(static_cast<int>(m_boardType)) + "param";
}

void CInputBoardSimulator::init()
{
    CIOBoardSimluator::init();
}

// Brings the card into service: the stored settings are loaded first, then the card is marked
// ready, and the hosts hear of it last, when the state they may ask for is in place.
bool CInputBoardSimulator::startDone()
{
    spdlog::info("CInputBoardSimulator::startDone() slot:{} board:{}", m_slot, static_cast<int>(m_boardType));
    loadAtStart();
    m_ready = true;
    m_valid = 1;
    // Only cards with paired connectors have this type; for other kinds the cast gives null and
    // the step is skipped.
    if (auto* paired = dynamic_cast<CPort2Sel1BoardBoardSimulator*>(this)) {
        paired->updatePortValid();
    }
    // Sends the input EDID frames port by port, addressed by board index. This follows
    // loadAtStart, so the stored port settings have been applied by then.
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        CArmToFpgaFrame::sendNormalComposistSerialFrames(
            CArmToFpgaFrame::setInputVideoEDID_ex(m_slot, m_boardType, port->GetPortIdxToBoard()));
    }
    // The start flag joins whatever flags are already waiting, so one message carries them all.
    // Clearing the set afterwards keeps them from being published a second time.
    m_changeFlags.insert(SubBoardChange_StartDone);
    Message::tagSBoardHotPlug message;
    message[SBoard{m_slotToFpga, m_boardType}] = {m_changeFlags, GetBoardSet()};
    publishHotPlug(message);
    m_changeFlags.clear();
    return true;
}

// Gives every port that has a video source an empty signal before the base class handles the
// removal, so no source still shows the signal of a card that is gone.
void CInputBoardSimulator::pullOut()
{
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        if (CVideoSource* source = port->getVideoSource()) {
            source->SetSignalInfo(tagSVibEachSignalInfo{});
        }
    }
    CSubBoardSimulator::pullOut();
}

// Writes a header that identifies the card and one object per present port. The slot and type in
// the header are what loadParamFromJson later compares with the card.
bool CInputBoardSimulator::paramToJson(json& j)
{
    json& info = j["videoInputBoardInfo"];
    info["boardHeader"] = {
        {"boardSlot", m_slot}, {"boardType", static_cast<int>(m_boardType)}, {"boardWorkMode", getHDbaseTInWorkMode()}};
    json ports = json::array();
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        json element = json::object();
        port->paramToJson(element);
        ports.push_back(std::move(element));
    }
    info["videoInfo"] = std::move(ports);
    // Runs last because it works on the finished document, after the array of the present ports
    // has been put in.
    keepAbsentStoredPorts(j);
    return true;
}

// The result tells whether the document was usable, not whether something was applied: a missing
// header gives false, while a header of another card gives true and changes nothing.
bool CInputBoardSimulator::loadParamFromJson(const json& j)
{
    // For a document that is not an object the iterator is set to the end, which leads to the
    // missing-header branch instead of a lookup on a wrong value type.
    const auto info = j.is_object() ? j.find("videoInputBoardInfo") : j.end();
    const json* header = nullptr;
    if (info != j.end() && info->is_object()) {
        const auto found = info->find("boardHeader");
        if (found != info->end() && found->is_object() && found->contains("boardSlot") &&
            found->contains("boardType")) {
            header = &*found;
        }
    }
    if (header == nullptr) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    const json& slot = (*header)["boardSlot"];
    const json& type = (*header)["boardType"];
    // A header of another type of value belongs to no card: nothing of it is applied.
    if (!slot.is_number_integer() || !type.is_number_integer() || slot.get<int64_t>() != m_slot ||
        type.get<int64_t>() != static_cast<int64_t>(m_boardType)) {
        return true;
    }
    // The mode is restored before the port entries. The result is ignored on purpose of the flow:
    // a stored mode equal to the current one returns false, yet the load goes on.
    if (m_boardType == kHDBaseTInputCard) {
        if (const auto mode = header->find("boardWorkMode"); mode != header->end() && mode->is_number_integer()) {
            setHDbaseTInWorkMode(static_cast<EHDBTInWorkMode>(mode->get<int64_t>()));
        }
    }
    const auto elements = info->find("videoInfo");
    if (elements == info->end()) {
        return true;
    }
    spdlog::info("tarvik ::{} {} {}", "loadParamFromJson", 134, elements->dump());
    // A port list that is not an array is acceptable only for a card that has no ports to restore.
    if (!elements->is_array()) {
        return getPortSimulators<CInputPortSimulator*>().empty();
    }
    loadStoredPorts(j);
    return true;
}

// The first path starts at the document root; the other two are relative to one port entry.
CIOBoardSimluator::SStoredPortList CInputBoardSimulator::storedPortList() const
{
    return {"/videoInputBoardInfo/videoInfo", "/videoIdx", "/videoType"};
}

// Narrows the general port list to input ports, since only those can take the saved elements;
// others are left out silently.
void CInputBoardSimulator::applyStoredPorts(const json& entries, const std::vector<CAbstractPortSimulator*>& ports)
{
    std::vector<CInputPortSimulator*> inputs;
    for (CAbstractPortSimulator* port : ports) {
        if (auto* input = dynamic_cast<CInputPortSimulator*>(port)) {
            inputs.push_back(input);
        }
    }
    applySavedElements(entries, inputs);
}

// Tries each port against the whole element list, so the order of the file need not match that of
// the ports. If two elements fit one port, both are loaded and the later one is applied over the
// earlier.
void CInputBoardSimulator::applySavedElements(const json& elements, const std::vector<CInputPortSimulator*>& ports)
{
    for (CInputPortSimulator* port : ports) {
        uint8_t applied = 0;
        for (const json& element : elements) {
            if (!element.is_object()) {
                continue;
            }
            const auto idx = element.find("videoIdx");
            const uint8_t portIdx =
                idx != element.end() && idx->is_number() ? static_cast<uint8_t>(idx->get<int64_t>()) : applied;
            // An element without a type fits a port of any type. One whose type is not a number,
            // or differs from the port's, is skipped, so settings of a VGA port do not reach
            // another kind of port.
            if (const auto kind = element.find("videoType");
                kind != element.end() && (!kind->is_number() || kind->get<int64_t>() != port->GetPortType())) {
                continue;
            }
            if (port->equal(portIdx)) {
                port->loadParamFromJson(element);
                ++applied;
            }
        }
    }
}

// Range and equality are checked before anything is stored, so a rejected or repeated mode leaves
// the pairing alone.
bool CInputBoardSimulator::setHDbaseTInWorkMode(EHDBTInWorkMode mode)
{
    if (mode >= kWorkModeCount) {
        spdlog::error("setHDbaseTInWorkMode failed, workMode:{}", mode);
        return false;
    }
    if (mode == m_hdbtInWorkMode.load()) {
        spdlog::info("setHDbaseTInWorkMode pre value and curr value is same, workMode:{}", mode);
        return false;
    }
    // The new mode must be stored before the loop, because updateMutexPort pairs a port by the
    // card's current mode.
    m_hdbtInWorkMode = mode;
    for (uint32_t i = 0; i < m_portCount; ++i) {
        auto* port = getPortSimulator<CInputPortSimulator*>(static_cast<uint8_t>(i));
        if (port == nullptr) {
            continue;
        }
        CInputBoardSimulator* card = port->getInputBoardSimulator();
        if (card == nullptr) {
            spdlog::error("setHDbaseTInWorkMode portObj->getInputBoardSimulator() nullptr");
            continue;
        }
        // The first port that cannot be paired ends the loop with false; the new mode stays
        // stored.
        if (card->GetBoardType() == kHDBaseTInputCard && !card->updateMutexPort(port)) {
            return false;
        }
    }
    return true;
}

// Counts from the first input slot: with first slot 3, a card in slot 5 gets index 2.
uint8_t CInputBoardSimulator::getBoardSetIdx()
{
    if (m_device == nullptr || m_device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return 0;
    }
    CDeviceSimulatorHelper* hub = m_device->getDeviceSimulatorHelper();
    const uint16_t first = hub != nullptr ? hub->getBoardCntAndSlot()[0] : 0;
    return static_cast<uint8_t>(m_slot - first);
}

uint16_t CInputBoardSimulator::getSlotToPreviewInput() const
{
    uint16_t slot = m_slot;
    return m_previewSlotConfig != nullptr ? m_previewSlotConfig->getPreviewSlotByNoarmal(slot) : slot;
}

CInputPortSimulator* CInputBoardSimulator::CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                                    SFpgaChipPort chipPort)
{
    if (type == kVgaPortType) {
        return createPortSimulator<CInputPortVGA>(type, chip, chipPort, this);
    }
    return createPortSimulator<CInputPortSimulator>(type, chip, chipPort, this);
}

// The map orders the chips by key, and appending in list order keeps the port order within a chip.
std::map<SAllChipIdx, std::vector<CInputPortSimulator*>> CInputBoardSimulator::GetPortWithChipIdx()
{
    std::map<SAllChipIdx, std::vector<CInputPortSimulator*>> byChip;
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        byChip[port->GetChipIdx()].push_back(port);
    }
    return byChip;
}

// Numbers the ports without gaps after sorting them by chip and then by port on the chip: (0,0),
// (0,1), (1,0) become 0, 1, 2. The sort is stable, so ports with equal keys stay in list order and
// "later" is well defined for them.
bool CInputBoardSimulator::updateAllPortIdx()
{
    if (m_device == nullptr || m_device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return false;
    }
    std::vector<CInputPortSimulator*> ports = getPortSimulators<CInputPortSimulator*>();
    std::stable_sort(ports.begin(), ports.end(), [](const CInputPortSimulator* a, const CInputPortSimulator* b) {
        return std::make_tuple(a->GetChipIdx().value, a->GetPortIdxToChip().value) <
               std::make_tuple(b->GetChipIdx().value, b->GetPortIdxToChip().value);
    });
    // Two ports on one (chip, port) pair share one number: the later one keeps it.
    bool changed = false;
    uint8_t next = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bool sameAsNext = i + 1 < ports.size() && ports[i]->GetChipIdx() == ports[i + 1]->GetChipIdx() &&
                                ports[i]->GetPortIdxToChip() == ports[i + 1]->GetPortIdxToChip();
        if (sameAsNext) {
            continue;
        }
        // The setter stands left of the || so that it runs for every numbered port; the other way
        // round, the first change would stop the numbering of the rest.
        changed = ports[i]->setPortIdxToBoard(next++) || changed;
    }
    // The exchange index is copied in a second loop, once the board indexes are final, and
    // updatePortsOrder follows for the same reason.
    for (CInputPortSimulator* port : ports) {
        port->setExchangeIdx(static_cast<int8_t>(port->GetPortIdxToBoard()));
    }
    updatePortsOrder();
    return changed;
}

// Checks the slot again, so a changed slot list takes effect after construction too. The base
// result is kept in a variable so that both checks run, and a change in either one is reported.
bool CInputBoardSimulator::checkSlot()
{
    const bool typeChanged = CSubBoardSimulator::checkSlot();
    bool slotChanged = false;
    if (!containsSlot(inputSlotsOf(m_device), m_slot)) {
        m_slotValid = 0;
        m_slotMatch = 0;
        slotChanged = addErrorCode(BoardError_SlotMismatch);
    } else {
        m_slotValid = 1;
        m_slotMatch = 1;
        slotChanged = removeErrorCode(BoardError_SlotMismatch);
    }
    return typeChanged || slotChanged;
}

// The base class does the decoding; this override only looks at the resulting flags. Video, Video8
// or signal changes lead to a single push limited to this card, even when several of them occur
// together.
std::set<ESubBoardChangeFlag> CInputBoardSimulator::updateAllData(const std::shared_ptr<SFrameWrapper>& packet)
{
    std::set<ESubBoardChangeFlag> flags = CSubBoardSimulator::updateAllData(packet);
    if (flags.count(SubBoardChange_VideoInfo) != 0 || flags.count(SubBoardChange_Video8) != 0 ||
        flags.count(SubBoardChange_Signal) != 0) {
        auto answer = std::make_shared<CUpload0002>("CUpload0002");
        answer->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    }
    return flags;
}

std::set<ESubBoardChangeFlag> CInputBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& /*record*/)
{
    return {};
}

// Does nothing by default, so a kind that uses updatePortRecords must override it to get port
// changes.
std::set<ESubBoardChangeFlag> CInputBoardSimulator::updatePortInfo(SAllChipIdx& /*chip*/, uint8_t /*portIdx*/,
                                                                   const CInputPortRecord& /*record*/,
                                                                   uint8_t /*signalFlag*/)
{
    return {};
}

// Merges the flags in a set, so a change seen on several ports appears once.
std::set<ESubBoardChangeFlag> CInputBoardSimulator::updatePortRecords(
    const F2A::tagSBoardInfo& record, uint8_t count, const std::function<SAllChipIdx(uint8_t)>& chipOfPort)
{
    std::set<ESubBoardChangeFlag> flags;
    for (uint8_t p = 0; p < count; ++p) {
        SAllChipIdx chip = chipOfPort(p);
        const CInputPortRecord portRecord(record, p);
        const std::set<ESubBoardChangeFlag> changed =
            updatePortInfo(chip, p, portRecord, portRecord.connected() ? 1 : 0);
        flags.insert(changed.begin(), changed.end());
    }
    // Renumbering waits until the records are through, because updatePortInfo may have created
    // ports that need a place in the order.
    updateAllPortIdx();
    return flags;
}

// Indexes 6 and 7 of the record fill the first two bytes of the id and indexes 21 to 28 the next
// eight; bytes 10 to 15 of the id are not written here. The lock keeps getUid from copying a
// half-written id.
void CInputBoardSimulator::storeUid(const F2A::tagSBoardInfo& record)
{
    std::lock_guard<std::mutex> lock(m_uidMutex);
    m_uid[0] = record.u8(6);
    m_uid[1] = record.u8(7);
    for (std::size_t i = 0; i < 8; ++i) {
        m_uid[2 + i] = record.u8(21 + i);
    }
}

// The signal type of the record matters only when the port is created; a port that already exists
// is returned as it is. Callers have to check for null.
CInputPortSimulator* CInputBoardSimulator::portOfRecord(SAllChipIdx& chip, uint8_t portIdx,
                                                        const CInputPortRecord& record)
{
    auto* port = getPortSimulator<CInputPortSimulator*>(chip, SFpgaChipPort(portIdx));
    if (port == nullptr) {
        port = CreateInputPortSimulator(record.signalType(), chip, SFpgaChipPort(portIdx));
    }
    return port;
}

// The speed level is asked from the port because the same speed bit is interpreted by the port
// itself, not by the record.
std::set<ESubBoardChangeFlag> CInputBoardSimulator::applyFourKRecord(CInputPortSimulator& port,
                                                                     const CInputPortRecord& record, bool repeatValueC)
{
    CInputPortRecord::SDecode how;
    how.speedLevel = port.GetSpeedLevel(record.speedBit());
    how.formatBit5 = true;
    how.hdr = true;
    how.hdcp = true;
    how.audio = true;
    how.roundSampleRate = true;
    how.repeatValueC = repeatValueC;
    return record.applyTo(port, how);
}

CAbstractPortSimulator* CInputBoardSimulator::getMutexPort(CAbstractPortSimulator* port)
{
    auto* input = dynamic_cast<CInputPortSimulator*>(port);
    return input != nullptr ? input->getMutexPort() : nullptr;
}

// An input port without a select object also gives an empty result, so callers can tell "no
// selection" from "not active".
std::optional<bool> CInputBoardSimulator::getSelectActiveFlag(CAbstractPortSimulator* port)
{
    auto* input = dynamic_cast<CInputPortSimulator*>(port);
    if (input == nullptr || input->getVideoSelectActive() == nullptr) {
        return std::nullopt;
    }
    return input->getVideoSelectActive()->getSelectActiveFlag();
}

// Only chips 0 to 3 have a link byte; a higher index is ignored here and counts as down in
// isLinkUp.
void CInputBoardSimulator::setLinkByte(SAllChipIdx chip, uint8_t byte)
{
    if (chip.value < kLinkChips) {
        m_linkBytes[chip.value] = byte;
    }
}

// Only bit 0 counts: 0x03 is up and 0x02 is down. The bytes start at zero, so a chip is down until
// it has reported.
bool CInputBoardSimulator::isLinkUp(SAllChipIdx chip) const
{
    return chip.value < kLinkChips && (m_linkBytes[chip.value].load() & 0x01) != 0;
}

// The error is evaluated on every call, even when the record brings no new link byte, so it
// follows the last known state.
uint8_t CInputBoardSimulator::checkLinkOfChips(const F2A::tagSBoardInfo& record, std::initializer_list<uint8_t> chips)
{
    // Data byte 12 exists only when there are at least 13 data bytes, hence the strict comparison.
    if (record.boardType() == m_boardType && std::find(chips.begin(), chips.end(), record.chipIdx()) != chips.end() &&
        dataLength(record) > 12) {
        setLinkByte(SAllChipIdx(record.chipIdx()), record.u8(F2A::tagSBoardInfo::kCommonLength + 12));
    }
    if (isNetportLinked()) {
        removeErrorCode(BoardError_FpgaLinkDown);
        return BoardError_None;
    }
    addErrorCode(BoardError_FpgaLinkDown);
    return BoardError_FpgaLinkDown;
}

std::size_t CInputBoardSimulator::dataLength(const F2A::tagSBoardInfo& record)
{
    return record.len() == F2A::tagSBoardInfo::kCommonLength ? 0 : record.extensionLength();
}

// A record with exactly the minimum length passes. On true the caller has to stop reading the
// record.
bool CInputBoardSimulator::dataTooShort(const F2A::tagSBoardInfo& record, std::size_t minimum, const char* file,
                                        int line)
{
    if (dataLength(record) >= minimum) {
        return false;
    }
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", file, line);
    return true;
}

std::list<uint16_t> CInputBoardSimulator::double4KInputSlots() const
{
    CDeviceSlotConfig* config = m_device != nullptr ? m_device->getSlotConfig() : nullptr;
    return config != nullptr ? config->getDouble4KInputSlots() : std::list<uint16_t>{};
}

// Relies on the slot validity that the constructor and checkSlot set. In a slot that is no input
// slot it leaves the error set alone, and without a slot configuration the empty list makes every
// valid slot unsupported.
bool CInputBoardSimulator::checkDouble4KSlot()
{
    if (!isSlotValid()) {
        return false;
    }
    if (!containsSlot(double4KInputSlots(), m_slot)) {
        return addErrorCode(BoardError_SlotUnsupported);
    }
    return removeErrorCode(BoardError_SlotUnsupported);
}
