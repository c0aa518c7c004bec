// The output-card base: the card's file, its start-up, its slot check, the chips of each transfer
// kind and the transceiver counters of its board-information records.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/log/CLog.h"
#include "runtime/log/CLogThrottle.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using json = nlohmann::json;

namespace {
// Every board-information answer (each second) asks for the counters; a card whose FPGA has none
// is no fault, and says so once a minute.
CLogThrottle& outputSerdesLines()
{
    // A function-local static gives one throttle that all output cards share, constructed on first
    // use.
    static CLogThrottle throttle(CLogThrottle::kPeriodic);
    return throttle;
}

constexpr const char* kStoreFolder = "outputBoard";
// FPGA types whose chip 0 reports the transceiver counters.
constexpr uint16_t kSerdesCounterFpgaA = 0x1301;
constexpr uint16_t kSerdesCounterFpgaB = 0x1101;
// The three counter blocks lie back to back: 16 counters of 4 bytes fill 72 to 135, 16 of 2 bytes
// fill 136 to 167, and 16 more fill 168 to 199. Changing the counter count or a width moves the
// later offsets.
constexpr std::size_t kCounter32Offset = 72;
constexpr std::size_t kCounter136Offset = 136;
constexpr std::size_t kCounter168Offset = 168;
constexpr uint8_t kSerdesCount = 16;
// The first output slot, from which the preview echo counts.
constexpr uint16_t kFirstEchoOutputSlot = 0x100A;
// The transfer kinds that address chip 0 of an output card, and those that address every chip
// that reported a version.
constexpr uint8_t kChipZeroKinds[] = {3, 17, 21, 26, 33, 44, 101, 102};
constexpr uint8_t kVersionedChipKinds[] = {47, 104};

// The byte at the lower offset is the high one: 0x12 followed by 0x34 gives 0x1234.
uint16_t bigEndian16(const F2A::tagSBoardInfo& record, std::size_t offset)
{
    return static_cast<uint16_t>((record.u8(offset) << 8) | record.u8(offset + 1));
}

uint32_t bigEndian32(const F2A::tagSBoardInfo& record, std::size_t offset)
{
    return (static_cast<uint32_t>(bigEndian16(record, offset)) << 16) | bigEndian16(record, offset + 2);
}

// Asks the device's helper for the current output slots. Without a device or helper the answer is
// false, so the slot counts as a mismatch.
bool isOutputSlot(CDeviceSimulator* device, uint16_t slot)
{
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    if (hub == nullptr) {
        return false;
    }
    // Held in a local so that begin and end belong to the same list.
    const std::list<uint16_t> slots = hub->GetOutputSlots();
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}
}  // namespace

COutputBoardSimulator::COutputBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                             CDeviceSimulator* device)
    : CIOBoardSimluator(slot, boardType, boardSet, valid, device)
{
    SetBoardKey(slot, boardType, boardSet, valid);
    // A first verdict only; checkSlot repeats the test later and also keeps the error code in step
    // with it.
    m_slotMatch = isOutputSlot(device, slot) ? 1 : 0;
    updateSavePathAndDir();
    // The ports come from the card's records, perhaps after it started: a file written before
    // would hold none of them and wipe what was stored.
    setSaveEnabled(false);
    spdlog::info("tarvik CInputBoardSimulator::CInputBoardSimulator createDirectorys{}", m_storeDir);
    for (uint8_t ch = 0; ch < kVideoChannels; ++ch) {
        std::unique_lock lock(m_cardLock);
        m_fadeInputPorts[ch] = tagSBoardPort{};
        m_lastInputPorts[ch] = tagSBoardPort{};
    }
    spdlog::info("tarvik GetOutputSlots  {} ", m_slotMatch.load());
}

COutputBoardSimulator::~COutputBoardSimulator() = default;

// Derives the file name from slot and board type in decimal, so slot 4106 with type 7 ends in
// "s4106b7param". Without a helper the folder and path stay as they were.
void COutputBoardSimulator::updateSavePathAndDir()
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

