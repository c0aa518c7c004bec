#pragma once

#include "core/interface/ESubBoardID.h"
#include "module/subBoard/IO/input/IPx2/CBinPack.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CIpcHandle;
class COutputGroup;

// The camera window layout: gives every camera a screen shows an IP card to decode it (by pixel
// load) and a window in that card's picture (packed, then scaled to fit 3840 x 2160). The results
// go to each screen's camera layout store. It keeps nothing between runs.
class CIpcDeal {
public:
    using Rect = CBinPack::Rect;
    using Screens = std::vector<std::shared_ptr<COutputGroup>>;

    // Pixels one card decodes: eight 3840 x 2160 pictures.
    static constexpr uint32_t kCardCapacity = 66355200;
    static constexpr uint32_t kPictureWidth = 3840;
    static constexpr uint32_t kPictureHeight = 2160;
    // The size of a camera whose card reports none.
    static constexpr uint16_t kDefaultWidth = 704;
    static constexpr uint16_t kDefaultHeight = 576;

    explicit CIpcDeal(CIpcHandle* handle) : m_handle(handle) {}
    CIpcHandle* getIpcHandle() const { return m_handle; }

    void CalIPCLayerLayoutInfoTemp();
    void CalIPCBoardSel(const Screens& screens);
    void CalIPCLayerLayout(const Screens& screens);
    void CalLayerLayout(const std::map<uint16_t, Screens>& screensByCamera, const std::map<uint16_t, Rect>& windows);
    // Tallest first, then widest, then lowest camera id.
    static std::map<uint32_t, std::pair<uint16_t, Rect>> SortLayerInputSize(const std::map<uint16_t, Rect>& windows);

    // ---- The computation apart from the device, for the layout and the benchmark.

    // What a card reported about one camera: its decode flag and stream size.
    struct SCameraReport {
        bool decoding = false;
        uint16_t width = 0;
        uint16_t height = 0;
    };
    struct SCard {
        tagSBoardKey key;
        bool full = false;  // decode mode 1: the card takes no camera here
    };
    struct SChoice {
        std::size_t card = 0;  // index into the cards
        uint16_t width = 0;
        uint16_t height = 0;
    };
    using ReportOf = std::function<std::optional<SCameraReport>(std::size_t card, uint16_t ipcId)>;
    // The card of each camera (ascending ids), or nothing when no card can take it.
    static std::map<uint16_t, std::optional<SChoice>> selectCards(const std::vector<SCard>& cards,
                                                                  const std::vector<uint16_t>& ipcIds,
                                                                  const ReportOf& reportOf);
    struct SPlaced {
        uint16_t ipcId = 0;
        Rect window;
    };
    struct SLayout {
        uint32_t width = 0;
        uint32_t height = 0;
        float ratio = 0;
        std::vector<SPlaced> windows;  // in packing order, scaled
    };
    static SLayout layoutWindows(const std::map<uint16_t, Rect>& windows);

private:
    CIpcHandle* m_handle;
};
