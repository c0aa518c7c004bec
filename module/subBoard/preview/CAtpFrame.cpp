/*
 * Turns the device model's mosaics, display modes, screen names and layers into ATP packets for
 * the preview card. A command builds one zero-filled block of items, has it cut into packs of
 * whole items, puts a header before each pack and passes the packets to send. The mosaic, display
 * mode and name commands look the card up first and stop without one, while the per-port commands
 * reach slot, board type and port through the display they are given. The mosaic commands then
 * hand the same list to the card's port displays, so that model and card agree. The only state
 * held here is the test sink with its mutex.
 */
#include "module/subBoard/preview/CAtpFrame.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr uint8_t kPacketStart = 0xFA;
// Board type of the windows that mainBoardLast moves to the end of the preview mosaic.
constexpr uint8_t kMainBoardType = 0xF0;
// Put in the slot field when a source is a screen and not an input. The screen's number then takes
// the place an input's port number has.
constexpr uint16_t kScreenSourceSlot = 0x00F1;
constexpr std::size_t kPortKeySize = 8;

// A function-local static is built on first use, so a call from another file's static initialiser
// still finds a constructed mutex.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Used only with sinkMutex held, in setSinkForTesting and send.
CAtpFrame::Sink& sink()
{
    static CAtpFrame::Sink s;
    return s;
}

// Low byte first whatever the byte order of the machine: 0x00F1 is stored as F1 00. Writing single
// bytes also allows odd offsets, such as the cycle interval at byte 9 of a display mode item.
void putU16(uint8_t* at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// Byte i takes bits 8i to 8i + 7, so 1432 (0x598) is stored as 98 05 00 00.
void putU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Reads back what putU32 wrote. Each byte is widened to 32 unsigned bits before its shift, because
// a promoted int would overflow for a top byte of 0x80 or more.
uint32_t getU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

// Looked up again for each command instead of being kept. The result may be null, and the callers
// return on that.
CPreviewBoardSimulator* previewCard()
{
    return CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1);
}

// The packet with its header, addressed to the card's connection as it is now: a packet built
// while no card is connected goes nowhere and is dropped by the host output path with its warning.
std::shared_ptr<SFrameWrapper> packet(const uint8_t* header, const uint8_t* data, std::size_t length, const char* debug)
{
    // Header and data are joined in a buffer of this call's own, so the framing functions can
    // refill their one header array for the next packet. For a packet without data the pointer is
    // null and the length 0, which makes an empty range.
    std::vector<uint8_t> bytes(header, header + CAtpFrame::kHeaderSize);
    bytes.insert(bytes.end(), data, data + length);
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->setData(bytes.data(), bytes.size());
    if (const std::optional<SHostConnection> card =
            CLibevent::getInstance()->getTcpClientBySource(CAtpFrame::kPreviewCardSource)) {
        wrapper->interface.bev = card->bev;
        wrapper->interface.generation = card->generation;
    }
    wrapper->interface.source = 0;
    wrapper->channelType = FrameChannelType_HTA_LAN;
    wrapper->debug = debug;
    return wrapper;
}

// Header of packet `index` of `count`; `length` is the packet's data bytes.
void fillHeader(uint8_t* header, uint8_t command, std::size_t length, uint32_t total, std::size_t count,
                std::size_t index, uint8_t items)
{
    // The array is reused from packet to packet and only some bytes are set below, so it is
    // cleared first. Anything a caller adds to the header has to be written after this call.
    std::memset(header, 0, CAtpFrame::kHeaderSize);
    header[0] = kPacketStart;
    header[2] = command;
    // The length of this one packet with its header: a full pack of 1400 bytes gives 1432.
    putU16(header + 3, static_cast<uint16_t>(CAtpFrame::kHeaderSize + length));
    // Unlike the length above, this is the same in all packets of a command.
    putU32(header + 8, total);
    putU16(header + 12, static_cast<uint16_t>(count));
    putU16(header + 14, static_cast<uint16_t>(index));
    header[16] = items;
}