// Writes into the document it is given: other keys of an existing "outputBoardInfo" survive and
// just the header is replaced. loadParamFromJson later compares that header with the card.
bool COutputBoardSimulator::paramToJson(json& j)
{
    if (!j.is_object()) {
        j = json::object();
    }
    json& info = j["outputBoardInfo"];
    if (!info.is_object()) {
        info = json::object();
    }
    info["boardHeader"] = {{"boardSlot", m_slot}, {"boardType", static_cast<int>(m_boardType)}};
    return true;
}

// Restores no settings; it tells whether the stored header names this very slot and board type, so
// a file of another card is refused.
bool COutputBoardSimulator::loadParamFromJson(const json& j)
{
    const json* header = nullptr;
    if (const auto info = j.is_object() ? j.find("outputBoardInfo") : j.end(); info != j.end() && info->is_object()) {
        if (const auto found = info->find("boardHeader"); found != info->end() && found->is_object() &&
                                                          found->contains("boardSlot") &&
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
    // The type tests come first because get throws on a value that is not a number. Comparing in
    // 64 bits keeps an oversized number from matching by truncation: 69642 would become 4106 in 16
    // bits.
    return slot.is_number_integer() && type.is_number_integer() && slot.get<int64_t>() == m_slot &&
           type.get<int64_t>() == static_cast<int64_t>(m_boardType);
}

// The file mutex, shared with saveParam, covers just the read. The recalculation below runs after
// its release, and also when loading failed.
bool COutputBoardSimulator::loadParam()
{
    bool loaded = false;
    {
        std::lock_guard lock(m_paramFileMutex);
        loaded = CSubBoardSimulator::loadParam();
    }
    updateOutPortAreaFormOutputGroup();
    CalCanvasSize();
    calAllInputParams();
    return loaded;
}

std::string COutputBoardSimulator::saveParam()
{
    std::lock_guard lock(m_paramFileMutex);
    // Names the base explicitly, as an unqualified call would re-enter this override and lock the
    // mutex a second time.
    return IBaseStoreParam::saveParam();
}

// Loads the stored parameters, marks the card valid and ready, recalculates, and only then
// announces the start, so receivers of the message find the card already set up.
bool COutputBoardSimulator::startDone()
{
    CLog::app_info("COutputBoardSimulator::startDone() slot:{} board:{}", m_slot, static_cast<int>(m_boardType));
    loadAtStart();
    m_valid = 1;
    m_ready = true;
    updateOutPortAreaFormOutputGroup();
    CalCanvasSize();
    calAllInputParams();
    // Joins the changes already gathered, so one message carries them all; the set is emptied
    // after publishing so that the next message does not repeat them.
    m_changeFlags.insert(SubBoardChange_StartDone);
    Message::tagSBoardHotPlug message;
    message[SBoard{m_slotToFpga, m_boardType}] = {m_changeFlags, GetBoardSet()};
    publishHotPlug(message);
    m_changeFlags.clear();
    return true;
}

bool COutputBoardSimulator::checkSlot()
{
    bool changed = CSubBoardSimulator::checkSlot();
    if (isOutputSlot(m_device, m_slot)) {
        m_slotMatch = 1;
        // The call stands left of || on purpose: with `changed` first, a change found by the base
        // would skip the error-code update.
        changed = removeErrorCode(BoardError_SlotMismatch) || changed;
    } else {
        m_slotMatch = 0;
        changed = addErrorCode(BoardError_SlotMismatch) || changed;
    }
    return changed;
}

CSubBoardSimulator::ChipGroups COutputBoardSimulator::getChipSimulators(BetweenArmAndFpga1 selector)
{
    // The base's groups come first; the assignments below replace its entry for a listed kind and
    // leave the others alone.
    ChipGroups groups = CSubBoardSimulator::getChipSimulators(selector);
    for (uint8_t kind : kChipZeroKinds) {
        groups[static_cast<BetweenArmAndFpga1>(kind)] = {{m_boardType, {SAllChipIdx(0)}}};
    }
    // Copies taken under the board's lock: the frame thread rewrites the records meanwhile.
    std::set<SAllChipIdx> versioned;
    // The set folds repeated chip indexes into one. If no chip has reported a version, the kinds
    // below still get an entry, with an empty chip set.
    for (const tagSEachFpgaVersion& version : GetChipVersionInfos(false)) {
        versioned.insert(SAllChipIdx(version.allChipIdx));
    }
    for (uint8_t kind : kVersionedChipKinds) {
        groups[static_cast<BetweenArmAndFpga1>(kind)] = {{m_boardType, versioned}};
    }
    return groups;
}

void COutputBoardSimulator::updateSubBoardOtherInfo(const F2A::tagSBoardInfo& record)
{
    updateTransCeiverErrCodeInfoTest(record);
}

// Returns false and keeps the previous counters when the record is empty, comes from a chip other
// than 0, or names an FPGA type without counters.
bool COutputBoardSimulator::updateTransCeiverErrCodeInfoTest(const F2A::tagSBoardInfo& record)
{
    if (record.data() == nullptr || record.chipIdx() != 0) {
        return false;
    }
    const uint16_t fpgaType = record.u16(6);
    if (fpgaType != kSerdesCounterFpgaA && fpgaType != kSerdesCounterFpgaB) {
        outputSerdesLines().log(spdlog::level::info, "fpga chip type {} not support get transCeiver serdesInfo",
                                fpgaType);
        return false;
    }
    // A record cut short reads as zeros where it ends: the counters it does not carry are 0.
    std::map<uint8_t, tagSSerdesErrCodeInfo> counters;
    for (uint8_t i = 0; i < kSerdesCount; ++i) {
        // The values are positional: the block at 168, then 136, then 72. For the last counter, i
        // = 15, they are read from offsets 198, 166 and 132.
        counters[i] = tagSSerdesErrCodeInfo{bigEndian16(record, kCounter168Offset + 2U * i),
                                            bigEndian16(record, kCounter136Offset + 2U * i),
                                            bigEndian32(record, kCounter32Offset + 4U * i)};
    }
    // Decoding is finished before the lock is taken, so readers wait only for the move and see
    // either the old set or the new one, not a mixture.
    std::lock_guard lock(m_transceiverMutex);
    m_transceiverErrCodes = std::move(counters);
    return true;
}

std::map<uint8_t, tagSSerdesErrCodeInfo> COutputBoardSimulator::getTransCeiverErrCodeInfo() const
{
    // The copy is made while the lock is held, so the caller can walk it while a new record
    // arrives.
    std::lock_guard lock(m_transceiverMutex);
    return m_transceiverErrCodes;
}

int32_t COutputBoardSimulator::getBoardSetIdx() const
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    auto* back = device != nullptr ? device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) : nullptr;
    if (back == nullptr) {
        return 0;
    }
    constexpr std::size_t kFirstOutputSlotWord = 5;
    // Signed distance from the first output slot the back board reports: slot 0x100C with a first
    // slot of 0x100A gives 2. The first slot itself gives 0, as does a missing back board.
    return static_cast<int32_t>(m_slot) - static_cast<int32_t>(back->getBoardCntAndSlot()[kFirstOutputSlotWord]);
}

