/*
 * Models one board in a slot: its identity, parameter file, error codes, chip versions and
 * temperatures. updateAllData takes a report packet and runs its records through checkChipData,
 * which raises or clears error codes; only when none is left does updateSingle take the records
 * over and, if needed, startDone load the parameters and make the board ready. Changes gather in
 * m_changeFlags until they leave as active uploads or in a hot-plug message. pullOut is the way
 * back, and the error codes are guarded by a shared mutex.
 */
#include "module/subBoard/CSubBoardSimulator.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/detectAnswer/CUpload00f0.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/log/CLog.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

CSubBoardSimulator::CSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                       CDeviceSimulator* device)
    : m_device(device)
{
    m_slot = slot;
    m_boardType = type;
    m_boardSet = set;
    m_valid = valid & 0xFF;
    // Must come after slot and type are set, because the file name is made from them.
    updateSavePathAndDir();
}

CSubBoardSimulator::~CSubBoardSimulator() = default;

void CSubBoardSimulator::updateSavePathAndDir()
{
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    if (hub == nullptr) {
        spdlog::warn("CSubBoardSimulator slot{} board{} has no device hub, no parameter file", m_slot,
                     static_cast<int>(m_boardType));
        // Without the device helper there is no base directory, so directory and path stay as they
        // were.
        return;
    }
    m_storeDir = hub->getStoreDir() + "/subBoard";
    CConfigure::createDirectorys(m_storeDir);
    // Slot 3 with board type 160 gives the file name s3b160param. With the type in the name,
    // another kind of card in the same slot does not pick up this file.
    m_storePath =
        m_storeDir + "/s" + std::to_string(m_slot) + "b" + std::to_string(static_cast<int>(m_boardType)) + "param";
}

bool CSubBoardSimulator::paramToJson(nlohmann::json& json)
{
    // This header is what loadParamFromJson checks, so both must keep the same keys.
    json["subBoardInfo"]["boardHeader"] = {{"boardSlot", m_slot}, {"boardType", static_cast<int>(m_boardType)}};
    return true;
}

