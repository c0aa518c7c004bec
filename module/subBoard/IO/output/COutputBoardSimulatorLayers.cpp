// The layers of a screen that fall on an output card, the distinct inputs they show and the
// placement of those inputs in the card's 16 video channels.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
// Collects the layers that fall on a card, reduces them to distinct inputs and gives each input a
// place in the channels. calAllInputParams rebuilds the layer and input lists from the screen,
// CalLayerAndInputUnderLoad compares the new inputs plus the previous assignment with the card's
// capacity, and CalLayerAndInputFadeinFadeoutVideoChannel then makes the new assignment, so they
// are meant to run in that order. m_recomputeMutex spans a whole rebuild or assignment, while
// m_cardLock guards single accesses to the lists and maps; where both are needed, the mutex comes
// first.
constexpr uint8_t kUnits4K = 4;
constexpr uint8_t kUnitsDualLink = 2;
constexpr uint8_t kUnitsHd = 1;
constexpr uint32_t kCardUnits = 16;

// Whether the layer rectangle overlaps the canvas. Sums and comparisons are unsigned 32-bit, as
// the card's FPGA does them: a layer with a negative x or y never counts, nor does a zero canvas.
bool overlaps(const SCanvasRect& c, const SOGLayerInfoData& layer)
{
    const auto cx = static_cast<uint32_t>(c.x);
    const auto cy = static_cast<uint32_t>(c.y);
    const auto lx = static_cast<uint32_t>(layer.x);
    const auto ly = static_cast<uint32_t>(layer.y);
    // Areas that only touch do not overlap: a canvas from x 0 with width 1920 and a layer at x
    // 1920 fail the second test. A layer of zero width strictly inside the canvas does pass, and
    // is marked invalid later by updateScalerParam.
    return cx < lx + layer.width && lx < cx + c.width && cy < ly + layer.height && ly < cy + c.height;
}

tagSBoardPort inputOf(const SOGLayerInfoData& layer)
{
    const tagSOGLayerVideo& v = layer.OGLayerVideo;
    return tagSBoardPort{v.boardSlot, v.boardType, v.videoIdx, v.videoType};
}

enum class EPlacement { Ascending, Descending };

// The channels a candidate of `units` channels may start at, in the order they are tried.
std::vector<uint8_t> candidates(uint8_t units, EPlacement order)
{
    std::vector<uint8_t> starts;
    // Stepping by the width keeps each start aligned to it: 4 units give 0, 4, 8, 12, so a start
    // plus 3 stays within the 16 channels. A width of 0 would keep the loop from ending, so
    // callers pass 1, 2 or 4.
    for (uint32_t c = 0; c < COutputBoardSimulator::kVideoChannels; c += units) {
        starts.push_back(static_cast<uint8_t>(c));
    }
    if (order == EPlacement::Descending) {
        std::reverse(starts.begin(), starts.end());
    }
    return starts;
}
}  // namespace

// Gives every channel an entry, so readers can look up any channel number and judge it by
// isValid() instead of checking for a missing key.
COutputBoardSimulator::ChannelMap COutputBoardSimulator::emptyChannels()
{
    ChannelMap channels;
    for (uint8_t ch = 0; ch < kVideoChannels; ++ch) {
        channels[ch] = tagSBoardPort{};
    }
    return channels;
}

// Returns 0 for an input that is in none of the three classes. InsertInputVideoChannal drops such
// an input, while the capacity sums still charge one unit for it.
uint8_t COutputBoardSimulator::unitsOfClass(const tagSBoardPort& port)
{
    if (CInputPortSimulator::is4KSignal(port)) {
        return kUnits4K;
    }
    if (CInputPortSimulator::isDLSignal(port)) {
        return kUnitsDualLink;
    }
    return CInputPortSimulator::isHDSignal(port) ? kUnitsHd : 0;
}

void COutputBoardSimulator::calAllInputParams()
{
    std::lock_guard recompute(m_recomputeMutex);
    calAllInputParamsLocked();
}

