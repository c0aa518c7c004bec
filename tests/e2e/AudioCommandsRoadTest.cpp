// The audio commands through the whole program against the chassis simulator: a port's volume and
// a connection set over TCP reach the cards as audio frames in order, are pushed to a subscribed
// host, are saved, and come back with the power-on of a restart; a new preset scene answers its id
// and gets its file.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/HostAnswers.h"
#include "support/ProductRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using pushframes::u16;

constexpr int kProduct = 38;
constexpr uint8_t kStrapping = 0xB;
constexpr uint16_t kAudioSlot = 4105;
constexpr uint16_t kInputSlot = 4096;
constexpr uint8_t kAudioPort = 5;
constexpr uint8_t kVolume = 80;
// The connection of output port 5 of the card: the port index, then the slot's low byte.
constexpr uint16_t kConnId = kAudioPort * 256 + (kAudioSlot & 0xFF);

constexpr std::size_t kAt = CFpgaLinkPeer::kHeaderSize;

// The audio frames (command 0xAD) the chassis received: sub-command and target slot.
struct SAudioFrame {
    uint8_t sub;
    uint16_t slot;
    Bytes bytes;
};

std::vector<SAudioFrame> audioFrames(CChassisSimulator& sim)
{
    std::vector<SAudioFrame> all;
    for (const auto& f : sim.peer().frames()) {
        if (f.bytes.size() > kAt + 17 && f.bytes[kAt + 16] == 0xAD) {
            all.push_back({f.bytes[kAt + 17], static_cast<uint16_t>(f.bytes[kAt + 1] | (f.bytes[kAt + 2] << 8)),
                           Bytes(f.bytes.begin() + kAt, f.bytes.end())});
        }
    }
    return all;
}

// The sub-commands of the audio frames received after the first `from`.
std::vector<int> subsSince(CChassisSimulator& sim, std::size_t from)
{
    std::vector<int> subs;
    const auto all = audioFrames(sim);
    for (std::size_t i = from; i < all.size(); ++i) {
        subs.push_back(all[i].sub);
    }
    return subs;
}

// The volume frame of the card's port 5 at 80 % (the level is volume x 255 / 100).
bool isVolumeOfPort5(const SAudioFrame& f)
{
    return f.sub == 3 && f.slot == kAudioSlot && f.bytes.size() > 30 && f.bytes[22] == 0x10 &&
           f.bytes[30] == kVolume * 255 / 100;
}

// The mix frame of the connection, switched on with its one input.
bool isConnectionOn(const SAudioFrame& f)
{
    return f.sub == 4 && f.slot == kAudioSlot && f.bytes.size() > 27 && f.bytes[23] == 1 && f.bytes[27] == 1;
}

Bytes portHead(std::size_t length)
{
    Bytes b(length, 0);
    b[0] = kAudioSlot & 0xFF;
    b[1] = kAudioSlot >> 8;
    b[2] = 0xD0;
    b[4] = 1;
    b[5] = kAudioPort;
    return b;
}

Bytes volumeCommand()
{
    Bytes payload = portHead(20);
    payload[18] = 1;
    payload[19] = kVolume;
    return pushframes::hostFrame(0x3100, 0x03, 0x3103, payload);
}

Bytes connectionCommand()
{
    Bytes payload(43 + 12, 0);
    payload[23] = kAudioSlot & 0xFF;
    payload[24] = kAudioSlot >> 8;
    payload[25] = 0xD0;
    payload[27] = 1;
    payload[28] = kAudioPort;
    payload[35] = 1;  // connect
    payload[36] = 1;  // one input: port 0 of the HDMI card
    payload[43] = kInputSlot & 0xFF;
    payload[44] = kInputSlot >> 8;
    payload[45] = 0x11;
    return pushframes::hostFrame(0x3100, 0x06, 0x3106, payload);
}

nlohmann::json readJson(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return nlohmann::json::parse(file, nullptr, false);
}

// The audio folder of the product directory, once the manager has written it.
std::optional<fs::path> audioDir(const fs::path& root)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == "audioConn.json" && it->path().parent_path().filename() == "audio") {
            return it->path().parent_path();
        }
    }
    return std::nullopt;
}

std::optional<fs::path> cardFile(const fs::path& root)
{
    const std::string name = "s" + std::to_string(kAudioSlot) + "b208audioBoard.json";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().parent_path().filename() == "audioBoard") {
            return it->path();
        }
    }
    return std::nullopt;
}