uint16_t COutputBoardSimulator::getSlotToEchoOutput() const
{
    // Counts from a fixed slot instead of the back board's: 0x100A gives 0 and 0x100B gives 1. The
    // result is unsigned, so the slot must not lie below 0x100A.
    return static_cast<uint16_t>(m_slot - kFirstEchoOutputSlot);
}

std::shared_ptr<COutputGroup> COutputBoardSimulator::getOutputGroup() const
{
    // The first port that has a group decides for the whole card; null means that no port has one.
    for (COutputPortSimulator* port : getPortSimulators<COutputPortSimulator*>()) {
        if (auto screen = port->getOutputGroup()) {
            return screen;
        }
    }
    return nullptr;
}

std::shared_ptr<COutputGroup> COutputBoardSimulator::getLastOutputGroup() const
{
    // Same search as getOutputGroup, but over the last group each port remembers.
    for (COutputPortSimulator* port : getPortSimulators<COutputPortSimulator*>()) {
        if (auto screen = port->getLastOutputGroup()) {
            return screen;
        }
    }
    return nullptr;
}

// Ports keep their order within a chip, and a chip without ports has no entry. The map holds plain
// pointers and does not keep the ports alive.
std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> COutputBoardSimulator::GetPortWithChipIdx()
{
    std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> byChip;
    for (COutputPortSimulator* port : getPortSimulators<COutputPortSimulator*>()) {
        byChip[port->GetChipIdx()].push_back(port);
    }
    return byChip;
}
