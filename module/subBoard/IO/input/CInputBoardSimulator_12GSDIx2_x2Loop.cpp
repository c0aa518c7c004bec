/*
 * Drives a 12G-SDI input card: startDone marks it ready and announces it, and updateVideoInfo
 * turns the records of chip 0 into port state. A record passes isOwnLongRecord and the port count
 * check, then updatePorts hands its port records on for updatePortInfo to decode, and the change
 * flags come back as the result. The record test and updatePorts are kept apart from
 * updateVideoInfo so that a derived card can apply its own count.
 */
#include "module/subBoard/IO/input/CInputBoardSimulator_12GSDIx2_x2Loop.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kBoardType = EBoard_12GSDIx2In;
constexpr uint32_t kMaxPorts = 4;
constexpr uint8_t kPortRecords = 2;
// Counts from this one on are dropped without a log.
constexpr uint8_t kSilentCount = 7;
constexpr uint8_t kSpeedLevel = 2;
constexpr std::size_t kMinDataLength = 459;
constexpr const char* kSourceName = "CInputBoardSimulator_12GSDIx2_x2Loop.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulator_12GSDIx2_x2Loop> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulator_12GSDIx2_x2Loop::CInputBoardSimulator_12GSDIx2_x2Loop(uint16_t slot, ESubBoardID boardType,
                                                                           EBoardSET boardSet, uint8_t valid,
                                                                           CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    checkDouble4KSlot();
}

bool CInputBoardSimulator_12GSDIx2_x2Loop::startDone()
{
    spdlog::info("CInputBoardSimulator_12GSDIx2_x2Loop::startDone() slot:{} board:{}", m_slot,
                 static_cast<int>(m_boardType));
    loadAtStart();
    m_ready = true;
    m_valid = 1;
    // SDI inputs take no EDID: each port is told its bit width.
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        CArmToFpgaFrame::A2FSetInputBitWidth(m_slot, m_boardType, port->GetPortIdxToBoard());
    }
    m_changeFlags.insert(SubBoardChange_StartDone);
    Message::tagSBoardHotPlug message;
    message[SBoard{m_slotToFpga, m_boardType}] = {m_changeFlags, GetBoardSet()};
    publishHotPlug(message);
    // Cleared only after the message with these flags is published, so changes gathered before the
    // start go out with it and are not announced again.
    m_changeFlags.clear();
    return true;
}

bool CInputBoardSimulator_12GSDIx2_x2Loop::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

bool CInputBoardSimulator_12GSDIx2_x2Loop::checkSlot()
{
    // Both checks run into locals first; a direct `||` would skip the double-4K check whenever the
    // base check returns true.
    const bool base = CInputBoardSimulator::checkSlot();
    const bool double4K = checkDouble4KSlot();
    return base || double4K;
}

uint8_t CInputBoardSimulator_12GSDIx2_x2Loop::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0});
}

bool CInputBoardSimulator_12GSDIx2_x2Loop::isOwnLongRecord(const F2A::tagSBoardInfo& record, int line) const
{
    // Records of another board type or chip are turned away silently. Only a record of this card
    // goes on to the length check, with the caller's line number for its log.
    if (record.boardType() != m_boardType || record.chipIdx() != 0) {
        return false;
    }
    return !dataTooShort(record, kMinDataLength, kSourceName, line);
}

std::set<ESubBoardChangeFlag> CInputBoardSimulator_12GSDIx2_x2Loop::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    if (!isOwnLongRecord(record, __LINE__)) {
        return {};
    }
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    // Stored before the count is checked, so a record whose port count is refused still refreshes
    // the link byte.
    setLinkByte(SAllChipIdx(0), record.u8(data + 12));
    const uint8_t count = record.u8(data);
    // Counts of 7 and more end here quietly, 0, 1 and 3 to 6 reach the error log below, and only 2
    // is decoded.
    if (count >= kSilentCount) {
        return {};
    }
    if (count != kPortRecords) {
        spdlog::error("CInputBoardSimulator_12GSDIx2_x2Loop::updateVideoInfo error, portCnt={}, ", count);
        return {};
    }
    return updatePorts(record, count);
}

std::set<ESubBoardChangeFlag> CInputBoardSimulator_12GSDIx2_x2Loop::updatePorts(const F2A::tagSBoardInfo& record,
                                                                                uint8_t count)
{
    const SAllChipIdx chip(record.chipIdx());
    // The mapping ignores its argument, because every port record belongs to the chip that sent
    // the board record.
    return updatePortRecords(record, count, [chip](uint8_t) { return chip; });
}

std::set<ESubBoardChangeFlag> CInputBoardSimulator_12GSDIx2_x2Loop::updatePortInfo(SAllChipIdx& chip, uint8_t portIdx,
                                                                                   const CInputPortRecord& record,
                                                                                   uint8_t /*portFlag*/)
{
    auto* port = portOfRecord(chip, portIdx, record);
    if (port == nullptr) {
        return {};
    }
    // The hdr, hdcp and audio switches keep their default of false, so applyTo can report a signal
    // change and nothing else.
    CInputPortRecord::SDecode how;
    how.speedLevel = kSpeedLevel;
    how.formatBit5 = true;
    return record.applyTo(*port, how);
}
