/*
 * Builds the binary answers that report the preview cards and the display state of their outputs
 * to the host. Each doDetect writes the common 32-byte header, finds its card or port, appends
 * entries while they fit whole, and only then stores the number written and calls finish for the
 * total length. The port answers read CPortDisplay through its copying getters, so no display lock
 * is held while bytes are placed. A buffer too small for the header gives 0, and a port that
 * cannot be found gives an answer of the bare header.
 */
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <typeinfo>

using namespace previewboard;

namespace {

// clang-format off
CObjectFactory::Register1<CUpload009c> s_registerUpload009c("CUpload009c");
// Each of these objects registers its class when its constructor runs during static
// initialisation. The string is independent of the C++ type, so renaming a class does not by
// itself change the name it is registered under.
CObjectFactory::Register1<CDetect009c> s_registerDetect009c("CDetect009c");
CObjectFactory::Register1<CUpload008c> s_registerUpload008c("CUpload008c");
CObjectFactory::Register1<CDetect008c> s_registerDetect008c("CDetect008c");
CObjectFactory::Register1<CUpload01cb> s_registerUpload01cb("CUpload01cb");
CObjectFactory::Register1<CDetect01cb> s_registerDetect01cb("CDetect01cb");
CObjectFactory::Register1<CUpload02cb> s_registerUpload02cb("CUpload02cb");
CObjectFactory::Register1<CDetect02cb> s_registerDetect02cb("CDetect02cb");
CObjectFactory::Register1<CUpload03cb> s_registerUpload03cb("CUpload03cb");
CObjectFactory::Register1<CDetect03cb> s_registerDetect03cb("CDetect03cb");
CObjectFactory::Register1<CUpload04cb> s_registerUpload04cb("CUpload04cb");
CObjectFactory::Register1<CDetect04cb> s_registerDetect04cb("CDetect04cb");
CObjectFactory::Register1<CUpload05cb> s_registerUpload05cb("CUpload05cb");
CObjectFactory::Register1<CDetect05cb> s_registerDetect05cb("CDetect05cb");
CObjectFactory::Register1<CUpload06cb> s_registerUpload06cb("CUpload06cb");
CObjectFactory::Register1<CDetect06cb> s_registerDetect06cb("CDetect06cb");
CObjectFactory::Register1<CUpload07cb> s_registerUpload07cb("CUpload07cb");
CObjectFactory::Register1<CDetect07cb> s_registerDetect07cb("CDetect07cb");
// clang-format on

constexpr std::size_t kHeaderLength = 32;
// Size of one layer on the wire. putLayer writes its last byte at offset 60, so the rest of the 72
// bytes is spacing that the next item must still skip.
constexpr uint32_t kLayerItemSize = 72;
constexpr uint32_t kPortItemSize = 72;
constexpr uint32_t kGuideItemSize = 16;
constexpr uint32_t kSceneIdItemSize = 4;
// Bytes in front of the guides of one set; the first guide of a set follows directly behind them.
constexpr std::size_t kSetHeaderSize = 8;
constexpr std::size_t kSceneHeaderSize = 16;
// A fixed name item keeps 8 bytes in front of the name, so 64 name bytes fill its 72 bytes exactly
// (8 + 64 = 72).
constexpr std::size_t kMaxSceneNameBytes = 64;
constexpr std::size_t kMaxBoardsInRequest = 255;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// Whether `size` more bytes fit behind `at`.
bool fits(const CAbsDetect& answer, std::size_t at, std::size_t size)
{
    // The position is tested first because the subtraction is unsigned and would wrap if `at` lay
    // beyond the capacity. With a capacity of 100 and `at` 32, 68 bytes remain, so a 72-byte item
    // is refused.
    return at <= answer.getCapacity() && size <= answer.getCapacity() - at;
}

// The common header; false when the buffer cannot take it.
bool putHeader(CAbsDetect& answer, uint16_t answerId, uint32_t itemSize)
{
    if (!fits(answer, 0, kHeaderLength)) {
        return false;
    }
    answer.putU32(0, 0xABABABAB);
    answer.putU16(4, answerId);
    // Provisional: the header alone counts as the length until finish overwrites this field with
    // the real total.
    answer.putU16(6, static_cast<uint16_t>(kHeaderLength));
    // Answers whose entries differ in size, or are not described by one item size, pass 0 here.
    answer.putU32(8, itemSize);
    return true;
}

// Has to be the last step of an answer, since it replaces the length putHeader stored at offset 6.
// The same value goes back to the caller as the number of bytes to send.
uint32_t finish(CAbsDetect& answer, std::size_t length)
{
    answer.putU16(6, static_cast<uint16_t>(length));
    return static_cast<uint32_t>(length);
}

// Writes one layer at `at`; the caller has already checked that kLayerItemSize bytes fit there.
// `first` is whatever number the answer leads an item with: the layer's id for the current layers,
// its index within the scene for scene layers.
void putLayer(CAbsDetect& answer, std::size_t at, uint16_t first, const SLayer& layer)
{
    const SLayerSource& s = layer.layerSource;
    const SLayerGeometry& g = layer.layerGeometry;
    answer.putU16(at, first);
    answer.putU8(at + 4, s.type);
    answer.putU16(at + 6, s.boardSlot);
    answer.putU8(at + 8, s.boardType);
    answer.putU8(at + 9, s.boardNum);
    answer.putU8(at + 10, s.portType);
    answer.putU8(at + 11, s.portNum);
    answer.putU8(at + 12, s.ogId);
    // A position takes 8 bytes, four 16-bit values in the order x, y, width, height. The current
    // one therefore covers offsets 24 to 31 and the original one 40 to 47, with the aspect ratio
    // and the zoom state between them.
    const auto putPosition = [&](std::size_t p, const SLayerPosition& pos) {
        answer.putU16(p, pos.x);
        answer.putU16(p + 2, pos.y);
        answer.putU16(p + 4, pos.width);
        answer.putU16(p + 6, pos.height);
    };
    putPosition(at + 24, g.layerCurrPosition);
    answer.putU8(at + 33, g.layerAspectRatio.isEnabled);
    answer.putU16(at + 34, g.layerAspectRatio.width);
    answer.putU16(at + 36, g.layerAspectRatio.height);
    answer.putU8(at + 39, g.layerZoomState);
    putPosition(at + 40, g.layerOriginalPosition);
    answer.putU8(at + 56, layer.layerBorder.isVisible);
    answer.putU8(at + 57, layer.layerBorder.red);
    answer.putU8(at + 58, layer.layerBorder.green);
    answer.putU8(at + 59, layer.layerBorder.blue);
    answer.putU8(at + 60, layer.layerBorder.width);
}

// Resolves a slot, board type and port index to a port. Gives null both when no such preview card
// is found and when the card yields no such port, so callers have a single case to test.
CPreviewVideoOutputPortSimulator* portOf(uint16_t slot, uint8_t boardType, uint8_t portIdx)
{
    auto* card = device()->getSubBoardSimulator<CPreviewBoardSimulator*>(slot, static_cast<ESubBoardID>(boardType), 1);
    return card != nullptr ? card->getPortSimulator<CPreviewVideoOutputPortSimulator*>(portIdx) : nullptr;
}

// Requests and pushes carry scene ids in 16 bits while the getters of CPortDisplay take 32-bit
// ids; the order and any duplicates are kept.
std::vector<uint32_t> widened(const std::vector<uint16_t>& ids)
{
    return {ids.begin(), ids.end()};
}

}  // namespace

