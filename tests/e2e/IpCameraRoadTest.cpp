// IP cameras through the simulator's IP card: a host adds a camera with verification, the card
// passes it, it reaches the card and the hosts and survives a restart; a layer showing it gets its
// window on the card; a host deletes it; a search ends with the card's results.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using lebytes::le;
using lebytes::put;
using pushframes::hostFrame;

constexpr uint16_t kIpSlot = kDemoIpCardSlot;
constexpr uint8_t kAnswerWanted = 0x04;
const std::string kSecretUrl = "rtsp://viewer:hunter2@127.0.0.1/gate";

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

// Where the service keeps its basic data, as it logs at its start.
std::filesystem::path basicDataFile(ServiceProcess& service)
{
    const std::string output = service.output();
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("CBasicData::CBasicData m_savePath:([^\\r\\n]+)"))) {
        return {};
    }
    return match[1].str();
}

// The ids of the cameras in a basic data file.
std::set<int> savedCameraIds(const std::filesystem::path& file)
{
    std::set<int> ids;
    std::ifstream in(file);
    const nlohmann::json saved = nlohmann::json::parse(in, nullptr, false);
    if (saved.is_object() && saved.contains("IpcInfoVector") && saved["IpcInfoVector"].is_array()) {
        for (const nlohmann::json& camera : saved["IpcInfoVector"]) {
            if (camera.is_object() && camera.contains("IpcInfoID") && camera["IpcInfoID"].is_number_integer()) {
                ids.insert(camera["IpcInfoID"].get<int>());
            }
        }
    }
    return ids;
}

// What a subscribed host hears: the pushed answers' data, read while heartbeats keep the
// connection open (their echoes passed over).
class Listener {
public:
    explicit Listener(uint16_t port) : m_host(port) {}
    bool subscribe() { return pushframes::subscribe(m_host, 3, 0x03); }
    // Reads until answer `answerId` was pushed or `timeout` passed; the pushed data so far.
    bool waitFor(uint16_t answerId, std::chrono::seconds timeout = 40s)
    {
        const Bytes marker = pushframes::answerMarker(answerId);
        const auto until = std::chrono::steady_clock::now() + timeout;
        auto beat = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            if (std::search(m_data.begin(), m_data.end(), marker.begin(), marker.end()) != m_data.end()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= beat) {
                m_host.send(Bytes{0x99, 0x99, 0x00, 0x08, 0, 0, 0, 0});
                beat = std::chrono::steady_clock::now() + 3s;
            }
            Bytes head = m_host.receive(8, 1s);
            if (head.empty()) {
                continue;
            }
            // A header cut by the one-second poll is finished, never dropped: a dropped piece
            // would put every later frame out of step.
            if (head.size() < 8) {
                const Bytes more = m_host.receive(8 - head.size());
                head.insert(head.end(), more.begin(), more.end());
                if (head.size() != 8) {
                    return false;
                }
            }
            if (head[0] == 0x99 && head[1] == 0x99) {
                continue;
            }
            const std::size_t length = std::size_t(head[3] | (head[4] << 8));
            if (length < 8) {
                return false;
            }
            const Bytes rest = m_host.receive(length - 8);
            if (rest.size() != length - 8) {
                return false;
            }
            if (head[0] == 0xF8 && head[1] == 0x00 && rest.size() >= 24) {
                m_data.insert(m_data.end(), rest.begin() + 24, rest.end());
            }
        }
        return false;
    }
    Bytes answer(uint16_t answerId) const { return pushframes::answerIn(m_data, answerId); }
    void clear() { m_data.clear(); }

private:
    HostConnection m_host;
    Bytes m_data;
};

// The answer data (behind the 8-byte frame header) of a plain query.
Bytes query(HostConnection& host, uint16_t answerId)
{
    EXPECT_TRUE(host.send(queryFrame(answerId, 0x00, 11)));
    const Bytes head = host.receive(8);
    if (head.size() != 8) {
        ADD_FAILURE() << "no answer to " << answerId;
        return {};
    }
    return host.receive(std::size_t(head[3] | (head[4] << 8)) - 8);
}

// 006708 with one length-prefixed camera entry.
Bytes addWithVerification(const std::string& name, const std::string& url)
{
    Bytes payload(20, 0);
    put(payload, 10, 1, 2);
    Bytes entry(8, 0);
    put(entry, 4, static_cast<uint32_t>(name.size()), 4);
    entry.insert(entry.end(), name.begin(), name.end());
    Bytes middle(16, 0);
    middle[4] = 1;  // type
    put(middle, 12, static_cast<uint32_t>(url.size()), 4);
    entry.insert(entry.end(), middle.begin(), middle.end());
    entry.insert(entry.end(), url.begin(), url.end());
    payload.insert(payload.end(), entry.begin(), entry.end());
    return hostFrame(0x0067, 0x08, 0x0701, payload, 0x00);
}

