/*
 * Turns the audio card's chip-0 record into eight port objects, numbers 0 to 3 for input and 4 to
 * 7 for output, and keeps their settings in a JSON file of their own. The constructor sets the
 * file path and turns saving off, as no port exists yet. Ports first appear in updateVideoInfo(),
 * so a file may be read before there is anything to apply it to; stored entries therefore pass
 * through the base class and come back in applyStoredPorts(). Saving and loading share one mutex.
 */
#include "module/subBoard/audio/CAudioBoardSimulator.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "runtime/configure/CConfigure.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace {
const CSubBoardFactory::Register<CAudioBoardSimulator> s_register(Board_Audio, BoardSet_Audio);

// The offsets below count from the end of the record's common part, not from the start of the
// record.
constexpr const char* kStoreFolder = "audioBoard";
constexpr std::size_t kPayloadSize = 300;
constexpr std::size_t kInPortNum = 2;
constexpr std::size_t kOutPortNum = 3;
constexpr std::size_t kCapability = 35;
constexpr std::size_t kRateOfInputs01 = 46;
constexpr std::size_t kRateOfInputs23 = 49;
// Indexed with port numbers 0 to 3, so input levels are bytes 56 to 59; the output base below is
// indexed with 4 to 7 and so reads bytes 84 to 87.
constexpr std::size_t kInputLevels = 56;
constexpr std::size_t kOutputLevels = 80;  // + port index 4..7

std::list<uint16_t> inputSlotsOf(CDeviceSimulator* device)
{
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub->GetInputSlots() : std::list<uint16_t>{};
}

bool inInputSlots(CDeviceSimulator* device, uint16_t slot)
{
    // Held in a local because the list is returned by value: both iterators must come from the
    // same copy.
    const std::list<uint16_t> slots = inputSlotsOf(device);
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}
}  // namespace

CAudioBoardSimulator::CAudioBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                           CDeviceSimulator* device)
    : CIOBoardSimluator(slot, boardType, boardSet, valid, device)
{
    SetBoardKey(slot, boardType, boardSet, valid);
    // Sets only the flag; checkSlot() sets it again together with the matching error code.
    m_slotMatch = inInputSlots(device, slot) ? 1 : 0;
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}});
    // The count is fixed at eight from the start, although the port objects are created later.
    m_portCount = kMaxPorts;
    updateSavePath();
    m_boardTags = {EBoardTag{0}, EBoardTag{6}};
    // The interfaces come from the card's records: nothing is written before its start has loaded
    // what its file stores.
    setSaveEnabled(false);
}

CAudioBoardSimulator::~CAudioBoardSimulator() = default;

void CAudioBoardSimulator::updateSavePath()
{
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    // Without a device or hub the paths stay as they were and no folder is made.
    if (hub == nullptr) {
        return;
    }
    m_storeDir = hub->getStoreDir() + "/" + kStoreFolder;
    CConfigure::createDirectorys(m_storeDir);
    m_storePath = m_storeDir + "/s" + std::to_string(m_slot) + "b" + std::to_string(static_cast<int>(m_boardType)) +
                  "audioBoard.json";
}

void CAudioBoardSimulator::init()
{
    CIOBoardSimluator::init();
}

std::string CAudioBoardSimulator::saveParam()
{
    // Keeps a save and a load of this card apart. The mutex is not recursive, so nothing reached
    // from here may call saveParam() or loadParam() on the same card.
    std::lock_guard lock(m_paramFileMutex);
    return IBaseStoreParam::saveParam();
}

bool CAudioBoardSimulator::loadParam()
{
    std::lock_guard lock(m_paramFileMutex);
    return CSubBoardSimulator::loadParam();
}

bool CAudioBoardSimulator::paramToJson(nlohmann::json& json)
{
    nlohmann::json ports = nlohmann::json::array();
    for (CAudioPortSimulator* port : getPortSimulators<CAudioPortSimulator*>()) {
        nlohmann::json element = nlohmann::json::object();
        port->paramToJson(element);
        ports.push_back(std::move(element));
    }
    json["audioBoardInfo"]["boardHeader"] = {{"boardSlot", m_slot}, {"boardType", static_cast<int>(m_boardType)}};
    json["audioBoardInfo"]["audioInfo"] = std::move(ports);
    // The array above lists only ports that exist now, which is none before the first chip-0
    // record. This call comes after the array is set, so it gets the whole document.
    keepAbsentStoredPorts(json);
    spdlog::info("qmd_audio CAudioBoardSimulator::toJson() jsonData {}", json.dump());
    return true;
}

bool CAudioBoardSimulator::loadParamFromJson(const nlohmann::json& json)
{
    const auto info = json.is_object() ? json.find("audioBoardInfo") : json.end();
    const auto header = info != json.end() && info->is_object() ? info->find("boardHeader") : json.end();
    if (info == json.end() || header == info->end() || !header->is_object() || !header->contains("boardSlot") ||
        !header->contains("boardType")) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    uint64_t slot = 0;
    uint64_t type = 0;
    if (!jsonToBits((*header)["boardSlot"], slot) || !jsonToBits((*header)["boardType"], type) || slot != m_slot ||
        type != static_cast<uint64_t>(m_boardType)) {
        // A header for another card, or a header value that jsonToBits() refuses, counts as
        // handled: the caller gets true although no port has changed.
        return true;
    }
    const auto ports = info->find("audioInfo");
    if (ports == info->end()) {
        return true;
    }
    spdlog::info("qmd_audio ::{} {}", "loadParamFromJson", __LINE__);
    // Takes the whole document rather than the entries found above, because the path in
    // storedPortList() starts at the root.
    loadStoredPorts(json);
    return true;
}

