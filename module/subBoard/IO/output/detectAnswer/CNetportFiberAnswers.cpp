/*
 * Builds the answers on fibre ports, net ports, net-port areas, fibre output modes and transceiver
 * error counters. Apart from 0x00f4, they share one shape: begin the buffer, put the record size
 * at header offset 8, reserve and fill one record at a time while a running length advances, then
 * store the record count at offset 12 and close. 0x00f4 packs blocks of varying length instead and
 * keeps its block count at offset 8. The cards come from the virtual _getSubBoards, except in
 * 0x00a5, which asks the device for fibre cards directly.
 */
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/SOutputAnswerBlock.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <map>

namespace {
using B = SOutputAnswerBlock;

CObjectFactory::Register1<CDetect00a0> s_register00a0("CDetect00a0");
CObjectFactory::Register1<CDetect00a1> s_register00a1("CDetect00a1");
CObjectFactory::Register1<CDetect00a2> s_register00a2("CDetect00a2");
CObjectFactory::Register1<CUpload00a2> s_registerUpload00a2("CUpload00a2");
CObjectFactory::Register1<CDetect00a5> s_register00a5("CDetect00a5");
CObjectFactory::Register1<CUpload00a5> s_registerUpload00a5("CUpload00a5");
CObjectFactory::Register1<CDetect00f4> s_register00f4("CDetect00f4");

// The first three sizes are both the step between records and the value announced in the header.
// The serdes sizes are not announced there, since each 0x00f4 block carries its own total length.
constexpr std::size_t kPortRecord = 12;
constexpr std::size_t kAreaRecord = 24;
constexpr std::size_t kModeRecord = 8;
constexpr std::size_t kSerdesHead = 12;
constexpr std::size_t kSerdesEntry = 20;
constexpr uint8_t kPreviewSerdes = 16;
constexpr uint8_t kAnyBoardType = 0xFF;
// In fibre modes 1 and 2 the second half of a four-fibre card, or of a forty-net-port card,
// carries the mode.
constexpr std::size_t kFourFibres = 4;
constexpr std::size_t kFortyNetports = 40;
// Port positions count from 0, so the second half is fibres 2 and 3 of four, or net ports 20 to 39
// of forty.
constexpr std::size_t kSecondHalfFibre = 2;
constexpr std::size_t kSecondHalfNetport = 20;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

template <class T>
std::list<T*> cardsOf(const std::list<SBoard>& keys)
{
    CDeviceSimulator* dev = device();
    // A missing device gives an empty list, so callers need no check of their own and simply write
    // no records.
    return dev != nullptr ? dev->getSubBoardSimulators<T*>(keys, 1) : std::list<T*>{};
}

uint8_t fibreModeOf(COutputBoardSimulator& card)
{
    auto* fibre = dynamic_cast<CFiberBoardSimulator*>(&card);
    // A card that is not a fibre card gives 0, which matches neither mode 1 nor mode 2, so callers
    // leave its flags alone.
    return fibre != nullptr ? fibre->getFirberOutPutMode() : 0;
}

uint8_t parentIndexOf(const CNetportSimulator& port)
{
    const CFiberPortSimulator* parent = port.GetParentPort();
    // The record has one byte for the parent, so only the low byte of its global index is kept:
    // 0x0105 becomes 5. A port without a parent gives 0.
    return parent != nullptr ? static_cast<uint8_t>(parent->GetGlobalPortIdx().getValue() & 0xFF) : 0;
}
}  // namespace

// ---- the card keys of 0x00a1 and 0x00a2

std::list<SBoard> COutputCardKeys::fromRequest(const SDetect* request)
{
    std::list<SBoard> keys;
    CDeviceSimulator* dev = device();
    // Without a device no entry can be resolved to a card, so the key list stays empty.
    if (dev == nullptr) {
        return keys;
    }
    // The request's entries as read by the shared reader of card answers.
    struct SReader : CDetectSubBoard {
        using CDetectSubBoard::requestedSubBoards;
    };
    // The using-declaration in SReader exposes the inherited static reader to this class, which
    // does not derive from CDetectSubBoard. SReader is never instantiated.
    for (const SBoard& entry : SReader::requestedSubBoards(request)) {
        CSubBoardSimulator* card = static_cast<uint8_t>(entry.type) == kAnyBoardType
                                       ? dev->getSubBoardSimulator<CSubBoardSimulator*>(entry.slot, 1)
                                       : dev->getSubBoardSimulator<CSubBoardSimulator*>(entry.slot, entry.type, 1);
        // The cast gives null both for an entry that found no card and for a card that is not an
        // output card, so either is dropped without a record or an error.
        if (dynamic_cast<COutputBoardSimulator*>(card) != nullptr) {
            // The key is rebuilt from the card that was found, not copied from the request. A
            // wildcard type of 0xFF is thereby replaced by the real board type before the keys are
            // used for the second lookup in doDetect. Keys keep the order of the entries, and
            // nothing here removes repeats.
            keys.push_back(SBoard{card->GetSlotToFPGA(), card->GetBoardType()});
        }
    }
    return keys;
}