std::vector<uint16_t> listedIds(const Bytes& answer0086)
{
    std::vector<uint16_t> ids;
    if (answer0086.size() < 16) {
        return ids;
    }
    for (std::size_t i = 0; i < answer0086[12] && 16 + 2 * i + 1 < answer0086.size(); ++i) {
        ids.push_back(static_cast<uint16_t>(le(answer0086, 16 + 2 * i, 2)));
    }
    return ids;
}

}  // namespace

TEST(IpCameraRoad, ACameraAddedWithVerificationReachesTheCardTheHostsAndARestart)
{
    CChassis chassis = demoChassisWithIpCard();
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    std::shared_ptr<CIpCardFirmware> card = sim.ipCard(kIpSlot);
    ASSERT_NE(card, nullptr);
    card->setSearchResults({0x0200007F, 0x0300007F});
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    const std::filesystem::path settings = service.rootPath("/data/local/videoProcessor/paramConfig.json");
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"spdlog_level":"1"})";

    ASSERT_TRUE(service.start());
    uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    {
        Listener hosts(port);
        ASSERT_TRUE(hosts.subscribe());
        HostConnection host(port);
        ASSERT_TRUE(host.send(addWithVerification("gate", kSecretUrl)));
        // The card gets the verify list, passes the camera when asked, then takes it.
        ASSERT_TRUE(hosts.waitFor(0x38B1)) << service.output();
        ASSERT_TRUE(waitFor([&] { return card->cameras().count(2) == 1; })) << service.output();
        EXPECT_EQ(card->cameras().at(2).url, kSecretUrl) << "the card gets the URL unchanged";
        const Bytes results = hosts.answer(0x0085);
        ASSERT_GE(results.size(), 32u);
        EXPECT_EQ(results[12], 1) << "one camera verified";
        EXPECT_FALSE(hosts.answer(0x0086).empty());
        // The verification queues the save of the basic data behind its pushes: the restart below
        // is for the camera once it is in the file.
        EXPECT_TRUE(waitFor([&] { return savedCameraIds(basicDataFile(service)) == std::set<int>{2}; }))
            << service.output();
    }
    ASSERT_EQ(service.stop(), 0);

    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    HostConnection host(port);
    EXPECT_EQ(listedIds(query(host, 0x0086)), (std::vector<uint16_t>{2})) << "listed after the restart";

    Listener hosts(port);
    ASSERT_TRUE(hosts.subscribe());
    // A screen and a layer showing the camera: the card gets the camera's window.
    Bytes create(32, 0);
    put(create, 6, 6000, 2);
    put(create, 8, 1920, 4);
    put(create, 12, 1080, 4);
    ASSERT_TRUE(host.send(hostFrame(0x100c, 0x08, 0x0301, create, kAnswerWanted)));
    ASSERT_EQ(host.receive(36).size(), 36u) << service.output();
    Bytes layers(24, 0);
    put(layers, 8, 132, 4);
    put(layers, 20, 1, 4);
    Bytes item(132, 0);
    item[16] = 1;   // an IP camera
    item[48] = 21;  // the cameras' video type
    put(item, 20, 2, 4);
    put(item, 80, 960, 4);
    put(item, 84, 540, 4);
    layers.insert(layers.end(), item.begin(), item.end());
    ASSERT_TRUE(host.send(hostFrame(0x1027, 0x01, 0x0302, layers, 0)));
    EXPECT_TRUE(waitFor([&] {
        for (const auto& window : card->windows()) {
            if (window.ipcId == 2) {
                return true;
            }
        }
        return false;
    })) << service.output();

    // The host deletes the camera: the card drops it.
    Bytes remove(20, 0);
    put(remove, 10, 1, 2);
    put(remove, 18, 2, 2);
    ASSERT_TRUE(host.send(hostFrame(0x0067, 0x03, 0x0303, remove, 0)));
    EXPECT_TRUE(waitFor([&] { return card->cameras().count(2) == 0; })) << service.output();

    // A search: it ends with the card's results.
    hosts.clear();
    ASSERT_TRUE(host.send(hostFrame(0x0067, 0x05, 0x0304, {}, 0)));
    ASSERT_TRUE(hosts.waitFor(0x0088)) << service.output();
    const Bytes found = hosts.answer(0x0088);
    ASSERT_EQ(found.size(), 32u + 8) << service.output();
    EXPECT_EQ(found[12], 2);
    EXPECT_EQ(le(found, 32, 4), 0x0200007Fu);
    EXPECT_EQ(le(found, 36, 4), 0x0300007Fu);

    ASSERT_EQ(service.stop(), 0);
    const std::string output = service.output();
    EXPECT_NE(output.find(" 0x00: "), std::string::npos) << "the requests were dumped";
    EXPECT_EQ(output.find("hunter2"), std::string::npos) << "no log shows the password";
    EXPECT_EQ(output.find("68 75 6e 74"), std::string::npos) << "no dump shows it";
}