CIOBoardSimluator::SStoredPortList CAudioBoardSimulator::storedPortList() const
{
    // These paths must match the keys that paramToJson() writes: the first leads from the root to
    // the array, the other two apply within one entry.
    return {"/audioBoardInfo/audioInfo", "/audioIdx", "/audioType"};
}

void CAudioBoardSimulator::applyStoredPorts(const nlohmann::json& entries,
                                            const std::vector<CAbstractPortSimulator*>& ports)
{
    for (CAbstractPortSimulator* port : ports) {
        // Ports of another class are skipped. Each audio port receives all entries, not just one
        // picked out for it.
        if (auto* audio = dynamic_cast<CAudioPortSimulator*>(port)) {
            audio->loadParamFromJson(entries);
        }
    }
}

bool CAudioBoardSimulator::checkSlot()
{
    // With no device or hub the slot list is empty, so the card counts as mismatched.
    if (inInputSlots(m_device, m_slot)) {
        m_slotMatch = 1;
        return removeErrorCode(BoardError_SlotMismatch);
    }
    m_slotMatch = 0;
    return addErrorCode(BoardError_SlotMismatch);
}

int32_t CAudioBoardSimulator::getBoardSetIdx() const
{
    CDeviceSimulator* device = m_device != nullptr ? m_device : CDeviceSimulator::getInstance();
    auto* back = device != nullptr ? device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) : nullptr;
    if (back == nullptr) {
        return 0;
    }
    constexpr std::size_t kFirstInputSlotWord = 3;
    // Only the low byte of the word is the slot: with 0x0105 there, the first slot is 5 and a card
    // in slot 7 gets 2. A slot below the first gives a negative result.
    return static_cast<int32_t>(m_slot) - static_cast<int32_t>(back->getBoardCntAndSlot()[kFirstInputSlotWord] & 0xFF);
}

CAudioPortSimulator* CAudioBoardSimulator::CreateAudioPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                                    SFpgaChipPort portOnChip)
{
    // Only the low byte is tested, so a type such as 0x0151 passes and is handed on with its upper
    // bits.
    const uint8_t low = type & 0xFF;
    if (low != 0x50 && low != 0x51 && low != 0x52) {
        spdlog::error("qmd_audio CAudioBoardSimulator::CAudioPortSimulator error, portType=0x{:x}", type);
        return nullptr;
    }
    return createPortSimulator<CAudioPortSimulator>(type, chip, portOnChip, this);
}

std::set<ESubBoardChangeFlag> CAudioBoardSimulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    // Set before the record is checked, so both hold even if the record is then ignored.
    isAudioIn = true;
    isAudioOut = true;
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() != Board_Audio || record.chipIdx() != 0) {
        return flags;
    }
    // The payload as a fixed 300-byte record: what the card did not send reads as zero.
    std::array<uint8_t, kPayloadSize> payload{};
    // Guards the unsigned subtraction, which would wrap for a record shorter than the common part.
    // If a record declares 200 bytes but holds 120 after that part, 120 are copied and the rest
    // stays zero.
    const std::size_t available =
        record.size() > F2A::tagSBoardInfo::kCommonLength ? record.size() - F2A::tagSBoardInfo::kCommonLength : 0;
    const std::size_t length = std::min<std::size_t>({record.extensionLength(), available, kPayloadSize});
    std::copy_n(record.data() + F2A::tagSBoardInfo::kCommonLength, length, payload.begin());
    // Reads three bytes, low byte first, and rounds to the nearest 100: 58 BB 00 is 47960, which
    // becomes 48000, while 47949 becomes 47900.
    const auto rateAt = [&payload](std::size_t at) {
        const uint32_t raw = bytesToUIntLittleEndian(payload.data() + at, 3);
        return (raw + 50) / 100 * 100;
    };

    const SAllChipIdx chip(record.chipIdx());
    for (uint8_t i = 0; i < kMaxPorts; ++i) {
        // Looked up first so that a repeated record updates the existing port. Only a newly
        // created port raises the flag; changed rates or levels alone leave the returned set
        // empty.
        auto* port = getPortSimulator<CAudioPortSimulator*>(chip, SFpgaChipPort(i));
        if (port == nullptr) {
            port = CreateAudioPortSimulator(
                i < kInputPorts ? CAudioPortSimulator::kInputType : CAudioPortSimulator::kOutputType, chip,
                SFpgaChipPort(i));
            if (port == nullptr) {
                continue;
            }
            port->setPortIdxToBoard(i);
            flags.insert(SubBoardChange_VideoInfo);
        }
        spdlog::debug("qmd_audio inPortNum = {}, outPortNum = {}", payload[kInPortNum], payload[kOutPortNum]);
        spdlog::debug("qmd_audio capabilitySupport is {}", payload[kCapability]);
        CAudioSource* source = port->getAudioSource();
        // Outputs take only their level from the record; their rate is always the default.
        if (i >= kInputPorts) {
            source->setAudioMaxSignalInfo(payload[kOutputLevels + i]);
            source->setAudioSampleRate(CAudioSource::kDefaultSampleRate);
        } else {
            // Inputs share rates in pairs: 0 and 1 use bytes 46 to 48, 2 and 3 use bytes 49 to 51.
            source->setAudioSampleRate(rateAt(i < 2 ? kRateOfInputs01 : kRateOfInputs23));
            source->setAudioMaxSignalInfo(payload[kInputLevels + i]);
        }
    }
    updateAllPortIdx();
    // The member gathers flags across calls, while the returned set covers this record alone.
    m_changeFlags.insert(flags.begin(), flags.end());
    return flags;
}