// The first 8 bytes of every per-port item.
struct SPortKey {
    CPreviewVideoOutputPortSimulator* port = nullptr;
    CSubBoardSimulator* card = nullptr;
    // write follows both pointers, so it may be called only when this is true.
    bool valid() const { return port != nullptr && card != nullptr; }
    // Sets bytes 0 to 4 and leaves 5 to 7 alone, so the item has to be zero-filled beforehand.
    void write(uint8_t* item) const
    {
        putU16(item, card->GetSlot());
        item[2] = static_cast<uint8_t>(card->GetBoardType());
        item[3] = static_cast<uint8_t>(port->GetPortType());
        item[4] = port->GetPortIdxToBoard();
    }
};

// Goes from display to port to parent board and stops at the first null, so callers need one
// valid() test in place of three.
SPortKey keyOf(previewboard::CPortDisplay* display)
{
    SPortKey key;
    key.port = display != nullptr ? display->getPort() : nullptr;
    key.card = key.port != nullptr ? key.port->getParentBoard() : nullptr;
    return key;
}

// Type 0 is an input, with board and port written to bytes 10 to 15. Any other type is a screen:
// the marker slot at 10 and the screen's id at 15, with bytes 12 and 14 left zero. Layer items and
// the exclusive layer item have the source at the same offsets, which is why both can use this.
void writeSource(uint8_t* item, const previewboard::SLayerSource& source)
{
    if (source.type == 0) {
        putU16(item + 10, source.boardSlot);
        item[12] = source.boardType;
        item[14] = source.portType;
        item[15] = source.portNum;
    } else {
        putU16(item + 10, kScreenSourceSlot);
        item[15] = source.ogId;
    }
}

// Fills one 48-byte item: port key from 0, id at 8, source from 10, position from 16 and border
// from 32. The remaining bytes keep the zeros the caller put there.
void writeLayer(uint8_t* item, const SPortKey& key, uint32_t id, const previewboard::SLayer& layer)
{
    key.write(item);
    putU16(item + 8, static_cast<uint16_t>(id));
    writeSource(item, layer.layerSource);
    // Only the current position goes to the card; the original position, aspect ratio and zoom
    // state stay in the model.
    const previewboard::SLayerPosition& p = layer.layerGeometry.layerCurrPosition;
    putU16(item + 16, p.x);
    putU16(item + 18, p.y);
    putU16(item + 20, p.width);
    putU16(item + 22, p.height);
    item[32] = layer.layerBorder.isVisible;
    item[33] = layer.layerBorder.red;
    item[34] = layer.layerBorder.green;
    item[35] = layer.layerBorder.blue;
    item[36] = layer.layerBorder.width;
}

// One per-port item: the port key, then what `fill` writes.
template <class Fill>
void sendPortItem(previewboard::CPortDisplay* display, uint8_t command, uint16_t itemSize, Fill fill)
{
    // fill runs only when display, port and board are all present, so the fill functions below use
    // display without a null test.
    const SPortKey key = keyOf(display);
    if (!key.valid()) {
        return;
    }
    // Zeroed at the full item size, because fill writes just a few bytes. Its offsets must stay
    // below itemSize, which is 16 for the smallest commands.
    std::vector<uint8_t> item(itemSize, 0);
    key.write(item.data());
    fill(item.data());
    CAtpFrame::send(CAtpFrame::framingHeader(
        command, itemSize, CAtpFrame::unpacking(item.data(), static_cast<uint32_t>(item.size()), itemSize)));
}

// An empty block is still sent: unpacking returns no packs for it and framingHeader turns that
// into a single packet with only a header. Callers that want silence for an empty list must return
// before this call.
void sendBlock(uint8_t command, uint16_t itemSize, const std::vector<uint8_t>& block)
{
    CAtpFrame::send(CAtpFrame::framingHeader(
        command, itemSize, CAtpFrame::unpacking(block.data(), static_cast<uint32_t>(block.size()), itemSize)));
}

