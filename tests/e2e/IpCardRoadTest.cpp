// An IP input card against the simulator's card firmware: at its start the card is asked for its
// decode status, given the camera list (delete-all, then the cameras of the basic data) and its
// windows; the firmware keeps the cameras and reports; a host reads the card's ports and the ids.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
constexpr uint16_t kIpSlot = kDemoIpCardSlot;

template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds timeout = 30s)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// The answer data (behind the 8-byte frame header) of a query naming one card, or of a plain query.
Bytes query(HostConnection& host, uint16_t answerId, bool namesTheCard)
{
    const Bytes frame = namesTheCard ? cardQueryFrame(answerId, 11, kIpSlot, 0x24) : queryFrame(answerId, 0x00, 11);
    EXPECT_TRUE(host.send(frame));
    const Bytes head = host.receive(8);
    if (head.size() != 8) {
        ADD_FAILURE() << "no answer to " << answerId;
        return {};
    }
    const std::size_t total = std::size_t(head[3] | (head[4] << 8));
    return host.receive(total - 8);
}

// The card messages of one type the simulated card received.
std::size_t received(CIpCardFirmware& card, uint8_t type)
{
    std::size_t count = 0;
    for (const auto& message : card.messages()) {
        count += message.type == type ? 1 : 0;
    }
    return count;
}
}  // namespace

TEST(IpCardRoad, AtItsStartTheCardGetsTheCamerasOfTheBasicDataAndAHostSeesThem)
{
    CChassis chassis = demoChassisWithIpCard();
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    std::shared_ptr<CIpCardFirmware> card = sim.ipCard(kIpSlot);
    ASSERT_NE(card, nullptr) << "the simulator plays the IP card";
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    const std::filesystem::path settings = service.rootPath("/data/local/videoProcessor/paramConfig.json");
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"spdlog_level":"2"})";

    // A first run finds where the basic data lives.
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.waitForOutput("CBasicData::CBasicData m_savePath:")) << service.output();
    std::smatch match;
    std::string text = service.output();
    ASSERT_TRUE(std::regex_search(text, match, std::regex("CBasicData::CBasicData m_savePath:([^\\r\\n]+)")));
    const std::filesystem::path basic = match[1].str();
    ASSERT_NE(service.waitListening(), 0) << service.output();
    ASSERT_EQ(service.stop(), 0);

    // Three cameras in the basic data, one of them with a password in its URL.
    nlohmann::json saved = nlohmann::json::object();
    if (std::ifstream in(basic); in) {
        saved = nlohmann::json::parse(in, nullptr, false);
        if (!saved.is_object()) {
            saved = nlohmann::json::object();
        }
    }
    const std::string secretUrl = "rtsp://viewer:hunter2@127.0.0.1/gate";
    saved["IpcInfoVector"] = nlohmann::json::array({{{"IpcInfoID", 5},
                                                     {"IpcInfoName", "gate"},
                                                     {"IpcInfoType", 1},
                                                     {"IpcInfoUrl", secretUrl},
                                                     {"IpcInfoBrand", 0},
                                                     {"IpcInfoAddMethod", 0}},
                                                    {{"IpcInfoID", 6},
                                                     {"IpcInfoName", "yard"},
                                                     {"IpcInfoType", 2},
                                                     {"IpcInfoUrl", "rtsp://127.0.0.1/yard"},
                                                     {"IpcInfoBrand", 0},
                                                     {"IpcInfoAddMethod", 0}},
                                                    {{"IpcInfoID", 9},
                                                     {"IpcInfoName", "hall"},
                                                     {"IpcInfoType", 1},
                                                     {"IpcInfoUrl", "rtsp://127.0.0.1/hall"},
                                                     {"IpcInfoBrand", 0},
                                                     {"IpcInfoAddMethod", 0}}});
    std::filesystem::create_directories(basic.parent_path());
    std::ofstream(basic) << saved.dump();

    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    // The start's messages: status request, delete-all and the cameras, the windows.
    ASSERT_TRUE(waitFor([&] { return card->cameras().size() == 3 && received(*card, 8) >= 1; })) << service.output();
    EXPECT_GE(received(*card, 9), 1u);
    EXPECT_GE(received(*card, 4), 1u);
    const auto cameras = card->cameras();
    EXPECT_EQ(cameras.at(5).url, secretUrl) << "a URL is sent unchanged";
    EXPECT_EQ(cameras.at(5).type, 1);
    EXPECT_EQ(cameras.at(6).url, "rtsp://127.0.0.1/yard");
    // The order of the start: status request, delete-all, the cameras, the windows (other
    // messages, such as the power-on's network settings, may come between).
    const Bytes wanted{9, 4, 3, 8};
    std::size_t next = 0;
    for (const auto& message : card->messages()) {
        if (next < wanted.size() && message.type == wanted[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, wanted.size());

    HostConnection host(service.waitListening());
    // The card's two video network ports, as its board information reported them before the start.
    const Bytes ports = query(host, 0x0020, true);
    ASSERT_EQ(ports.size(), 32u + 2 * 40);
    EXPECT_EQ(ports[4], 0x20);
    EXPECT_EQ(Bytes(ports.begin() + 32 + 8, ports.begin() + 32 + 12), (Bytes{127, 0, 0, 2}));
    EXPECT_EQ(std::string(ports.begin() + 32 + 20, ports.begin() + 32 + 32), "020000002401");

    const Bytes ids = query(host, 0x0086, false);
    ASSERT_EQ(ids.size(), 22u);
    EXPECT_EQ(ids[4], 0x86);
    EXPECT_EQ(ids[12], 3);
    EXPECT_EQ(Bytes(ids.begin() + 16, ids.end()), (Bytes{5, 0, 6, 0, 9, 0}));

    ASSERT_EQ(service.stop(), 0);
    EXPECT_EQ(service.output().find("hunter2"), std::string::npos) << "no log shows the password";
}
