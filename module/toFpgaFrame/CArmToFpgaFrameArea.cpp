// Output port areas of net-port and fibre cards, output video areas of video output cards.
#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

#include <vector>

namespace ocf = outputcardframes;

namespace {
// The body is a fixed part of 8 bytes followed by 10 bytes per port, so a card with four ports has
// a body of 8 + 4 * 10 = 48 bytes.
constexpr uint8_t kCommandArea = 0x21;
constexpr uint16_t kAreaFixedBody = 8;
constexpr uint16_t kAreaEntryBytes = 10;
// Ports whose entries fit one frame.
constexpr std::size_t kMaxAreaEntries =
    (tagSA2FCmdDeal::kMaxFrame - tagSA2FCmdDeal::kHeaderSize - kAreaFixedBody) / kAreaEntryBytes;

// One port's area as the card's FPGA reads it; values cut to 16 bits.
struct SAreaEntry {
    // The order x, width, y, height is that of the frame, and cut() fills the struct by position,
    // so reordering the fields would swap values silently. The zero defaults stand for a port
    // without an area.
    uint16_t x = 0;
    uint16_t width = 0;
    uint16_t y = 0;
    uint16_t height = 0;
};

// The area frame of one card; null (with a log) when its ports do not fit a frame.
std::shared_ptr<SFrameWrapper> areaFrame(const COutputBoardSimulator& card, const std::shared_ptr<COutputGroup>& screen,
                                         const std::vector<SAreaEntry>& entries, uint8_t areaType, const char* text)
{
    // Checked before anything is written, as the entries would otherwise run past the end of the
    // frame. Callers test for null and leave out this card, while the other cards still get their
    // frames.
    if (entries.size() > kMaxAreaEntries) {
        spdlog::error("CArmToFpgaFrame::{} slot{} {} ports do not fit a frame, not sent", text, card.GetSlot(),
                      entries.size());
        return nullptr;
    }
    const auto count = static_cast<uint16_t>(entries.size());
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    // The card by its slot number; the frame names chip 0.
    cmd.setHeader(card.GetSlot(), card.GetBoardType(), 0,
                  static_cast<uint16_t>(kAreaFixedBody + kAreaEntryBytes * count), kCommandArea, 0, 1,
                  screen != nullptr, screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0);
    // The count covers all ports of the card, including those whose entry is all zero.
    cmd.putU16(ocf::kBody + 1, count);
    // Without a screen the bit width is sent as 0, and the header names screen 0 with its screen
    // flag off.
    cmd.putU8(ocf::kBody + 3, screen != nullptr ? screen->getColor()->GetOGBitWidth() : 0);
    cmd.putU8(ocf::kBody + 4, areaType);
    // Entries start after the 8 fixed bytes and lie 10 apart, with their values from the third
    // byte on. The x of port 0 is therefore at body offset 8 + 0 + 2 = 10 and the x of port 1 at 8
    // + 10 + 2 = 20.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t at = ocf::kBody + kAreaFixedBody + kAreaEntryBytes * k;
        cmd.putU16(at + 2, entries[k].x);
        cmd.putU16(at + 4, entries[k].width);
        cmd.putU16(at + 6, entries[k].y);
        cmd.putU16(at + 8, entries[k].height);
    }
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}

// The area type of a card, from its last port.
template <class Port, class Speed>
uint8_t areaTypeOf(const std::vector<Port*>& ports, Speed speedOf)
{
    // Calling back() on an empty vector is undefined, so a card without ports gets type 0 before
    // it is reached.
    if (ports.empty()) {
        return 0;
    }
    const Port* last = ports.back();
    // The speed getter is passed in because the two port classes spell it differently,
    // GetPortSpeed and getPortSpeed.
    return CArmToFpgaFrame::tranOutputPortAreaPortType(last->GetPortType(), speedOf(*last));
}

// Adapter handed to areaTypeOf for net-port and fibre cards; videoPortSpeed does the same for
// video output cards.
uint8_t netportSpeed(const CNetportSimulator& port)
{
    return port.GetPortSpeed();
}

uint8_t videoPortSpeed(const CVideoOutputPortSimulator& port)
{
    return port.getPortSpeed();
}

// Keeps the low 16 bits of each value. An x of 65540 becomes 4, and a negative x wraps, so -1
// becomes 65535.
SAreaEntry cut(int64_t x, uint32_t width, int64_t y, uint32_t height)
{
    return SAreaEntry{static_cast<uint16_t>(x), static_cast<uint16_t>(width), static_cast<uint16_t>(y),
                      static_cast<uint16_t>(height)};
}
}  // namespace

