// The two mosaics of the preview card: a window for every input source (four pages of a
// 7680 x 4320 canvas) and a window for every screen (one 3840 x 2160 page).
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <map>

namespace {

// The card in this slot gets the first windows of the input mosaic; the other cards follow in slot
// order.
constexpr uint16_t kMainBoardSlot = 240;
// Four pages of 8 x 8 windows hold 4 * 64 = 256 sources, the finest grid calPreviewLayout can
// choose.
constexpr uint16_t kMaxPreviewSources = 256;
// One page of 5 x 5 windows, the finest grid calEchoLayoutOf can choose.
constexpr uint32_t kMaxEchoScreens = 25;
constexpr int kPageWidth = 3840;
constexpr int kPageHeight = 2160;

// Cards whose ports make one source together: the IP input card and its two siblings.
bool isOneSourceCard(ESubBoardID type)
{
    // The three types share the one-window rule but not the signal rule: calPreviewLayout asks the
    // network ports only for 0x24, and takes the connect bit of port 0 for 0x39 and 0x3A.
    const auto t = static_cast<uint8_t>(type);
    return t == 0x24 || t == 0x39 || t == 0x3A;
}

// An IP card shows one window for all its ports: it has a signal when any of its network ports
// reports bit 8 of its state word.
bool ipCardNetworkFlag(const std::vector<CInputPortSimulator*>& ports)
{
    constexpr uint16_t kStreamBit = 0x0100;
    for (CInputPortSimulator* port : ports) {
        // The cast gives null for ports of another kind, so they are passed over; a card without
        // network ports has no signal.
        if (auto* network = dynamic_cast<CEthernetInputPortSimulator*>(port)) {
            if ((network->GetNetPortInfo().state & kStreamBit) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Borrowed pointers for the length of one layout computation; nothing here deletes the card or its
// ports.
struct SCard {
    CInputBoardSimulator* card;
    std::vector<CInputPortSimulator*> ports;
};

// The available input cards with ports, by slot.
std::map<uint16_t, SCard> inputCards(CDeviceSimulator* device)
{
    std::map<uint16_t, SCard> cards;
    if (device == nullptr) {
        return cards;
    }
    for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        if (card == nullptr) {
            continue;
        }
        std::vector<CInputPortSimulator*> ports = card->getPortSimulators<CInputPortSimulator*>();
        if (ports.empty()) {
            continue;
        }
        // The map sorts by slot, which gives the windows a repeatable order. Should two cards
        // report the same slot, emplace keeps the first.
        cards.emplace(card->GetSlot(), SCard{card, std::move(ports)});
    }
    return cards;
}

// Bit 0 of the signal flags as 0 or 1; a port without a video source counts as not connected.
uint8_t connectBit(CInputPortSimulator* port)
{
    CVideoSource* source = port->getVideoSource();
    return source != nullptr ? static_cast<uint8_t>(source->GetSignalInfo().flags & 0x01) : 0;
}

}  // namespace

// Each sub-rectangle gets its place twice: relX and relY within this rectangle, x and y with this
// rectangle's own origin added. The origin must therefore be set before the call, as later changes
// do not reach the children. In a page at x = 3840, the second cell of 960 wide has relX = 960 and
// x = 4800. Calls append, so earlier children stay.
bool SRect::addSubRect(std::pair<int, int> size, int rows, int cols)
{
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            auto sub = std::make_shared<SRect>();
            sub->width = size.first;
            sub->height = size.second;
            sub->relX = c * size.first;
            sub->relY = r * size.second;
            sub->x = x + sub->relX;
            sub->y = y + sub->relY;
            subRects.push_back(std::move(sub));
        }
    }
    return true;
}

// Works in three steps: count the sources to choose a grid, list them in display order, then deal
// them out to the cells of page 0, page 1 and so on. Without input cards the result is empty.
std::vector<tagSPreviewSignalLayout> CPreviewBoardSimulator::calPreviewLayout()
{
    const std::map<uint16_t, SCard> cards = inputCards(m_device);
    uint16_t count = 0;
    for (const auto& [slot, entry] : cards) {
        // This count must follow the same one-window rule as the source list below, since it fixes
        // how many cells there will be.
        count = static_cast<uint16_t>(
            count + (isOneSourceCard(entry.card->GetBoardType()) ? 1 : static_cast<uint16_t>(entry.ports.size())));
    }
    // Too many sources give no layout at all rather than a cut one.
    if (count > kMaxPreviewSources) {
        spdlog::error("{}: video source cnt {} exceeds limit", "calPreviewLayout", count);
        return {};
    }
    // The smallest grid whose four pages hold all the sources: 4 * g * g is 64, 100, 144 or 256.
    // With 65 sources g is 5, so a window is 3840 / 5 = 768 by 2160 / 5 = 432 and a page holds 25.
    // All four values of g divide both page sides without a remainder.
    const int g = count <= 64 ? 4 : count <= 100 ? 5 : count <= 144 ? 6 : 8;
    const int width = kPageWidth / g;
    const int height = kPageHeight / g;
    spdlog::info("calPreviewLayout w={} h={}", width, height);

    // Points into the map above, whose nodes do not move; the map must outlive this list and the
    // sources built from it.
    std::vector<const SCard*> ordered;
    if (const auto main = cards.find(kMainBoardSlot); main != cards.end()) {
        ordered.push_back(&main->second);
    }
    for (const auto& [slot, entry] : cards) {
        if (slot != kMainBoardSlot) {
            ordered.push_back(&entry);
        }
    }

    SRect canvas;
    canvas.width = 2 * kPageWidth;
    canvas.height = 2 * kPageHeight;
    // The pages lie row by row: 0 and 1 on top, 2 and 3 below. This order becomes the page index.
    canvas.addSubRect({kPageWidth, kPageHeight}, 2, 2);
    for (const auto& page : canvas.subRects) {
        page->addSubRect({width, height}, g, g);
    }

    struct SSource {
        const SCard* card;
        CInputPortSimulator* port;
    };
    std::vector<SSource> sources;
    sources.reserve(count);
    bool ipFlag = false;
    for (const SCard* entry : ordered) {
        const bool oneSource = isOneSourceCard(entry->card->GetBoardType());
        if (static_cast<uint8_t>(entry->card->GetBoardType()) == 0x24) {
            ipFlag = ipCardNetworkFlag(entry->ports) || ipFlag;
        }
        for (CInputPortSimulator* port : entry->ports) {
            // On a one-source card the port with board index 0 stands for the whole card; its
            // other ports get no window.
            if (!oneSource || port->GetPortIdxToBoard() == 0) {
                sources.push_back({entry, port});
            }
        }
    }

    std::vector<tagSPreviewSignalLayout> layout;
    layout.reserve(count);
    std::size_t next = 0;
    for (const auto& page : canvas.subRects) {
        // The distance from the first element is the page number. It works only because page is a
        // reference into the vector; a copy would have an unrelated address.
        const auto pageIdx = static_cast<uint8_t>(&page - &canvas.subRects.front());
        for (const auto& cell : page->subRects) {
            // Leaves only the current page; the remaining pages stop here at their first cell.
            // With 20 sources and g = 4, sources 0 to 15 fill page 0, and source 17 lands on page
            // 1 at x = 960, y = 0.
            if (next >= sources.size()) {
                break;
            }
            const SSource& source = sources[next++];
            tagSPreviewSignalLayout record;
            record.slot = source.card->card->GetSlot();
            record.boardType = static_cast<uint8_t>(source.card->card->GetBoardType());
            record.portType = source.port->GetPortType();
            record.portIdx = source.port->GetPortIdxToBoard();
            record.signal = static_cast<uint8_t>(source.card->card->GetBoardType()) == 0x24
                                ? static_cast<uint8_t>(ipFlag ? 1 : 0)
                                : connectBit(source.port);
            record.pageIdx = pageIdx;
            // The position is relative to the page, because pageIdx already says which quarter of
            // the canvas is meant.
            record.x = static_cast<uint16_t>(cell->relX);
            record.y = static_cast<uint16_t>(cell->relY);
            record.width = static_cast<uint16_t>(width);
            record.height = static_cast<uint16_t>(height);
            record.slotToPreviewInput = source.card->card->getSlotToPreviewInput();
            layout.push_back(record);
        }
    }
    return layout;
}

std::vector<tagSEchoScreenLayout> CPreviewBoardSimulator::calEchoLayout()
{
    // A missing device, helper or manager is treated like having no screens and gives an empty
    // layout.
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    return calEchoLayoutOf(manager != nullptr ? manager->getVectorOutputGroup()
                                              : std::vector<std::shared_ptr<COutputGroup>>{});
}

std::vector<tagSEchoScreenLayout> CPreviewBoardSimulator::calEchoLayoutOf(
    const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    const std::size_t count = screens.size();
    // The smallest square grid that holds the screens, with 5 as the limit: 7 screens give n = 3
    // and windows of 1280 x 720. No screens still give n = 1, which keeps the divisions below
    // valid.
    const int n = count <= 1 ? 1 : count <= 4 ? 2 : count <= 9 ? 3 : count <= 16 ? 4 : 5;
    if (count > kMaxEchoScreens) {
        spdlog::warn("qmd_preview Exceeded maximum supported group count (25), truncating to first 25 groups");
    }
    SRect canvas;
    canvas.width = kPageWidth;
    canvas.height = kPageHeight;
    canvas.addSubRect({kPageWidth / n, kPageHeight / n}, n, n);

    std::vector<tagSEchoScreenLayout> layout;
    for (std::size_t i = 0; i < count; ++i) {
        // Reached only with more than 25 screens, as n * n covers every smaller count.
        if (i >= static_cast<std::size_t>(n * n)) {
            spdlog::warn("qmd_preview Skipping group {} (exceeds layout capacity)", i);
            break;
        }
        if (screens[i] == nullptr) {
            spdlog::warn("qmd_preview Null output group at index {}", i);
            // The index moves on past a null entry, so the screens after it keep their cells and
            // layer numbers.
            continue;
        }
        if (i >= canvas.subRects.size() || canvas.subRects[i] == nullptr) {
            spdlog::warn("qmd_preview Invalid sub-rect at index {}", i);
            continue;
        }
        const SRect& cell = *canvas.subRects[i];
        tagSEchoScreenLayout record;
        record.outputGroupIdx = screens[i]->getOutputGroupIdx().getValue();
        record.layerIdx = static_cast<uint8_t>(i);
        // Follows pages 0 to 3, which calPreviewLayout uses for the inputs.
        record.pageIdx = 4;
        // The canvas starts at 0, 0, so the absolute position is also the position on the page.
        record.x = static_cast<uint16_t>(cell.x);
        record.y = static_cast<uint16_t>(cell.y);
        record.width = static_cast<uint16_t>(cell.width);
        record.height = static_cast<uint16_t>(cell.height);
        spdlog::debug("tarvik {} screenLayout: page={} x={} y={} w={} h={}", "calEchoLayout", record.pageIdx, record.x,
                      record.y, record.width, record.height);
        layout.push_back(record);
    }
    spdlog::info("qmd_preview Generated echo layout for {} groups (layout: {}x{})", layout.size(), n, n);
    for (const tagSEchoScreenLayout& r : layout) {
        spdlog::debug("qmd_preview layout: outputGroupIdx={}, layerIdx={}, pageIdx={}, x={}, y={}, width={}, height={}",
                      r.outputGroupIdx, r.layerIdx, r.pageIdx, r.x, r.y, r.width, r.height);
    }
    return layout;
}

std::vector<tagSPreviewSignalLayout> CPreviewBoardSimulator::calPreviewLayout_reserve()
{
    const std::map<uint16_t, SCard> cards = inputCards(m_device);
    uint16_t count = 0;
    for (const auto& [slot, entry] : cards) {
        const auto t = static_cast<uint8_t>(entry.card->GetBoardType());
        const bool firstOnly = t == 0x12 || t == 0x23 || t == 0x32;
        count = static_cast<uint16_t>(count + (firstOnly ? 1 : entry.ports.size()));
    }
    std::vector<tagSPreviewSignalLayout> layout;
    uint16_t index = 0;
    for (const auto& [slot, entry] : cards) {
        for (CInputPortSimulator* port : entry.ports) {
            tagSPreviewSignalLayout record;
            // Takes the slot from GetSlotToFPGA, where calPreviewLayout uses GetSlot. The cards go
            // in plain slot order, without moving the main board's slot to the front.
            record.slot = entry.card->GetSlotToFPGA();
            record.boardType = static_cast<uint8_t>(entry.card->GetBoardType());
            record.portType = port->GetPortType();
            record.portIdx = port->GetPortIdxToBoard();
            record.signal = connectBit(port);
            setLayoutPosition(count, index++, record);
            layout.push_back(record);
        }
    }
    return layout;
}

// Places one window by arithmetic, without a rectangle tree. The total picks the grid, and the
// running index gives page, column and row. For totalCount = 20 and curIdx = 13 the row with 9
// windows a page applies: page 13 / 9 = 1, place 4, so column 1 and row 1, at x = 1280, y = 720.
void CPreviewBoardSimulator::setLayoutPosition(uint16_t totalCount, uint16_t curIdx, tagSPreviewSignalLayout& layout)
{
    struct SGrid {
        uint16_t upTo;
        uint16_t perPage;
        uint16_t width;
        uint16_t height;
        uint16_t columns;
    };
    // The rows must stay in ascending order of upTo, as the first that fits is taken. In each row
    // upTo is four pages of perPage windows, and perPage is columns squared.
    static constexpr SGrid kGrids[] = {{4, 1, 3840, 2160, 1}, {16, 4, 1920, 1080, 2}, {36, 9, 1280, 720, 3},
                                       {64, 16, 960, 540, 4}, {100, 25, 768, 432, 5}, {144, 36, 640, 360, 6}};
    // These zeros remain when the total is above 144 and no row fits: page 0 with an empty
    // rectangle.
    layout.pageIdx = 0;
    layout.x = layout.y = layout.width = layout.height = 0;
    uint16_t perPage = 0;
    for (const SGrid& grid : kGrids) {
        if (totalCount <= grid.upTo) {
            perPage = grid.perPage;
            layout.pageIdx = static_cast<uint8_t>(curIdx / grid.perPage);
            const auto m = static_cast<uint8_t>(curIdx % grid.perPage);
            layout.x = static_cast<uint16_t>((m % grid.columns) * grid.width);
            layout.y = static_cast<uint16_t>((m / grid.columns) * grid.height);
            layout.width = grid.width;
            layout.height = grid.height;
            break;
        }
    }
    spdlog::info("{}, curIdx={}, cntPerPage={}, signalLayout.pageIdx={}", "setLayoutPosition", curIdx, perPage,
                 layout.pageIdx);
}
