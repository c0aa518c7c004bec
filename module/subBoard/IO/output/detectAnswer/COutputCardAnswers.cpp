/*
 * Builds the answers on output cards and their ports: port layouts per board type, a device-wide
 * port overview, signal and brightness per video port, EDID data and display lock counts per video
 * card. Each doDetect begins the buffer, reserves room before it writes, advances a running length
 * and closes the answer with it. 0x0090 and 0x0094 share videoPortAnswer and supply only the bytes
 * that differ. 0x0064 and 0x006a cover the whole device through its helper, while the others take
 * their cards from the virtual _getSubBoards.
 */
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/SOutputAnswerBlock.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"

#include <spdlog/spdlog.h>

namespace {
using B = SOutputAnswerBlock;

CObjectFactory::Register1<CDetect0064> s_register0064("CDetect0064");
CObjectFactory::Register1<CDetect0090> s_register0090("CDetect0090");
CObjectFactory::Register1<CDetect0094> s_register0094("CDetect0094");
CObjectFactory::Register1<CDetect0096> s_register0096("CDetect0096");
CObjectFactory::Register1<CDetect006a> s_register006a("CDetect006a");
CObjectFactory::Register1<CDetect00f7> s_register00f7("CDetect00f7");
CObjectFactory::Register1<CUpload00f7> s_registerUpload00f7("CUpload00f7");

constexpr std::size_t kPortEntry = 2;
constexpr std::size_t kCardBlockHead = 8;
constexpr std::size_t kOverviewRecord = 20;
constexpr std::size_t kFiberRecord = 2;
constexpr std::size_t kVideoRecord = 16;
constexpr std::size_t kEdidRecord = 272;
constexpr std::size_t kLockRecord = 24;
constexpr std::size_t kLockPositions = 16;

std::list<CVideoOutputBoardSimulator*> videoCards(const std::list<SBoard>& keys)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    // A missing device counts as no cards, so the answers built on this list come out with a count
    // of 0.
    return device != nullptr ? device->getSubBoardSimulators<CVideoOutputBoardSimulator*>(keys, 1)
                             : std::list<CVideoOutputBoardSimulator*>{};
}

// Slot, board type, a zero byte, port type and the port's index on its card.
void putPortIdentity(CAbsDetect& answer, std::size_t at, const CBaseBoard& card, const CAbstractPortSimulator& port)
{
    // Fills bytes 0 to 5 of a record and skips byte 3, which keeps the zero left by the
    // reservation. The caller must have reserved the record first and may put its own data from
    // byte 6 on.
    answer.putU16(at, card.GetSlot());
    answer.putU8(at + 2, static_cast<uint8_t>(card.GetBoardType()));
    answer.putU8(at + 4, port.GetPortType());
    answer.putU8(at + 5, port.GetPortIdxToBoard());
}

// The records of 0x0090 and 0x0094: 16 bytes per port of the named video-output cards, counted at
// header offset 12; the first record that does not fit ends the answer.
template <class Fill>
uint32_t videoPortAnswer(CAbsDetect& answer, uint16_t answerId, const std::list<SBoard>& keys, Fill fill)
{
    if (!B::begin(answer, answerId)) {
        return 0;
    }
    answer.putU32(8, kVideoRecord);
    std::size_t length = B::kHeaderLength;
    uint16_t count = 0;
    bool full = false;
    // Keys that find no video-output card add nothing, so the answer can hold fewer cards than
    // were named.
    for (CVideoOutputBoardSimulator* card : videoCards(keys)) {
        for (CVideoOutputPortSimulator* port : card->getPortSimulators<CVideoOutputPortSimulator*>()) {
            if (!B::reserve(answer, length, kVideoRecord)) {
                // A break leaves only the port loop, so the flag carries the stop to the card
                // loop. Without it a later card would still be tried.
                full = true;
                break;
            }
            putPortIdentity(answer, length, *card, *port);
            // Called once the record is reserved and its identity written. It receives the
            // record's start and must stay within bytes 6 to 15, as the next record begins at byte
            // 16.
            fill(length, *card, *port);
            length += kVideoRecord;
            ++count;
        }
        if (full) {
            break;
        }
    }
    // Stored after the loops, so it also holds for an answer cut short by a full buffer.
    answer.putU16(12, count);
    return B::end(answer, length);
}
}  // namespace

// ---- 0x0064