// Accepts the data only if its header names this very slot and board type; nothing in the board is
// changed here. A missing or malformed header is logged, while the header of another card just
// gives false.
bool CSubBoardSimulator::loadParamFromJson(const nlohmann::json& json)
{
    const auto info = json.find("subBoardInfo");
    // The lookup above may come before the object test, because find on a value that is not an
    // object returns end.
    if (!json.is_object() || info == json.end() || !info->is_object()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    const auto header = info->find("boardHeader");
    if (header == info->end() || !header->is_object() || !header->contains("boardSlot") ||
        !header->contains("boardType")) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    // Both numbers are compared in 64 bits, so a stored 65539 is not cut down to slot 3.
    const nlohmann::json& slot = (*header)["boardSlot"];
    const nlohmann::json& type = (*header)["boardType"];
    // A value of another type is another card's header, not a fault to raise.
    return slot.is_number_integer() && type.is_number_integer() && slot.get<int64_t>() == m_slot &&
           type.get<int64_t>() == static_cast<int64_t>(m_boardType);
}

bool CSubBoardSimulator::loadParam()
{
    // A damaged file is set aside while it is read: whether it was there is known only before.
    const bool existed = CFileHandler::FileExist(m_storePath);
    const bool loaded = loadParamFromFile(m_storePath);
    if (loaded) {
        spdlog::info("tarvik CSubBoardSimulator::loadParam()loadParamFromFile done slot{} board{} file{}", m_slot,
                     static_cast<int>(m_boardType), m_storePath);
    } else if (existed) {
        spdlog::warn("tarvik CSubBoardSimulator::loadParam() loadParamFromFile failed slot{} board{} file{}", m_slot,
                     static_cast<int>(m_boardType), m_storePath);
    } else {
        // A board whose file was never written keeps its defaults: nothing failed.
        spdlog::debug("CSubBoardSimulator::loadParam() no file yet slot{} board{} file{}", m_slot,
                      static_cast<int>(m_boardType), m_storePath);
    }
    return loaded;
}

// Finishes the start: loads the parameters, marks the board ready and valid, and publishes the
// gathered changes together with the start flag. A failed load does not stop the start; the result
// only tells whether parameters were loaded.
bool CSubBoardSimulator::startDone()
{
    spdlog::info("CSubBoardSimulator::startDone() slot:{} board:{}", m_slot, static_cast<int>(m_boardType));
    const bool loaded = loadAtStart();
    if (!loaded && !CFileHandler::FileExist(m_storePath)) {
        // Neither the file nor a copy exists: a board started for the first time keeps its defaults.
        spdlog::debug("CSubBoardSimulator::startDone() no file yet slot{} board{} file{}", m_slot,
                      static_cast<int>(m_boardType), m_storePath);
    }
    // Set after the load, since isStarting gives false from here on and host changes are let in.
    // Set earlier, such a change could be overwritten by the file.
    m_ready = true;
    m_valid = 1;
    m_changeFlags.insert(SubBoardChange_StartDone);
    Message::tagSBoardHotPlug message;
    message[SBoard{m_slotToFpga, m_boardType}] = {m_changeFlags, GetBoardSet()};
    publishHotPlug(message);
    // The flags have gone out with this message; left in place they would be reported again with
    // the next one.
    m_changeFlags.clear();
    return loaded;
}

bool CSubBoardSimulator::loadAtStart()
{
    // Goes through the store that knows a backup copy, whereas loadParam above reads only the file
    // at m_storePath.
    return CDualBackupParamStore(this).loadParam();
}

void CSubBoardSimulator::pullOut()
{
    spdlog::info("CSubBoardSimulator::pullOut slot{} boardType{}", m_slot, static_cast<int>(m_boardType));
    m_linkLogCnt = 0;
    // Errors, versions and the ready state are reset before the message goes out, so whoever
    // handles it finds the board already emptied.
    clearAllErrorCode();
    ClearChipVersionInfos();
    m_valid = 0;
    m_ready = false;
    Message::tagSBoardHotPlug message;
    // Only the removal flag is sent; flags gathered earlier are not part of this message.
    message[SBoard{m_slot, m_boardType}] = {{SubBoardChange_PullOut}, GetBoardSet()};
    publishHotPlug(message);
}

void CSubBoardSimulator::publishHotPlug(const Message::tagSBoardHotPlug& message)
{
    SelfMessager::publish<Message::tagSBoardHotPlug>("board_hot_plug", message);
}

bool CSubBoardSimulator::isBoardValid()
{
    // A card checking new firmware stays valid even when the FPGA stops reporting it.
    return hasChipInUpgradeCheck() || m_valid != 0;
}

// Returns true only if the code was not there yet. The change flag is raised only in that case, so
// a fault repeated in report after report does not count as a new change.
bool CSubBoardSimulator::addErrorCode(const EBoardErrorCode& code)
{
    if (code == BoardError_None) {
        return false;
    }
    // Test and insert share one exclusive lock, so two threads cannot both see the code as new.
    std::unique_lock lock(m_errorCodeMutex);
    if (m_errorCodes.count(code) != 0) {
        return false;
    }
    spdlog::info("tarvik CSubBoardSimulator::addErrorCode slot{} board{} error{}", m_slot,
                 static_cast<int>(m_boardType), static_cast<int>(code));
    m_errorCodes.insert(code);
    m_changeFlags.insert(SubBoardChange_ErrorCode);
    return true;
}

bool CSubBoardSimulator::removeErrorCode(const EBoardErrorCode& code)
{
    std::unique_lock lock(m_errorCodeMutex);
    if (m_errorCodes.count(code) == 0) {
        return false;
    }
    spdlog::info("tarvik CSubBoardSimulator::removeErrorCode slot{} board{} error{}", m_slot,
                 static_cast<int>(m_boardType), static_cast<int>(code));
    m_errorCodes.erase(code);
    m_changeFlags.insert(SubBoardChange_ErrorCode);
    return true;
}

// Unlike removeErrorCode this raises no change flag.
void CSubBoardSimulator::clearAllErrorCode()
{
    std::unique_lock lock(m_errorCodeMutex);
    m_errorCodes.clear();
}

// True for a board that is not ready and has no fault other than still starting. An empty set
// counts too, as after pullOut; starting together with missing versions does not, because that
// board is held back by a fault.
bool CSubBoardSimulator::isStarting() const
{
    if (m_ready) {
        return false;
    }
    std::shared_lock lock(m_errorCodeMutex);
    return std::all_of(m_errorCodes.begin(), m_errorCodes.end(),
                       [](EBoardErrorCode code) { return code == BoardError_Starting; });
}

std::set<EBoardErrorCode> CSubBoardSimulator::getErrorCode() const
{
    // Returns a copy, so the caller holds no lock afterwards and may go on to addErrorCode or
    // removeErrorCode, which take the same mutex exclusively.
    std::shared_lock lock(m_errorCodeMutex);
    return m_errorCodes;
}

// Raises or clears the error for a type the slot refuses. The result tells whether the error set
// changed, not whether the card fits: a card refused a second time gives false.
bool CSubBoardSimulator::checkSlot()
{
    // 3G-SDI cards fit every slot.
    if (m_boardType == Board_3GSDIx4In) {
        return false;
    }
    CDeviceSlotConfig* slotConfig = m_device != nullptr ? m_device->getSlotConfig() : nullptr;
    // Without a device or slot layout nothing is refused, and a refusal recorded earlier is taken
    // back.
    const std::set<ESubBoardID> refused =
        slotConfig != nullptr ? slotConfig->getLimitBoardTypes(m_slot) : std::set<ESubBoardID>{};
    if (refused.count(m_boardType) != 0) {
        return addErrorCode(BoardError_TypeRefusedInSlot);
    }
    return removeErrorCode(BoardError_TypeRefusedInSlot);
}

bool CSubBoardSimulator::isUnsharedBandwidthBoardType(ESubBoardID type)
{
    return type == Board_Main || type == Board_Back;
}

bool CSubBoardSimulator::isIpInputBoard(ESubBoardID type)
{
    return type == EBoard_IPx2In;
}

bool CSubBoardSimulator::isVideoOutputBoard(ESubBoardID type)
{
    // An explicit list, not a range: 162 and 166 lie between listed types and still give false.
    switch (static_cast<int>(type)) {
        case 160:
        case 161:
        case 164:
        case 165:
        case 168:
        case 176:
        case 177:
        case 178: return true;
        default: return false;
    }
}

uint8_t CSubBoardSimulator::getVideoEdidType(EVideoPortType port, uint8_t flag)
{
    switch (port) {
        case 16:
        case 17: return 2;
        case 32:
        case 42:
        case 176: return 3;
        case 33: return 6;
        case 35: return 4;
        // The only port whose answer depends on the flag. Ports not listed give 0.
        case 178: return flag != 0 ? 3 : 2;
        default: return 0;
    }
}

// For most listed ports it only matters whether the speed is zero: port 18 with speed 5 gives 2,
// with speed 0 it gives 0. Ports 129 and 130 ignore the speed and go by the board type, so port
// 130 on type 131 gives 1. 255 stands for a combination that is not in the table.
uint8_t CSubBoardSimulator::TransFpgaPortSpeedToSoftwareNeed(ESubBoardID type, EVideoPortType port, uint8_t speed)
{
    const int t = static_cast<int>(type);
    switch (port) {
        case 17:
        case 32:
        case 42:
        case 160:
        case 161:
        case 162:
        case 176: return speed != 0 ? 1 : 0;
        case 18:
        case 34: return speed != 0 ? 2 : 0;
        case 16: return 0;
        case 129: return (t == 128 || t == 134 || t == 143) ? 0 : 255;
        case 130:
            if (t == 128 || t == 130 || t == 132) {
                return 0;
            }
            if (t == 131 || t == 133 || t == 134) {
                return 1;
            }
            return t == 143 ? 3 : 255;
        default: return 255;
    }
}

// --- Board-information parsing ---

namespace {
constexpr const char* kSourceName = "module/subBoard/CSubBoardSimulator.cpp";
constexpr std::size_t kPacketHeaderLength = 24;
constexpr std::size_t kPayloadLengthOffset = 22;
// From this many consecutive reports on, a card that is still incomplete or
// link-down has a lasting fault instead of "still starting".
constexpr int32_t kStartingReports = 60;
// A faulted card that is not ready logs its time-out once per this many packets.
constexpr int32_t kTimeOutLogPackets = 60;

// Only logs; the caller goes on running and has to leave the bad data itself.
void logAssert(int line)
{
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, line);
}

// Put together byte by byte, so the address needs no alignment and the host's byte order does not
// matter: 0x34, 0x12 gives 0x1234.
uint16_t le16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
}  // namespace

