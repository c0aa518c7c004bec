/*
 * Narrows the two-input 12G-SDI card to board type 0x1a, reusing its start, slot check, link check
 * and port decoding. Only the port count and the test of a record differ: a record must pass the
 * inherited isOwnLongRecord and announce exactly one port before updatePorts decodes it.
 */
#include "module/subBoard/IO/input/CInputBoardSimulator_12GSDIx1_x1Loop.h"

#include "module/subBoard/CSubBoardFactory.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kBoardType = static_cast<ESubBoardID>(0x1a);
constexpr uint32_t kMaxPorts = 2;
constexpr uint8_t kPortRecords = 1;

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulator_12GSDIx1_x1Loop> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulator_12GSDIx1_x1Loop::CInputBoardSimulator_12GSDIx1_x1Loop(uint16_t slot, ESubBoardID boardType,
                                                                           EBoardSET boardSet, uint8_t valid,
                                                                           CDeviceSimulator* device)
    : CInputBoardSimulator_12GSDIx2_x2Loop(slot, boardType, boardSet, valid, device)
{
    // The base constructor has already set its own count of 4, so this assignment has to come
    // after it.
    m_portCount = kMaxPorts;
}

std::set<ESubBoardChangeFlag> CInputBoardSimulator_12GSDIx1_x1Loop::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    if (!isOwnLongRecord(record, __LINE__)) {
        return {};
    }
    const uint8_t count = record.u8(F2A::tagSBoardInfo::kCommonLength);
    if (count != kPortRecords) {
        spdlog::error("CInputBoardSimulator_12GSDIx1_x1Loop::updateVideoInfo error, portCnt={}, ", count);
        return {};
    }
    return updatePorts(record, count);
}
