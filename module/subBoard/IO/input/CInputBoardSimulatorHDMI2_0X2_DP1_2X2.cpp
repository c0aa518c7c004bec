/*
 * Tracks a 4K input card with two connector pairs, each behind its own FPGA. updateVideoInfo
 * accepts a record from chip 0 or 1, takes its link byte and UID, and hands the pair to
 * updatePortRecords; updatePortInfo deals with a single port, finding it and applying the 4K
 * record to it. Records of another chip or board type still trigger a renumbering of the ports.
 * Slot checks, version updates and firmware matching add this card's conditions around the base
 * class calls.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0X2_DP1_2X2.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CHDMI2_0X2_DP1_2X2FwUpgrade.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kBoardType = CInputBoardSimulatorHDMI2_0X2_DP1_2X2::kBoardType;
constexpr uint32_t kMaxPorts = 4;
// Each FPGA reports its own pair.
constexpr uint8_t kPortsPerChip = 2;
constexpr EVideoPortType kHdmi2Port = 32;
constexpr EVideoPortType kDp12Port = 33;
constexpr EBoardTag kTagDouble4K{9};
constexpr std::size_t kMinDataLength = 559;
constexpr const char* kSourceName = "CInputBoardSimulatorHDMI2_0X2_DP1_2X2.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorHDMI2_0X2_DP1_2X2> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulatorHDMI2_0X2_DP1_2X2::CInputBoardSimulatorHDMI2_0X2_DP1_2X2(uint16_t slot, ESubBoardID boardType,
                                                                             EBoardSET boardSet, uint8_t valid,
                                                                             CDeviceSimulator* device)
    : CPort2Sel1BoardBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    // Both links start from a zero byte, so their state does not depend on a record having
    // arrived.
    setLinkByte(SAllChipIdx(0), 0);
    setLinkByte(SAllChipIdx(1), 0);
    m_boardTags.insert(kTagDouble4K);
    // The double-4K test runs here only for a valid slot; checkSlot makes the same test without
    // that condition.
    if (isSlotValid()) {
        for (uint16_t s : double4KInputSlots()) {
            spdlog::info(
                "tarvik CInputBoardSimulatorHDMI2_0X2_DP1_2X2::CInputBoardSimulatorHDMI2_0X2_DP1_2X2 4k slot{}", s);
        }
        checkDouble4KSlot();
        if (getErrorCode().count(BoardError_SlotUnsupported) != 0) {
            spdlog::info("tarvik CInputBoardSimulatorHDMI2_0X2_DP1_2X2 not support_slot slot{}", m_slot);
        }
    }
    m_supportSelectVideo = true;
}

bool CInputBoardSimulatorHDMI2_0X2_DP1_2X2::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0)) && isLinkUp(SAllChipIdx(1));
    logNetportLinkInfo(linked);
    return linked;
}

bool CInputBoardSimulatorHDMI2_0X2_DP1_2X2::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    // A record of another type must not overwrite this card's version. The call below goes
    // straight to CSubBoardSimulator, past any override in the classes between.
    if (record.boardType() != m_boardType) {
        return false;
    }
    return CSubBoardSimulator::updateBoardVersion(record);
}

bool CInputBoardSimulatorHDMI2_0X2_DP1_2X2::checkSlot()
{
    const bool base = CInputBoardSimulator::checkSlot();
    const bool double4K = checkDouble4KSlot();
    return base || double4K;
}

uint8_t CInputBoardSimulatorHDMI2_0X2_DP1_2X2::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1});
}

CInputPortSimulator* CInputBoardSimulatorHDMI2_0X2_DP1_2X2::CreateInputPortSimulator(EVideoPortType type,
                                                                                     SAllChipIdx chip,
                                                                                     SFpgaChipPort chipPort)
{
    // Only types 32 and 33 fit the connectors. Any other type gives null instead of a port, so a
    // caller must test the result before using it.
    if (type != kHdmi2Port && type != kDp12Port) {
        spdlog::error("CInputBoardSimulatorHDMI2_0X2_DP1_2X2::CreateInputPortSimulator error, portType=0x{:x}", type);
        return nullptr;
    }
    return CInputBoardSimulator::CreateInputPortSimulator(type, chip, chipPort);
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI2_0X2_DP1_2X2::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    // A record from the ARM (chip 2) or of another board type is not read for port data. It only
    // causes a renumbering, and whether that changed anything is not returned.
    if (record.boardType() != m_boardType || record.chipIdx() > 1) {
        updateAllPortIdx();
        return {};
    }
    if (dataTooShort(record, kMinDataLength, kSourceName, __LINE__)) {
        return {};
    }
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    SAllChipIdx chip(record.chipIdx());
    setLinkByte(chip, record.u8(data + 12));
    // Whatever count the chip announces, it reports its pair.
    storeUid(record);
    // Both ports of a record belong to the chip that sent it, so the lambda ignores the port
    // index. It captures chip by value and keeps no reference to the local.
    return updatePortRecords(record, kPortsPerChip, [chip](uint8_t) { return chip; });
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI2_0X2_DP1_2X2::updatePortInfo(SAllChipIdx& chip, uint8_t portIdx,
                                                                                    const CInputPortRecord& record,
                                                                                    uint8_t /*signalFlag*/)
{
    auto* port = portOfRecord(chip, portIdx, record);
    if (port == nullptr) {
        return {};
    }
    return applyFourKRecord(*port, record, false);
}

bool CInputBoardSimulatorHDMI2_0X2_DP1_2X2::updateAllPortIdx()
{
    const bool changed = CPort2Sel1BoardBoardSimulator::updateAllPortIdx();
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        // Computed from the board index, so the paired numbering has to run first. Port 1 fails
        // the > 1 test and gets channel 0, port 2 passes and gets channel 1: the two connectors of
        // a pair share a channel.
        port->setExchangeIdx(port->GetPortIdxToBoard() > 1 ? 1 : 0);
    }
    return changed;
}

std::map<uint8_t, uint8_t> CInputBoardSimulatorHDMI2_0X2_DP1_2X2::chipPortsWhenComplete() const
{
    return {{0, kPortsPerChip}, {1, kPortsPerChip}};
}

EUnpackStatus CInputBoardSimulatorHDMI2_0X2_DP1_2X2::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    const EUnpackStatus status = CPort2Sel1BoardBoardSimulator::matchFirmwarePack(pack);
    // The sharing follows the match whatever its status, and the status returned is that of the
    // match alone.
    firmwarePackReuse({SAllChipIdx(0), SAllChipIdx(1)});
    return status;
}

std::vector<CSubBoardSimulator::SUpgradeItem> CInputBoardSimulatorHDMI2_0X2_DP1_2X2::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& selected, uint16_t sequence,
    tagSInterface& iface, CEventCreator* creator)
{
    return createUpgradeItemsOf<CHDMI2_0X2_DP1_2X2FwUpgrade>(selected, sequence, iface, creator);
}
