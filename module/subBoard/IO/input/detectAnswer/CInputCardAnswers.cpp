/*
 * Writes the answers that describe the input cards to a host: names, signals, HDCP state, port
 * lists and VGA phase settings. The doDetect methods share one pattern: begin writes the header,
 * then room is reserved before each record, the record is filled by byte offset, and offset and
 * count move on together. The final end call receives both, so they must describe complete records
 * only. Most differences lie in what a record stands for (a port, a card or a board type) and in
 * whether its length is fixed.
 */
#include "module/subBoard/IO/input/detectAnswer/CInputCardAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/detectAnswer/CInputPictureAnswers.h"
#include "module/subBoard/IO/input/detectAnswer/SInputAnswerBlock.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {
// The input answers, in the order the hosts' tools list them.
CObjectFactory::Register1<CDetect0001> s_register0001("CDetect0001");
CObjectFactory::Register1<CDetect0026> s_register0026("CDetect0026");
CObjectFactory::Register1<CDetect0002> s_register0002("CDetect0002");
CObjectFactory::Register1<CDetect0003> s_register0003("CDetect0003");
CObjectFactory::Register1<CDetect0004> s_register0004("CDetect0004");
CObjectFactory::Register1<CDetect0007> s_register0007("CDetect0007");
CObjectFactory::Register1<CDetect0008> s_register0008("CDetect0008");
CObjectFactory::Register1<CDetect000c> s_register000c("CDetect000c");
CObjectFactory::Register1<CDetect0027> s_register0027("CDetect0027");
CObjectFactory::Register1<CDetect000d> s_register000d("CDetect000d");
CObjectFactory::Register1<CDetect0063> s_register0063("CDetect0063");
CObjectFactory::Register1<CUpload0063> s_registerUpload0063("CUpload0063");
CObjectFactory::Register1<CDetect0082> s_register0082("CDetect0082");
CObjectFactory::Register1<CDetect0083> s_register0083("CDetect0083");
CObjectFactory::Register1<CDetect007a> s_register007a("CDetect007a");
CObjectFactory::Register1<CDetect007b> s_register007b("CDetect007b");
CObjectFactory::Register1<CDetect35b1> s_register35b1("CDetect35b1");
CObjectFactory::Register1<CDetect002b> s_register002b("CDetect002b");
CObjectFactory::Register1<CUpload002b> s_registerUpload002b("CUpload002b");

using Block = SInputAnswerBlock;

// Gives the log lines the board type as a plain number.
int typeOf(const CInputBoardSimulator& card)
{
    return static_cast<int>(card.GetBoardType());
}
}  // namespace

// ---- 0x0001

