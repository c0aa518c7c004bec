// A full save of the parameter files, as the parameter-save thread's write pass does it: every file
// through a temporary file, fsync and rename, its backup copy likewise, then one sync of the file
// system. Measured on the files that exist today (secureParam with its backup copy, the profile
// marker profile.json, the debug settings paramConfig.json), and on N synthetic 4 KiB files with
// their backups to show how a fuller device scales.
//
//   build/bench/param_store_bench
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/CStoreProfile.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CSecurityData.h"
#include "platform/CPlatformPaths.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/configure/CConfigure.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A parameter object with a fixed document of about `bytes` bytes.
class CBenchParam : public IBaseStoreParam {
public:
    CBenchParam(const std::string& dir, const std::string& name, std::size_t bytes) : IBaseStoreParam(dir)
    {
        m_storePath = dir + "/" + name;
        for (std::size_t i = 0; m_document.dump().size() < bytes; ++i) {
            m_document["key" + std::to_string(i)] = {{"value", i}, {"name", "parameter " + std::to_string(i)}};
        }
    }
    bool paramToJson(nlohmann::json& json) override
    {
        json = m_document;
        return true;
    }
    bool loadParamFromJson(const nlohmann::json& json) override
    {
        m_document = json;
        return true;
    }

private:
    nlohmann::json m_document = nlohmann::json::object();
};

struct BenchRoot {
    BenchRoot() { spdlog::set_level(spdlog::level::off); }
    TempRoot root{true};
};

BenchRoot& benchRoot()
{
    static BenchRoot instance;
    return instance;
}

uint64_t filesSize(const std::vector<std::string>& paths)
{
    uint64_t total = 0;
    for (const std::string& path : paths) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        total += ec ? 0 : size;
    }
    return total;
}

void BM_FullSaveOfTodaysFiles(benchmark::State& state)
{
    benchRoot();
    CSaveProcessorParamThread thread;  // not started: the pass runs on this thread
    thread.setParamReadyCheck([] { return true; });
    CSecurityData security;
    tagSSerialNum serial{};
    serial.fill(0x5A);
    security.SetSerialNum(serial);
    security.SetCustomProductTypeName({1, "Custom product"});
    CConfigParamManager settings(CPlatformPaths::rootPath("/data/local/videoProcessor/paramConfig.json"));
    settings.set("spdlog_level", "2");
    settings.set("tcpdump_enable", "false");
    CStoreProfile profile(nullptr);

    for (auto _ : state) {
        thread.setParamItemNew(SStoreParamItem({&security, &settings}, {}, true), false);
        benchmark::DoNotOptimize(profile.saveParam());
    }
    // Per pass: secureParam and one of its backup copies, paramConfig.json, profile.json.
    state.counters["files"] = 4;
    state.counters["bytes"] = static_cast<double>(
        filesSize({security.getStorePath(), security.getStorePath(), settings.getStorePath(), profile.getStorePath()}));
}

void BM_SavePassOfSyntheticFiles(benchmark::State& state)
{
    benchRoot();
    CSaveProcessorParamThread thread;
    thread.setParamReadyCheck([] { return true; });
    const std::string dir = CConfigure().getSaveProcessorParamPath() + "/Bench/subBoard";
    std::vector<std::unique_ptr<CBenchParam>> params;
    std::set<IBaseStoreParam*> request;
    for (int64_t i = 0; i < state.range(0); ++i) {
        params.push_back(std::make_unique<CBenchParam>(dir, "s" + std::to_string(4096 + i) + "param", 4096));
        request.insert(params.back().get());
    }
    for (auto _ : state) {
        thread.setParamItemNew(SStoreParamItem(request, {}, true), false);
    }
    std::vector<std::string> paths;
    for (const auto& param : params) {
        paths.push_back(param->getStorePath());
    }
    state.counters["files"] = static_cast<double>(2 * params.size());  // each with one backup copy
    state.counters["bytes"] = static_cast<double>(2 * filesSize(paths));
}

}  // namespace

BENCHMARK(BM_FullSaveOfTodaysFiles)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePassOfSyntheticFiles)->Arg(8)->Arg(32)->Arg(128)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