// A missing hub or manager gives an empty list, for which the name commands send a packet with
// only a header.
std::vector<std::shared_ptr<COutputGroup>> screens()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    return manager != nullptr ? manager->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
}

}  // namespace

// ---- Packing and framing.

CAtpFrame::SDataPacks CAtpFrame::unpacking(const uint8_t* data, uint32_t size, uint16_t itemSize)
{
    SDataPacks result;
    result.totalLength = size;
    // An item size of 0 would divide by zero below, and one above 1400 would make the pack size 0,
    // so the loop would not advance.
    if (data == nullptr || size == 0 || itemSize == 0 || itemSize > kMaxPacketData) {
        return result;
    }
    // The largest multiple of the item size within 1400 bytes: 43 items or 1376 bytes for mosaic
    // items of 32, and 29 items or 1392 bytes for layer items of 48.
    const std::size_t full = (kMaxPacketData / itemSize) * itemSize;
    for (std::size_t at = 0; at < size; at += full) {
        // The last pack takes the rest: 100 mosaic items, 3200 bytes, are cut into 1376, 1376 and
        // 448.
        const std::size_t length = std::min<std::size_t>(full, size - at);
        result.packs.push_back({static_cast<uint16_t>(length), std::vector<uint8_t>(data + at, data + at + length)});
    }
    return result;
}

CAtpFrame::SDataPacks CAtpFrame::unpacking_echoName(const uint8_t* data, uint32_t size)
{
    SDataPacks result;
    result.totalLength = size;
    if (data == nullptr || size == 0) {
        return result;
    }
    // at is the start of the pack being built and end the end of the last record accepted into it.
    // Records are added while they fit, then the pack is closed and the next one starts at end.
    std::size_t at = 0;
    while (at < size) {
        std::size_t end = at;
        while (size - end >= kNameRecordHead) {
            // The length stands at byte 8 of the record head. It is held in 64 bits so that adding
            // the head to a huge value cannot wrap.
            const uint64_t n = getU32(data + end + 8);
            // The loop condition guarantees 12 bytes from end on, so the subtraction cannot go
            // below zero.
            if (n > size - end - kNameRecordHead) {
                spdlog::error("Invalid nameLen detected, aborting unpacking.");
                // Whole records gathered ahead of the bad one are still handed out as a pack.
                if (end > at) {
                    result.packs.push_back(
                        {static_cast<uint16_t>(end - at), std::vector<uint8_t>(data + at, data + end)});
                }
                return result;
            }
            const uint64_t record = kNameRecordHead + n;
            // With names of 500 bytes a record takes 512: two make 1024, and a third would reach
            // 1536, so it opens the next pack.
            if (end - at + record > kMaxPacketData) {
                break;
            }
            end += static_cast<std::size_t>(record);
        }
        // No record was accepted, so at would stay where it is and the outer loop would not end.
        if (end == at) {
            // A record that fits no packet, or fewer than 12 bytes left: nothing more can be cut.
            break;
        }
        result.packs.push_back({static_cast<uint16_t>(end - at), std::vector<uint8_t>(data + at, data + end)});
        at = end;
    }
    return result;
}

CAtpFrame::FrameList CAtpFrame::framingHeader(uint8_t command, uint16_t itemSize, const SDataPacks& packs)
{
    FrameList frames;
    uint8_t header[kHeaderSize];
    if (packs.totalLength == 0 || packs.packs.empty()) {
        // The total is just the header's 32 bytes, as packet 0 of 1 with no items.
        fillHeader(header, command, 0, kHeaderSize, 1, 0, 0);
        spdlog::info("tarvik CAtpFrame::framingHeader pHeader->videoCnt{}", 0);
        frames.push_back(packet(header, nullptr, 0, "framingHeader"));
        return frames;
    }
    const std::size_t count = packs.packs.size();
    // Counts the data and one header per packet: 100 mosaic items in three packs give 3200 + 96 =
    // 3296.
    const uint32_t total = packs.totalLength + static_cast<uint32_t>(kHeaderSize * count);
    std::size_t index = 0;
    for (const SDataPacks::SPack& pack : packs.packs) {
        // The smallest item here has 16 bytes, so a pack holds at most 87 items and the count fits
        // its byte.
        const auto items = static_cast<uint8_t>(itemSize != 0 ? pack.length / itemSize : 0);
        fillHeader(header, command, pack.length, total, count, index++, items);
        spdlog::info("tarvik CAtpFrame::framingHeader pHeader->videoCnt{}", items);
        frames.push_back(packet(header, pack.data.data(), pack.length, "framingHeader"));
    }
    return frames;
}

