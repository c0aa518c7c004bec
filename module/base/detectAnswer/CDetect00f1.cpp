/*
 * Builds the chip temperature answer for the cards a request names: a record header, then for each
 * card a 32-byte block and its 16-byte records. A card is written whole or not at all, since its
 * room is checked once before any of its bytes. The card count and the total length are put in at
 * the end, when the loop has shown how many cards went in.
 */
#include "module/base/detectAnswer/CDetect00f1.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CDetect00f1> s_register("CDetect00f1");

constexpr std::size_t kCardBlockLength = 32;
}  // namespace

CDetect00f1::CDetect00f1(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00f1::_getSubBoards()
{
    return requestedSubBoards(m_detectData);
}

uint32_t CDetect00f1::doDetect()
{
    if (!writeRecordHeader(*this, kAnswerId, kRecordHeaderLength, kElementSize, 0, 0)) {
        return 0;
    }
    const std::list<CSubBoardSimulator*> cards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(_getSubBoards(), 1);
    std::size_t offset = kRecordHeaderLength;
    uint8_t cardCount = 0;
    for (CSubBoardSimulator* card : cards) {
        const std::list<tagSBoardTempChipInfo> temperatures = card->GetChipTempInfoInfos(false);
        // A card without records gets no block and is not counted, so the count at byte 12 can be
        // lower than the number of cards requested.
        if (temperatures.empty()) {
            continue;
        }
        // Block and records are checked together: three chips need 32 + 3 * 16 = 80 bytes. The
        // first card that does not fit ends the answer, even if a smaller one follows.
        if (offset + kCardBlockLength + kElementSize * temperatures.size() > m_capacity) {
            break;
        }
        putU16(offset, kCardBlockLength);
        putU16(offset + 2, card->GetSlot());
        putU8(offset + 4, card->GetBoardType());
        putU8(offset + 6, static_cast<uint8_t>(temperatures.size()));
        spdlog::info("tarvik  CArmToHostAnswer::detectf1() slot{} board{}", card->GetSlot(),
                     static_cast<int>(card->GetBoardType()));
        offset += kCardBlockLength;
        for (const tagSBoardTempChipInfo& temperature : temperatures) {
            putU8(offset + 0, temperature.chipType);
            putU8(offset + 1, temperature.sameTypeChipIdx);
            putU16(offset + 2, temperature.flags);
            putU16(offset + 4, temperature.temperature);
            spdlog::info("tarvik CArmToHostAnswer::detectf1() slot{} board{} chipIdx{} chipType{} temp{} flag{}",
                         card->GetSlot(), static_cast<int>(card->GetBoardType()), temperature.allChipIdx,
                         temperature.chipType, temperature.temperature, temperature.flags);
            offset += kElementSize;
        }
        ++cardCount;
    }
    putU8(12, cardCount);
    putU16(6, static_cast<uint16_t>(offset));
    return static_cast<uint32_t>(offset);
}