// Turns a port type into the area type byte of the frame. The speed matters for type 0x82 alone;
// an unlisted type gives 0, the same value a card without ports gets.
uint8_t CArmToFpgaFrame::tranOutputPortAreaPortType(uint8_t portType, uint8_t portSpeed)
{
    switch (portType) {
        case 0x81:  // fibre port
            return 1;
        case 0x82:  // net port
            // A net port counts as type 2 at speed value 1 only; any other speed gives 0, just
            // like an unknown type.
            return portSpeed == 1 ? 2 : 0;
        case 0xA0:  // DVI, HDMI 1.4, HDMI 1.3
        case 0xA1:
        case 0xA2:
        case 0xB2: return 3;
        case 0xB0:  // preview board
            return 4;
        default: return 0;
    }
}

// Returns one frame per card, with each port's area made relative to the card's canvas and then
// adjusted for virtual pixels. The caller has to send the frames, unlike with
// deleteOutputPortArea_ex, which sends its own.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOutputPortArea_ex(const std::list<SBoard>& boards)
{
    spdlog::info("{}", "setOutputPortArea_ex");
    FrameList frames;
    for (CNetportOrFiberBoardSimulator* card : ocf::cardsOf<CNetportOrFiberBoardSimulator*>(boards)) {
        const SCanvasRect canvas = card->getCanvasSize();
        const std::vector<CNetportSimulator*> ports = card->getPortSimulators<CNetportSimulator*>();
        std::vector<SAreaEntry> entries;
        for (const CNetportSimulator* port : ports) {
            // A port without a screen keeps this zero entry and is still pushed below. Skipping it
            // would shift the entries of later ports away from their position in the port list.
            SAreaEntry entry;
            if (const std::shared_ptr<COutputGroup> screen = port->getOutputGroup()) {
                const SCanvasRect area = port->GetFobOrNobOutputPortArea();
                // The shift is done on a copy because the virtual-pixel calculation below also
                // needs the unshifted origin.
                SCanvasRect r = area;
                // An area left of or above the card's canvas keeps its own coordinate.
                if (r.x >= canvas.x) {
                    r.x -= canvas.x;
                }
                if (r.y >= canvas.y) {
                    r.y -= canvas.y;
                }
                const SCanvasRect a = OutputGroupVirtualPixel::calVirtualPixelNetArea_fix(
                    screen->getVirtualPixel()->GetVirtualPixelInfo(), r, true, area.x, area.y);
                // An empty result leaves the entry all zero, so no stray position is sent with a
                // zero size.
                if (!a.empty()) {
                    entry = cut(a.x, a.width, a.y, a.height);
                }
            }
            spdlog::info("CArmToFpgaFrame::setOutputPortArea_ex slot{} bboard{} {} {} {} {}", card->GetSlot(),
                         static_cast<int>(card->GetBoardType()), entry.x, entry.y, entry.width, entry.height);
            entries.push_back(entry);
        }
        if (auto frame = areaFrame(*card, card->getOutputGroup(), entries, areaTypeOf(ports, netportSpeed),
                                   "setOutputPortArea_ex")) {
            frames.push_back(std::move(frame));
        }
    }
    log("setOutputPortArea_ex");
    return frames;
}

// Clears areas by sending the same kind of frame with zero entries. It sends the frames itself,
// inside a batch, and returns nothing.
void CArmToFpgaFrame::deleteOutputPortArea_ex(const std::list<SBoard>& boards)
{
    spdlog::info("{}", "deleteOutputPortArea_ex");
    FrameList frames;
    for (CNetportOrFiberBoardSimulator* card : ocf::cardsOf<CNetportOrFiberBoardSimulator*>(boards)) {
        const std::vector<CNetportSimulator*> ports = card->getPortSimulators<CNetportSimulator*>();
        for (std::size_t k = 0; k < ports.size(); ++k) {
            spdlog::info("CArmToFpgaFrame::deleteOutputPortArea_ex slot{} bboard{} {} {} {} {}", card->GetSlot(),
                         static_cast<int>(card->GetBoardType()), 0, 0, 0, 0);
        }
        // The vector holds one zeroed entry per port, so the frame keeps the count and area type
        // of the set frame. screenOrLast lets a card already taken off its screen still name that
        // screen.
        if (auto frame = areaFrame(*card, ocf::screenOrLast(*card), std::vector<SAreaEntry>(ports.size()),
                                   areaTypeOf(ports, netportSpeed), "deleteOutputPortArea_ex")) {
            frames.push_back(std::move(frame));
        }
    }
    // With no area frame there is nothing to wrap, so not even an empty batch is sent.
    if (!frames.empty()) {
        FrameList all = setBatchStart_ex(boards, BatchParamType_Normal);
        // The order must stay start, areas, end. Splicing moves the list nodes, which leaves the
        // frames list empty afterwards.
        all.splice(all.end(), frames);
        all.splice(all.end(), setBatchEnd_ex(boards, BatchParamType_Normal));
        sendNormalComposistSerialFrames(all);
    }
    log("deleteOutputPortArea_ex");
}

