// The start-up progress of the whole program against the chassis simulator: a host that subscribes
// as soon as the service listens is shown 0x0080 records of the start-up steps until the record
// ends at 10000 with the overall status 0, and then the front light is switched off through the
// FPGA (the development machine has no serial node of the light).
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using pushframes::u16;

struct SRecord {
    uint8_t step;
    uint16_t stepStatus;
    uint16_t status;
    uint16_t progress;
};

// Every 0x0080 record in `data`, in order.
std::vector<SRecord> records(const Bytes& data)
{
    std::vector<SRecord> found;
    for (std::ptrdiff_t at = pushframes::positionOf(data, 0x0080); at >= 0 && at + 20 <= std::ptrdiff_t(data.size());
         at = pushframes::positionOf(data, 0x0080, at + 1)) {
        const std::size_t o = static_cast<std::size_t>(at);
        found.push_back({data[o + 13], u16(data, o + 14), u16(data, o + 16), u16(data, o + 18)});
    }
    return found;
}

class StartupProgress : public netportroad::DemoChassisRoad {};

TEST_F(StartupProgress, ASubscribedHostSeesTheStepsUpToTheEndAndTheFrontLightGoesOff)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(pushframes::subscribe(host, 1, 1)) << service.output();

    std::vector<SRecord> seen;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline &&
           (seen.empty() || seen.back().progress != 10000 || seen.back().status != 0)) {
        const auto packets = pushframes::readBatch(host);
        if (packets.empty()) {
            continue;
        }
        Bytes data;
        for (const auto& packet : packets) {
            data.insert(data.end(), packet.data.begin(), packet.data.end());
        }
        for (const SRecord& record : records(data)) {
            seen.push_back(record);
        }
    }
    ASSERT_FALSE(seen.empty()) << service.output();
    EXPECT_EQ(seen.back().progress, 10000) << service.output();
    EXPECT_EQ(seen.back().status, 0);
    // Before the end the device was starting, and the progress was shown on the way.
    ASSERT_GE(seen.size(), 3u);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].status, 255) << i;
        EXPECT_LE(seen[i].step, 10) << i;
    }
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end() - 1,
                            [](const SRecord& r) { return r.progress > 0 && r.progress < 10000; }));
    EXPECT_GE(
        std::max_element(seen.begin(), seen.end(), [](const SRecord& a, const SRecord& b) { return a.step < b.step; })
            ->step,
        7);

    // The light's frame reaches the FPGA after the power-on sequence: the 29 bytes of state off.
    const Bytes lightOff{0xF7, 0x00, 0x10, 0x1D, 0, 0, 0, 0, 0, 0x02, 0,    0, 0,    0,   0,
                         0,    0xFC, 0x01, 0,    0, 0, 0, 0, 0, 0xF4, 0x01, 0, 0xF2, 0x01};
    const auto carriesLight = [&] {
        for (const auto& frame : m_sim.peer().frames()) {
            const Bytes& bytes = frame.bytes;
            if (std::search(bytes.begin(), bytes.end(), lightOff.begin(), lightOff.end()) != bytes.end()) {
                return true;
            }
        }
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!carriesLight() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(carriesLight()) << service.output();
    EXPECT_TRUE(service.waitForOutput("set LightOff")) << service.output();

    // The power-on work in its order: the address, the first half of the sequence, audio, the
    // restore events inline (the demo has no screens: station logos and backgrounds), the parameters
    // ready, then the light.
    const std::string out = service.output();
    std::size_t at = 0;
    for (const std::string step :
         {"tarvik CParamInitWorker::process", "waitConfigIPAddress begin", "waitConfigIPAddress end",
          "SendParamToFpgaPowerOn, 137, murvo", "process, 100, murvo, SetDeviceParamReady2",
          "initEvents, 173, murvo, events.size=2", "tarvik CParamInitWorker::process initEvents duration=",
          "CDeviceSimulatorHelper::SetDeviceParamReady, bReady=1", "set LightOff"}) {
        const std::size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found + step.size();
    }
    EXPECT_EQ(service.stop(), 0) << service.output();
}

}  // namespace