// The caller must hold m_recomputeMutex. The lists are cleared before the checks, so an early
// return leaves the card with no layers instead of outdated ones. m_lastInputPorts is left alone,
// because the next channel assignment needs it to fade from.
void COutputBoardSimulator::calAllInputParamsLocked()
{
    const auto start = std::chrono::steady_clock::now();
    clearLayerAndScalerParam();
    ClearInputVideoChannal();
    clearFadeInputPorts();
    const SCanvasRect canvas = getCanvasSize();
    if (canvas.width == 0 && canvas.height == 0) {
        // A card no screen has been given yet: nothing to place, no fault.
        spdlog::debug("calAllInputParams canvasSize empty! slot{}", m_slot);
        return;
    }
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr) {
        spdlog::error("calAllInputParams og == nullptr! slot{}", m_slot);
        return;
    }
    // Taken once before the loop, so that all layers are tested against the same two rectangles.
    const std::pair<SCanvasRect, SCanvasRect> eyes = getEyeCanvasSizes();
    for (const SOGLayerInfoData& layer : screen->getLayer()->getLayersToFpga()) {
        updateLayerParam(layer, eyes);
    }
    spdlog::info(
        "COutputBoardSimulator::calAllInputParams slot{} time:{}", m_slot,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Runs the cards one after another on the calling thread and skips null entries.
void COutputBoardSimulator::mutipleThreadCalInputParams(const std::list<COutputBoardSimulator*>& cards)
{
    for (COutputBoardSimulator* card : cards) {
        if (card != nullptr) {
            card->calAllInputParams();
        }
    }
}

void COutputBoardSimulator::clearAllInputParams()
{
    std::lock_guard recompute(m_recomputeMutex);
    clearAllInputParamsLocked();
}

void COutputBoardSimulator::clearAllInputParamsLocked()
{
    clearLayerAndScalerParam();
    ClearInputVideoChannal();
    clearFadeInputPorts();
}

// Returns whether the layer falls on the card, which is true even when it was left out for lack of
// units. Four 4K layers use 4 x 4 = 16 units and fit; a further HD layer makes 17 and is not
// stored. A refused wide layer does not block a later narrow one: at 14 units a 4K layer is
// refused, but an HD layer still fits.
bool COutputBoardSimulator::updateLayerParam(const SOGLayerInfoData& layer,
                                             const std::pair<SCanvasRect, SCanvasRect>& eyes)
{
    if (!overlaps(eyes.first, layer) && !overlaps(eyes.second, layer)) {
        return false;
    }
    // Units are counted with the classes the placement uses, so that every layer taken in can get
    // its channels: an HDBaseT input counts as the class its card's work mode gives it. The input
    // cards are asked before the card lock is taken.
    const tagSBoardPort input = inputOf(layer);
    std::vector<tagSBoardPort> taken;
    {
        std::shared_lock lock(m_cardLock);
        for (const SLayerAndScalerParam& entry : m_layerAndScalerParam) {
            taken.push_back(inputOf(entry.layer));
        }
    }
    uint32_t units = 0;
    for (const tagSBoardPort& port : taken) {
        // The sum runs over layers, not distinct inputs, so two layers showing the same input are
        // charged twice. The minimum of one unit keeps an unclassified input from being free.
        units += std::max<uint8_t>(unitsOfClass(port), kUnitsHd);
    }
    units += std::max<uint8_t>(unitsOfClass(input), kUnitsHd);
    const bool fits = units <= kCardUnits;
    if (fits) {
        std::unique_lock lock(m_cardLock);
        m_layerAndScalerParam.push_back(SLayerAndScalerParam{layer, tagSA2FSetScaler{}, false});
    }
    // Done after the scope above has released m_cardLock, since InsertInputVideoChannal takes that
    // lock itself.
    if (fits) {
        InsertInputVideoChannal(input);
    }
    spdlog::info("updateLayerParam m_layerAndScalerParam slot{} board{} videoIdx{} layerId{} serdes{}", input.slot,
                 input.boardType, input.portIdx, layer.OGLayerVideo.id, units);
    return true;
}

void COutputBoardSimulator::clearLayerAndScalerParam()
{
    std::unique_lock lock(m_cardLock);
    m_layerAndScalerParam.clear();
}

void COutputBoardSimulator::InsertInputVideoChannal(const tagSBoardPort& port)
{
    if (!port.isValid()) {
        return;
    }
    const uint8_t units = unitsOfClass(port);
    if (units == 0) {
        return;
    }
    std::unique_lock lock(m_cardLock);
    // An input shown by several layers is listed once and so gets a single place in the channels.
    if (std::find(m_inputVideoChannels.begin(), m_inputVideoChannels.end(), port) != m_inputVideoChannels.end()) {
        return;
    }
    // Nothing is narrower than HD, so appending keeps the list ordered from wide to narrow.
    if (units == kUnitsHd) {
        m_inputVideoChannels.push_back(port);
        return;
    }
    // After the last entry of a class at least as wide as the new one.
    auto at = m_inputVideoChannels.begin();
    for (auto it = m_inputVideoChannels.begin(); it != m_inputVideoChannels.end(); ++it) {
        if (unitsOfClass(*it) >= units) {
            at = std::next(it);
        }
    }
    // With a 4K input A and an HD input C listed, a dual link input B goes behind A, giving A, B,
    // C. Inputs of equal width keep their order of arrival.
    m_inputVideoChannels.insert(at, port);
}

void COutputBoardSimulator::ClearInputVideoChannal()
{
    std::unique_lock lock(m_cardLock);
    m_inputVideoChannels.clear();
}

std::list<tagSBoardPort> COutputBoardSimulator::getInputVideoChannel() const
{
    std::shared_lock lock(m_cardLock);
    spdlog::info("COutputBoardSimulator::getInputVideoChannel m_inputVideoChannels size{}",
                 m_inputVideoChannels.size());
    for (const tagSBoardPort& port : m_inputVideoChannels) {
        spdlog::info("COutputBoardSimulator::getInputVideoChannel slot{} board{} videoIdx{}", port.slot, port.boardType,
                     port.portIdx);
    }
    return m_inputVideoChannels;
}

void COutputBoardSimulator::clearFadeInputPorts()
{
    std::unique_lock lock(m_cardLock);
    m_fadeInputPorts = emptyChannels();
}

void COutputBoardSimulator::clearLastInputPorts()
{
    std::unique_lock lock(m_cardLock);
    m_lastInputPorts = emptyChannels();
}

// After an assignment with fading this map holds the old inputs together with the new ones, while
// getlastInputPorts gives the new ones alone.
COutputBoardSimulator::ChannelMap COutputBoardSimulator::getFadeInputPorts() const
{
    std::shared_lock lock(m_cardLock);
    return m_fadeInputPorts;
}

COutputBoardSimulator::ChannelMap COutputBoardSimulator::getlastInputPorts() const
{
    std::shared_lock lock(m_cardLock);
    return m_lastInputPorts;
}

std::vector<COutputBoardSimulator::SLayerAndScalerParam> COutputBoardSimulator::getLayerAndScalerParams() const
{
    std::shared_lock lock(m_cardLock);
    return m_layerAndScalerParam;
}

// During a fade the old and new inputs hold channels at the same time, so both sets are added up,
// and an input in both counts twice. Three new 4K inputs and two old ones make 12 + 8 = 20 units,
// which is over 16 and gives 1. It has to run before the new assignment replaces m_lastInputPorts.
int COutputBoardSimulator::CalLayerAndInputUnderLoad()
{
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr) {
        return 0;
    }
    uint32_t units = 0;
    {
        std::unique_lock lock(m_cardLock);
        for (const tagSBoardPort& port : m_inputVideoChannels) {
            units += std::max<uint8_t>(unitsOfClass(port), kUnitsHd);
        }
        for (const auto& [ch, port] : m_lastInputPorts) {
            if (port.isValid()) {
                units += std::max<uint8_t>(unitsOfClass(port), kUnitsHd);
            }
        }
    }
    const int underLoad = units > kCardUnits ? 1 : 0;
    screen->getFade()->SetUnderLoad(underLoad);
    return underLoad;
}