// The video counterpart of setOutputPortArea_ex, without the virtual-pixel step: the canvas origin
// is subtracted on both axes in every case.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOutputVideoArea_ex(const std::list<SBoard>& boards)
{
    spdlog::info("{}", "setOutputVideoArea_ex");
    const std::list<CVideoOutputBoardSimulator*> cards = ocf::cardsOf<CVideoOutputBoardSimulator*>(boards);
    spdlog::info("{}, outputBoards.size={}", "setOutputVideoArea_ex", cards.size());
    FrameList frames;
    for (CVideoOutputBoardSimulator* card : cards) {
        const SCanvasRect canvas = card->getCanvasSize();
        const std::vector<CVideoOutputPortSimulator*> ports = card->getPortSimulators<CVideoOutputPortSimulator*>();
        std::vector<SAreaEntry> entries;
        for (const CVideoOutputPortSimulator* port : ports) {
            SAreaEntry entry;
            if (port->getOutputGroup() != nullptr) {
                const SCanvasRect area = port->GetFobOrNobOutputPortArea();
                // Widening to 64 bits first keeps the subtraction from overflowing. An area left
                // of the canvas gives a negative value that cut() wraps: 100 - 200 = -100 goes out
                // as 65436, where the net-port version would send 100.
                entry = cut(int64_t(area.x) - canvas.x, area.width, int64_t(area.y) - canvas.y, area.height);
            }
            spdlog::info("tarvik CArmToFpgaFrame::setOutputVideoArea_ex slot{} board{} videoIdx{} x{} y{} w{} h{}",
                         card->GetSlot(), static_cast<int>(card->GetBoardType()), port->GetPortIdxToBoard(), entry.x,
                         entry.y, entry.width, entry.height);
            // Pushed for ports without a screen too, so entry positions match port positions.
            entries.push_back(entry);
        }
        if (auto frame = areaFrame(*card, card->getOutputGroup(), entries, areaTypeOf(ports, videoPortSpeed),
                                   "setOutputVideoArea_ex")) {
            frames.push_back(std::move(frame));
        }
    }
    log("setOutputVideoArea_ex");
    return frames;
}

// Sends zeroed areas itself, but without the batch start and end that deleteOutputPortArea_ex
// adds. The list is passed on even when it is empty.
void CArmToFpgaFrame::deleteOutputVideoArea(const std::list<SBoard>& boards)
{
    spdlog::info("{}", "deleteOutputVideoArea");
    const std::list<CVideoOutputBoardSimulator*> cards = ocf::cardsOf<CVideoOutputBoardSimulator*>(boards);
    spdlog::info("{}, outputBoards.size={}", "deleteOutputVideoArea", cards.size());
    FrameList frames;
    for (CVideoOutputBoardSimulator* card : cards) {
        const std::vector<CVideoOutputPortSimulator*> ports = card->getPortSimulators<CVideoOutputPortSimulator*>();
        for (std::size_t k = 0; k < ports.size(); ++k) {
            spdlog::info("tarvik CArmToFpgaFrame::deleteOutputVideoArea_ex slot{} board{} x{} y{} w{} h{}",
                         card->GetSlot(), static_cast<int>(card->GetBoardType()), 0, 0, 0, 0);
        }
        // As with net ports, the entry count follows the port list and the last screen is named
        // when the current one is gone.
        if (auto frame = areaFrame(*card, ocf::screenOrLast(*card), std::vector<SAreaEntry>(ports.size()),
                                   areaTypeOf(ports, videoPortSpeed), "deleteOutputVideoArea")) {
            frames.push_back(std::move(frame));
        }
    }
    log("deleteOutputVideoArea");
    sendNormalComposistSerialFrames(frames);
}
