/*
 * Lists the slots of the product as 12-byte records behind a shared record header. doDetect takes
 * the slots from the slot configuration, looks up the card in each position and adds the card's
 * error and capability bytes to what the slot table already says. Record order follows the table
 * and a slot without a card keeps its place, so a position in the answer matches a position in the
 * table. The full length is checked against m_capacity before any record is written.
 */
#include "module/base/detectAnswer/CDetect0062.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CDetectSubBoard.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect0062> s_register("CDetect0062");

constexpr uint8_t kFlagWrongSlot = 0x20;
constexpr uint8_t kCapabilitySelectVideo = 0x01;
constexpr uint8_t kCapabilityHdbtOutput = 0x02;
constexpr uint8_t kCapabilityAudioIn = 0x04;
constexpr uint8_t kCapabilityAudioOut = 0x08;
constexpr ESubBoardID kHdbtOutputBoard = static_cast<ESubBoardID>(0xA8);
}  // namespace

CDetect0062::CDetect0062(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0062::doDetect()
{
    spdlog::info("{}::doDetect start ", getClassName());
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSlotConfig* slotConfig = device->getSlotConfig();
    // No slot configuration counts as an empty list: the answer is then the header with a count of
    // 0.
    const std::list<tagSEachBoardTypeAndIdx> slots =
        slotConfig != nullptr ? slotConfig->GetBoardsIncludeInValid() : std::list<tagSEachBoardTypeAndIdx>{};
    const auto count = static_cast<uint8_t>(slots.size());
    const uint32_t total = CDetectSubBoard::kRecordHeaderLength + kElementSize * count;
    // Too small a buffer yields the header alone, with a length that covers no records while count
    // still gives the number of slots. Ten slots need 120 bytes after the header.
    if (m_capacity < total) {
        return CDetectSubBoard::writeRecordHeader(*this, kAnswerId, CDetectSubBoard::kRecordHeaderLength, kElementSize,
                                                  count, 1)
                   ? CDetectSubBoard::kRecordHeaderLength
                   : 0;
    }
    if (!CDetectSubBoard::writeRecordHeader(*this, kAnswerId, static_cast<uint16_t>(total), kElementSize, count, 1)) {
        return 0;
    }

    std::size_t offset = CDetectSubBoard::kRecordHeaderLength;
    for (const tagSEachBoardTypeAndIdx& position : slots) {
        uint8_t flags = position.flags;
        putU8(offset + 0, position.boardSet);
        putU8(offset + 1, flags);
        putU16(offset + 2, position.slot);
        putU8(offset + 4, position.boardType);
        putU8(offset + 8, position.slotKind);
        auto* card = device->getSubBoardSimulator<CSubBoardSimulator*>(position.slot, position.boardType, 0);
        // A null card leaves bytes 9 and 10 of the record unwritten.
        if (card != nullptr) {
            const std::set<EBoardErrorCode> errors = card->getErrorCode();
            if (errors.count(BoardError_SlotMismatch) != 0) {
                // Byte 1 was written before the card's errors were known, so it is written again:
                // 0x01 becomes 0x21.
                flags |= kFlagWrongSlot;
                putU8(offset + 1, flags);
            }
            // The set is ordered by value, so its first element is the smallest: codes 3 and 8
            // report 3, and no codes report 0.
            const uint8_t smallest = errors.empty() ? 0 : static_cast<uint8_t>(*errors.begin());
            putU8(offset + 9, smallest);
            // A card that is still starting carries code 8 until its parameters are loaded: that is
            // its normal way up, reported to the hosts but nothing anyone has to act on.
            if (smallest != 0 && smallest != BoardError_Starting) {
                CLog::sys_error("{}::doDetect() slot{} boardClass{} vaild{} boardErrorCode{}", typeid(*this).name(),
                                position.slot, static_cast<int>(position.boardType), card->isBoardValid(), smallest);
            } else {
                CLog::dev_info("{}::doDetect() slot{} boardClass{} vaild{} boardErrorCode{}", typeid(*this).name(),
                               position.slot, static_cast<int>(position.boardType), card->isBoardValid(), smallest);
            }
            uint8_t capabilities = 0;
            if (card->GetBoardType() == kHdbtOutputBoard) {
                capabilities |= kCapabilityHdbtOutput;
            }
            // The cast gives null for a card that is not an input board, and its select-video bit
            // stays clear.
            if (auto* input = dynamic_cast<CInputBoardSimulator*>(card);
                input != nullptr && input->getSupportSelectVideo()) {
                capabilities |= kCapabilitySelectVideo;
            }
            if (card->getIsAudioIn()) {
                capabilities |= kCapabilityAudioIn;
            }
            if (card->getIsAudioOut()) {
                capabilities |= kCapabilityAudioOut;
            }
            putU8(offset + 10, capabilities);
        }
        offset += kElementSize;
    }
    return total;
}
