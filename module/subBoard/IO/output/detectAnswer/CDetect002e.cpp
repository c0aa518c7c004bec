/*
 * Builds answer 0x002e by walking the cards that _getSubBoards returns and appending a record for
 * each HDBaseT output card. doDetect claims every stretch of the buffer through take before
 * writing to it, and moves its running length on once the record is filled. The card list comes
 * through a virtual call, so the upload class reuses the same walk with its own list.
 */
#include "module/subBoard/IO/output/detectAnswer/CDetect002e.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/SOutputAnswerBlock.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
using B = SOutputAnswerBlock;

CObjectFactory::Register1<CDetect002e> s_register("CDetect002e");

constexpr std::size_t kCountOffset = 28;
constexpr std::size_t kWorkModeOffset = 6;

// Zeroes `size` bytes at `offset` when the answer buffer holds them; else reports the failure.
bool take(CAbsDetect& answer, std::size_t offset, std::size_t size, const char* typeName)
{
    const std::size_t capacity = answer.getCapacity();
    // Written as a subtraction because offset + size could wrap around; capacity - offset is
    // evaluated only once offset is known to lie within capacity. With capacity 64, offset 48 and
    // size 16 pass, while offset 56 fails as 16 > 8.
    if (offset > capacity || size > capacity - offset) {
        CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}", typeName,
                        answer.getClassName(), offset, capacity);
        spdlog::debug("CDetect002e pHDBTMiscInfoData is nullptr, answerLen:{}, dataLen:{}, buffLen:{}", offset, size,
                      capacity);
        return false;
    }
    return B::reserve(answer, offset, size);
}
}  // namespace

CDetect002e::CDetect002e(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect002e::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect002e::doDetect()
{
    spdlog::info("{}::{} start", getClassName(), "doDetect");
    if (!take(*this, 0, B::kHeaderLength, "SAnsHDBaseTInMiscInfoHeader") || !B::begin(*this, kAnswerId)) {
        return 0;
    }
    putU32(8, kRecordSize);
    std::size_t length = B::kHeaderLength;
    uint32_t count = 0;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    // Without a device the list is empty, and the answer is still closed as a header with no
    // records.
    const std::list<CVideoOutputBoardSimulator*> cards =
        device != nullptr ? device->getSubBoardSimulators<CVideoOutputBoardSimulator*>(_getSubBoards(), 1)
                          : std::list<CVideoOutputBoardSimulator*>{};
    bool full = false;
    for (CVideoOutputBoardSimulator* card : cards) {
        if (card->GetBoardType() != CVideoOutputBoardSimulator::kHDBaseTOutType) {
            continue;
        }
        if (!take(*this, length, kRecordSize, "SAnsHDBaseTInMiscInfoData")) {
            full = true;
            break;
        }
        const uint8_t mode = card->getHDbaseTOutWorkMode();
        putU16(length, card->GetSlot());
        putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
        putU8(length + kWorkModeOffset, mode);
        length += kRecordSize;
        ++count;
        // Stored after each record, so the header is already right when a full buffer ends the
        // loop. Two cards take length from 32 to 64 and leave 2 here.
        putU32(kCountOffset, count);
        spdlog::debug("CDetect002e get hdbaseTOut boards info, slot:{}, boardType:{}, wordMode:{}", card->GetSlot(),
                      static_cast<int>(card->GetBoardType()), mode);
    }
    if (!full) {
        spdlog::info("{}::{} end", getClassName(), "doDetect");
    }
    return B::end(*this, length);
}
