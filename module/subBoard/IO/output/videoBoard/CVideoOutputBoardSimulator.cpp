// The branch of the cards that drive displays: their EDID record, the HDBaseT output work mode, the
// video ports' part of the card's file and the numbering of the ports.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <tuple>

using json = nlohmann::json;

namespace {
// Counted from the end of the record's common part, so checkLinkOfChips reads byte kCommonLength +
// 12.
constexpr std::size_t kLinkByteOffset = 12;
// Valid modes are 0 and 1; setHDbaseTOutWorkMode refuses the rest.
constexpr uint8_t kWorkModeCount = 2;

// Compares the timing, the flag bits and the whole EDID byte array. The slot, board type, card
// index and reserved bytes are left out, so SetEDID treats a record that differs only in those as
// unchanged and does not store it.
bool sameTiming(const tagSAnsVobVideoEDIDData& a, const tagSAnsVobVideoEDIDData& b)
{
    return a.edid.freq == b.edid.freq && a.edid.width == b.edid.width && a.edid.height == b.edid.height &&
           a.edid.flag == b.edid.flag && std::memcmp(a.edid.data, b.edid.data, sizeof(a.edid.data)) == 0;
}

// A JSON number as an unsigned integer of the field's width; false for anything else.
template <typename T>
bool readUnsigned(const json& object, const char* key, T& out)
{
    // `out` is written only on success, so a caller keeps the value it already had when the key is
    // absent or holds no number.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return false;
    }
    // A fraction is cut off before the value is narrowed to the field: 59.9 is stored as 59.
    out = static_cast<T>(found->is_number_float() ? static_cast<int64_t>(found->get<double>()) : found->get<int64_t>());
    return true;
}
}  // namespace

// The base writes its part first, then this method adds to the same object. Its keys must match
// those loadParamFromJson reads, or saved settings are lost on the next load.
bool CVideoOutputBoardSimulator::paramToJson(json& j)
{
    COutputBoardSimulator::paramToJson(j);
    json& info = j["outputBoardInfo"];
    if (m_boardType == kHDBaseTOutType) {
        info["HDBTOutworkmode"] = getHDbaseTOutWorkMode();
    }
    // Works on a copy taken under the lock, so the fields written below belong to one state and
    // the mutex is not held while the JSON is built.
    const tagSAnsVobVideoEDIDData edid = getVideoEDID();
    json data = json::array();
    for (uint8_t byte : edid.edid.data) {
        data.push_back(byte);
    }
    info["outputBoard_EDIDInfo"] = {{"outputBoard_Slot", edid.slot},        {"outputBoard_Type", edid.boardType},
                                    {"outputBoard_Idx", edid.boardIdx},     {"outputBoard_freq", edid.edid.freq},
                                    {"outputBoard_width", edid.edid.width}, {"outputBoard_height", edid.edid.height},
                                    {"outputBoard_flag", edid.edid.flag},   {"outputBoard_data", std::move(data)}};
    json ports = json::array();
    for (CVideoOutputPortSimulator* port : getPortSimulators<CVideoOutputPortSimulator*>()) {
        json element = json::object();
        port->paramToJson(element);
        ports.push_back(std::move(element));
    }
    j["videoInfo"] = std::move(ports);
    keepAbsentStoredPorts(j);
    return true;
}

