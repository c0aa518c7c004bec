/*
 * Decides which IP card decodes each camera shown on the screens, and where each camera's window
 * lies in the picture of its card. CalIPCLayerLayoutInfoTemp drives it in a fixed order: clear the
 * temporary layout, choose the cards, then lay out the windows card by card. The steps communicate
 * through each screen's COutputGroupIPC store, where the selection leaves a port and a clip that
 * the layout step reads back and completes with a position. Screens and the host's camera list are
 * pushed along the way when a selection changes them.
 */
#include "module/subBoard/IO/input/IPx2/CIpcDeal.h"

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
constexpr uint8_t kSingleCamera = 1;
constexpr uint8_t kIpVideoType = 32;

// Falls back to the singleton's hub when there is no handle or the handle has no hub.
CDeviceSimulatorHelper* hubOf(CIpcHandle* handle)
{
    CDeviceSimulatorHelper* hub = handle != nullptr ? handle->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr ? hub : CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

void pushScreenLayers(const std::shared_ptr<COutputGroup>& screen)
{
    auto push = std::make_shared<CUpload0036>();
    push->setOutputGroups({screen->getOutputGroupIdx()});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}
}  // namespace

void CIpcDeal::CalIPCLayerLayoutInfoTemp()
{
    COutputGroupManger* manager = hubOf(m_handle)->getOgManger();
    const Screens screens = manager != nullptr ? manager->getVectorOutputGroup() : Screens{};
    spdlog::info("CalIPCLayerLayoutInfoTemp start!");
    for (const auto& screen : screens) {
        // Every screen is cleared before any selection starts, so the layout step does not pick up
        // cameras from an earlier run.
        screen->getLayer()->getIpc()->ClearIPCLayerLayoutInfoTemp();
    }
    CalIPCBoardSel(screens);
    CalIPCLayerLayout(screens);
    spdlog::info("CalIPCLayerLayoutInfoTemp end!");
}

// A greedy choice: each camera goes to the card that would carry the smallest load with it,
// measured in pixels. Each distinct id gets an entry in the result, empty when no card that knows
// the camera has room. `reportOf` takes an index into `cards`.
std::map<uint16_t, std::optional<CIpcDeal::SChoice>> CIpcDeal::selectCards(const std::vector<SCard>& cards,
                                                                           const std::vector<uint16_t>& ipcIds,
                                                                           const ReportOf& reportOf)
{
    // 64-bit sums: a load near the capacity plus a large stream must not wrap into "fits".
    std::vector<uint64_t> loads;
    for (const SCard& card : cards) {
        // A full card starts at capacity, so any stream with a non-zero area exceeds it.
        loads.push_back(card.full ? kCardCapacity : 0);
    }
    std::vector<uint16_t> remaining = ipcIds;
    // Sorting makes the outcome independent of the order the ids arrive in, and removing
    // duplicates charges a camera's load once.
    std::sort(remaining.begin(), remaining.end());
    remaining.erase(std::unique(remaining.begin(), remaining.end()), remaining.end());
    std::map<uint16_t, std::optional<SChoice>> result;
    // First the cards that already decode a camera, then any card that knows it.
    for (const bool decodingOnly : {true, false}) {
        std::vector<uint16_t> left;
        for (uint16_t ipcId : remaining) {
            // One above the capacity, so a card filled exactly to its capacity can still be
            // chosen.
            uint64_t best = uint64_t{kCardCapacity} + 1;
            std::optional<SChoice> choice;
            for (std::size_t c = 0; c < cards.size(); ++c) {
                const std::optional<SCameraReport> report = reportOf(c, ipcId);
                if (!report || (decodingOnly && !report->decoding)) {
                    continue;
                }
                // One missing dimension replaces both, so a reported width is not combined with a
                // default height.
                const bool unknownSize = report->width == 0 || report->height == 0;
                const uint16_t width = unknownSize ? kDefaultWidth : report->width;
                const uint16_t height = unknownSize ? kDefaultHeight : report->height;
                const uint64_t load = loads[c] + uint64_t{width} * height;
                // The strict comparison gives a tie to the earlier card. For a 1920 x 1080 stream,
                // cards at 0 and 2073600 would reach 2073600 and 4147200, so the first is taken.
                if (load <= kCardCapacity && load < best) {
                    best = load;
                    choice = SChoice{c, width, height};
                }
            }
            if (choice) {
                // `best` already includes the card's earlier load, so it is assigned and not
                // added.
                loads[choice->card] = best;
                result[ipcId] = choice;
            } else {
                left.push_back(ipcId);
            }
        }
        remaining = std::move(left);
    }
    for (uint16_t ipcId : remaining) {
        result[ipcId] = std::nullopt;
    }
    return result;
}