CAtpFrame::FrameList CAtpFrame::framingHeader_echoName(uint8_t command, const SDataPacks& packs)
{
    FrameList frames;
    uint8_t header[kHeaderSize];
    if (packs.totalLength == 0 || packs.packs.empty()) {
        fillHeader(header, command, 0, kHeaderSize, 1, 0, 0);
        frames.push_back(packet(header, nullptr, 0, "framingHeader_echoName"));
        return frames;
    }
    const std::size_t count = packs.packs.size();
    const uint32_t total = packs.totalLength + static_cast<uint32_t>(kHeaderSize * count);
    std::size_t index = 0;
    for (const SDataPacks::SPack& pack : packs.packs) {
        uint8_t items = 0;
        std::size_t at = 0;
        // Records differ in length, so they cannot be counted by division; the pack is walked as
        // it was when cut. Even bare 12-byte heads would give no more than 116 in a pack, which
        // fits the byte.
        while (pack.length - at >= kNameRecordHead) {
            const uint64_t record = kNameRecordHead + uint64_t{getU32(pack.data.data() + at + 8)};
            if (record > pack.length - at) {
                break;
            }
            at += static_cast<std::size_t>(record);
            ++items;
        }
        fillHeader(header, command, pack.length, total, count, index++, items);
        // Must follow fillHeader, which clears the header. Only packets holding variable-length
        // records carry this 1; framingHeader leaves the byte zero.
        header[31] = 1;
        spdlog::info("qmd_preview_fa04 CAtpFrame::framingHeader pHeader->videoCnt={}", items);
        frames.push_back(packet(header, pack.data.data(), pack.length, "framingHeader_echoName"));
    }
    return frames;
}

// An empty function brings back the normal output, since send tests the sink before using it.
void CAtpFrame::setSinkForTesting(Sink s)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(s);
}

void CAtpFrame::send(const FrameList& frames)
{
    // The sink is copied under the lock and called outside it. A sink may therefore call
    // setSinkForTesting without deadlock, and a change made during a send counts from the next
    // one.
    Sink testSink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        testSink = sink();
    }
    CCenterManager* centre = CCenterManager::existing();
    CDataManager* data = centre != nullptr ? centre->getDataManager() : nullptr;
    for (const std::shared_ptr<SFrameWrapper>& frame : frames) {
        // A sink replaces the output queue and works without a centre. With neither a sink nor a
        // data manager the frames are dropped and the caller is not told.
        if (testSink) {
            testSink(frame);
        } else if (data != nullptr) {
            data->setOutputFrame(frame);
        }
    }
}

// ---- The mosaics.

std::vector<tagSPreviewSignalLayout> CAtpFrame::mainBoardLast(std::vector<tagSPreviewSignalLayout> layout)
{
    // The predicate picks what goes to the front, hence the unequal sign. A plain std::partition
    // could reorder the records within a group, and with them the indexes the items get later.
    // Types 1, F0, 2, F0 become 1, 2, F0, F0.
    std::stable_partition(layout.begin(), layout.end(),
                          [](const tagSPreviewSignalLayout& r) { return r.boardType != kMainBoardType; });
    return layout;
}

