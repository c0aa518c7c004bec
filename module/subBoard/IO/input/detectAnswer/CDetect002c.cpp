/*
 * Builds the 0x002c answer, which tells a host which port of each pair is selected. doDetect
 * writes the header, asks _getSubBoards for the cards wanted and appends one entry per port,
 * keeping a running length that is both the next write position and the final size. Because
 * _getSubBoards is virtual, a derived class can supply other cards and reuse the same writing
 * code.
 */
#include "module/subBoard/IO/input/detectAnswer/CDetect002c.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect002c> s_register("CDetect002c");

constexpr uint32_t kMagic = 0xABABABAB;
constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
constexpr std::size_t kRequestCountOffset = 18;
constexpr std::size_t kRequestEntriesOffset = 22;
constexpr std::size_t kRequestEntryLength = 4;
}  // namespace

CDetect002c::CDetect002c(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// The request holds a count byte at 18 and, from 22 on, entries of 4 bytes: a 16-bit slot, a board
// type and a byte that is not read. A request shorter than its count gives the entries that are
// complete: for count 3 the last one needs bytes 30 to 33, and without them two boards are
// returned. No request gives an empty list.
std::list<SBoard> CDetect002c::_getSubBoards()
{
    std::list<SBoard> boards;
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return boards;
    }
    std::size_t count = request->u8(kRequestCountOffset);
    if (count > kMaxRequestedBoards) {
        count = kMaxRequestedBoards;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kRequestEntriesOffset + kRequestEntryLength * i;
        if (!request->has(at, kRequestEntryLength)) {
            break;
        }
        boards.push_back(SBoard{request->u16(at), static_cast<ESubBoardID>(request->u8(at + 2))});
    }
    return boards;
}

// Returns the number of bytes written, or 0 when not even the header fits. The entry count starts
// at 0 and is rewritten after each entry, so it matches the finished entries at any moment.
uint32_t CDetect002c::doDetect()
{
    spdlog::info("tarvik {}::{}", getClassName(), "doDetect");
    if (safeGetCastData(0, kHeaderLength) == nullptr) {
        return 0;
    }
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU32(8, kEntryLength);
    putU32(kCountOffset, 0);

    const std::list<SBoard> keys = _getSubBoards();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    std::size_t length = kHeaderLength;
    uint32_t count = 0;
    for (CPort2Sel1BoardBoardSimulator* card : device->getSubBoardSimulators<CPort2Sel1BoardBoardSimulator*>(keys, 1)) {
        // In work modes 0 and 1 the HDBaseT card's ports are independent inputs, not pairs.
        if (card->GetBoardType() == kHDBaseTInputCard && card->getHDbaseTInWorkMode() <= 1) {
            continue;
        }
        const uint16_t slot = card->GetSlot();
        const auto type = static_cast<uint8_t>(card->GetBoardType());
        for (CInputPortSimulator* port : card->getPortSimulators<CInputPortSimulator*>()) {
            // Space is checked before anything is written, and length moves on only after a full
            // entry. The break leaves this card alone; the next card tries again at the same
            // position.
            if (safeGetCastData(length, kEntryLength) == nullptr) {
                spdlog::error("CDetect002c::doDetect pAnsSelectVideoInfo == nullptr slot{} board{} answerLen {}", slot,
                              static_cast<int>(type), length);
                break;
            }
            const bool active = port->getVideoSelectActive()->getSelectActiveFlag();
            putU16(length, slot);
            putU8(length + 2, type);
            putU8(length + 4, static_cast<uint8_t>(port->GetPortType()));
            putU8(length + 5, port->GetPortIdxToBoard());
            putU8(length + 6, active ? 1 : 0);
            putU16(length + 7, 1);
            // Bytes 9 and 10 are filled in only for a port that has a partner.
            if (CInputPortSimulator* partner = port->getMutexPort()) {
                putU8(length + 9, static_cast<uint8_t>(partner->GetPortType()));
                putU8(length + 10, partner->GetPortIdxToBoard());
            }
            length += kEntryLength;
            ++count;
            putU32(kCountOffset, count);
            spdlog::info("CDetect002c::doDetect slot{} board{} video{} enable{} cnt{} answerLen{}", slot,
                         static_cast<int>(type), port->GetPortIdxToBoard(), active, count, length);
        }
    }
    // The total is known only now: two cards with two ports each give 32 + 4 x 32 = 160.
    putU16(6, static_cast<uint16_t>(length));
    return static_cast<uint32_t>(length);
}