// Restores ports first, then the work mode, then the EDID record. A file without an EDID section
// gives false, but the ports and the mode loaded before that point stay applied.
bool CVideoOutputBoardSimulator::loadParamFromJson(const json& j)
{
    if (!COutputBoardSimulator::loadParamFromJson(j)) {
        return true;
    }
    if (const auto video = j.find("videoInfo"); video != j.end()) {
        spdlog::info("tarvik ::{} {} {}", "loadParamFromJson", __LINE__, video->dump());
    }
    loadStoredPorts(j);
    const auto info = j.find("outputBoardInfo");
    if (info != j.end() && info->is_object() && m_boardType == kHDBaseTOutType) {
        uint8_t mode = 0;
        // The setter checks the range, so a stored mode of 2 is refused and the present mode
        // stays.
        if (readUnsigned(*info, "HDBTOutworkmode", mode)) {
            setHDbaseTOutWorkMode(mode);
        }
    }
    // Points into `j` rather than copying, so it is valid only as long as the caller's document.
    const json* saved = nullptr;
    if (info != j.end() && info->is_object()) {
        if (const auto found = info->find("outputBoard_EDIDInfo"); found != info->end() && found->is_object()) {
            saved = &*found;
        }
    }
    if (saved == nullptr) {
        spdlog::warn("loading error");
        return false;
    }
    // Held over all the reads below, so getVideoEDID cannot return a half-loaded record. Fields
    // missing from the file keep their present values.
    std::lock_guard<std::mutex> lock(m_edidMutex);
    readUnsigned(*saved, "outputBoard_Slot", m_edid.slot);
    readUnsigned(*saved, "outputBoard_Type", m_edid.boardType);
    readUnsigned(*saved, "outputBoard_Idx", m_edid.boardIdx);
    readUnsigned(*saved, "outputBoard_freq", m_edid.edid.freq);
    readUnsigned(*saved, "outputBoard_width", m_edid.edid.width);
    readUnsigned(*saved, "outputBoard_height", m_edid.edid.height);
    readUnsigned(*saved, "outputBoard_flag", m_edid.edid.flag);
    if (const auto data = saved->find("outputBoard_data"); data != saved->end() && data->is_array()) {
        // Cleared first so that a short array leaves no old bytes behind: with 128 stored entries,
        // bytes 128 to 255 become zero. Entries past 256 are ignored.
        std::memset(m_edid.edid.data, 0, sizeof(m_edid.edid.data));
        const std::size_t n = std::min(data->size(), sizeof(m_edid.edid.data));
        for (std::size_t i = 0; i < n; ++i) {
            const json& byte = (*data)[i];
            // The type test comes before get(), which would throw on a string or null; such an
            // entry becomes 0.
            m_edid.edid.data[i] = byte.is_number_integer() ? static_cast<uint8_t>(byte.get<int64_t>()) : 0;
        }
    }
    return true;
}

// The first path names the array that paramToJson fills under "videoInfo"; the two must change
// together.
CIOBoardSimluator::SStoredPortList CVideoOutputBoardSimulator::storedPortList() const
{
    return {"/videoInfo", "/videoIdx", "/videoType", "/audioIdx"};
}

// Each video port is handed the whole entry array, not one element, so picking the right entry is
// left to the port. Ports of other classes are skipped.
void CVideoOutputBoardSimulator::applyStoredPorts(const json& entries,
                                                  const std::vector<CAbstractPortSimulator*>& ports)
{
    for (CAbstractPortSimulator* port : ports) {
        if (auto* video = dynamic_cast<CVideoOutputPortSimulator*>(port)) {
            video->loadParamFromJson(entries);
        }
    }
}

void CVideoOutputBoardSimulator::init()
{
    CIOBoardSimluator::init();
    // The mask clears flag bits 0, 1 and 8 to 13, then bit 9 is set: 0x4103 becomes 0x4000, then
    // 0x4200.
    setDefaultTiming(6000, 1920, 1080, 0xC0FC, 0x0200);
}

// Changes the timing and the flag bits not covered by `keepMask`; the card's key and the EDID
// bytes stay as they are. It takes m_edidMutex itself, so a caller must not already hold it.
void CVideoOutputBoardSimulator::setDefaultTiming(uint16_t freq, uint16_t width, uint16_t height, uint16_t keepMask,
                                                  uint16_t addBits)
{
    std::lock_guard<std::mutex> lock(m_edidMutex);
    m_edid.edid.freq = freq;
    m_edid.edid.width = width;
    m_edid.edid.height = height;
    m_edid.edid.flag = static_cast<uint16_t>((m_edid.edid.flag & keepMask) | addBits);
}

// The default takes nothing from the record and reports no change; a card that reads video state
// overrides it.
std::set<ESubBoardChangeFlag> CVideoOutputBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& /*record*/)
{
    return {};
}