// ---- Push bases.

bool CUploadPreviewBoard::setSubBoards(const std::list<SBoard>& boards)
{
    // Logged before the assignment, because the old size is gone afterwards.
    spdlog::info("CUploadInputBoard setInputBoards this{} name{} old {} new{}", static_cast<const void*>(this),
                 typeid(*this).name(), m_previewBoards.size(), boards.size());
    m_previewBoards = boards;
    for (const SBoard& board : m_previewBoards) {
        spdlog::info("CUploadInputBoard setInputBoards {} {}", board.slot, static_cast<int>(board.type));
    }
    return true;
}

// Keeps only the address of the port, not a pointer to it. The port is looked up anew on each
// _getPreviewPort call, so a card that has gone in the meantime gives null instead of a dangling
// pointer.
void CUploadPreviewPort::setPreviewPortInfo(uint16_t slot, uint8_t boardType, uint8_t portIdx)
{
    m_slot = slot;
    m_boardType = boardType;
    m_portIdx = portIdx;
}

CPreviewVideoOutputPortSimulator* CUploadPreviewPort::_getPreviewPort() const
{
    return portOf(m_slot, m_boardType, m_portIdx);
}

void CUploadPreviewScene::setPreviewSceneInfo(uint16_t slot, uint8_t boardType, uint8_t portIdx,
                                              std::vector<uint16_t> ids)
{
    setPreviewPortInfo(slot, boardType, portIdx);
    m_sceneIds = std::move(ids);
}