// Handles one report packet from the first length check to the pushes. The returned flags are
// those of updateSingle; changes found by checkChipData go into m_changeFlags instead.
std::set<ESubBoardChangeFlag> CSubBoardSimulator::updateAllData(const std::shared_ptr<SFrameWrapper>& packet)
{
    // Taken before any record is checked, to be compared with the codes left at the end.
    const std::set<EBoardErrorCode> before = getErrorCode();
    std::set<ESubBoardChangeFlag> result;

    const uint8_t* bytes = (packet && packet->data != nullptr) ? packet->data.get() : nullptr;
    // A null packet or null data counts as length 0 and is caught by the header test below.
    const std::size_t length = bytes != nullptr ? packet->bufferSize : 0;
    if (length < kPacketHeaderLength) {
        logAssert(__LINE__);
        return result;
    }
    // May be read only now that the 24 header bytes are known to exist. A payload length of 64
    // then needs a buffer of at least 88 bytes.
    const std::size_t payload = le16(bytes + kPayloadLengthOffset);
    if (kPacketHeaderLength + payload > length) {
        logAssert(__LINE__);
        return result;
    }

    // Records are collected first and applied in a second pass, because a later record can still
    // raise an error that must keep all of them from being applied.
    std::vector<F2A::tagSBoardInfo> accepted;
    std::size_t offset = kPacketHeaderLength;
    std::size_t rest = payload;
    while (rest >= 2) {
        // This view spans all remaining bytes and serves to read the length; the bounded one below
        // ends where the record ends, so its fields cannot reach into the next record.
        const F2A::tagSBoardInfo record(bytes + offset, rest);
        const std::size_t len = record.len();
        if (rest < len) {
            logAssert(__LINE__);
            break;
        }
        if (len == 0) {
            // A zero length cannot advance the walk: end it here rather than loop forever.
            logAssert(__LINE__);
            break;
        }
        const F2A::tagSBoardInfo bounded(bytes + offset, len);
        // A record is either just the 32-byte common part or longer with an extension that fits.
        // Length 40 with an extension of 8 passes, with an extension of 10 it does not, since 42
        // exceeds 40.
        const bool ok = len == F2A::tagSBoardInfo::kCommonLength ||
                        (len > F2A::tagSBoardInfo::kCommonLength &&
                         F2A::tagSBoardInfo::kCommonLength + bounded.extensionLength() <= len);
        if (ok) {
            checkChipData(bounded);
            accepted.push_back(bounded);
        } else {
            // A record under 32 bytes has no extension length of its own: 0 is shown.
            spdlog::info("tarvik pBoardInfo->commonInfo.len board{} {} {}", static_cast<int>(m_boardType),
                         bounded.extensionLength(), len);
            logAssert(__LINE__);
        }
        // A refused record is stepped over by its own length, so the ones after it are still read.
        rest -= len;
        offset += len;
        // Fewer than 32 bytes cannot hold another common part, so they are left as padding.
        if (rest <= F2A::tagSBoardInfo::kCommonLength - 1) {
            break;
        }
    }

    if (getErrorCode().empty()) {
        for (const F2A::tagSBoardInfo& record : accepted) {
            const std::set<ESubBoardChangeFlag> flags = updateSingle(record);
            result.insert(flags.begin(), flags.end());
        }
    }
    const std::set<EBoardErrorCode> after = getErrorCode();

    bool started = false;
    // A fault takes the ready state away, so once it clears startDone runs again and the
    // parameters are loaded anew.
    if (m_ready && !after.empty()) {
        m_ready = false;
    }
    if (!m_ready) {
        if (after.empty()) {
            startDone();
            started = true;
        } else if (++m_timeOutCnt >= kTimeOutLogPackets) {
            m_timeOutCnt = 0;
            CLog::sys_error("CSubBoardSimulator::updateAllData timeOut error slot{} board{}", m_slot,
                            static_cast<int>(m_boardType));
        }
    }

    // The second part catches a slot mismatch or refused type that was recorded before this call:
    // before and after are then equal, and only the pending flag shows the change.
    const bool faultsChanged =
        before != after ||
        (m_changeFlags.count(SubBoardChange_ErrorCode) != 0 &&
         (after.count(BoardError_SlotMismatch) != 0 || after.count(BoardError_TypeRefusedInSlot) != 0));
    if (faultsChanged) {
        m_changeFlags.erase(SubBoardChange_ErrorCode);
        IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload0062>("CUpload0062")}, UploadMethod_Active);
        // Makes the next block run as well, so a change of faults also sends the versions of this
        // card.
        m_changeFlags.insert(SubBoardChange_Version);
    }
    if (m_changeFlags.count(SubBoardChange_Version) != 0) {
        auto versions = std::make_shared<CUpload00f0>("CUpload00f0");
        versions->setSubBoards({getBoardKey()});
        versions->setNewestReplacesOlder();  // read when sent: a waiting one takes in this card
        auto list = std::make_shared<CUpload0062>("CUpload0062");
        IDataToHost::pushSharedPtrToHost({list, versions}, UploadMethod_Active);
        m_changeFlags.erase(SubBoardChange_Version);
    }
    // Flags raised while the board is not ready stay gathered and go out with the message of
    // startDone. When the last fault clears, startDone has already published and emptied them, and
    // the version flag set above is used up, so no second message follows.
    if (!m_changeFlags.empty() && m_ready) {
        if (started) {
            m_changeFlags.insert(SubBoardChange_StartDone);
        }
        Message::tagSBoardHotPlug message;
        message[getBoardKey()] = {m_changeFlags, GetBoardSet()};
        // The message has its own copy by now. Clearing before the publish keeps a flag that is
        // raised while the message is being handled.
        m_changeFlags.clear();
        publishHotPlug(message);
    }
    return result;
}

