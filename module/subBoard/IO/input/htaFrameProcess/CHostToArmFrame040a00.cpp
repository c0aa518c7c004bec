/*
 * Turns one host request into an edited phase record of a VGA port: the payload is read, card and
 * port are looked up, and the port's current record is fetched, changed within limits and handed
 * back. Two decisions then follow independently: the host's flag alone decides whether the
 * adjustment is sent, and the setter's result alone decides whether it is saved and pushed. The
 * record must be stored before the send, because the send passes only the port's address and not
 * the values.
 */
#include "module/subBoard/IO/input/htaFrameProcess/CHostToArmFrame040a00.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame040a00> s_register("CHostToArmFrame040a00");

constexpr uint8_t kSign = 0x80;
constexpr uint8_t kMagnitude = 0x7F;

// Bit 7 is the sign and stays; the magnitude is limited.
uint8_t limitedOffset(uint8_t offset)
{
    // For example 0x9E is sign 0x80 and magnitude 30; 30 is cut to 25 (0x19), so the result is
    // 0x99.
    return static_cast<uint8_t>((offset & kSign) |
                                std::min<uint8_t>(offset & kMagnitude, CHostToArmFrame040a00::kMaxOffset));
}
}  // namespace

CHostToArmFrame040a00::CHostToArmFrame040a00(std::string className) : CHostToArmFrame04(std::move(className)) {}

CHostToArmFrame040a00::~CHostToArmFrame040a00() = default;

CBaseFrame::FrameList CHostToArmFrame040a00::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(kPayloadLength, 0);
    const auto slot = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const auto boardType = static_cast<ESubBoardID>(p[2]);
    const uint8_t videoIdx = p[5];
    const uint8_t adjustNow = p[7];
    const uint8_t type = p[8];
    spdlog::info(
        "CHostToArmFrame040a00 slot=0x{:02x}, boardType=0x{:02x}, videoType=0x{:02x}, videoIdx=0x{:02x} "
        "isAdjustNow={}",
        slot, p[2], p[4], videoIdx, adjustNow);
    spdlog::info("CHostToArmFrame040a00 adjustType={} row = {} sign = {} offset={} col = {} sign = {} offset={}",
                 type & 0x01, p[9], p[11] >> 7, p[11] & kMagnitude, p[13], p[15] >> 7, p[15] & kMagnitude);

    CDeviceSimulator* device = getDeviceSimulator();
    auto* card =
        device != nullptr ? device->getSubBoardSimulator<CInputBoardSimulatorVGAOrCVBS*>(slot, boardType, 1) : nullptr;
    if (card == nullptr) {
        spdlog::error("CHostToArmFrame040a00 ip is null");
        return {};
    }
    // Asked before the port is touched, so a refused request leaves the record as it was.
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    CInputPortVGA* port = card->getPortSimulator<CInputPortVGA*>(videoIdx);
    if (port == nullptr) {
        spdlog::error("CHostToArmFrame040a00 portSim is null");
        return {};
    }
    F2A::SF2APhaseAdjust record;
    // Editing starts from the port's current record, so whatever this request does not set is
    // written back unchanged.
    port->getPhaseAdjustInfo(record);
    record.type = type;
    // With bit 0 of the type clear only the type itself is taken over; positions, offsets and
    // phase keep the port's values.
    if ((type & 0x01) != 0) {
        record.rowPos = std::min(p[9], kMaxPos);
        record.rowOffset = limitedOffset(p[11]);
        record.colPos = std::min(p[13], kMaxPos);
        record.colOffset = limitedOffset(p[15]);
        record.phase = std::min(p[17], kMaxPhase);
    }
    const bool changed = port->setPhaseAdjustInfo(record);
    // Does not depend on changed: a host that repeats the same values still gets them sent.
    if (adjustNow == AdjustNow_Send) {
        CArmToFpgaFrame::setVgaPhaseAdjust(slot, boardType, videoIdx);
    }
    if (changed) {
        SStoreParamItem({card}, {}, false).activeSaveThread();
        auto push = std::make_shared<CUpload002b>("CUpload002b");
        push->setCmdIDAndInterface(getSn(), m_frame ? m_frame->interface : tagSInterface{});
        push->setSubBoards({SBoard{slot, boardType}});
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    }
    return {};
}
