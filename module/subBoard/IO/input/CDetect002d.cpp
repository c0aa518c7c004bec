/*
 * Builds a binary answer listing the HDBaseT input cards among the requested ones, with slot, type
 * and work mode. doDetect writes the header, then appends one element per matching card and
 * returns the bytes used. It gets its card list through the virtual _getSubBoards, so a derived
 * class can change the source and reuse the layout.
 */
#include "module/subBoard/IO/input/CDetect002d.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <typeinfo>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect002d> s_register("CDetect002d");

constexpr uint32_t kMagic = 0xABABABAB;
constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
constexpr std::size_t kCountOffset = 28;
}  // namespace

CDetect002d::CDetect002d(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect002d::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect002d::doDetect()
{
    // Names the dynamic type, so logs from a derived class show that class.
    const char* const type = typeid(*this).name();
    spdlog::info("{}::{} start", type, "doDetect");
    if (safeGetCastData(0, kHeaderLength) == nullptr) {
        CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}",
                        "SAnsHDBaseTInMiscInfoHeader", type, 0, m_capacity);
        spdlog::error("CDetect002d pHDBTMiscInfoData is nullptr, answerLen:{}, dataLen:{}, buffLen:{}", 0,
                      kHeaderLength, m_capacity);
        return 0;
    }
    // Also clears each element below, so it must stay at least kElementLength long.
    const uint8_t zeros[kHeaderLength] = {};
    putBytes(0, zeros, kHeaderLength);
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU32(8, kElementLength);
    uint32_t length = kHeaderLength;
    uint32_t count = 0;
    bool complete = true;

    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    for (CPort2Sel1BoardBoardSimulator* card :
         device->getSubBoardSimulators<CPort2Sel1BoardBoardSimulator*>(_getSubBoards(), 1)) {
        // Other card types are skipped and take no space in the answer.
        if (card->GetBoardType() != kHDBaseTInputCard) {
            continue;
        }
        if (safeGetCastData(length, kElementLength) == nullptr) {
            CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}",
                            "SAnsHDBaseTInMiscInfoData", type, length, m_capacity);
            spdlog::error("CDetect002d pHDBTMiscInfoData is nullptr, answerLen:{}, dataLen:{}, buffLen:{}", length,
                          kElementLength, m_capacity);
            // Elements already written are kept; only the closing log is skipped.
            complete = false;
            break;
        }
        putBytes(length, zeros, kElementLength);
        putU16(length, card->GetSlot());
        putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
        putU8(length + 6, card->getHDbaseTInWorkMode());
        ++count;
        length += kElementLength;
        // Rewritten per element, so the count stays right if the loop breaks; with no match it
        // keeps the zero written above.
        putU32(kCountOffset, count);
        spdlog::info("CDetect002d get hdbaseTIn boards info, slot:{}, boardType:{}, wordMode:{}", card->GetSlot(),
                     static_cast<int>(card->GetBoardType()), card->getHDbaseTInWorkMode());
    }
    if (complete) {
        spdlog::info("{}::{} end", type, "doDetect");
    }
    // Written last because the total is known only now: two matching cards give 32 + 2 * 16 = 64.
    putU16(6, static_cast<uint16_t>(length));
    return length;
}