// Judges one record and records the outcome as error codes; updateAllData reads those and not the
// returned code. A refused type or a slot mismatch ends the check first, before any version is
// stored.
EBoardErrorCode CSubBoardSimulator::checkChipData(const F2A::tagSBoardInfo& record)
{
    checkSlot();
    {
        const std::set<EBoardErrorCode> errors = getErrorCode();
        if (errors.count(BoardError_TypeRefusedInSlot) != 0) {
            return BoardError_TypeRefusedInSlot;
        }
        if (errors.count(BoardError_SlotMismatch) != 0) {
            return BoardError_SlotMismatch;
        }
    }
    // Must come before the counts below, since this record may bring the version that was still
    // missing.
    if (updateBoardVersion(record)) {
        m_changeFlags.insert(SubBoardChange_Version);
    }
    const std::size_t nonEmpty = GetChipVersionInfos(true).size();
    const std::size_t all = GetChipVersionInfos(false).size();
    spdlog::debug("hyxsubboard:{} size1:{}, size2:{}", m_slot, nonEmpty, all);
    const bool complete = nonEmpty == all;
    const bool linkDown = checkFpgaPhyLink(record) != 0;
    // A back board has its versions and link read, but gets none of the start or fault codes
    // below.
    if (m_boardType == Board_Back) {
        return BoardError_None;
    }
    if (m_device == nullptr) {
        return BoardError_None;
    }
    const auto counts = m_device->getSlotFrameCnt();
    const auto found = counts.find(m_slot);
    // A count kept for another board type says nothing about this board, so its codes are left
    // alone.
    if (found == counts.end() || found->second.first != m_boardType) {
        return BoardError_None;
    }
    const int32_t reports = found->second.second;
    // The same gap is judged by how long it lasts: with a version missing, report 59 still means
    // starting, while report 60 means versions missing.
    if (reports < kStartingReports) {
        removeErrorCode(BoardError_FpgaLinkDown);
        removeErrorCode(BoardError_VersionsMissing);
        if (complete && !linkDown) {
            removeErrorCode(BoardError_Starting);
            return BoardError_None;
        }
        addErrorCode(BoardError_Starting);
        return BoardError_Starting;
    }
    removeErrorCode(BoardError_Starting);
    // Tested before the link, so a card with both faults is reported with missing versions.
    if (!complete) {
        addErrorCode(BoardError_VersionsMissing);
        return BoardError_VersionsMissing;
    }
    removeErrorCode(BoardError_VersionsMissing);
    if (linkDown) {
        addErrorCode(BoardError_FpgaLinkDown);
        return BoardError_FpgaLinkDown;
    }
    removeErrorCode(BoardError_FpgaLinkDown);
    return BoardError_None;
}