std::vector<uint8_t> CAtpFrame::previewLayoutItems(const std::vector<tagSPreviewSignalLayout>& layout)
{
    std::vector<uint8_t> block(layout.size() * kLayoutItemSize, 0);
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const tagSPreviewSignalLayout& r = layout[i];
        uint8_t* item = block.data() + i * kLayoutItemSize;
        // The index is the record's place in the list as given, so mainBoardLast has to run before
        // this.
        item[0] = static_cast<uint8_t>(i);
        item[1] = r.pageIdx;
        putU16(item + 2, r.slotToPreviewInput);
        putU16(item + 4, r.slot);
        item[6] = r.boardType;
        item[8] = r.portType;
        item[9] = r.portIdx;
        putU16(item + 14, r.signal);
        putU16(item + 16, r.x);
        putU16(item + 18, r.y);
        putU16(item + 20, r.width);
        putU16(item + 22, r.height);
        spdlog::info("qmd_preview sendPreviewLayout  layerIdx={}, layerFlag={}", item[0], item[1]);
        spdlog::info("qmd_preview sendPreviewLayout videoIdx{} slot{} board{} x{} y{} w{} h{}", r.portIdx, r.slot,
                     r.boardType, r.x, r.y, r.width, r.height);
    }
    return block;
}

std::vector<uint8_t> CAtpFrame::echoLayoutItems(const std::vector<tagSEchoScreenLayout>& layout)
{
    std::vector<uint8_t> block(layout.size() * kLayoutItemSize, 0);
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const tagSEchoScreenLayout& r = layout[i];
        uint8_t* item = block.data() + i * kLayoutItemSize;
        item[0] = static_cast<uint8_t>(i);
        item[1] = r.pageIdx;
        // Both slot fields carry the screen marker, and byte 9 holds the screen's index where
        // previewLayoutItems has the port index. The board type, port type and signal fields stay
        // zero.
        putU16(item + 2, kScreenSourceSlot);
        putU16(item + 4, kScreenSourceSlot);
        item[9] = r.outputGroupIdx;
        putU16(item + 16, r.x);
        putU16(item + 18, r.y);
        putU16(item + 20, r.width);
        putU16(item + 22, r.height);
    }
    return block;
}

void CAtpFrame::sendPreviewLayout()
{
    CPreviewBoardSimulator* card = previewCard();
    if (card == nullptr) {
        return;
    }
    // Reordered once and used for both the packet and the ports, so the windows have the same
    // order in each.
    const std::vector<tagSPreviewSignalLayout> layout = mainBoardLast(card->getPreviewLayout());
    spdlog::info("qmd_preview previewLayout size {}", layout.size());
    sendBlock(Command_PreviewLayout, kLayoutItemSize, previewLayoutItems(layout));
    for (CPreviewVideoOutputPortSimulator* port : card->getPreviewVideoOutputPortSimulators()) {
        port->getPortDisplay()->setPreviewLayoutLayers(layout, true);
    }
}

void CAtpFrame::sendEchoLayout(bool updateDisplays)
{
    CPreviewBoardSimulator* card = previewCard();
    if (card == nullptr) {
        return;
    }
    // With false the card gets a packet with only a header and the ports an empty list; the layout
    // held by the card object is not asked for.
    const std::vector<tagSEchoScreenLayout> layout =
        updateDisplays ? card->getEchoLayout() : std::vector<tagSEchoScreenLayout>{};
    const std::vector<uint8_t> block = echoLayoutItems(layout);
    // The steps of sendBlock are written out here so that the number of packs can be logged.
    const SDataPacks packs = unpacking(block.data(), static_cast<uint32_t>(block.size()), kLayoutItemSize);
    spdlog::info("tarvik  sendEchoLayout datas size {} {} dataLen{}", packs.totalLength, packs.packs.size(),
                 block.size());
    send(framingHeader(Command_EchoLayout, kLayoutItemSize, packs));
    for (CPreviewVideoOutputPortSimulator* port : card->getPreviewVideoOutputPortSimulators()) {
        port->getPortDisplay()->setEchoLayoutLayers(layout, true);
    }
}