// The ids come back even when the port is null, unlike in the query counterpart
// getPreviewSceneInfo, which empties them. The port has to be tested first in either case.
std::pair<CPreviewVideoOutputPortSimulator*, std::vector<uint16_t>> CUploadPreviewScene::_getPreviewSceneInfo() const
{
    return {_getPreviewPort(), m_sceneIds};
}

// ---- Query bases.

std::list<SBoard> CDetectPreviewBoard::getPreviewBoards()
{
    std::list<SBoard> boards;
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return boards;
    }
    // The request holds the number of boards in byte 18 and 4-byte entries from byte 22 on: the
    // slot in the first two bytes, the type in the third. The second board thus has its slot at 26
    // and its type at 28.
    const std::size_t count = std::min<std::size_t>(request->u8(18), kMaxBoardsInRequest);
    for (std::size_t i = 0; i < count; ++i) {
        boards.push_back(SBoard{request->u16(22 + 4 * i), static_cast<ESubBoardID>(request->u8(24 + 4 * i))});
    }
    return boards;
}

CPreviewVideoOutputPortSimulator* CDetectPreviewPort::getPreviewPort()
{
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return nullptr;
    }
    CPreviewVideoOutputPortSimulator* port = portOf(request->u16(18), request->u8(20), request->u8(23));
    // The port type is not part of the lookup, so it is compared afterwards. A request whose index
    // exists but whose type differs is treated like one for a missing port.
    return port != nullptr && port->GetPortType() == request->u8(22) ? port : nullptr;
}

// Fills in the part of the header that names the port, offsets 12 to 17, and leaves 18 onwards to
// the caller for its counts. On false nothing has been written, and the callers finish with the
// bare header. A port without a parent card is reported with slot 0 and board type 0.
bool CDetectPreviewPort::beginPortAnswer(CPreviewVideoOutputPortSimulator* port)
{
    if (port == nullptr) {
        return false;
    }
    CSubBoardSimulator* card = port->getParentBoard();
    putU16(12, card != nullptr ? card->GetSlot() : 0);
    putU8(14, card != nullptr ? static_cast<uint8_t>(card->GetBoardType()) : 0);
    putU8(16, port->GetPortType());
    putU8(17, port->GetPortIdxToBoard());
    return true;
}

std::pair<CPreviewVideoOutputPortSimulator*, std::vector<uint16_t>> CDetectPreviewScene::getPreviewSceneInfo()
{
    CPreviewVideoOutputPortSimulator* port = getPreviewPort();
    const SDetect* request = getDetectData();
    if (port == nullptr || request == nullptr) {
        return {nullptr, {}};
    }
    std::vector<uint16_t> ids;
    const uint16_t count = request->u16(24);
    // The count comes from the request itself, so it is not relied on alone: the loop also ends
    // where the data does. A request that announces three ids but carries bytes for two yields
    // two.
    for (std::size_t i = 0; i < count && request->has(28 + 2 * i, 2); ++i) {
        ids.push_back(request->u16(28 + 2 * i));
    }
    return {port, ids};
}