CDetect0001::CDetect0001(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// One record of fixed length per port of the chosen cards. A failing begin means there is no room
// to answer at all, and 0 is returned.
uint32_t CDetect0001::doDetect()
{
    const std::list<SBoard> keys = getInputBoards();
    if (!Block::begin(*this, kAnswerId, kRecordLength)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        for (CInputPortSimulator* port : entry.ports) {
            spdlog::info("tarvik CDetect0001::doDetect slot{} board{} videoType{} videoIdx{}", entry.card->GetSlot(),
                         typeOf(*entry.card), static_cast<int>(port->GetPortType()), port->GetPortIdxToBoard());
            // The break leaves only the port loop. Since offset has not moved, the next card tries
            // at the same place and the records stay without gaps.
            if (!Block::reserve(*this, offset, kRecordLength, "tagSAnsVibVideoNameSubBlock")) {
                break;
            }
            Block::putPortIdentity(*this, offset, *entry.card, *port);
            // The name gets a fixed field of kNameLength bytes whatever its own length, which
            // keeps the record size constant.
            Block::putFixedText(*this, offset + 8, port->getVideoSource()->GetVideoName(), kNameLength);
            offset += kRecordLength;
            ++count;
        }
    }
    return Block::end(*this, offset, count);
}

// ---- 0x0026

CDetect0026::CDetect0026(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// Same data as 0x0001, but each name takes just the bytes it needs. The records differ in length,
// so the header is begun with an entry length of 0 and a reader has to step by the lengths inside
// the records.
uint32_t CDetect0026::doDetect()
{
    const std::list<SBoard> keys = getInputBoards();
    if (!Block::begin(*this, kAnswerId, 0)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        for (CInputPortSimulator* port : entry.ports) {
            spdlog::info("tarvik CDetect0026::doDetect slot{} board{} videoType{} videoIdx{}", entry.card->GetSlot(),
                         typeOf(*entry.card), static_cast<int>(port->GetPortType()), port->GetPortIdxToBoard());
            // One local copy serves the space check, both length fields and the text, so these
            // cannot disagree within a record.
            const std::string name = port->getVideoSource()->GetVideoName();
            spdlog::info("CDetect0026  video nameLen:{}, nameStr:{}", name.size(), name);
            if (!Block::reserve(*this, offset, kHeadLength, "tagSAnsVibVideoNameHead")) {
                break;
            }
            // The record is kept only with its whole name: a head without it would be counted
            // by no one and announce bytes that are not there.
            if (!Block::reserve(*this, offset + kHeadLength, name.size(), "tagSAnsVibVideoName")) {
                spdlog::error("CDetect0026 pVibVideoName is nullptr");
                break;
            }
            // For a name of 5 bytes this word is 17 and the one at offset 12 is 5. The text
            // follows the head directly, and offset moves on by kHeadLength + 5.
            putU32(offset, static_cast<uint32_t>(12 + name.size()));
            putU16(offset + 4, entry.card->GetSlot());
            putU8(offset + 6, static_cast<uint8_t>(entry.card->GetBoardType()));
            putU8(offset + 8, static_cast<uint8_t>(port->GetPortType()));
            putU8(offset + 9, port->GetPortIdxToBoard());
            putU32(offset + 12, static_cast<uint32_t>(name.size()));
            Block::putFixedText(*this, offset + kHeadLength, name, name.size());
            offset += kHeadLength + name.size();
            ++count;
        }
    }
    return Block::end(*this, offset, count);
}

// ---- 0x0002

CDetect0002::CDetect0002(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// One record per port with its signal state and picture settings. The signal is copied once per
// port, so flags, size and rate in a record come from the same reading.
uint32_t CDetect0002::doDetect()
{
    spdlog::info("CDetect0002::doDetect start");
    const std::list<SBoard> keys = getInputBoards();
    if (!Block::begin(*this, kAnswerId, kRecordLength)) {
        return 0;
    }
    const std::vector<Block::SCardPorts> cards = Block::chooseCards(keys);
    spdlog::info("CDetect0002::doDetect inputBoards size{}", cards.size());
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : cards) {
        spdlog::info("tarvik CArmToHostAnswer::detect02 slot{} board{} vips{}", entry.card->GetSlot(),
                     typeOf(*entry.card), entry.ports.size());
        for (CInputPortSimulator* port : entry.ports) {
            if (!Block::reserve(*this, offset, kRecordLength, "tagSAnsVibVideoSignalSubBlock")) {
                break;
            }
            const CVideoSource& source = *port->getVideoSource();
            const tagSVibEachSignalInfo signal = source.GetSignalInfo();
            // The source keeps the colour depth in the high byte and its mode in the low byte.
            const uint16_t depth = source.getVideoColorDepth();
            // Packs four settings into one byte: bit 0 low delay, bit 1 grey range extension, bit
            // 2 the lowest bit of the depth's high byte, bits 3 and 4 the two lowest bits of its
            // low byte. Low delay 1, extension 0 and depth 0x0102 give 1 + 4 + 16 = 0x15. The
            // masks keep a larger value from spilling into its neighbour's bits.
            const auto control = static_cast<uint8_t>((source.getVideoLowDelay() & 0x01) |
                                                      ((source.getVideoGrayRangeExtend() & 0x01) << 1) |
                                                      (((depth >> 8) & 0x01) << 2) | ((depth & 0x03) << 3));
            spdlog::info("tarvik CDetect0002::doDetect connect{} videoIdx{} videoType{}", signal.flags,
                         port->GetPortIdxToBoard(), static_cast<int>(port->GetPortType()));
            Block::putPortIdentity(*this, offset, *entry.card, *port);
            putU8(offset + 6, signal.flags);
            putU8(offset + 7, signal.speedLevel);
            putU8(offset + 8, control);
            // Width and height start at odd offsets, so they are placed by byte position; bytes 9
            // to 12 and 17 to 20 are not filled here.
            putU16(offset + 13, signal.width);
            putU16(offset + 15, signal.height);
            putU16(offset + 21, Block::rateOf(signal.freq));
            putU8(offset + 23, signal.videoFormat);
            offset += kRecordLength;
            ++count;
        }
    }
    spdlog::info("CDetect0002::doDetect end");
    return Block::end(*this, offset, count);
}

// ---- 0x000d

CDetect000d::CDetect000d(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// Here a record is a whole card: a head followed by its ports, so count is the number of cards.
// The length depends on the number of ports, hence the entry length of 0 in the header.
uint32_t CDetect000d::doDetect()
{
    const std::list<SBoard> keys = getInputBoards();
    if (!Block::begin(*this, kAnswerId, 0)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (const Block::SCardPorts& entry : Block::chooseCards(keys)) {
        // The space for the head and all ports is reserved in one step, so a card appears complete
        // or not at all, and the port loop needs no check of its own. The break ends the answer at
        // the first card that does not fit, even if a later one with fewer ports would.
        const std::size_t length = kCardHeadLength + kPortLength * entry.ports.size();
        if (!Block::reserve(*this, offset, length, "SAnsVibHdcpBoardBlock")) {
            break;
        }
        putU16(offset, entry.card->GetSlot());
        putU8(offset + 2, static_cast<uint8_t>(entry.card->GetBoardType()));
        const std::array<uint8_t, 16> uid = entry.card->getUid();
        // Only the first 10 of the 16 uid bytes are sent, filling offsets 4 to 13.
        putBytes(offset + 4, uid.data(), 10);
        // The port count and the size of a port entry go in as one byte each, which lets a reader
        // walk the ports and find the next card.
        putU8(offset + 24, static_cast<uint8_t>(entry.ports.size()));
        putU8(offset + 25, kPortLength);
        std::size_t at = offset + kCardHeadLength;
        for (CInputPortSimulator* port : entry.ports) {
            putU8(at, static_cast<uint8_t>(port->GetPortType()));
            putU8(at + 1, port->GetPortIdxToBoard());
            putU8(at + 2, port->getVideoSource()->GetHdcpMessage());
            at += kPortLength;
        }
        offset += length;
        ++count;
    }
    return Block::end(*this, offset, count);
}

// ---- 0x0063

CDetect0063::CDetect0063(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// Describes board types rather than single cards and reads no list of requested boards. For each
// input type of the device, the first ready card stands for all cards of that type; a type without
// a ready card, or whose ready card has no ports, is left out.
uint32_t CDetect0063::doDetect()
{
    spdlog::info("{} boardCnt={}, maxLen={} \n", "doDetect", 0, m_capacity);
    if (!Block::begin(*this, kAnswerId, kEntryLength)) {
        return 0;
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    // Without a hub the set is empty, and the answer is just a header with count 0.
    const std::set<ESubBoardID> types = hub != nullptr ? hub->getInputBoardTypes() : std::set<ESubBoardID>{};
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (ESubBoardID type : types) {
        CInputBoardSimulator* ready = nullptr;
        for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(type, 1)) {
            if (card->isReady()) {
                ready = card;
                break;
            }
        }
        if (ready == nullptr) {
            continue;
        }
        const std::vector<CInputPortSimulator*> ports = Block::portsOf(*ready);
        if (ports.empty()) {
            continue;
        }
        spdlog::info("{} InputPort Count={} \n", "doDetect", ports.size());
        if (!Block::reserve(*this, offset, kEntryLength, "tagSAnsVideoBoardHeader")) {
            break;
        }
        spdlog::debug("qmd_0063 curSlot:{} boardType:{} ", ready->GetSlotToFPGA(), typeOf(*ready));
        // Remembers where the type's head lies, because its second byte can be written only after
        // the port loop, when offset has moved past it.
        const std::size_t typeAt = offset;
        putU8(typeAt, static_cast<uint8_t>(type));
        offset += kEntryLength;
        // The entry count is a byte and says what follows: it counts the entries that fitted.
        std::size_t entries = 0;
        for (CInputPortSimulator* port : ports) {
            // The limit is tested first, so no room is reserved for a 256th port, whose number
            // would not fit the count byte.
            if (entries == UINT8_MAX ||
                !Block::reserve(*this, offset, kEntryLength, "tagSAnsVideoBoardVideoInfoSubBlockPort")) {
                spdlog::error("CDetect0063::doDetect pVideoInfoPort == nullptr board");
                break;
            }
            spdlog::info("{} j={}, videoType=0x{:02x}, videoIdx={}", "doDetect", entries,
                         static_cast<int>(port->GetPortType()), port->GetPortIdxToBoard());
            putU8(offset, static_cast<uint8_t>(port->GetPortType()));
            putU8(offset + 1, port->GetPortIdxToBoard());
            offset += kEntryLength;
            ++entries;
        }
        // If two of three ports fitted, this byte is 2 and offset stands three entry lengths past
        // the head, counting the head itself. The count in the header goes up by one per type, not
        // per port.
        putU8(typeAt + 1, static_cast<uint8_t>(entries));
        ++count;
    }
    return Block::end(*this, offset, count);
}

// ---- 0x002b

CDetect002b::CDetect002b(std::string className) : CDetectInputBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// The helper reports how many boards the request asked for through its argument. A number above
// the limit is only logged; the list it returned is used all the same.
std::list<SBoard> CDetect002b::getInputBoards()
{
    std::size_t requested = 0;
    std::list<SBoard> boards = requestedInputBoards(requested);
    if (requested > kMaxRequestedBoards) {
        spdlog::error("CDetect002b::getInputBoards detect boardCnt error {}", requested);
    }
    return boards;
}

// Asks the device directly for VGA or CVBS cards among the requested ones instead of using
// chooseCards, because the phase values come from a method called on CInputPortVGA.
uint32_t CDetect002b::doDetect()
{
    spdlog::info("debugvga CDetect002b");
    const std::list<SBoard> keys = getInputBoards();
    if (!Block::begin(*this, kAnswerId, kRecordLength)) {
        return 0;
    }
    std::size_t offset = Block::kHeaderLength;
    std::size_t count = 0;
    for (CInputBoardSimulatorVGAOrCVBS* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardSimulatorVGAOrCVBS*>(keys, 1)) {
        for (CInputPortVGA* port : card->getPortSimulators<CInputPortVGA*>()) {
            // A port without room is skipped and the remaining ports are still tried. Offset and
            // count stay as they were, so the skipped port leaves no gap.
            if (!Block::reserve(*this, offset, kRecordLength, "tagSAnsVgaPhaseAdjustSubBlock")) {
                continue;
            }
            F2A::SF2APhaseAdjust phase;
            port->getPhaseAdjustInfo(phase);
            Block::putPortIdentity(*this, offset, *card, *port);
            putU8(offset + 8, phase.type);
            // Five 16-bit values follow each other without padding at offsets 9 to 18, right after
            // the type byte.
            putU16(offset + 9, phase.rowPos);
            putU16(offset + 11, phase.rowOffset);
            putU16(offset + 13, phase.colPos);
            putU16(offset + 15, phase.colOffset);
            putU16(offset + 17, phase.phase);
            offset += kRecordLength;
            ++count;
        }
    }
    return Block::end(*this, offset, count);
}