// Numbers the video ports from 0 by chip, then by port on the chip: ports (2,0), (1,1) and (1,0)
// get 2, 1 and 0. Without a back board nothing is renumbered and the result is false. True means
// the numbering ran, not that an index changed.
bool CVideoOutputBoardSimulator::updateAllPortIdx()
{
    if (m_device == nullptr || m_device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return false;
    }
    std::vector<CVideoOutputPortSimulator*> ports = getPortSimulators<CVideoOutputPortSimulator*>();
    // Of two ports with the same chip and chip port the later in card order comes first.
    std::reverse(ports.begin(), ports.end());
    // The sort has to be stable: it keeps the reversed order among ports with equal keys, which an
    // ordinary sort could lose.
    std::stable_sort(ports.begin(), ports.end(),
                     [](const CVideoOutputPortSimulator* a, const CVideoOutputPortSimulator* b) {
                         return std::make_tuple(a->GetChipIdx().value, a->GetPortIdxToChip().value) <
                                std::make_tuple(b->GetChipIdx().value, b->GetPortIdxToChip().value);
                     });
    uint8_t n = 0;
    for (CVideoOutputPortSimulator* port : ports) {
        port->setPortIdxToBoard(n++);
    }
    return true;
}

std::vector<COutputPortSimulator*> CVideoOutputBoardSimulator::getMainOutputPortSimulators()
{
    return getPortSimulators<COutputPortSimulator*>();
}

bool CVideoOutputBoardSimulator::setHDbaseTOutWorkMode(uint8_t mode)
{
    if (mode >= kWorkModeCount) {
        spdlog::error("setHDbaseTOutWorkMode failed, workMode:{}", mode);
        return false;
    }
    // exchange stores the new mode and returns the old one in a single step, so no other write can
    // slip in between. Setting the same mode again is only logged and still succeeds.
    if (m_hdbtOutWorkMode.exchange(mode) == mode) {
        spdlog::info("setHDbaseTOutWorkMode pre value and curr value is same, workMode:{}", mode);
    }
    return true;
}

tagSAnsVobVideoEDIDData CVideoOutputBoardSimulator::getVideoEDID() const
{
    std::lock_guard<std::mutex> lock(m_edidMutex);
    return m_edid;
}

// True means the record was replaced, key fields included; false means the timing and EDID bytes
// already matched.
bool CVideoOutputBoardSimulator::SetEDID(const tagSAnsVobVideoEDIDData& record)
{
    std::lock_guard<std::mutex> lock(m_edidMutex);
    // The EDID bytes count too: a host that sends new EDID bytes with the old timing expects them kept.
    if (sameTiming(record, m_edid)) {
        return false;
    }
    m_edid = record;
    return true;
}

// Sets 3840 x 2160 at 30 or 60 Hz, the rate being in hundredths of a hertz. Any other choice
// returns false and changes nothing.
bool CVideoOutputBoardSimulator::SetEDID(EDefaultEDID choice)
{
    uint16_t freq = 0;
    switch (choice) {
        case DefaultEDID_4K30: freq = 3000; break;
        case DefaultEDID_4K60: freq = 6000; break;
        default: return false;
    }
    // This mask also clears bits 6 and 7, which the one in init keeps. A new card's flag of 0x0200
    // becomes 0x0100.
    setDefaultTiming(freq, 3840, 2160, 0xC03C, 0x0100);
    return true;
}

CVideoOutputPortSimulator* CVideoOutputBoardSimulator::createVideoOutputPortSimulator(EVideoPortType type,
                                                                                      SAllChipIdx chip,
                                                                                      SFpgaChipPort chipPort)
{
    return createPortSimulator<CVideoOutputPortSimulator>(type, chip, chipPort, this);
}

// A negative m_ctrlChip means that no control chip is set. The result is also null when the chip
// at that index is not an ARM, so callers must check it.
CChipSimulator* CVideoOutputBoardSimulator::getCtrlVideoInterfacArmChip()
{
    const int idx = m_ctrlChip;
    CChipSimulator* chip = idx >= 0 ? GetChipSimluator(SAllChipIdx(static_cast<uint8_t>(idx))) : nullptr;
    return chip != nullptr && chip->getChipKey().chipType == BoardChipType_ARM ? chip : nullptr;
}