CDetect0064::CDetect0064(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0064::doDetect()
{
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    putU32(8, kPortEntry);
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    // Without a device or its helper there is nothing to list, so the answer is closed as a bare
    // header. The test also covers device, which is used unchecked below.
    if (hub == nullptr) {
        return B::end(*this, B::kHeaderLength);
    }
    std::size_t length = B::kHeaderLength;
    uint8_t blocks = 0;
    for (ESubBoardID type : hub->getOutputBoardTypes()) {
        COutputBoardSimulator* chosen = nullptr;
        for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(type, 1)) {
            // One card stands for its whole board type: the first whose error code is empty. Later
            // cards of that type are not looked at.
            if (card->getErrorCode().empty()) {
                chosen = card;
                break;
            }
        }
        // A type whose cards all report an error, or that has no card, gets no block and is not
        // counted.
        if (chosen == nullptr) {
            continue;
        }
        // A block head that does not fit ends the answer: its count would otherwise name a block
        // the host never receives.
        if (!B::reserve(*this, length, kCardBlockHead)) {
            break;
        }
        // The block's start is remembered because its entry count is known only after the ports
        // are written. With three ports and a block at 32, the entries sit at 40, 42 and 44 and
        // the next block starts at 46.
        const std::size_t head = length;
        putU8(head, static_cast<uint8_t>(type));
        length += kCardBlockHead;
        uint8_t entries = 0;
        for (COutputPortSimulator* port : chosen->getPortSimulators<COutputPortSimulator*>()) {
            // The count is a single byte, so the list stops at 255 before it could wrap to 0.
            // Running out of room also ends the list, but the block stays and its count names just
            // the entries present.
            if (entries == UINT8_MAX || !B::reserve(*this, length, kPortEntry)) {
                break;
            }
            putU8(length, port->GetPortType());
            putU8(length + 1, port->GetPortIdxToBoard());
            length += kPortEntry;
            ++entries;
        }
        putU8(head + 1, entries);
        ++blocks;
    }
    putU8(12, blocks);
    return B::end(*this, length);
}

// ---- 0x006a

CDetect006a::CDetect006a(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect006a::doDetect()
{
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    if (hub == nullptr) {
        return B::end(*this, B::kHeaderLength);
    }
    const SOutputPortCntInfo counts = hub->getOutputPortCntInfo();
    // These totals come from the helper and are not counted from the records below, so they do not
    // shrink when the buffer fills up.
    putU16(8, static_cast<uint16_t>(counts.netPortCnt));
    putU8(10, static_cast<uint8_t>(counts.fiberPortCnt));
    std::size_t length = B::kHeaderLength;
    for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        const std::vector<COutputPortSimulator*> ports = card->getMainOutputPortSimulators();
        if (ports.empty()) {
            continue;
        }
        // Room for all of a card's ports is claimed at once, so a card is never cut in the middle:
        // four ports need 80 bytes or none are written.
        if (!B::reserve(*this, length, kOverviewRecord * ports.size())) {
            break;
        }
        for (COutputPortSimulator* port : ports) {
            // length does not move for a null port, so the next port takes that place and the
            // records stay packed. Room left over is claimed again by the next reservation.
            if (port == nullptr) {
                continue;
            }
            const auto* net = dynamic_cast<CNetportSimulator*>(port);
            // A port that is not a net port fails the cast and is reported as not connected.
            const bool connect = net != nullptr && net->GetPortInfo().connect();
            const SOutputPortArea area = port->GetFobOrNobOutputPortArea();
            // Bit 0 is set in each record written and bit 1 marks a connection, giving 0x03 for a
            // connected port and 0x01 otherwise.
            putU8(length, static_cast<uint8_t>(0x01 | (connect ? 0x02 : 0)));
            putU16(length + 2, port->GetBright());
            putU32(length + 4, static_cast<uint32_t>(area.x));
            putU32(length + 8, static_cast<uint32_t>(area.y));
            putU32(length + 12, area.width);
            putU32(length + 16, area.height);
            length += kOverviewRecord;
        }
    }
    // The fibre records follow directly behind the port records with no marker between them. This
    // loop also runs when the first one stopped for want of room, and its 2-byte records may still
    // fit.
    for (CFiberBoardSimulator* card : device->getSubBoardSimulators<CFiberBoardSimulator*>(1)) {
        const std::vector<CFiberPortSimulator*> fibres = card->getPortSimulators<CFiberPortSimulator*>();
        if (fibres.empty()) {
            continue;
        }
        if (!B::reserve(*this, length, kFiberRecord * fibres.size())) {
            break;
        }
        for (CFiberPortSimulator* fibre : fibres) {
            putU8(length, static_cast<uint8_t>(0x01 | (fibre->GetPortInfo().connect() ? 0x02 : 0)));
            length += kFiberRecord;
        }
    }
    return B::end(*this, length);
}

// ---- 0x0090