// ---- 0x00a0

CDetect00a0::CDetect00a0(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00a0::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect00a0::doDetect()
{
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    putU32(8, kPortRecord);
    std::size_t length = B::kHeaderLength;
    uint16_t count = 0;
    // The mode belongs to the card and is read once, while a record is written for each of its
    // ports.
    for (CFiberBoardSimulator* card : cardsOf<CFiberBoardSimulator>(_getSubBoards())) {
        spdlog::info("{}, slot:{}", "doDetect", card->GetSlot());
        const uint8_t mode = card->getFirberOutPutMode();
        const std::vector<CFiberPortSimulator*> ports = card->getPortSimulators<CFiberPortSimulator*>();
        for (std::size_t p = 0; p < ports.size(); ++p) {
            const CFiberPortSimulator* port = ports[p];
            if (port == nullptr) {
                continue;
            }
            // This leaves only the port loop. length has not moved, so the next card asks for the
            // same range again; no record is ever written without its room.
            if (!B::reserve(*this, length, kPortRecord)) {
                break;
            }
            const tagSFobNetportOrNobInfoData info = port->GetPortInfo();
            // Worked on as a copy, since the mode may replace two of its bits below. The backup
            // value in the log line is taken before that replacement.
            uint8_t flags = info.infoFlag;
            putU16(length, card->GetSlot());
            putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
            putU8(length + 4, static_cast<uint8_t>(port->GetGlobalPortIdx().getValue() & 0xFF));
            putU8(length + 5, port->GetPortType());
            putU8(length + 6, port->GetPortIdxToBoard());
            putU8(length + 7, info.kind[0]);
            putU8(length + 8, info.kind[1]);
            putU8(length + 9, port->GetPortSpeed());
            spdlog::info("CDetect00a0::doDetect slot{} board{} backUp{}", card->GetSlot(),
                         static_cast<int>(card->GetBoardType()), (flags >> 1) & 0x01);
            // On fibres 2 and 3 of a four-fibre card the port's own bits 0x20 and 0x02 give way to
            // the card's mode. Flags 0x23 are first cut to 0x01, then become 0x21 in mode 1 or
            // 0x03 in mode 2; in any other mode both bits stay clear. p is the position in the
            // port list, so a null port still takes up a position.
            if (ports.size() == kFourFibres && p >= kSecondHalfFibre) {
                flags &= static_cast<uint8_t>(~0x22);
                if (mode == 1) {
                    flags |= 0x20;
                } else if (mode == 2) {
                    flags |= 0x02;
                }
            }
            putU8(length + 10, flags);
            length += kPortRecord;
            ++count;
        }
    }
    // Written last because ports can be skipped or run out of room; it counts the records really
    // filled in, not the ports found.
    putU16(12, count);
    return B::end(*this, length);
}

// ---- 0x00a1

CDetect00a1::CDetect00a1(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00a1::_getSubBoards()
{
    // Wildcards are already resolved by this call, so doDetect sees only keys with a concrete
    // board type. The upload class replaces this step with the pushed list and keeps the rest.
    return COutputCardKeys::fromRequest(getDetectData());
}

uint32_t CDetect00a1::doDetect()
{
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    putU32(8, kPortRecord);
    std::size_t length = B::kHeaderLength;
    uint16_t count = 0;
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator>(_getSubBoards())) {
        // Kept apart from the mode because fibreModeOf also gives 0 for other cards; the mode
        // rewrite below applies to fibre cards only.
        const bool isFibreCard = dynamic_cast<CFiberBoardSimulator*>(card) != nullptr;
        const uint8_t mode = fibreModeOf(*card);
        if (isFibreCard) {
            spdlog::info("qmd_00a1 fiberMode {}", mode);
        }
        const std::vector<COutputPortSimulator*> ports = card->getPortSimulators<COutputPortSimulator*>();
        spdlog::info("qmd_00a1 tarvik CArmToHostAnswer::detecta1 {}", ports.size());
        for (std::size_t p = 0; p < ports.size(); ++p) {
            // Ports that are not net ports get no record, but they still count in p and in
            // ports.size(), the two values tested for the second half below.
            const auto* port = dynamic_cast<const CNetportSimulator*>(ports[p]);
            if (port == nullptr) {
                continue;
            }
            if (!B::reserve(*this, length, kPortRecord)) {
                break;
            }
            const tagSFobNetportOrNobInfoData info = port->GetPortInfo();
            const uint8_t backup = port->GetBackup();
            const bool connect = (info.infoFlag & 0x01) != 0;
            // Translates the port's bits into the answer's own layout: 0x01 connected, 0x02
            // backup, 0x08 connected with source bit 0x40 clear, 0x10 for source bit 0x20. With no
            // backup, infoFlag 0x21 gives 0x19, 0x61 gives 0x11, and 0x60 gives 0x10, because 0x08
            // also needs the connection.
            uint8_t flags = static_cast<uint8_t>((connect ? 0x01 : 0) | (backup != 0 ? 0x02 : 0) |
                                                 (connect && (info.infoFlag & 0x40) == 0 ? 0x08 : 0) |
                                                 ((info.infoFlag & 0x20) != 0 ? 0x10 : 0));
            putU16(length, card->GetSlot());
            putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
            putU8(length + 4, parentIndexOf(*port));
            // The full 16-bit index is stored at an odd offset and covers bytes 5 and 6, so the
            // port type follows at 7.
            putU16(length + 5, port->GetGlobalPortIdx().getValue());
            putU8(length + 7, port->GetPortType());
            putU8(length + 8, port->GetPortIdxToBoard());
            putU8(length + 9, port->GetPortSpeed());
            spdlog::info("qmd_00a1::doDetect slot{} board{} videoIdx{} backup{} ", card->GetSlot(),
                         static_cast<int>(card->GetBoardType()), port->GetPortIdxToBoard(), backup);
            // The mode picks one of the two bits and clears the other: flags 0x19 become 0x0B in
            // mode 2 and stay 0x19 in mode 1. Unlike 0x00a0, any other mode leaves the flags as
            // computed. The bits differ too: 0x10 here plays the part that 0x20 plays there.
            if (isFibreCard && ports.size() == kFortyNetports && p >= kSecondHalfNetport) {
                if (mode == 2) {
                    flags = static_cast<uint8_t>((flags | 0x02) & ~0x10);
                } else if (mode == 1) {
                    flags = static_cast<uint8_t>((flags & ~0x02) | 0x10);
                }
            }
            putU8(length + 10, flags);
            length += kPortRecord;
            ++count;
        }
    }
    putU16(12, count);
    return B::end(*this, length);
}

// ---- 0x00a2

CDetect00a2::CDetect00a2(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00a2::_getSubBoards()
{
    return COutputCardKeys::fromRequest(getDetectData());
}

uint32_t CDetect00a2::doDetect()
{
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    putU32(8, kAreaRecord);
    std::size_t length = B::kHeaderLength;
    uint16_t count = 0;
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator>(_getSubBoards())) {
        // Asks the card for net ports directly, so no cast or position is needed here, and the
        // fibre mode plays no part in an area record.
        for (CNetportSimulator* port : card->getPortSimulators<CNetportSimulator*>()) {
            if (!B::reserve(*this, length, kAreaRecord)) {
                break;
            }
            const SOutputPortArea area = port->GetFobOrNobOutputPortArea();
            putU16(length, card->GetSlot());
            putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
            putU8(length + 4, parentIndexOf(*port));
            putU16(length + 5, port->GetGlobalPortIdx().getValue());
            // Four 32-bit values follow without padding at 7, 11, 15 and 19 and end at byte 22,
            // inside the 24-byte record. A negative coordinate goes out as its two's complement
            // bit pattern.
            putU32(length + 7, static_cast<uint32_t>(area.x));
            putU32(length + 11, static_cast<uint32_t>(area.y));
            putU32(length + 15, area.width);
            putU32(length + 19, area.height);
            spdlog::info("tarvik CDetect00a2::doDetect slot{} x{} y {} w {} h{}", card->GetSlot(), area.x, area.y,
                         area.width, area.height);
            length += kAreaRecord;
            ++count;
        }
    }
    putU16(12, count);
    return B::end(*this, length);
}

// ---- 0x00a5

CDetect00a5::CDetect00a5(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect00a5::doDetect()
{
    spdlog::info("EAnsHeaderType::AHT_FobOutputMode");
    // The shorter header length has to be given to begin and also used as the starting length;
    // otherwise the first record would not sit directly behind the header. The count at offset 12
    // still fits in these 16 bytes.
    if (!B::begin(*this, kAnswerId, kHeaderLength)) {
        return 0;
    }
    putU32(8, kModeRecord);
    std::size_t length = kHeaderLength;
    uint16_t count = 0;
    CDeviceSimulator* dev = device();
    if (dev != nullptr) {
        for (CFiberBoardSimulator* card : dev->getSubBoardSimulators<CFiberBoardSimulator*>(1)) {
            // There is one record per card and a single loop, so running out of room ends the list
            // here. The third card's record would start at 16 + 2 * 8 = 32.
            if (!B::reserve(*this, length, kModeRecord)) {
                break;
            }
            const uint8_t mode = card->getFirberOutPutMode();
            putU16(length, card->GetSlot());
            putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
            putU8(length + 3, static_cast<uint8_t>(card->getBoardSetIdx()));
            putU8(length + 4, mode);
            spdlog::info("tarvik detecta5 slot{} board{} FiberMode{}", card->GetSlot(),
                         static_cast<int>(card->GetBoardType()), mode);
            length += kModeRecord;
            ++count;
        }
    }
    putU16(12, count);
    return B::end(*this, length);
}

// ---- 0x00f4

CDetect00f4::CDetect00f4(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00f4::_getSubBoards()
{
    std::list<SBoard> keys = requestedSubBoards(getDetectData());
    // Only the first key is kept, so the answer describes one card however many were requested.
    // doDetect calls this method twice, so a longer request logs the warning twice.
    if (keys.size() > 1) {
        spdlog::warn("transceiver errCode : detect board is not all matched!!!");
        keys.resize(1);
    }
    return keys;
}

uint32_t CDetect00f4::doDetect()
{
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    // The same key is looked up once as an output card and once as a preview card, because the
    // request does not say which kind it names. A lookup that finds nothing adds no block.
    const std::list<COutputBoardSimulator*> cards = cardsOf<COutputBoardSimulator>(_getSubBoards());
    const std::list<CPreviewBoardSimulator*> boards = cardsOf<CPreviewBoardSimulator>(_getSubBoards());
    std::size_t length = B::kHeaderLength;
    uint8_t k = 0;
    // One block per card; a serdes index the table lacks is written as zeros.
    const auto putBlock = [&](const CBaseBoard& board, const std::map<uint8_t, tagSSerdesErrCodeInfo>& table,
                              uint8_t n) {
        // Head plus entries, claimed in one piece so that a block is written whole or not at all:
        // 16 entries take 12 + 16 * 20 = 332 bytes. Even 255 entries give 5112, which fits the
        // 16-bit length field.
        const std::size_t blockLength = kSerdesHead + kSerdesEntry * n;
        if (!B::reserve(*this, length, blockLength)) {
            // Returning before length and k change keeps the block count equal to the blocks
            // written.
            return;
        }
        putU16(length, board.GetSlot());
        putU8(length + 2, static_cast<uint8_t>(board.GetBoardType()));
        // k is the block's position in the answer, counted from 0 over output and preview cards
        // together.
        putU8(length + 3, k);
        putU8(length + 4, n);
        putU16(length + 5, static_cast<uint16_t>(blockLength));
        for (uint8_t s = 0; s < n; ++s) {
            const std::size_t at = length + kSerdesHead + kSerdesEntry * s;
            // Looked up by index rather than by walking the table, so entry s lands at its fixed
            // place even when lower indexes are absent. The counters fill the first 8 of the 20
            // bytes.
            if (const auto entry = table.find(s); entry != table.end()) {
                putU16(at, entry->second.counter168);
                putU16(at + 2, entry->second.counter136);
                putU32(at + 4, entry->second.counter72);
            }
        }
        length += blockLength;
        ++k;
    };
    for (COutputBoardSimulator* card : cards) {
        const std::map<uint8_t, tagSSerdesErrCodeInfo> table = card->getTransCeiverErrCodeInfo();
        // A different table size is only logged. The block is then sized by the real table: 8
        // entries give 12 + 8 * 20 = 172 bytes, and an empty table gives a bare head.
        if (table.size() != kPreviewSerdes) {
            spdlog::error("serdes cnt error");
        }
        putBlock(*card, table, static_cast<uint8_t>(table.size()));
    }
    for (CPreviewBoardSimulator* board : boards) {
        // The entry count is fixed here whatever the table holds, so a preview block has the same
        // length each time.
        putBlock(*board, board->getTransCeiverErrCodeInfo(), kPreviewSerdes);
    }
    // Offset 8 holds the block count, not a record size, because blocks can differ in length.
    putU8(8, k);
    spdlog::error("pOutputBoards.size() = {}, pPreviewBoards.size() = {}, pErrCodeRate->boardCnt = {}", cards.size(),
                  boards.size(), k);
    return B::end(*this, length);
}
