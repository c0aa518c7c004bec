/*
 * Tracks a 4K input card whose two connectors, HDMI 2.0 and DisplayPort 1.2, sit on a single FPGA.
 * A record from chip 0 passes through updateVideoInfo, which takes the link byte, limits the port
 * count to the pair and calls updatePortRecords; updatePortInfo applies one port's record to the
 * port found for it. Records of another chip or board type only renumber the ports. Both
 * connectors end on the same exchange channel, because they share one video channel.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0_DP1_2.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CHDMI2_0X2_DP1_2X2FwUpgrade.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
constexpr ESubBoardID kBoardType = CInputBoardSimulatorHDMI2_0_DP1_2::kBoardType;
constexpr uint8_t kMaxPorts = 2;
constexpr EVideoPortType kHdmi2Port = 32;
constexpr EVideoPortType kDp12Port = 33;
constexpr std::size_t kMinDataLength = 559;
constexpr const char* kSourceName = "CInputBoardSimulatorHDMI2_0_DP1_2.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorHDMI2_0_DP1_2> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulatorHDMI2_0_DP1_2::CInputBoardSimulatorHDMI2_0_DP1_2(uint16_t slot, ESubBoardID boardType,
                                                                     EBoardSET boardSet, uint8_t valid,
                                                                     CDeviceSimulator* device)
    : CPort2Sel1BoardBoardSimulator(slot, boardType, boardSet, valid, device)
{
    // This card sets up no chip 1: the ARM keeps index 2, the same as on the card with two pairs.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(2), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    m_supportSelectVideo = true;
}

bool CInputBoardSimulatorHDMI2_0_DP1_2::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

bool CInputBoardSimulatorHDMI2_0_DP1_2::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() != m_boardType) {
        return false;
    }
    return CSubBoardSimulator::updateBoardVersion(record);
}

uint8_t CInputBoardSimulatorHDMI2_0_DP1_2::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0});
}

CInputPortSimulator* CInputBoardSimulatorHDMI2_0_DP1_2::CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                                                 SFpgaChipPort chipPort)
{
    // Port types other than 32 and 33 are refused before the base class creates anything.
    if (type != kHdmi2Port && type != kDp12Port) {
        spdlog::error("CInputBoardSimulatorHDMI2_0_DP1_2::CreateInputPortSimulator error, portType=0x{:x}", type);
        return nullptr;
    }
    return CInputBoardSimulator::CreateInputPortSimulator(type, chip, chipPort);
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI2_0_DP1_2::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() != m_boardType || record.chipIdx() != 0) {
        updateAllPortIdx();
        return {};
    }
    if (dataTooShort(record, kMinDataLength, kSourceName, __LINE__)) {
        return {};
    }
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    // Taken before the count is looked at, so a record that announces no ports still refreshes the
    // link byte.
    setLinkByte(SAllChipIdx(0), record.u8(data + 12));
    // The card has one pair: a larger count is read as the pair.
    const uint8_t count = std::min<uint8_t>(record.u8(data), kMaxPorts);
    // With a count of 0 the UID is left alone; a count of 5 was cut to 2 above and is treated as a
    // full pair.
    if (count != 0) {
        storeUid(record);
    }
    return updatePortRecords(record, count, [](uint8_t) { return SAllChipIdx(0); });
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI2_0_DP1_2::updatePortInfo(SAllChipIdx& chip, uint8_t portIdx,
                                                                                const CInputPortRecord& record,
                                                                                uint8_t /*signalFlag*/)
{
    auto* port = portOfRecord(chip, portIdx, record);
    // The record is dropped with a warning, and no change flag is raised for it.
    if (port == nullptr) {
        spdlog::warn("{}, {}, pInputPortSimulator==nullptr", "updatePortInfo", __LINE__);
        return {};
    }
    return applyFourKRecord(*port, record, false);
}

bool CInputBoardSimulatorHDMI2_0_DP1_2::updateAllPortIdx()
{
    const bool changed = CPort2Sel1BoardBoardSimulator::updateAllPortIdx();
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        // The board index comes from the paired numbering, so that runs first. An index of 2 or
        // more is only logged, and the port keeps its exchange index.
        if (port->GetPortIdxToBoard() < kMaxPorts) {
            port->setExchangeIdx(0);
        } else {
            spdlog::warn("HDMI2.0_DP1.2 all portIdx[0,1], current portIdx={}", port->GetPortIdxToBoard());
        }
    }
    return changed;
}

EUnpackStatus CInputBoardSimulatorHDMI2_0_DP1_2::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    // One FPGA needs no sharing of the matched block, so the status of the match is returned
    // directly.
    return CPort2Sel1BoardBoardSimulator::matchFirmwarePack(pack);
}

std::vector<CSubBoardSimulator::SUpgradeItem> CInputBoardSimulatorHDMI2_0_DP1_2::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& selected, uint16_t sequence,
    tagSInterface& iface, CEventCreator* creator)
{
    // The upgrade class is the one the card with two pairs uses. The items passed in are not read:
    // the list is made from the selected processors.
    return createUpgradeItemsOf<CHDMI2_0X2_DP1_2X2FwUpgrade>(selected, sequence, iface, creator);
}
