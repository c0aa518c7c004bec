// A screen holding 2000 preset ids, each in a file of its own: the start-up load of its preset
// store (the index, the scene groups and ten batches of ten files, with their announcements), and
// one save after one preset changed (that preset's file with its backup copy, then the index and
// the scene groups with theirs).
//
//   build/bench/preset_store_bench
#include "core/interface/IDataToHost.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "runtime/configure/CConfigure.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kPresets = 2000;

// The announcements go nowhere: the upload thread is not part of what is measured.
void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}

struct SScreen {
    TempRoot root{true};
    std::unique_ptr<COutputGroupManger> manager;
    std::shared_ptr<COutputGroup> screen;

    SScreen()
    {
        manager = std::make_unique<COutputGroupManger>(nullptr, CConfigure().getSaveProcessorParamPath());
        screen = manager->NewOutputGroup(SScreenGroupId(1), OgScreenType_VideoPort);
        const std::string dir = screen->getSaveDir();
        std::filesystem::create_directories(dir + "/presetScene");
        std::string index = R"({"presetSceneInfoIds":[)";
        for (uint32_t id = 0; id < kPresets; ++id) {
            index += (id == 0 ? "" : ",") + std::to_string(id);
            std::ofstream(dir + "/presetScene/presetSceneID_" + std::to_string(id) + ".json")
                << R"({"presetSceneHeader":{"presetScene_name":"preset )" << id
                << R"("},"outputGroupInfo":{"OGLayerInfo":[{"OGLayerInfo_width":1920,"OGLayerInfo_height":1080,"id":1},)"
                << R"({"OGLayerInfo_width":640,"OGLayerInfo_height":360,"id":2}],"OGBrightColor":{"OGBC_bright":80}}})";
        }
        std::ofstream(dir + "/ogPreset.json") << index << "]}";
    }
};

void BM_PresetStartupLoad(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    IDataToHost::setUploadHandOffForTesting(&dropPushes);
    SScreen fixture;
    for (auto _ : state) {
        COutputGroupPreset store(fixture.screen.get());
        benchmark::DoNotOptimize(store.loadParam());
        state.counters["loaded"] = static_cast<double>(store.getVaildPresetSceneInfos().size());
        state.counters["ids"] = static_cast<double>(store.getPresetSceneInfos().size());
    }
    IDataToHost::setUploadHandOffForTesting(nullptr);
}

void BM_PresetSaveOne(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    IDataToHost::setUploadHandOffForTesting(&dropPushes);
    SScreen fixture;
    COutputGroupPreset* store = fixture.screen->getPreset();
    store->loadParam();
    uint32_t round = 0;
    for (auto _ : state) {
        store->setPresetSceneName(round % 100, "renamed " + std::to_string(round));
        ++round;
        benchmark::DoNotOptimize(store->saveParam());
    }
    IDataToHost::setUploadHandOffForTesting(nullptr);
}

}  // namespace

BENCHMARK(BM_PresetStartupLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetSaveOne)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