void CAtpFrame::sendDisplayMode(uint8_t portIdx)
{
    CPreviewBoardSimulator* card = previewCard();
    if (card == nullptr) {
        return;
    }
    std::vector<CPreviewVideoOutputPortSimulator*> ports;
    if (portIdx == 0xFF) {
        ports = card->getPreviewVideoOutputPortSimulators();
    } else if (auto* port = card->getPortSimulator<CPreviewVideoOutputPortSimulator*>(portIdx)) {
        ports.push_back(port);
    }
    // An index without a port ends here. Without this test sendBlock would send a packet with only
    // a header.
    if (ports.empty()) {
        return;
    }
    std::vector<uint8_t> block(ports.size() * kDisplayModeItemSize, 0);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        uint8_t* item = block.data() + i * kDisplayModeItemSize;
        SPortKey{ports[i], card}.write(item);
        // Takes a copy through the getter, since this command does not require its caller to hold
        // the display's lock as setPortDisplayMode does.
        const previewboard::SDisplayModeInfo mode = ports[i]->getPortDisplay()->getDisplayModeInfo();
        item[8] = mode.displayMode;
        putU16(item + 9, mode.cycleDisplayInterval);
    }
    sendBlock(Command_DisplayMode, kDisplayModeItemSize, block);
}

void CAtpFrame::sendEchoName()
{
    CPreviewBoardSimulator* card = previewCard();
    if (card == nullptr) {
        return;
    }
    const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*card, SAllChipIdx(1), true);
    // The card's version decides the format: 4396 still gets fixed-size items and 4397 is the
    // first to get records. An unknown version counts as old.
    if (version && version->value16 >= kNewNameFormatSvn) {
        sendEchoName_new();
    } else {
        sendEchoName_old();
    }
}

void CAtpFrame::sendEchoName_new()
{
    std::vector<uint8_t> block;
    for (const std::shared_ptr<COutputGroup>& screen : screens()) {
        if (screen == nullptr) {
            continue;
        }
        std::string name = screen->getBasePara()->GetOGName();
        // A record must fit one packet; a longer name is cut (the card shows its start).
        if (name.size() > kMaxNewFormatName) {
            // 1387 bytes of name make a record of 12 + 1387 + 1 = 1400, exactly one full pack. The
            // cut counts bytes, not characters.
            name.resize(kMaxNewFormatName);
        }
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        // Kept as an offset, because the resize may move the block and would invalidate a pointer.
        const std::size_t at = block.size();
        // The zero fill also supplies the byte that ends the name.
        block.resize(at + kNameRecordHead + name.size() + 1, 0);
        block[at] = id;
        // The length includes that ending zero: the name Wall is sent with length 5, in a record
        // of 17 bytes.
        putU32(block.data() + at + 8, static_cast<uint32_t>(name.size() + 1));
        std::memcpy(block.data() + at + kNameRecordHead, name.data(), name.size());
        spdlog::info("qmd_preview_fa04 new sendEchoName layerIdx{} name{}", id, name);
    }
    send(framingHeader_echoName(Command_EchoName,
                                unpacking_echoName(block.data(), static_cast<uint32_t>(block.size()))));
}

void CAtpFrame::sendEchoName_old()
{
    std::vector<uint8_t> block;
    for (const std::shared_ptr<COutputGroup>& screen : screens()) {
        if (screen == nullptr) {
            continue;
        }
        const std::string name = screen->getBasePara()->GetOGName();
        const std::size_t at = block.size();
        block.resize(at + kOldNameItemSize, 0);
        block[at] = screen->getOutputGroupIdx().getValue();
        // The name field starts at byte 8 and takes 64 bytes. A shorter name is padded by the
        // zeros of the resize, and one of 64 bytes or more fills the field without an ending zero.
        const std::size_t n = std::min(name.size(), kOldFormatName);
        std::memcpy(block.data() + at + 8, name.data(), n);
        // Logs the name as it was sent, up to its first zero or the cut.
        const std::string sent(name.data(), strnlen(name.data(), n));
        spdlog::info("qmd_preview_fa04 old sendEchoName layerIdx{} name{}", block[at], sent);
    }
    sendBlock(Command_EchoName, kOldNameItemSize, block);
}

