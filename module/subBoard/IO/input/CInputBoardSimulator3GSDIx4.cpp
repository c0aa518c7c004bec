/*
 * Turns the status records of one FPGA into the state of a four-port input card. A record from
 * chip 0 is tested for length and port count, sets the link byte, creates ports on first sight and
 * is then applied to them entry by entry. The link check takes the same records, and on one device
 * type it can refuse the card before looking at the link.
 */
#include "module/subBoard/IO/input/CInputBoardSimulator3GSDIx4.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>

namespace {
constexpr ESubBoardID kBoardType = Board_3GSDIx4In;
constexpr uint32_t kMaxPorts = 4;
constexpr EVideoPortType kPortType = 18;
constexpr std::size_t kMinDataLength = 528;
constexpr const char* kSourceName = "CInputBoardSimulator3GSDIx4.cpp";

// The connection state last logged per port index, shared by every card of
// this type: it only keeps the log to one line per change.
std::array<std::atomic<uint8_t>, kMaxPorts> s_loggedConnection{};

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulator3GSDIx4> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulator3GSDIx4::CInputBoardSimulator3GSDIx4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                         uint8_t valid, CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
}

bool CInputBoardSimulator3GSDIx4::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t CInputBoardSimulator3GSDIx4::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    const bool ownChip0 = record.boardType() == kBoardType && record.chipIdx() == 0;
    // On this device type PCB version 0 marks the card as refused and skips the link check.
    // Another version clears the error again, so the card recovers with its next record.
    if (ownChip0 && CDifferenceTypeFactory::getNowDeviceIDByJson() == EDeviceID::Quillon) {
        if (record.pcbVersion() == 0) {
            addErrorCode(BoardError_TypeRefusedInSlot);
            return BoardError_TypeRefusedInSlot;
        }
        removeErrorCode(BoardError_TypeRefusedInSlot);
    }
    return checkLinkOfChips(record, {0});
}

std::set<ESubBoardChangeFlag> CInputBoardSimulator3GSDIx4::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() == kBoardType && record.chipIdx() == 0) {
        if (dataTooShort(record, kMinDataLength, kSourceName, __LINE__)) {
            return {};
        }
        // A count above the card's ports would read past the records and the
        // connection log: the record is refused whole, nothing changes.
        const uint8_t count = record.u8(F2A::tagSBoardInfo::kCommonLength);
        if (count > kMaxPorts) {
            spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, __LINE__);
            return {};
        }
        // Stored only once the count has passed, so a refused record leaves the link state as it
        // was.
        setLinkByte(SAllChipIdx(0), record.u8(F2A::tagSBoardInfo::kCommonLength + 12));
        for (uint8_t i = 0; i < count; ++i) {
            auto* port = getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(i));
            if (port == nullptr) {
                port = CreateInputPortSimulator(kPortType, SAllChipIdx(0), SFpgaChipPort(i));
            }
            const CInputPortRecord portRecord(record, i);
            const uint8_t connected = portRecord.connected() ? 1 : 0;
            // The exchange stores the new state and returns the old one in one atomic step. States
            // start at 0: a port first seen unconnected logs nothing, 0 to 1 logs once, and a
            // repeated 1 is silent.
            if (s_loggedConnection[i].exchange(connected) != connected) {
                spdlog::info("CInputBoardSimulator3GSDIx4: port={}, bConnection={} ", i, connected);
            }
            const std::set<ESubBoardChangeFlag> changed = portRecord.applyTo(*port, {});
            // Only a signal change is passed on, paired with the video info flag; other flags from
            // applyTo stay here.
            if (changed.count(SubBoardChange_Signal) != 0) {
                flags.insert({SubBoardChange_Signal, SubBoardChange_VideoInfo});
            }
        }
    }
    // Records of other chips skip the block above but still renumber the ports; the early returns
    // do not.
    updateAllPortIdx();
    return flags;
}