// Places the listed inputs on channels, using m_fadeInputPorts as the occupancy map and
// m_lastInputPorts as the result. Suppose a 4K input sits at channel 0 and stays on screen during
// a fade: channel 0 is taken, so the order is descending and the input is placed at 12. The fade
// map then has it at 0 and 12, the result at 12 alone. On the next fade channel 0 is empty, so
// placement ascends again.
void COutputBoardSimulator::CalLayerAndInputFadeinFadeoutVideoChannel()
{
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    COutputGroupFade* fade = screen != nullptr ? screen->getFade() : nullptr;
    if (fade == nullptr) {
        return;
    }
    std::lock_guard recompute(m_recomputeMutex);
    const bool fading = fade->GetFadeinFadeoutEnable() != 0;
    const int32_t underLoad = fade->GetUnderLoad();

    std::unique_lock lock(m_cardLock);
    // The fade map starts as the assignment in force; the new one is built beside it.
    m_fadeInputPorts = m_lastInputPorts;
    m_lastInputPorts = emptyChannels();
    EPlacement order = EPlacement::Ascending;
    if (fading && underLoad == 0) {
        // Alternate ends, so that the old inputs keep their channels while the new ones take
        // the free end.
        order = m_fadeInputPorts[0].isValid() ? EPlacement::Descending : EPlacement::Ascending;
    } else {
        // Without a fade, or without room for both sets, the old inputs are forgotten here, so the
        // new ones may take channels that were in use.
        m_fadeInputPorts = emptyChannels();
    }

    const auto free = [this](uint8_t ch) { return !m_fadeInputPorts[ch].isValid(); };
    const auto is4KAt = [this](uint8_t ch) {
        const tagSBoardPort& p = m_fadeInputPorts[ch];
        return p.isValid() && CInputPortSimulator::is4KSignal(p);
    };
    const auto isDualLinkAt = [this](uint8_t ch) {
        const tagSBoardPort& p = m_fadeInputPorts[ch];
        return p.isValid() && CInputPortSimulator::isDLSignal(p);
    };
    // Whether an input of `units` channels may start at channel c.
    const auto qualifies = [&](uint8_t units, uint8_t c) {
        if (units == kUnits4K) {
            // The start is a multiple of four, so these are the four channels of one aligned
            // block, and any HD or dual link input in it is found at its own start channel.
            return free(c) && free(c + 1) && free(c + 2) && free(c + 3);
        }
        // An input is recorded at its first channel only, so the others of its block look free.
        // Rounding down finds the owner: channel 6 gives 4, and a 4K input there covers 4 to 7.
        const auto quad = static_cast<uint8_t>(c & ~3U);
        if (is4KAt(quad)) {
            return false;
        }
        if (units == kUnitsDualLink) {
            return free(c) && free(c + 1);
        }
        // The same check for pairs: channel 7 gives 6, and a dual link input at 6 also covers 7.
        const auto pair = static_cast<uint8_t>(c & ~1U);
        return !isDualLinkAt(pair) && free(c);
    };
    // Wide inputs go first, because a single HD input placed earlier at channel 0 would make the
    // whole block 0 to 3 useless for 4K.
    for (const uint8_t units : {kUnits4K, kUnitsDualLink, kUnitsHd}) {
        for (const tagSBoardPort& input : m_inputVideoChannels) {
            if (unitsOfClass(input) != units) {
                continue;
            }
            // An input for which no start qualifies is left out of both maps. getOutputSerdesIdx
            // then finds no channel for it and its layers are marked invalid.
            for (uint8_t c : candidates(units, order)) {
                if (qualifies(units, c)) {
                    // Entering it in the fade map as well makes the channel count as taken for the
                    // inputs that follow.
                    m_fadeInputPorts[c] = input;
                    m_lastInputPorts[c] = input;
                    break;
                }
            }
        }
    }
}

// Keys beyond the channel range are dropped and channels not given become empty, so the map keeps
// an entry for every channel.
void COutputBoardSimulator::setFadeInputPortsForTesting(const ChannelMap& ports)
{
    ChannelMap channels = emptyChannels();
    for (const auto& [ch, port] : ports) {
        if (ch < kVideoChannels) {
            channels[ch] = port;
        }
    }
    std::unique_lock lock(m_cardLock);
    m_fadeInputPorts = std::move(channels);
}

void COutputBoardSimulator::setInputVideoChannelForTesting(std::list<tagSBoardPort> inputs)
{
    std::unique_lock lock(m_cardLock);
    m_inputVideoChannels = std::move(inputs);
}
