// The start-up checks of the whole program: against the chassis simulator the link, the board
// information, the back board and the cards pass and the parameters become ready; without it the
// device stays starting.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Work status bits of answer 0x0060 (bytes 248-251); bit 1 is "starting".
uint32_t workStatusBits(HostConnection& host)
{
    EXPECT_TRUE(host.send(queryFrame(0x0060, 0x00, 5)));
    const Bytes frame = host.receive(8 + 300);
    if (frame.size() != 8 + 300) {
        ADD_FAILURE() << "no answer 0x0060";
        return 0;
    }
    const std::size_t at = 8 + 248;
    return uint32_t(frame[at]) | uint32_t(frame[at + 1]) << 8 | uint32_t(frame[at + 2]) << 16 |
           uint32_t(frame[at + 3]) << 24;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The JSON of the first file named `name` under `folder` once it is there and reads whole; null
// when none does within `limit`.
nlohmann::json waitForCardFile(const std::string& folder, const std::string& name, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && it->path().filename() == name) {
                std::ifstream in(it->path());
                nlohmann::json parsed = nlohmann::json::parse(in, nullptr, false);
                if (!parsed.is_discarded()) {
                    return parsed;
                }
            }
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// Every parameter file under `folder` with its modification time and size.
std::map<std::string, std::pair<std::filesystem::file_time_type, std::uintmax_t>> parameterFiles(
    const std::string& folder)
{
    std::map<std::string, std::pair<std::filesystem::file_time_type, std::uintmax_t>> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) {
            files[it->path().string()] = {it->last_write_time(), it->file_size()};
        }
    }
    return files;
}

class BootChecks : public ::testing::Test {
protected:
    void startService()
    {
        UdpTestPeer probe;
        ServiceProcess::Options options;
        options.args = {std::to_string(probe.port())};
        m_service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(m_service->start());
        ASSERT_NE(m_service->waitListening(), 0) << m_service->output();
    }
    void TearDown() override
    {
        if (m_service) {
            EXPECT_EQ(m_service->stop(), 0);
        }
    }

    std::unique_ptr<ServiceProcess> m_service;
};
}  // namespace

TEST_F(BootChecks, AgainstTheSimulatorTheChecksPassAndTheParametersBecomeReady)
{
    // The demo chassis' answer carries the ten chip records the board-information step waits for.
    const CChassis chassis = demoChassis();
    ASSERT_GE(chassis.records().size(), 10u);
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    startService();
    {
        HostConnection host(m_service->waitListening());
        EXPECT_EQ(workStatusBits(host) & 0x2u, 0x2u);
    }

    for (const char* step :
         {"step:2, status:0", "step:3, status:0", "step:4, status:0", "step:5, status:0", "step:6, status:0"}) {
        EXPECT_TRUE(m_service->waitForOutput(std::string("setDevicesStartUpStepStatus, ") + step, 60s))
            << step << m_service->output();
    }
    ASSERT_TRUE(m_service->waitForOutput("CDeviceStarting updateProcessInfo: the device parameters are ready", 30s))
        << m_service->output();
    // A silent host is let go after a while: the second question comes on a new connection.
    HostConnection host(m_service->waitListening());
    EXPECT_EQ(workStatusBits(host) & 0x2u, 0u);

    // Once ready, each input card's file is written with a port object per port its board
    // information named.
    const std::string saved = m_service->rootPath("/data/local/videoProcessor/saveParam");
    for (const auto& [file, ports] : std::map<std::string, std::size_t>{{"s4096b17param", 4},
                                                                        {"s4097b22param", 4},
                                                                        {"s4098b49param", 6},
                                                                        {"s4099b56param", 4},
                                                                        {"s4100b54param", 4},
                                                                        {"s4101b50param", 4},
                                                                        {"s4102b33param", 4},
                                                                        {"s4103b39param", 2}}) {
        const nlohmann::json card = waitForCardFile(saved, file, 20s);
        ASSERT_TRUE(card.contains("videoInputBoardInfo")) << file << m_service->output();
        EXPECT_EQ(card["videoInputBoardInfo"]["videoInfo"].size(), ports) << file;
    }

    // The net-port card's file is asked for once parameters are ready too; it may land after the
    // input cards' files, so the quiet period starts only once it is there.
    ASSERT_FALSE(waitForCardFile(saved, "s4106b132param", 20s).is_null()) << m_service->output();

    // Once ready the parameters are written when they change, not with every board-information
    // answer.
    const auto before = parameterFiles(saved);
    const std::size_t asked = sim.boardInfoRequests();
    ASSERT_TRUE(sim.waitForBoardInfoRequests(asked + 3, 20s)) << m_service->output();
    EXPECT_EQ(parameterFiles(saved), before);

    const std::string text = m_service->output();
    EXPECT_EQ(occurrences(text, "paramInited=true"), 1u);
    EXPECT_EQ(occurrences(text, "SetDeviceParamReady, bReady=1"), 1u);
    EXPECT_EQ(text.find("status:258"), std::string::npos);
}

TEST_F(BootChecks, WithoutTheSimulatorTheDeviceStaysStarting)
{
    startService();
    HostConnection host(m_service->waitListening());
    ASSERT_TRUE(m_service->waitForOutput("setDevicesStartUpStepStatus, step:2, status:255", 20s))
        << m_service->output();
    EXPECT_EQ(workStatusBits(host) & 0x2u, 0x2u);
    EXPECT_EQ(m_service->output().find("setDevicesStartUpStepStatus, step:3"), std::string::npos);
    EXPECT_EQ(m_service->output().find("SetDeviceParamReady"), std::string::npos);
}