// Gathers the cards and the cameras on screen, lets selectCards match them and writes the outcome
// into the stores of the screens concerned.
void CIpcDeal::CalIPCBoardSel(const Screens& screens)
{
    CDeviceSimulatorHelper* hub = hubOf(m_handle);
    std::vector<SCard> cards;
    for (CInputBoardIPx2Simulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
        cards.push_back(SCard{tagSBoardKey{card->GetSlot(), card->GetBoardType()},
                              card->GetIpcDecodeMode() == CInputBoardIPx2Simulator::kDecodeJoints});
    }
    std::map<uint16_t, Screens> screensByCamera;
    for (const auto& screen : screens) {
        for (const SOGLayerInfoData& layer : screen->getLayer()->GetOGLayersInfo()) {
            if (layer.OGLayerVideo.sourceType == kSingleCamera) {
                // Added once per layer, so a screen that shows a camera in two layers is in that
                // camera's list twice.
                screensByCamera[layer.OGLayerVideo.ipcId].push_back(screen);
            }
        }
    }
    std::vector<uint16_t> ids;
    for (const auto& [id, list] : screensByCamera) {
        ids.push_back(id);
    }
    CIpcBoardData& reports = hub->getIpcBoardData();
    const auto reportOf = [&](std::size_t c, uint16_t ipcId) -> std::optional<SCameraReport> {
        tagSIpBoardEachIPCInfo info;
        // Looks at the report of this one card, because the merged view cannot tell which cards
        // know the camera. No record means the card is no candidate.
        if (!reports.GetIpBoardIPCInfoById(cards[c].key, ipcId, info)) {
            return std::nullopt;
        }
        return SCameraReport{info.decodeFlag != 0, info.width, info.height};
    };
    CIpcListData& cameras = hub->getBasicData()->getIpcListData();
    bool slotChanged = false;
    for (const auto& [ipcId, choice] : selectCards(cards, ids, reportOf)) {
        const Screens& shown = screensByCamera[ipcId];
        // With no card found, only the match flag is set; no port or clip is stored for this
        // camera.
        if (!choice) {
            for (const auto& screen : shown) {
                if (screen->getLayer()->getIpc()->SetOGIPCLayerMatchIpBoard(ipcId, true)) {
                    pushScreenLayers(screen);
                }
            }
            continue;
        }
        const tagSBoardKey& card = cards[choice->card].key;
        // The call stands left of the || on purpose: the other way round, the first changed slot
        // would short-circuit it and later cameras would not get theirs.
        slotChanged = cameras.SetVibIpcSlot(ipcId, card.slot) || slotChanged;
        const tagSVideoPortIdx port{card.slot, static_cast<uint8_t>(card.boardType), 0, kIpVideoType, 0};
        // The clip starts at the origin with the size the selection counted; CalIPCLayerLayout
        // reads this size back as the window to place.
        const tagSVibVideoClip clip{0, 0, 0, choice->width, choice->height};
        for (const auto& screen : shown) {
            COutputGroupIPC* store = screen->getLayer()->getIpc();
            store->SetOGIPCLayerBoardSelInfo(ipcId, port, clip);
            if (store->SetOGIPCLayerMatchIpBoard(ipcId, false)) {
                pushScreenLayers(screen);
            }
        }
    }
    // One push after the loop covers all slot changes, instead of one per camera.
    if (slotChanged) {
        auto push = std::make_shared<CUpload38b1>("CUpload38b1");
        push->SetVibIpcs(cameras.GetVibIpcVector());
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Immediately);
    }
}