std::set<ESubBoardChangeFlag> CSubBoardSimulator::updateSingle(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    // Chip 0 is let through even when it is not in place; the temperature and version steps test
    // that again for themselves.
    if (record.chipIdx() > 0 && !record.inPlace()) {
        return flags;
    }
    updateChips(record);
    if (updateTemperature(record)) {
        flags.insert(SubBoardChange_Temperature);
    }
    if (updateBoardVersion(record)) {
        flags.insert(SubBoardChange_Version);
    }
    return flags;
}

// Bit 15 says whether the reading is valid, bits 13 and 14 choose the formula, and the result is
// in hundredths of a degree. For example 0xC198 is valid with format 2: 0x19 is 25, the low 8
// sixteenths add 0.5, and 25.5 degrees becomes 2550. An invalid word gives 0.
CSubBoardSimulator::STemperature CSubBoardSimulator::decodeTemperatureWord(uint16_t word)
{
    const bool valid = (word & 0x8000) != 0;
    const int format = (word >> 13) & 0x3;
    float degrees = 0.0F;
    if (valid) {
        switch (format) {
            case 1: degrees = static_cast<float>(word & 0xFFF) * 503.975F / 4096.0F - 273.15F; break;
            case 0: degrees = static_cast<float>(word & 0x3FF) * 693.0F / 1024.0F - 265.0F; break;
            case 2:
                degrees = static_cast<float>((word >> 4) & 0xFF) + static_cast<float>(word & 0xF) * 0.0625F;
                if ((word & 0x1000) != 0) {
                    // In this format bit 12 is the sign and the other bits hold the magnitude.
                    degrees = -degrees;
                }
                break;
            default: degrees = 0.0F; break;
        }
    }
    const float hundredths = degrees * 100.0F;
    return STemperature{static_cast<int32_t>(static_cast<double>(hundredths) + 0.5), valid};
}

