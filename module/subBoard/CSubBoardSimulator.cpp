#include "module/subBoard/CSubBoardSimulator.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <mutex>

CSubBoardSimulator::CSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                       CDeviceSimulator* device)
    : m_device(device)
{
    m_slot = slot;
    m_boardType = type;
    m_boardSet = set;
    m_valid = valid & 0xFF;
    updateSavePathAndDir();
}

CSubBoardSimulator::~CSubBoardSimulator() = default;

void CSubBoardSimulator::updateSavePathAndDir()
{
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    if (hub == nullptr) {
        spdlog::warn("CSubBoardSimulator slot{} board{} has no device hub, no parameter file", m_slot,
                     static_cast<int>(m_boardType));
        return;
    }
    m_storeDir = hub->getStoreDir() + "/subBoard";
    CConfigure::createDirectorys(m_storeDir);
    m_storePath =
        m_storeDir + "/s" + std::to_string(m_slot) + "b" + std::to_string(static_cast<int>(m_boardType)) + "param";
}

bool CSubBoardSimulator::paramToJson(nlohmann::json& json)
{
    json["subBoardInfo"]["boardHeader"] = {{"boardSlot", m_slot}, {"boardType", static_cast<int>(m_boardType)}};
    return true;
}

bool CSubBoardSimulator::loadParamFromJson(const nlohmann::json& json)
{
    const auto info = json.find("subBoardInfo");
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
    const nlohmann::json& slot = (*header)["boardSlot"];
    const nlohmann::json& type = (*header)["boardType"];
    // A value of another type is another card's header, not a fault to raise.
    return slot.is_number_integer() && type.is_number_integer() && slot.get<int64_t>() == m_slot &&
           type.get<int64_t>() == static_cast<int64_t>(m_boardType);
}

bool CSubBoardSimulator::loadParam()
{
    const bool loaded = loadParamFromFile(m_storePath);
    if (loaded) {
        spdlog::info("tarvik CSubBoardSimulator::loadParam()loadParamFromFile done slot{} board{} file{}", m_slot,
                     static_cast<int>(m_boardType), m_storePath);
    } else {
        spdlog::warn("tarvik CSubBoardSimulator::loadParam() loadParamFromFile failed slot{} board{} file{}", m_slot,
                     static_cast<int>(m_boardType), m_storePath);
    }
    return loaded;
}

bool CSubBoardSimulator::startDone()
{
    spdlog::info("CSubBoardSimulator::startDone() slot:{} board:{}", m_slot, static_cast<int>(m_boardType));
    // The primary file, or the newer valid backup copy when the primary is missing or damaged.
    const bool loaded = CDualBackupParamStore(this).loadParam();
    if (!loaded && !CFileHandler::FileExist(m_storePath)) {
        // No copy could be put in place, so the card's own load (which reports its failure) never ran.
        spdlog::warn("tarvik CSubBoardSimulator::loadParam() loadParamFromFile failed slot{} board{} file{}", m_slot,
                     static_cast<int>(m_boardType), m_storePath);
    }
    m_ready = true;
    m_valid = 1;
    m_changeFlags.insert(SubBoardChange_StartDone);
    Message::tagSBoardHotPlug message;
    message[SBoard{m_slotToFpga, m_boardType}] = {m_changeFlags, GetBoardSet()};
    publishHotPlug(message);
    m_changeFlags.clear();
    return loaded;
}

void CSubBoardSimulator::pullOut()
{
    spdlog::info("CSubBoardSimulator::pullOut slot{} boardType{}", m_slot, static_cast<int>(m_boardType));
    m_linkLogCnt = 0;
    clearAllErrorCode();
    for (tagSEachFpgaVersion* version : GetChipVersionInfos(true)) {
        version->clearContent();
    }
    m_valid = 0;
    m_ready = false;
    Message::tagSBoardHotPlug message;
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

bool CSubBoardSimulator::addErrorCode(const EBoardErrorCode& code)
{
    if (code == BoardError_None) {
        return false;
    }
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

void CSubBoardSimulator::clearAllErrorCode()
{
    std::unique_lock lock(m_errorCodeMutex);
    m_errorCodes.clear();
}

std::set<EBoardErrorCode> CSubBoardSimulator::getErrorCode() const
{
    std::shared_lock lock(m_errorCodeMutex);
    return m_errorCodes;
}

bool CSubBoardSimulator::checkSlot()
{
    // 3G-SDI cards fit every slot.
    if (m_boardType == Board_3GSDIx4In) {
        return false;
    }
    CDeviceSlotConfig* slotConfig = m_device != nullptr ? m_device->getSlotConfig() : nullptr;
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
        case 178: return flag != 0 ? 3 : 2;
        default: return 0;
    }
}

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