// ---- 0x009C

CDetect009c::CDetect009c(std::string className) : CDetectPreviewBoard(std::move(className))
{
    m_answerId = kAnswerId;
}

// The push class hands on its own name and takes the answer id from the query class it builds on;
// the other push classes below do the same.
CUpload009c::CUpload009c(std::string className) : CDetect009c(std::move(className)) {}

uint32_t CDetect009c::doDetect()
{
    spdlog::info("qmd_audio CDetect009c::doDetect()...");
    if (!putHeader(*this, kAnswerId, kPortItemSize)) {
        return 0;
    }
    // The frame rate sits in the header once for the whole answer and comes from the first preview
    // card found, whether or not that card is among the requested ones. Without any card the byte
    // is not written.
    if (auto* first = device()->getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1)) {
        putU8(15, first->getGlobalScreenGroupLayerFrameRate());
        spdlog::info("wuq detect9c globalScreenGroupLayerFrameRate={}", first->getGlobalScreenGroupLayerFrameRate());
    }
    const std::list<CPreviewBoardSimulator*> cards =
        device()->getSubBoardSimulators<CPreviewBoardSimulator*>(getPreviewBoards(), 1);
    spdlog::info("tarvik detect9c previewBoards.size()={}", cards.size());
    std::size_t length = kHeaderLength;
    uint16_t items = 0;
    // Items of all cards stand in one flat list, each naming its own card and port, so `items`
    // counts ports and not cards. With 200 bytes of buffer, a first card with two ports brings the
    // length to 32 + 144 = 176; a second card with one port needs 72 more and ends the loop.
    for (CPreviewBoardSimulator* card : cards) {
        const std::vector<CPreviewVideoOutputPortSimulator*> ports =
            card->getPortSimulators<CPreviewVideoOutputPortSimulator*>();
        spdlog::info("tarvik detect9c CVideoOutputPortSimulator.size()={}", ports.size());
        // A card is reported whole or not at all, and so is every card after it.
        if (!fits(*this, length, kPortItemSize * ports.size())) {
            break;
        }
        for (CPreviewVideoOutputPortSimulator* port : ports) {
            CPortDisplay* display = port->getPortDisplay();
            // The four copies are made before any byte of the item is placed; each getter takes
            // and releases the shared lock by itself.
            const SDisplayModeInfo mode = display->getDisplayModeInfo();
            const SMultiPageModeInfo pages = display->getMultiPageModeInfo();
            const SGlobalLogo logo = display->getGlobalLogo();
            const SLayerExclusiveDisplay exclusive = display->getExclusiveDisplay();
            const std::size_t at = length;
            putU16(at, card->GetSlot());
            putU8(at + 2, static_cast<uint8_t>(card->GetBoardType()));
            putU8(at + 4, port->GetPortType());
            putU8(at + 5, port->GetPortIdxToBoard());
            // Only the first byte of the signal information is reported.
            putU8(at + 6, port->GetSignalInfo().bytes[0]);
            putU8(at + 7, mode.displayMode);
            putU16(at + 8, mode.cycleDisplayInterval);
            putU8(at + 14, pages.currPageNum);
            putU8(at + 15, pages.pageCnt);
            // The mask reduces the flag to its lowest bit, so other bits in the stored value never
            // reach the host. The flags at 44, 52 and 63 are treated alike.
            putU8(at + 16, pages.isCarouselEnabled & 0x01);
            putU16(at + 17, pages.carouselInterval);
            putU8(at + 44, logo.isVisible & 0x01);
            putU8(at + 46, logo.position);
            putU8(at + 52, exclusive.isEnabled & 0x01);
            putU8(at + 54, exclusive.source.type);
            putU16(at + 56, exclusive.source.boardSlot);
            putU8(at + 58, exclusive.source.boardType);
            putU8(at + 59, exclusive.source.boardNum);
            putU8(at + 60, exclusive.source.portType);
            putU8(at + 61, exclusive.source.portNum);
            putU8(at + 62, exclusive.source.ogId);
            putU8(at + 63, exclusive.isSceneIdValid & 0x01);
            putU16(at + 64, exclusive.sceneId);
            length += kPortItemSize;
            ++items;
        }
    }
    putU16(12, items);
    return finish(*this, length);
}

