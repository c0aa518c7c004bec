// The camera window layout of a full chassis of IP cameras: 512 cameras (the most 8 input slots
// allow) on 8 IP cards, each card reporting every camera, each decoding 64 of them at 1280 x 720 (a card holds 72
// such). One round is the card choice of all 512 cameras from the cards' reports (through the device's report store, as
// the layout reads it) and the packing and scaling of every card's 64 windows.
//
//   build/bench/ipc_layout_bench
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcDeal.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <map>
#include <optional>
#include <vector>

namespace {
constexpr std::size_t kCards = 8;
constexpr uint16_t kCameras = 512;

void BM_WindowLayout512CamerasOn8Cards(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    // Whether the cards already decode their cameras (first pass) or only know them (second).
    const bool decoding = state.range(0) != 0;
    CIpcBoardData reports;
    std::vector<CIpcDeal::SCard> cards;
    std::vector<uint16_t> ids;
    for (uint16_t id = 1; id <= kCameras; ++id) {
        ids.push_back(id);
    }
    for (std::size_t c = 0; c < kCards; ++c) {
        const tagSBoardKey key{static_cast<uint16_t>(4096 + c), EBoard_IPx2In};
        cards.push_back(CIpcDeal::SCard{key, false});
        tagSIpBoardIPCInfos infos;
        for (uint16_t id : ids) {
            const bool mine = (id - 1) / (kCameras / kCards) == c;
            infos.push_back(tagSIpBoardEachIPCInfo{
                key.slot, key.boardType, id, 0, {}, static_cast<uint8_t>(decoding && mine ? 1 : 0), 1280, 720});
        }
        reports.SetIpBoardIPCInfo(key, infos);
    }
    const auto reportOf = [&](std::size_t c, uint16_t id) -> std::optional<CIpcDeal::SCameraReport> {
        tagSIpBoardEachIPCInfo info;
        if (!reports.GetIpBoardIPCInfoById(cards[c].key, id, info)) {
            return std::nullopt;
        }
        return CIpcDeal::SCameraReport{info.decodeFlag != 0, info.width, info.height};
    };
    std::size_t placed = 0;
    for (auto _ : state) {
        const auto chosen = CIpcDeal::selectCards(cards, ids, reportOf);
        std::vector<std::map<uint16_t, CIpcDeal::Rect>> windows(kCards);
        for (const auto& [id, choice] : chosen) {
            if (choice) {
                windows[choice->card][id] = CIpcDeal::Rect{0, 0, choice->width, choice->height};
            }
        }
        placed = 0;
        for (const auto& card : windows) {
            const CIpcDeal::SLayout layout = CIpcDeal::layoutWindows(card);
            placed += layout.windows.size();
            benchmark::DoNotOptimize(layout);
        }
    }
    if (placed != kCameras) {
        state.SkipWithError("not every camera got a window");
    }
    state.counters["windows"] = static_cast<double>(placed);
}
BENCHMARK(BM_WindowLayout512CamerasOn8Cards)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
