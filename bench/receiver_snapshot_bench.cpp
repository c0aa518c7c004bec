// The copies of a full receiver snapshot, 128 receiving cards (blocks of 5888 bytes) on each of
// <ports> output ports. In process, logging off:
// - BM_CaptureCycle: one capture cycle, measured from one cycle's start to the next's on the
//   capture thread (no wait between cycles): every block copied once out of the library's
//   buffer into the list, its port mark read, and the list handed over by value through the
//   handling manager into the store, which frees the snapshot it replaces.
// - BM_SnapshotCopy: one copy of the whole snapshot, what every copying hand-over would cost.
// - BM_ReceiverInfosRequest: POST /monitor/receiver/infos with {}: the snapshot copied out of the
//   store under its lock and the reply of every card written.
//
//   build/bench/receiver_snapshot_bench
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "module/deviceMonitor/monitoring/RecvDataCaptureThread.h"
#include "platform/device/CKVODevicePlatform.h"
#include "platform/device/IKVODevice.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kCardsPerPort = 128;

// A device library of <ports> full chains. Like the real one it writes each answer into one
// buffer of its own, which the capture must copy.
class FullChains : public IKVODevice {
public:
    explicit FullChains(int32_t ports) : m_ports(ports) {}

    int32_t KVOSetIsUseLoopbackIP(int32_t) override { return 0; }
    int32_t KVOSearchAllDeviceWithObject(int32_t) override { return 0; }
    int32_t KVOGetDeviceCounts() override { return 1; }
    int32_t KVOProcessorVDetectBoardCountInfo(int32_t) override { return 0; }
    int32_t KVOProcessorVDetectAllOutputPortInfo(int32_t) override { return 0; }
    int32_t KVOProcessorVGetPortCount(int32_t, int32_t) override
    {
        m_cycles.fetch_add(1);
        return m_ports;
    }
    int32_t KVOReceiverDetectOneFast(int32_t, int32_t port, int32_t receiver, const uint8_t** cardInfo) override
    {
        if (port >= m_ports || receiver >= kCardsPerPort) {
            *cardInfo = nullptr;
            return -1;
        }
        std::memset(m_block.data(), receiver, m_block.size());
        std::memcpy(m_block.data() + KVORcvCardLayout::kAbsolutePortIndex, &port, sizeof(port));
        std::memcpy(m_block.data() + KVORcvCardLayout::kReceiverIndex, &receiver, sizeof(receiver));
        *cardInfo = m_block.data();
        return 0;
    }
    int32_t KVOProcessorVGetPortMarkByAbsPortIndex(int32_t, int32_t absolutePort, KVOPortMark& mark) override
    {
        mark = {4106, 32, 0, absolutePort, 0};
        return 0;
    }
    long cycles() const { return m_cycles.load(); }

private:
    int32_t m_ports;
    std::array<uint8_t, KVORcvCardLayout::kSize> m_block{};
    std::atomic<long> m_cycles{0};
};

using Monitor = std::unique_ptr<MonitorManager, void (*)(MonitorManager*)>;

std::vector<MonitorModel::__RecvMonitorData> fullSnapshot(int32_t ports)
{
    std::vector<MonitorModel::__RecvMonitorData> records(static_cast<std::size_t>(ports) * kCardsPerPort);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].cardInfo.bytes.fill(static_cast<uint8_t>(i));
        records[i].portMark = {4106, 32, 0, static_cast<int32_t>(i / kCardsPerPort), 0};
    }
    return records;
}

void BM_CaptureCycle(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    const auto ports = static_cast<int32_t>(state.range(0));
    auto library = std::make_shared<FullChains>(ports);
    CKVODevicePlatform::setLibrary(library);
    RecvDataCaptureThread::setDetectBoardAgainFlag(false);
    Monitor monitor{createMonitorManager(), deleteMonitorManager};
    RecvDataCaptureThread capture(monitor->getMonitorDataCaptureManager(), std::chrono::milliseconds(0));
    capture.startThread();
    for (auto _ : state) {
        const long next = library->cycles() + 1;
        while (library->cycles() < next) {
            std::this_thread::yield();
        }
    }
    capture.stopThread();
    CKVODevicePlatform::setLibrary(nullptr);
    state.counters["cards"] = static_cast<double>(ports * kCardsPerPort);
    state.SetBytesProcessed(state.iterations() * ports * kCardsPerPort * static_cast<int64_t>(KVORcvCardLayout::kSize));
}

void BM_SnapshotCopy(benchmark::State& state)
{
    const auto snapshot = fullSnapshot(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<MonitorModel::__RecvMonitorData> copy = snapshot;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(snapshot.size() * KVORcvCardLayout::kSize));
}

void BM_ReceiverInfosRequest(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    Monitor monitor{createMonitorManager(), deleteMonitorManager};
    monitor->getMonitorDataHandingManager()->traferRecvData(fullSnapshot(static_cast<int32_t>(state.range(0))));
    MonitorHttpRouteMap routes;
    monitor->getHttpApiPostInterfaces(routes);
    const auto& infos = routes.at("/monitor/receiver/infos");
    httplib::Request request;
    request.body = "{}";
    std::size_t replyBytes = 0;
    for (auto _ : state) {
        httplib::Response response;
        infos(request, response);
        replyBytes = response.body.size();
        benchmark::DoNotOptimize(response.body.data());
    }
    state.counters["replyKB"] = static_cast<double>(replyBytes) / 1024.0;
}

}  // namespace

BENCHMARK(BM_CaptureCycle)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotCopy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiverInfosRequest)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
