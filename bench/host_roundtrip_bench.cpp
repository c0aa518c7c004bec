// Round trip of a host command that asks for the standard answer, over
// loopback TCP through the real event loop, parser, data manager and output
// thread, with 1, 16 and 64 hosts connected and all of them sending.
//
//   build/bench/host_roundtrip_bench
#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "support/ServiceProcess.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <thread>
#include <vector>

namespace {
// A command that only answers: what is measured is the path, not a handler.
class CBenchAnswer : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        const uint8_t data[4] = {1, 2, 3, 4};
        return {responseSuccess(ReturnStatus_Success, 0, data, sizeof(data), false)};
    }
};
CObjectFactory::Register1<CBenchAnswer> g_register("CHostToArmFrame00fd00");

std::vector<uint8_t> request(uint16_t sn)
{
    std::vector<uint8_t> bytes(16, 0);
    bytes[0] = 0xfd;
    bytes[3] = 16;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;  // every unit
    bytes[9] = 0x04;  // answer wanted
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    return bytes;
}

struct Loop {
    Loop()
    {
        spdlog::set_level(spdlog::level::warn);
        port = ServiceProcess::freePort();
        thread = std::thread([this] { CLibevent::getInstance()->run(port, 0); });
        // The listener is bound before the loop dispatches; wait until it answers.
        for (int i = 0; i < 500; ++i) {
            HostConnection probe(port);
            if (probe.connected()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Loop()
    {
        raise(SIGINT);
        thread.join();
    }
    uint16_t port;
    std::thread thread;
};

Loop& loop()
{
    static Loop instance;
    return instance;
}

void BM_HostRoundTrip(benchmark::State& state)
{
    const int hosts = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<HostConnection>> connections;
    for (int i = 0; i < hosts; ++i) {
        connections.push_back(std::make_unique<HostConnection>(loop().port));
        if (!connections.back()->connected()) {
            state.SkipWithError("connect failed");
            return;
        }
    }
    uint16_t sn = 0;
    for (auto _ : state) {
        ++sn;
        for (auto& c : connections) {
            c->send(request(sn));
        }
        for (auto& c : connections) {
            if (c->receive(36).size() != 36) {
                state.SkipWithError("no answer");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * hosts);
}
BENCHMARK(BM_HostRoundTrip)->Arg(1)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