// ---- Per output port.

void CAtpFrame::setPortDisplayMode(previewboard::CPortDisplay* display)
{
    // The layout must stay the same as that of an item in sendDisplayMode, which uses the same
    // command.
    sendPortItem(display, Command_DisplayMode, kDisplayModeItemSize, [display](uint8_t* item) {
        item[8] = display->displayModeInfo().displayMode;
        putU16(item + 9, display->displayModeInfo().cycleDisplayInterval);
    });
}

void CAtpFrame::setPortDisplayMultiPageNum(previewboard::CPortDisplay* display)
{
    sendPortItem(display, Command_MultiPageNum, kPageNumItemSize,
                 [display](uint8_t* item) { item[8] = display->multiPageModeInfo().currPageNum; });
}

void CAtpFrame::setPortDisplayMultiPageCarousel(previewboard::CPortDisplay* display)
{
    // The interval stands at byte 10 with byte 9 left zero, unlike the display mode item, where it
    // follows at byte 9.
    sendPortItem(display, Command_MultiPageCarousel, kPortItemSize, [display](uint8_t* item) {
        item[8] = display->multiPageModeInfo().isCarouselEnabled;
        putU16(item + 10, display->multiPageModeInfo().carouselInterval);
    });
}

void CAtpFrame::setPortDisplayLogo(previewboard::CPortDisplay* display)
{
    sendPortItem(display, Command_GlobalLogo, kPortItemSize, [display](uint8_t* item) {
        item[8] = display->globalLogo().isVisible;
        item[10] = display->globalLogo().position;
    });
}

void CAtpFrame::setPortDisplayExclusiveLayer(previewboard::CPortDisplay* display)
{
    // The source starts at byte 10, so it does not overwrite the flag. It is written even when the
    // flag is off.
    sendPortItem(display, Command_ExclusiveLayer, kPortItemSize, [display](uint8_t* item) {
        item[8] = display->exclusiveDisplay().isEnabled;
        writeSource(item, display->exclusiveDisplay().source);
    });
}

void CAtpFrame::clearPortLayers(previewboard::CPortDisplay* display)
{
    // The port key is all the card needs here; the rest of the item stays zero.
    sendPortItem(display, Command_ClearLayers, kClearLayersItemSize, [](uint8_t* /*item*/) {});
}

void CAtpFrame::setPortAllLayers(previewboard::CPortDisplay* display)
{
    const SPortKey key = keyOf(display);
    if (!key.valid()) {
        return;
    }
    // Sized from the layers there are: the list on screen is not bounded once the custom mode has
    // been entered.
    const auto layers = display->currLayersContainer().getRawDataIf();
    std::vector<uint8_t> block(layers.size() * kLayerItemSize, 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Each item carries the port key, so the list can be split between packets at any item.
        writeLayer(block.data() + i * kLayerItemSize, key, layers[i].first, *layers[i].second);
    }
    sendBlock(Command_AllLayers, kLayerItemSize, block);
}

void CAtpFrame::setPortMultiLayer(previewboard::CPortDisplay* display, const std::vector<uint32_t>& layerIds)
{
    const SPortKey key = keyOf(display);
    if (!key.valid()) {
        return;
    }
    const auto layers = display->currLayersContainer().getRawDataById(layerIds);
    // When none of the ids gives a layer nothing is sent, in contrast to setPortAllLayers, which
    // also sends an empty list.
    if (layers.empty()) {
        return;
    }
    std::vector<uint8_t> block(layers.size() * kLayerItemSize, 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        writeLayer(block.data() + i * kLayerItemSize, key, layers[i].first, *layers[i].second);
    }
    sendBlock(Command_MultiLayer, kLayerItemSize, block);
}