CDetect0090::CDetect0090(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect0090::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect0090::doDetect()
{
    return videoPortAnswer(
        *this, kAnswerId, _getSubBoards(),
        [this](std::size_t at, const CVideoOutputBoardSimulator& card, const CVideoOutputPortSimulator& port) {
            const tagSVobEachSignalInfo info = port.GetSignalInfo();
            // The signal bytes are copied unchanged to byte 6 of the record. They must number at
            // most 10, or they would run past its 16 bytes.
            putBytes(at + 6, info.bytes.data(), info.bytes.size());
            spdlog::info(
                "tarvik  slot0x{:02x} board0x{:02x} vidoeIdx{} "
                "pVideoSignalInfo->data.flags.member.connect {}",
                card.GetSlot(), static_cast<int>(card.GetBoardType()), port.GetPortIdxToBoard(), info.bytes[0] & 0x01);
        });
}

// ---- 0x0094

CDetect0094::CDetect0094(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect0094::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect0094::doDetect()
{
    // Brightness takes bytes 6 and 7; the rest of the 16-byte record keeps its zeros.
    return videoPortAnswer(*this, kAnswerId, _getSubBoards(),
                           [this](std::size_t at, const CVideoOutputBoardSimulator& /*card*/,
                                  const CVideoOutputPortSimulator& port) { putU16(at + 6, port.GetBright()); });
}

// ---- 0x0096

CDetect0096::CDetect0096(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect0096::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect0096::doDetect()
{
    spdlog::debug("qmd_lcd CDetect0096 doDetect");
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    putU32(8, kEdidRecord);
    std::size_t length = B::kHeaderLength;
    uint16_t count = 0;
    for (CVideoOutputBoardSimulator* card : videoCards(_getSubBoards())) {
        // One record per card, not per port. The first that does not fit ends the list, and the
        // count below covers those before it.
        if (!B::reserve(*this, length, kEdidRecord)) {
            break;
        }
        // Held as one local copy, so the size fields, the data block and the log line all come
        // from the same read.
        const tagSAnsVobVideoEDIDData record = card->getVideoEDID();
        putU16(length, card->GetSlot());
        putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
        putU8(length + 3, static_cast<uint8_t>(card->getBoardSetIdx()));
        putU16(length + 6, record.edid.freq);
        putU16(length + 8, record.edid.width);
        putU16(length + 10, record.edid.height);
        putU16(length + 12, record.edid.flag);
        // The data block starts at byte 16, which leaves 272 - 16 = 256 bytes for it.
        putBytes(length + 16, record.edid.data, sizeof(record.edid.data));
        spdlog::debug("qmd_lcd CDetect0096 boardslot:{},width{},height{}", card->GetSlot(), record.edid.width,
                      record.edid.height);
        length += kEdidRecord;
        ++count;
    }
    putU16(12, count);
    return B::end(*this, length);
}

// ---- 0x00f7

CDetect00f7::CDetect00f7(std::string className) : CDetectSubBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

std::list<SBoard> CDetect00f7::_getSubBoards()
{
    return requestedSubBoards(getDetectData());
}

uint32_t CDetect00f7::doDetect()
{
    spdlog::info("CDetect00f7 doDetect");
    if (!B::begin(*this, kAnswerId)) {
        return 0;
    }
    std::size_t length = B::kHeaderLength;
    uint8_t count = 0;
    for (CVideoOutputBoardSimulator* card : videoCards(_getSubBoards())) {
        // A card left out for want of room leaves room for a later one no more than this one.
        if (count == UINT8_MAX || !B::reserve(*this, length, kLockRecord)) {
            continue;
        }
        putU16(length, card->GetSlot());
        putU8(length + 2, static_cast<uint8_t>(card->GetBoardType()));
        const std::vector<CVideoOutputPortSimulator*> ports = card->getPortSimulators<CVideoOutputPortSimulator*>();
        uint16_t written = 0;
        // The byte position is the port's index, so a null port leaves a zero gap and the others
        // do not move up. Ports 0 and 2 with a null between them fill bytes 8 and 10 and give
        // written = 2. Ports from the seventeenth on are left out, as 8 + 16 already fills the
        // 24-byte record.
        for (std::size_t p = 0; p < kLockPositions && p < ports.size(); ++p) {
            if (ports[p] == nullptr) {
                continue;
            }
            putU8(length + 8 + p, ports[p]->getDispLockCnt());
            ++written;
        }
        // Counts the ports that had a value, which with gaps can be less than the last used
        // position plus one.
        putU16(length + 4, written);
        length += kLockRecord;
        ++count;
    }
    // The record count is a single byte at offset 8, which is why the loop takes no card beyond
    // 255.
    putU8(8, count);
    return B::end(*this, length);
}