// Uses find instead of operator[], so asking about an unknown chip gives 0 without adding an
// entry.
uint8_t CVideoOutputBoardSimulator::linkByte(SAllChipIdx chip) const
{
    const auto found = m_chipLinkState.find(chip);
    return found != m_chipLinkState.end() ? found->second : 0;
}

void CVideoOutputBoardSimulator::setLinkByte(SAllChipIdx chip, uint8_t byte)
{
    m_chipLinkState[chip] = byte;
}

void CVideoOutputBoardSimulator::initLinkStates(std::initializer_list<uint8_t> chips)
{
    for (uint8_t chip : chips) {
        m_chipLinkState[SAllChipIdx(chip)] = 0;
    }
}

// Stores the link byte when the record comes from the given card type and one of the listed chips,
// then judges the link again in either case. The error code therefore follows the card's own
// isNetportLinked rule, not just the latest record.
uint8_t CVideoOutputBoardSimulator::checkLinkOfChips(const F2A::tagSBoardInfo& record,
                                                     std::initializer_list<uint8_t> chips, ESubBoardID type)
{
    if (record.boardType() == type && std::find(chips.begin(), chips.end(), record.chipIdx()) != chips.end()) {
        setLinkByte(SAllChipIdx(record.chipIdx()), record.u8(F2A::tagSBoardInfo::kCommonLength + kLinkByteOffset));
    }
    if (isNetportLinked()) {
        removeErrorCode(BoardError_FpgaLinkDown);
        return BoardError_None;
    }
    addErrorCode(BoardError_FpgaLinkDown);
    return BoardError_FpgaLinkDown;
}

std::size_t CVideoOutputBoardSimulator::payloadLength(const F2A::tagSBoardInfo& record)
{
    return record.len() == F2A::tagSBoardInfo::kCommonLength ? 0 : record.extensionLength();
}

// The payload must be longer than `bound`, so `bound` acts as the highest offset the caller will
// read: 12 needs at least 13 bytes. True tells the caller to stop; `file` and `line` go to the
// log.
bool CVideoOutputBoardSimulator::payloadRefused(const F2A::tagSBoardInfo& record, std::size_t bound, const char* file,
                                                int line)
{
    if (payloadLength(record) > bound) {
        return false;
    }
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", file, line);
    return true;
}

// Adds the signal flag to `changes` only when the port reports a change, and never removes flags
// already collected there.
void CVideoOutputBoardSimulator::writeVideoSignal(CVideoOutputPortSimulator& port, uint8_t flags,
                                                  std::set<ESubBoardChangeFlag>& changes)
{
    tagSVobEachSignalInfo info;
    info.bytes[0] = flags;
    // The speed level every video output reports at FPGA speed 1.
    info.bytes[1] = 1;
    if (port.SetSignalInfo(info)) {
        changes.insert(SubBoardChange_Signal);
    }
}

void CVideoOutputBoardSimulator::readLockCounters(const F2A::tagSBoardInfo& record, const SAllChipIdx* chip,
                                                  std::size_t first)
{
    // Takes the smaller of the declared length and the bytes really present. The inner min keeps
    // the subtraction from wrapping round when the record is shorter than its common part.
    const std::size_t payload =
        std::min(payloadLength(record), record.size() - std::min(record.size(), F2A::tagSBoardInfo::kCommonLength));
    for (CVideoOutputPortSimulator* port : getPortSimulators<CVideoOutputPortSimulator*>()) {
        // A null `chip` selects the video ports of all chips.
        if (chip != nullptr && !(port->GetChipIdx() == *chip)) {
            continue;
        }
        // With `first` 20, chip port 3 reads payload byte 23, which needs a payload of at least 24
        // bytes; otherwise the port keeps its old counter.
        const std::size_t at = first + port->GetPortIdxToChip().value;
        if (at < payload) {
            port->setDispLockCnt(record.u8(F2A::tagSBoardInfo::kCommonLength + at));
        }
    }
}

CVideoOutputPortSimulator* CVideoOutputBoardSimulator::videoPortAt(SAllChipIdx chip, SFpgaChipPort chipPort) const
{
    return getPortSimulator<CVideoOutputPortSimulator*>(chip, chipPort);
}
