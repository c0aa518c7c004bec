// The audio preset scenes at their limit: 2000 scenes, each in a file of its own with two
// connections and one card of eight ports. Measured: the start-up load of the audio manager (the
// routing table, the scene list and every scene file through its backup check, the switch), and
// the first save after it (every loaded scene is queued, so all 2000 files are written with a
// backup copy each, then the list).
//
//   build/bench/audio_scene_bench
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Scene ids run from 1 to this number. The filling loop counts in uint16_t with `<=`, so the value
// must stay below 65535 or the loop would never end.
constexpr uint16_t kScenes = 2000;

// Only the id and the name differ between scenes. Both connections carry the same two inputs, so
// every file has nearly the same size.
nlohmann::json sceneFile(uint16_t id)
{
    nlohmann::json inputs = nlohmann::json::array();
    for (int i = 0; i < 2; ++i) {
        inputs.push_back({{"inPort_slot", 4096 + i},
                          {"inPort_boardType", 17},
                          {"inPort_boardIdx", i},
                          {"inPort_srcType", 0},
                          {"inPort_srcIdx", i},
                          {"inPort_pageNum", 0},
                          {"inPort_inputBoardMode", 0},
                          {"inPort_isMerge", 0}});
    }
    nlohmann::json conns = nlohmann::json::array();
    for (int c = 0; c < 2; ++c) {
        // The low byte of connId equals outPort_boardIdx and the high byte equals outPort_srcIdx:
        // c = 0 gives 4 * 256 + 5 = 1029, c = 1 gives 1285.
        conns.push_back({{"connId", (4 + c) * 256 + 5},
                         {"outPort_slot", 4101},
                         {"outPort_boardType", 208},
                         {"outPort_boardIdx", 5},
                         {"outPort_srcType", 1},
                         {"outPort_srcIdx", 4 + c},
                         {"inPorts", inputs}});
    }
    nlohmann::json ports = nlohmann::json::array();
    for (int p = 0; p < 8; ++p) {
        // portIdx runs on across both types: 0 to 3 are 0x50, 4 to 7 are 0x51.
        ports.push_back({{"portType", p < 4 ? 0x50 : 0x51},
                         {"portIdx", p},
                         {"portMode", 0},
                         {"portVolumeEnable", 1},
                         {"portVolume", 50},
                         {"portDelay", 0},
                         {"portMixSwitch", 0}});
    }
    // The explicit array() keeps boardParamInfos a list holding one card object; bare braces leave
    // nlohmann to guess between list and object.
    return {{"audioPresetSceneInfo",
             {{"id", id},
              {"name", "scene " + std::to_string(id)},
              {"connsInfo", conns},
              {"boardParamInfos",
               nlohmann::json::array(
                   {{{"boardSlot", 4101}, {"boardType", 208}, {"boardIdx", 5}, {"audioPortParamInfo", ports}}})},
              {"oneClickMute", 0}}}};
}

// Members are initialised in this order: the root before the device, and the device before hub,
// which is a plain pointer fetched from it and not owned here.
struct SAudioFolder {
    TempRoot root{true};
    std::unique_ptr<CDeviceSimulator> device = std::make_unique<CDeviceSimulator>();
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();

    SAudioFolder()
    {
        const std::string dir = hub->getStoreDir() + "/audio";
        // Creates the audio folder too, as the parent of audioScenes; an ofstream makes no folders
        // itself.
        std::filesystem::create_directories(dir + "/audioScenes");
        nlohmann::json list = {{"idList", nlohmann::json::array()}};
        for (uint16_t id = 1; id <= kScenes; ++id) {
            list["idList"].push_back(id);
            // The temporary stream closes at the end of the statement, so each file is complete
            // before the next is begun.
            std::ofstream(dir + "/audioScenes/scene_id-" + std::to_string(id) + ".json") << sceneFile(id).dump();
        }
        std::ofstream(dir + "/sceneList.json") << list.dump();
    }
};

// The folder is filled once, outside the timed loop. Each pass builds a fresh manager, so its
// construction and destruction count along with the load.
void BM_AudioScenesStartupLoad(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    SAudioFolder folder;
    for (auto _ : state) {
        CAudioFunctionManger manager(folder.hub);
        manager.loadParam();
        state.counters["scenes"] =
            static_cast<double>(manager.getAudioPresetScene()->getAudioPresetSceneInfos().size());
    }
}

// Loading is kept off the clock, as only a freshly loaded manager has all scenes queued. The
// folder is shared, so later passes load what the earlier save wrote.
void BM_AudioScenesFirstSave(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    SAudioFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<CAudioFunctionManger>(folder.hub);
        manager->loadParam();
        state.ResumeTiming();
        benchmark::DoNotOptimize(manager->saveParam());
        // Ids still queued once the save returns; 0 means none was left over.
        state.counters["queuedAfter"] = static_cast<double>(manager->getAudioPresetScene()->getSaveIds().size());
    }
}

}  // namespace

// Wall time is reported because file work spends time waiting, which CPU time would miss. The pass
// count is fixed at three instead of being chosen by the library.
BENCHMARK(BM_AudioScenesStartupLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AudioScenesFirstSave)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