// ---- 0x008C

CDetect008c::CDetect008c(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

CUpload008c::CUpload008c(std::string className) : CDetect008c(std::move(className)) {}

uint32_t CDetect008c::doDetect()
{
    if (!putHeader(*this, kAnswerId, 0)) {
        return 0;
    }
    // This answer takes no card from the request: it describes the one in the fixed preview slot.
    // Without that card the answer ends after the header and the byte at 12 is not set.
    auto* card = device()->getSubBoardSimulator<CPreviewBoardSimulator*>(CPreviewBoardSimulator::kPreviewSlot, 1);
    if (card == nullptr) {
        return finish(*this, kHeaderLength);
    }
    putU8(12, 1);
    putU8(32, static_cast<uint8_t>(card->GetBoardType()));
    // Ends at the last whole entry the buffer takes, so that the count and the length agree.
    std::size_t length = 40;
    uint8_t count = 0;
    // Port entries are 2 bytes each from offset 40, so three ports give a length of 46. Output
    // ports of every kind are listed here, not just the preview video outputs.
    for (COutputPortSimulator* port : card->getOutputPortSimulators()) {
        // The count is stored in one byte; stopping at 255 keeps it from wrapping to 0 while
        // entries are still being added.
        if (count == 0xFF || !fits(*this, length, 2)) {
            break;
        }
        putU8(length, port->GetPortType());
        putU8(length + 1, port->GetPortIdxToBoard());
        length += 2;
        ++count;
    }
    putU8(33, count);
    return finish(*this, length);
}

// ---- 0x01CB: current guides.

CDetect01cb::CDetect01cb(std::string className) : CDetectPreviewPort(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload01cb::CUpload01cb(std::string className) : CDetect01cb(std::move(className)) {}

uint32_t CDetect01cb::doDetect()
{
    spdlog::info("qmd_preview CDetect01cb..");
    if (!putHeader(*this, kAnswerId, kGuideItemSize)) {
        return 0;
    }
    CPreviewVideoOutputPortSimulator* port = getPreviewPort();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    const SCurrGuides guides = port->getPortDisplay()->getCurrGuides();
    std::size_t length = kHeaderLength;
    uint8_t count = 0;
    for (const SSingleGuide& guide : guides.guides) {
        if (count == 0xFF || !fits(*this, length, kGuideItemSize)) {
            break;
        }
        // Here the direction comes first and the position starts at the odd offset 1. The custom
        // sets in CDetect02cb put an index in front, which moves both fields by one byte, so the
        // two layouts are not interchangeable despite the equal item size.
        putU8(length, guide.direction);
        putU16(length + 1, guide.position);
        length += kGuideItemSize;
        ++count;
    }
    // Written after the loop because the count must match the guides that really fitted, not the
    // number the port holds.
    putU8(18, count);
    putU8(19, guides.isVisible);
    return finish(*this, length);
}

// ---- 0x02CB: custom guide sets.

CDetect02cb::CDetect02cb(std::string className) : CDetectPreviewPort(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload02cb::CUpload02cb(std::string className) : CDetect02cb(std::move(className)) {}

uint32_t CDetect02cb::doDetect()
{
    if (!putHeader(*this, kAnswerId, kGuideItemSize)) {
        return 0;
    }
    CPreviewVideoOutputPortSimulator* port = getPreviewPort();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    std::size_t length = kHeaderLength;
    uint8_t sets = 0;
    // The getter returns a copy that lives until the loop ends, so setters on other threads may
    // change the sets meanwhile.
    for (const auto& set : port->getPortDisplay()->getCustomGuides()) {
        // The guide count of a set is a single byte, so at most 255 guides of a set are reported.
        // A set with three guides takes 8 + 3 * 16 = 56 bytes, and it is added whole or the answer
        // ends before it.
        const std::size_t k = std::min<std::size_t>(set.data.guides.size(), 0xFF);
        if (sets == 0xFF || !fits(*this, length, kSetHeaderSize + kGuideItemSize * k)) {
            break;
        }
        putU8(length, static_cast<uint8_t>(set.id));
        putU8(length + 1, static_cast<uint8_t>(k));
        std::size_t at = length + kSetHeaderSize;
        for (std::size_t i = 0; i < k; ++i) {
            // The index restarts at 0 in every set; the set itself is identified by the id in its
            // header.
            putU8(at, static_cast<uint8_t>(i));
            putU8(at + 1, set.data.guides[i].direction);
            putU16(at + 2, set.data.guides[i].position);
            at += kGuideItemSize;
        }
        length = at;
        ++sets;
    }
    putU8(18, sets);
    return finish(*this, length);
}

// ---- 0x03CB: current layers.

CDetect03cb::CDetect03cb(std::string className) : CDetectPreviewPort(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload03cb::CUpload03cb(std::string className) : CDetect03cb(std::move(className)) {}

uint32_t CDetect03cb::doDetect()
{
    spdlog::info("qmd_preview detect03cb..");
    if (!putHeader(*this, kAnswerId, kLayerItemSize)) {
        return 0;
    }
    CPreviewVideoOutputPortSimulator* port = getPreviewPort();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    const auto layers = port->getPortDisplay()->getCurrLayers();
    spdlog::info("qmd_preview currLayers size:{}", layers.size());
    std::size_t length = kHeaderLength;
    uint16_t count = 0;
    for (const auto& layer : layers) {
        // Layers are added in the order the getter gives them, and the first that does not fit
        // ends the list. Two layers make an answer of 32 + 2 * 72 = 176 bytes.
        if (!fits(*this, length, kLayerItemSize)) {
            break;
        }
        putLayer(*this, length, static_cast<uint16_t>(layer.id), layer.data);
        length += kLayerItemSize;
        ++count;
    }
    // Takes both bytes at 18 and 19. In the guide answers the count is a single byte at 18.
    putU16(18, count);
    return finish(*this, length);
}

// ---- 0x04CB: scene ids.

CDetect04cb::CDetect04cb(std::string className) : CDetectPreviewPort(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload04cb::CUpload04cb(std::string className) : CDetect04cb(std::move(className)) {}

uint32_t CDetect04cb::doDetect()
{
    if (!putHeader(*this, kAnswerId, kSceneIdItemSize)) {
        return 0;
    }
    CPreviewVideoOutputPortSimulator* port = getPreviewPort();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    std::size_t length = kHeaderLength;
    uint16_t count = 0;
    for (uint32_t id : port->getPortDisplay()->getSceneIds()) {
        if (!fits(*this, length, kSceneIdItemSize)) {
            break;
        }
        // Only the first two of the item's four bytes carry the id, but the position still
        // advances by four.
        putU16(length, static_cast<uint16_t>(id));
        length += kSceneIdItemSize;
        ++count;
    }
    putU16(18, count);
    return finish(*this, length);
}

// ---- 0x05CB: scene names, fixed items.

CDetect05cb::CDetect05cb(std::string className) : CDetectPreviewScene(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload05cb::CUpload05cb(std::string className) : CDetect05cb(std::move(className)) {}

uint32_t CDetect05cb::doDetect()
{
    // The name items share the 72-byte size of a layer item, though their content is laid out
    // differently.
    if (!putHeader(*this, kAnswerId, kLayerItemSize)) {
        return 0;
    }
    const auto [port, ids] = getPreviewSceneInfo();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    std::size_t length = kHeaderLength;
    uint16_t count = 0;
    for (const auto& name : port->getPortDisplay()->getSceneNames(widened(ids))) {
        if (!fits(*this, length, kLayerItemSize)) {
            break;
        }
        putU16(length, static_cast<uint16_t>(name.id));
        // The name is cut at 64 bytes, counted in bytes and not in characters, and no terminator
        // is written. CDetect07cb sends names uncut, together with their length.
        putBytes(length + 8, reinterpret_cast<const uint8_t*>(name.data.data()),
                 std::min(name.data.size(), kMaxSceneNameBytes));
        length += kLayerItemSize;
        ++count;
    }
    putU16(18, count);
    return finish(*this, length);
}

// ---- 0x06CB: scene layers.

CDetect06cb::CDetect06cb(std::string className) : CDetectPreviewScene(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload06cb::CUpload06cb(std::string className) : CDetect06cb(std::move(className)) {}

uint32_t CDetect06cb::doDetect()
{
    if (!putHeader(*this, kAnswerId, kLayerItemSize)) {
        return 0;
    }
    const auto [port, ids] = getPreviewSceneInfo();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    std::size_t length = kHeaderLength;
    uint16_t scenes = 0;
    for (const auto& scene : port->getPortDisplay()->getSceneDetails(widened(ids))) {
        // Limited to what the 16-bit layer count in the scene header can hold. The fit test below
        // uses the same `k`, so the space checked and the layers written agree: a scene of two
        // layers needs 16 + 2 * 72 = 160 bytes.
        const std::size_t k = std::min<std::size_t>(scene.data.size(), 0xFFFF);
        if (!fits(*this, length, kSceneHeaderSize + kLayerItemSize * k)) {
            break;
        }
        putU16(length, static_cast<uint16_t>(scene.id));
        putU16(length + 2, static_cast<uint16_t>(k));
        std::size_t at = length + kSceneHeaderSize;
        for (std::size_t i = 0; i < k; ++i) {
            // Layers of a scene come as a plain vector without ids, so their index in it leads the
            // item. As the whole scene was tested above, no test is needed per layer.
            putLayer(*this, at, static_cast<uint16_t>(i), scene.data[i]);
            at += kLayerItemSize;
        }
        length = at;
        ++scenes;
    }
    putU16(18, scenes);
    return finish(*this, length);
}

// ---- 0x07CB: scene names, variable entries.

CDetect07cb::CDetect07cb(std::string className) : CDetectPreviewScene(std::move(className))
{
    m_answerId = kAnswerId;
}
CUpload07cb::CUpload07cb(std::string className) : CDetect07cb(std::move(className)) {}

uint32_t CDetect07cb::doDetect()
{
    if (!putHeader(*this, kAnswerId, 0)) {
        return 0;
    }
    const auto [port, ids] = getPreviewSceneInfo();
    if (!beginPortAnswer(port)) {
        return finish(*this, kHeaderLength);
    }
    std::size_t length = kHeaderLength;
    uint16_t count = 0;
    for (const auto& name : port->getPortDisplay()->getSceneNames(widened(ids))) {
        // An entry is 16 fixed bytes plus the name, with no padding behind it, so the next entry
        // may start at an odd offset.
        const std::size_t entry = 16 + name.data.size();
        // Besides the buffer, the 16-bit total length in the header sets a limit: an entry that
        // would carry the answer past 65535 bytes ends the list, so finish stores the length
        // without truncation.
        if (!fits(*this, length, entry) || length + entry > 0xFFFF) {
            break;
        }
        // Counts the bytes of the entry that follow this 4-byte field. A name of 5 bytes makes an
        // entry of 21 bytes, with 17 here and 5 in the name length at offset 12.
        putU32(length, static_cast<uint32_t>(12 + name.data.size()));
        putU16(length + 4, static_cast<uint16_t>(name.id));
        putU32(length + 12, static_cast<uint32_t>(name.data.size()));
        putBytes(length + 16, reinterpret_cast<const uint8_t*>(name.data.data()), name.data.size());
        length += entry;
        ++count;
    }
    putU16(18, count);
    return finish(*this, length);
}
