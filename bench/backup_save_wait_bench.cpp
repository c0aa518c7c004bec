// How long a parameter save waits while a backup archive is packed or restored: both hold the
// parameter-save lock for their whole work, so that no file is written into the parameter folder
// meanwhile. A save pass that comes 1 ms after the operation began takes the lock; the time it
// waits is the reported time. Measured on a device with 20 cards in service (a full chassis of
// card slots), logging off.
//
//   build/bench/backup_save_wait_bench
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/utils/CFileHandler.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// No product has a card of this type.
constexpr auto kBenchBoardType = static_cast<ESubBoardID>(0xE9);

class CBenchCard : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;
};

const CSubBoardFactory::Register<CBenchCard> registerBenchCard(kBenchBoardType, BoardSet_Input);

// Runs `operation`; a second thread waits 1 ms, then takes the save lock as a save pass does. The
// seconds it waited.
template <typename Operation>
double saveWaitDuring(std::mutex& saveLock, Operation operation)
{
    std::atomic<bool> started{false};
    double waited = 0;
    std::thread saver([&] {
        while (!started) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto from = Clock::now();
        std::lock_guard lock(saveLock);
        waited = std::chrono::duration<double>(Clock::now() - from).count();
    });
    started = true;
    operation();
    saver.join();
    return waited;
}

void BM_SaveWaitWhileBackUp(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    static TempRoot root(true);
    CCenterManager* centre = CCenterManager::getInstance();
    centre->getThreadManager()->init();
    CSaveProcessorParamThread* saver = centre->getThreadManager()->getSaveProcessorParamThread().get();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    static const bool cardsInService = [device] {
        for (uint16_t i = 0; i < 20; ++i) {
            device->createSubBoardSimulator(static_cast<uint16_t>(4096 + i), kBenchBoardType, BoardSet_Input, 1);
        }
        return true;
    }();
    benchmark::DoNotOptimize(cardsInService);
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    hub->saveParam();
    COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) {});
    const bool restore = state.range(0) == 1;

    // The archive the restore applies.
    const std::string dir = hub->getParamBackUpManger()->getManualBackupDir();
    CFileHandler::CreatedFolder(dir);
    {
        COpBackUpFile archive(0, tagSInterface{}, hub->getIjettySimulator());
        CFileHandler::CopyFile(archive.saveParam(), dir + "/bench_idx0.zip");
    }
    uint64_t bytes = CFileHandler::GetFileSize(dir + "/bench_idx0.zip");

    for (auto _ : state) {
        COpBackUpFile op(0, tagSInterface{}, hub->getIjettySimulator());
        op.m_fileName = "bench_idx0.zip";
        op.m_filePath = dir;
        const double waited = saveWaitDuring(saver->getSaveMutex(), [&] {
            if (restore) {
                benchmark::DoNotOptimize(op.loadParam());
            } else {
                benchmark::DoNotOptimize(op.saveParam());
            }
        });
        state.SetIterationTime(waited);
    }
    state.counters["archive_bytes"] = static_cast<double>(bytes);
    COpBackUpFile::setSleepForTesting({});
}

}  // namespace

// 0: packing an archive, 1: restoring one.
BENCHMARK(BM_SaveWaitWhileBackUp)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
