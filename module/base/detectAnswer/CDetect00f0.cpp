/*
 * Builds the chip version answer for the cards a request names. A 32-byte record header is
 * followed, card after card, by a 32-byte block and that card's 48-byte version records, with one
 * running offset marking where the next piece goes. The counts and the total length are known only
 * once the loops end, so they are filled in afterwards. Running out of room shortens the answer;
 * only a header that does not fit makes it 0 bytes long.
 */
#include "module/base/detectAnswer/CDetect00f0.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect00f0> s_register("CDetect00f0");

constexpr std::size_t kCardBlockLength = 32;
constexpr std::size_t kVersionTextLength = 8;
}  // namespace

CDetect00f0::CDetect00f0(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00f0::_getSubBoards()
{
    return requestedSubBoards(m_detectData);
}

uint32_t CDetect00f0::doDetect()
{
    spdlog::info("tarvik detectf0 {} ", typeid(*this).name());
    if (!writeRecordHeader(*this, kAnswerId, kRecordHeaderLength, kElementSize, 0, 0)) {
        return 0;
    }
    const std::list<CSubBoardSimulator*> cards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(_getSubBoards(), 1);
    std::size_t offset = kRecordHeaderLength;
    uint8_t cardCount = 0;
    for (CSubBoardSimulator* card : cards) {
        const std::list<tagSEachFpgaVersion> versions = card->GetChipVersionInfos(true);
        spdlog::info("tarvik CArmToHostAnswer::detectf0 11 slot{} boardType{} chipSize{}", card->GetSlot(),
                     static_cast<int>(card->GetBoardType()), versions.size());
        if (safeGetCastData(offset, kCardBlockLength) == nullptr) {
            break;
        }
        // The block's start is kept because offset moves on to the records, while the record count
        // at block + 6 can be written only after them.
        const std::size_t block = offset;
        putU16(block, kCardBlockLength);
        putU16(block + 2, card->GetSlot());
        putU8(block + 4, card->GetBoardType());
        spdlog::info("tarvik CArmToHostAnswer::detectf0() version size {}", versions.size());
        offset += kCardBlockLength;
        uint8_t records = 0;
        for (const tagSEachFpgaVersion& version : versions) {
            // A card that runs out of room keeps the records already written, and its count covers
            // just these. With 100 bytes left behind the block, two records of 48 go in and a
            // third is dropped.
            if (safeGetCastData(offset, kElementSize) == nullptr) {
                break;
            }
            putU8(offset + 0, version.chipType);
            putU8(offset + 1, version.sameTypeChipIdx);
            putU8(offset + 2, version.upgradeStatus);
            putU8(offset + 3, version.statusFlag);
            putU16(offset + 4, version.pcbVersion16);
            putU8(offset + 6, version.pcbVersion);
            putU8(offset + 7, version.majorVersion);
            putU8(offset + 8, version.minorVersion);
            putU16(offset + 9, version.value16);
            putU32(offset + 11, version.programLengthHigh);
            putU8(offset + 15, version.programLengthLow);
            putU32(offset + 16, version.value32);
            putU16(offset + 20, version.value16b);
            // Bits 0 and 1 of the same source byte go to bytes 22 and 27 as separate flags: a
            // value of 2 gives 0 here and 1 there.
            putU8(offset + 22, version.bytes5[0] & 0x01);
            putU8(offset + 23, version.bytes5[1]);
            putU8(offset + 24, version.bytes5[2]);
            putU8(offset + 27, (version.bytes5[0] >> 1) & 0x01);
            // The text is cut to 8 bytes so that it ends at 40 + 8 = 48, the end of the record; a
            // longer one would run into the next record.
            const std::size_t textLength = std::min(version.text.size(), kVersionTextLength);
            putBytes(offset + 40, reinterpret_cast<const uint8_t*>(version.text.data()), textLength);
            spdlog::info("tarvik CArmToHostAnswer::detectf0 slot{} boardType{} majorV {} minorV {}", card->GetSlot(),
                         static_cast<int>(card->GetBoardType()), version.majorVersion, version.minorVersion);
            offset += kElementSize;
            ++records;
        }
        putU8(block + 6, records);
        ++cardCount;
    }
    putU8(12, cardCount);
    // The offset has become the total length: one card with two records gives 32 + 32 + 2 * 48 =
    // 160.
    putU16(6, static_cast<uint16_t>(offset));
    return static_cast<uint32_t>(offset);
}