bool CSubBoardSimulator::updateTemperature(const F2A::tagSBoardInfo& record)
{
    if (m_boardType == Board_Invalid || !record.inPlace()) {
        return false;
    }
    const uint16_t word = record.temperatureWord();
    const uint8_t chipIdx = record.chipIdx();
    spdlog::debug("qmd_temp slot:{} boardType:{} chipIdx:{} chipType:{} valid:{} temp:{}", record.slot(),
                  static_cast<int>(record.boardType()), chipIdx, (word >> 13) & 0x3, (word >> 15) & 0x1, word & 0x3FF);
    const STemperature temperature = decodeTemperatureWord(word);
    // The record counts over all chips of the board; the host entry also needs the chip's type and
    // its place among chips of that type.
    const auto [chipType, sameTypeIdx] = getSameTypeChipIdx(SAllChipIdx(chipIdx));
    tagSBoardTempChipInfo info;
    info.chipType = chipType;
    info.allChipIdx = chipIdx;
    info.sameTypeChipIdx = sameTypeIdx.value;
    // The temperature is stored without its sign, so bit 1 marks a value of zero or below: a valid
    // -300 is stored as 300 with flags 0x3.
    info.flags = static_cast<uint16_t>((temperature.valid ? 0x1 : 0x0) | (temperature.scaled < 1 ? 0x2 : 0x0));
    // For this chip on these two board types the value is shown as 0, while the flags still come
    // from the real reading.
    const bool silenced = chipIdx == 2 && (m_boardType == Board_DVIx4In || static_cast<int>(m_boardType) == 0x31);
    info.temperature = silenced ? 0 : static_cast<uint16_t>(std::abs(temperature.scaled));
    UpdateChipTempInfo(info);
    return false;
}