// Whether the card's file holds volume 80 for port 5, and the routing table the connection.
bool savedCard(const fs::path& root)
{
    const auto file = cardFile(root);
    return file && readJson(*file).dump().find("\"interfaceVolume\":80") != std::string::npos;
}
bool savedConnection(const fs::path& root)
{
    const auto dir = audioDir(root);
    const nlohmann::json conn = dir ? readJson(*dir / "audioConn.json") : nlohmann::json();
    return conn.is_object() && conn.contains("audioConnInfo") && conn["audioConnInfo"].size() == 1 &&
           conn["audioConnInfo"][0].value("connId", 0) == kConnId;
}

class AudioCommandsRoad : public ProductRoad {
protected:
    AudioCommandsRoad() : ProductRoad(kProduct, kStrapping) {}
    uint16_t startService()
    {
        const uint16_t port = ProductRoad::startService();
        if (port == 0) {
            return 0;
        }
        // The audio card is started (its file loaded) before a command may save it.
        if (!waitFor([&] { return cardFile(m_service.rootPath("/data")).has_value(); }, 60s)) {
            return 0;
        }
        return port;
    }
};

}  // namespace

TEST_F(AudioCommandsRoad, VolumeAndConnectionReachTheCardsAndHostsAndComeBackAfterARestart)
{
    uint16_t port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    const fs::path data = m_service.rootPath("/data");
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));

        std::size_t before = audioFrames(m_sim).size();
        ASSERT_TRUE(host.send(volumeCommand()));
        const auto ports = pushframes::pushed(host, 0x02D8);
        ASSERT_TRUE(ports.has_value()) << m_service.output();
        ASSERT_GE(ports->size(), 21u + 8 * 41);
        EXPECT_EQ(u16(*ports, 16), kAudioSlot);
        EXPECT_EQ((*ports)[21 + kAudioPort * 41 + 24], kVolume);
        EXPECT_TRUE(waitFor([&] { return subsSince(m_sim, before) == std::vector<int>{3}; }, 10s))
            << m_service.output();
        EXPECT_TRUE(isVolumeOfPort5(audioFrames(m_sim).back()));

        // A remote input: the card's gather module and channel on the back board, the input
        // card's audio on, the output pair, then the mix.
        before = audioFrames(m_sim).size();
        ASSERT_TRUE(host.send(connectionCommand()));
        const auto conn = pushframes::pushed(host, 0x05D8);
        ASSERT_TRUE(conn.has_value()) << m_service.output();
        ASSERT_GE(conn->size(), 43u + 12);
        EXPECT_EQ(u16(*conn, 23), kAudioSlot);
        EXPECT_EQ(u16(*conn, 43), kInputSlot);
        EXPECT_TRUE(waitFor(
            [&] {
                return subsSince(m_sim, before) == std::vector<int>{8, 7, 11, 6, 4};
            },
            10s))
            << m_service.output();
        EXPECT_TRUE(isConnectionOn(audioFrames(m_sim).back()));
    }
    EXPECT_TRUE(waitFor([&] { return savedCard(data) && savedConnection(data); }, 30s)) << m_service.output();
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();

    // The power-on of the next start sends both again.
    const std::size_t beforeRestart = audioFrames(m_sim).size();
    port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    EXPECT_TRUE(waitFor(
        [&] {
            const auto all = audioFrames(m_sim);
            bool volume = false;
            bool connection = false;
            for (std::size_t i = beforeRestart; i < all.size(); ++i) {
                volume = volume || isVolumeOfPort5(all[i]);
                connection = connection || isConnectionOn(all[i]);
            }
            return volume && connection;
        },
        30s))
        << m_service.output();

    // A new scene: its id answered at once, its file written.
    HostConnection host(port);
    Bytes payload(16, 0);
    payload[12] = 4;
    payload.insert(payload.end(), {'l', 'i', 'v', 'e'});
    const Bytes answer = answerOf(host, pushframes::hostFrame(0x3001, 0x00, 0x3001, payload, 0x04));
    ASSERT_GE(answer.size(), 14u) << m_service.output();
    EXPECT_EQ(u16(answer, 12), 0) << "status";
    const uint16_t id = u16(answer, 8);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(waitFor(
        [&] {
            const auto dir = audioDir(data);
            const nlohmann::json scene =
                dir ? readJson(*dir / "audioScenes" / ("scene_id-" + std::to_string(id) + ".json")) : nlohmann::json();
            return scene.is_object() && scene.dump().find("\"name\":\"live\"") != std::string::npos &&
                   scene.dump().find("\"connId\":" + std::to_string(kConnId)) != std::string::npos;
        },
        30s))
        << m_service.output();
    EXPECT_EQ(m_service.stop(), 0) << m_service.output();
}
