/*
 * Turns the status records of one FPGA into the state of a four-port HDMI card. A record from chip
 * 0 that is long enough sets the link byte, which isNetportLinked goes by, and then its entries
 * are applied in order to the ports, each created at its first entry. The changes of the ports are
 * merged into one set for the caller.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kBoardType = Board_HDMIx4In;
constexpr uint32_t kMaxPorts = 4;
constexpr EVideoPortType kPortType = 17;
constexpr std::size_t kMinDataLength = 560;
constexpr const char* kSourceName = "CInputBoardSimulatorHDMI1_3x4.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorHDMI1_3x4> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulatorHDMI1_3x4::CInputBoardSimulatorHDMI1_3x4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                             uint8_t valid, CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
}

bool CInputBoardSimulatorHDMI1_3x4::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t CInputBoardSimulatorHDMI1_3x4::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0});
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI1_3x4::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() != m_boardType || record.chipIdx() != 0) {
        return flags;
    }
    if (dataTooShort(record, kMinDataLength, kSourceName, __LINE__)) {
        return flags;
    }
    setLinkByte(SAllChipIdx(0), record.u8(F2A::tagSBoardInfo::kCommonLength + 12));
    const uint8_t count = record.u8(F2A::tagSBoardInfo::kCommonLength);
    // The link byte is already stored at this point, so a record refused for its count still
    // updates the link state and leaves the ports alone.
    if (count > kMaxPorts) {
        spdlog::error("输入端口数量大于最大数量{}", kMaxPorts);
        return flags;
    }
    for (uint8_t i = 0; i < count; ++i) {
        const CInputPortRecord portRecord(record, i);
        CInputPortRecord::SDecode how;
        // Worked out anew for each entry, because the signal type and speed bit can differ from
        // port to port.
        how.speedLevel =
            TransFpgaPortSpeedToSoftwareNeed(record.boardType(), portRecord.signalType(), portRecord.speedBit());
        how.formatBit5 = true;
        how.hdcp = true;
        how.audio = true;
        auto* port = getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(i));
        if (port == nullptr) {
            // The port type is fixed whatever signal type the entry reports, and the entry number
            // serves as the port number on the chip.
            port = CreateInputPortSimulator(kPortType, SAllChipIdx(0), SFpgaChipPort(i));
            spdlog::info("tarvik CreateInputPortSimulator(EVideoPortType::E_HDMIx4In slot{} board{} i{})", m_slot,
                         static_cast<int>(m_boardType), i);
        }
        const std::set<ESubBoardChangeFlag> changed = portRecord.applyTo(*port, how);
        // Merging drops duplicates: two ports with the same change yield one flag. A count of 0
        // returns an empty set.
        flags.insert(changed.begin(), changed.end());
    }
    return flags;
}