void CIpcDeal::CalIPCLayerLayout(const Screens& screens)
{
    for (CInputBoardIPx2Simulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1)) {
        const tagSBoardKey key{card->GetSlot(), card->GetBoardType()};
        // Keyed by camera, so a camera on several screens takes up one window in the card's
        // picture. `screensByCamera` keeps all those screens, as each of them needs the resulting
        // position.
        std::map<uint16_t, Rect> windows;
        std::map<uint16_t, Screens> screensByCamera;
        for (const auto& screen : screens) {
            COutputGroupIPC* store = screen->getLayer()->getIpc();
            std::vector<tagSOGIPCLayerLayoutHeader> ids;
            store->GetOGIPCLayerInfo(key, ids);
            for (const tagSOGIPCLayerLayoutHeader& id : ids) {
                tagSVibVideoClip clip;
                if (store->GetOGIPCLayerLayoutInfo(id.ipcId, clip)) {
                    // Only the size is taken over; the packer assigns the position.
                    windows[id.ipcId] = Rect{0, 0, clip.width, clip.height};
                    screensByCamera[id.ipcId].push_back(screen);
                }
            }
        }
        if (!windows.empty()) {
            CalLayerLayout(screensByCamera, windows);
        }
    }
}

// Orders the windows for packing: tallest first, then widest, then lowest id. Camera 1 at 1280 x
// 720, camera 2 at 1920 x 1080 and camera 3 at 1920 x 720 come out as 2, 3, 1. The ids are unique,
// so the same windows give the same order each time.
std::map<uint32_t, std::pair<uint16_t, CIpcDeal::Rect>> CIpcDeal::SortLayerInputSize(
    const std::map<uint16_t, Rect>& windows)
{
    std::vector<std::pair<uint16_t, Rect>> order(windows.begin(), windows.end());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.second.height != b.second.height) {
            return a.second.height > b.second.height;
        }
        if (a.second.width != b.second.width) {
            return a.second.width > b.second.width;
        }
        return a.first < b.first;
    });
    std::map<uint32_t, std::pair<uint16_t, Rect>> indexed;
    for (uint32_t i = 0; i < order.size(); ++i) {
        indexed.emplace(i, order[i]);
    }
    return indexed;
}

// Packs the windows, then shrinks the packing as a whole if it is larger than the card's picture.
CIpcDeal::SLayout CIpcDeal::layoutWindows(const std::map<uint16_t, Rect>& windows)
{
    SLayout layout;
    const auto order = SortLayerInputSize(windows);
    std::vector<Rect> rects;
    rects.reserve(order.size());
    for (const auto& [index, entry] : order) {
        rects.push_back(entry.second);
    }
    CBinPack packer;
    packer.fit(rects, layout.width, layout.height);
    // Guards the divisions below; an empty packing keeps the default ratio.
    if (layout.width != 0 && layout.height != 0) {
        // One ratio for both axes keeps the proportions, and the limit of 1 prevents enlarging. A
        // packing twice as wide as the picture, but within its height, gives 0.5, which moves a
        // window from x 1920 to x 960.
        layout.ratio = std::min({static_cast<float>(kPictureWidth) / static_cast<float>(layout.width),
                                 static_cast<float>(kPictureHeight) / static_cast<float>(layout.height), 1.0F});
    }
    // The cast cuts off fractions: 1079 at ratio 0.5 becomes 539.
    const auto scale = [&](uint32_t value) { return static_cast<uint32_t>(static_cast<float>(value) * layout.ratio); };
    std::size_t i = 0;
    for (const auto& [index, entry] : order) {
        // Rectangles and cameras are paired by position alone, so `rects` must still be in the
        // order it was filled in.
        const Rect& r = rects[i++];
        layout.windows.push_back(SPlaced{entry.first, Rect{scale(r.x), scale(r.y), scale(r.width), scale(r.height)}});
    }
    return layout;
}

void CIpcDeal::CalLayerLayout(const std::map<uint16_t, Screens>& screensByCamera,
                              const std::map<uint16_t, Rect>& windows)
{
    const SLayout layout = layoutWindows(windows);
    spdlog::info("CalLayerLayout totalWidth = {}, totalHeight = {}, ratio = {}", layout.width, layout.height,
                 layout.ratio);
    for (const SPlaced& placed : layout.windows) {
        if (const auto found = screensByCamera.find(placed.ipcId); found != screensByCamera.end()) {
            for (const auto& screen : found->second) {
                // Every screen showing the camera gets the same window, since they share one
                // decoded picture on the card.
                screen->getLayer()->getIpc()->SetOGIPCLayerLayoutInfo(placed.ipcId, placed.window);
            }
        }
        spdlog::info("CalLayerLayout ipcId = {}, x = {}, y = {}, w = {}, h = {}", placed.ipcId, placed.window.x,
                     placed.window.y, placed.window.width, placed.window.height);
    }
}