bool CSubBoardSimulator::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    if (m_boardType == Board_Invalid || !record.inPlace()) {
        return false;
    }
    const SAllChipIdx chipIdx(record.chipIdx());
    const uint8_t status = record.upgradeStatus();
    // The stored entry has to be read before UpdateChipVersionInfo below; it is used only to log a
    // change of status bit 0.
    if (const std::optional<tagSEachFpgaVersion> stored = chipVersionCopy(*this, chipIdx, true)) {
        if ((stored->upgradeStatus & 0x1) != (status & 0x1)) {
            spdlog::info("tarvik CSubBoardSimulator::updateBoardVersion slot{} board{} chipIdx{} bCheckSuccess{}",
                         m_slot, static_cast<int>(m_boardType), chipIdx.value, status & 0x1);
        }
    }
    const SSameTypeChipIdx sameTypeIdx = getSameTypeChipIdx(chipIdx).second;
    tagSEachFpgaVersion version;
    version.chipType = GetChipTypeByChipIdx(chipIdx);
    version.allChipIdx = chipIdx.value;
    version.sameTypeChipIdx = sameTypeIdx.value;
    // Bits 0 to 2, 6 and 7 stay in place, bit 4 moves to bit 3, and the old bit 3 goes to
    // statusFlag. A status of 0x19 is stored as 0x09 with statusFlag 1.
    version.upgradeStatus = static_cast<uint8_t>((status & 0xC7) | ((status >> 1) & 0x08));
    version.statusFlag = (status >> 3) & 0x1;
    // The reported number counts from 0 and is stored one higher, so 0 becomes 1. A reported 255
    // gives 256 here but wraps to 0 in the 8-bit field below.
    version.pcbVersion16 = static_cast<uint16_t>(record.pcbVersion() + 1);
    version.pcbVersion = static_cast<uint8_t>(record.pcbVersion() + 1);
    version.majorVersion = record.majorVersion();
    version.minorVersion = record.minorVersion();
    version.value16 = 0;
    // The factor moves the value into the upper 16 bits: 2 becomes 0x20000. The same 2 gives 128
    // in value16b below.
    version.programLengthHigh = static_cast<uint32_t>(record.programLengthHigh()) * 65536U;
    version.programLengthLow = record.programLengthLow();
    version.value32 = static_cast<uint32_t>(record.versionValue()) * 65536U;
    version.value16b = static_cast<uint16_t>(record.programLengthHigh() * 64U);
    version.updated = 1;
    // This result decides whether the callers raise the version flag.
    return UpdateChipVersionInfo(version);
}

// --- end of board-information parsing ---
