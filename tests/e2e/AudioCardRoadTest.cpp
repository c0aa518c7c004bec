/*
 * Checks over the network how the service reports an audio card, in two runs of the same service.
 * The first run polls until the card shows up in the slot list, compares the answers about its
 * ports and an input card's embedded audio, and waits for the card's JSON file to be written. The
 * service is then stopped, files are edited and added beside that one, and the second run must
 * answer from them. The helpers keep no state: every query opens its own connection, so only the
 * files on disk link the two runs.
 */
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/HostAnswers.h"
#include "support/ProductRoad.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kProduct = 38;
constexpr uint8_t kStrapping = 0xB;
// Queries carry a slot as low byte then high byte: 4105 is 0x1009 and goes out as 0x09, 0x10. Its
// board type 0xD0 appears in decimal, as 208, in file names and JSON.
constexpr uint16_t kAudioSlot = 4105;
constexpr uint16_t kInputSlot = 4096;

// Little-endian: the bytes 09 10 give 0x1009, which is 4105. Reading past the end gives 0, so a
// short answer fails a comparison instead of reading out of bounds.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// The answer `answerId` to a query whose payload holds `fields` (payload offset, byte).
Bytes query(uint16_t port, uint16_t answerId, std::initializer_list<std::pair<std::size_t, uint8_t>> fields = {})
{
    // The request is a 16-byte header and 64 payload bytes, all zero unless listed in `fields`.
    // Byte 3 has to be set after the resize, as it carries the new total of 80. An offset above 63
    // makes at() throw.
    Bytes request = queryFrame(answerId, 0x00, 9);
    request.resize(16 + 64, 0);
    request[3] = static_cast<uint8_t>(request.size());
    for (const auto& [at, value] : fields) {
        request.at(16 + at) = value;
    }
    HostConnection host(port);
    return answerOf(host, request);
}

// Accepts an answer only if its own length field equals the bytes received, so one cut short
// counts as not answered. The size test comes first because the marker, id and length take up the
// first 8 bytes.
bool answered(const Bytes& data, uint16_t answerId)
{
    return data.size() >= 8 && u32(data, 0) == 0xABABABAB && u16(data, 4) == answerId && u16(data, 6) == data.size();
}

// Board type of each slot in answer 0x0062.
std::map<uint16_t, uint8_t> slotTypes(uint16_t port)
{
    std::map<uint16_t, uint8_t> slots;
    const Bytes data = query(port, 0x0062);
    // An empty map means no usable answer yet, which lets callers simply poll again.
    if (data.size() < 32 || data[4] != 0x62) {
        return slots;
    }
    // Entries of 12 bytes start at 32 and byte 12 gives their number: with 3 entries, `at` takes
    // 32, 44 and 56. The first condition also ends the loop if the answer is shorter than that
    // number promises.
    for (std::size_t at = 32; at + 12 <= data.size() && at < 32 + 12 * std::size_t(data[12]); at += 12) {
        slots[u16(data, at + 2)] = data[at + 4];
    }
    return slots;
}

// Looks for s4105b208audioBoard.json in a directory named audioBoard, passing over paths that
// contain "Backup". The tree may change while the service runs, so directory errors go to `ec` and
// end the search with nullopt instead of throwing.
std::optional<fs::path> cardFile(const fs::path& root)
{
    const std::string name = "s" + std::to_string(kAudioSlot) + "b208audioBoard.json";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().parent_path().filename() == "audioBoard" &&
            it->path().string().find("Backup") == std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

// Parses without exceptions: a missing or half-written file gives a discarded value, for which
// is_object() is false, so a polling caller just tries again.
nlohmann::json readJson(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return nlohmann::json::parse(file, nullptr, false);
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// service is started again.
void writeJson(const fs::path& path, const nlohmann::json& value)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << value.dump();
}

class AudioCardRoad : public ProductRoad {
protected:
    AudioCardRoad() : ProductRoad(kProduct, kStrapping) {}
};

}  // namespace

TEST_F(AudioCardRoad, TheCardItsPortsAndTheInputsAudioReachTheHostAndSeededFilesAreAnswered)
{
    uint16_t port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    // A slot not listed yet is inserted by operator[] with type 0, which differs from 0xD0, so the
    // wait goes on.
    EXPECT_TRUE(waitFor([&] { return slotTypes(port)[kAudioSlot] == 0xD0; }, 60s)) << m_service.output();

    // The port layout of the audio card type.
    Bytes layout;
    EXPECT_TRUE(waitFor(
        [&] {
            layout = query(port, 0x01D8);
            return answered(layout, 0x01D8) && layout.size() >= 40 && layout[12] >= 1;
        },
        30s));
    // The card's entry takes 8 bytes from offset 32, followed by 8 ports of 14 bytes. The last
    // port starts at 40 + 14 * 7 = 138 and has a type of its own, 0x51, where the first has 0x50.
    ASSERT_GE(layout.size(), 40u + 8 * 14);
    EXPECT_EQ(layout[32], 0xD0);
    EXPECT_EQ(layout[33], 8);
    EXPECT_EQ(layout[40], 0x50);
    EXPECT_EQ(layout[40 + 14 * 7], 0x51);
    EXPECT_EQ(layout[41 + 14 * 7], 7);

    // Its ports, with the rates of its record rounded to 100.
    const Bytes ports = query(port, 0x02D8, {{30, kAudioSlot & 0xFF}, {31, kAudioSlot >> 8}, {32, 0xD0}});
    ASSERT_TRUE(answered(ports, 0x02D8));
    // 21 bytes of head and 8 records of 41 make 349 while no port has a name; the end of the test
    // relies on this size.
    ASSERT_EQ(ports.size(), 21u + 8 * 41);
    EXPECT_EQ(u16(ports, 16), kAudioSlot);
    EXPECT_EQ(ports[20], 8);
    EXPECT_EQ(u32(ports, 21 + 19), 48000u);
    EXPECT_EQ(u32(ports, 21 + 2 * 41 + 19), 44100u);
    EXPECT_EQ(ports[21 + 24], 50);

    // The embedded audio of the first input card.
    const Bytes inputs = query(port, 0x07D8, {{18, 1}, {22, kInputSlot & 0xFF}, {23, kInputSlot >> 8}, {24, 0x11}});
    ASSERT_TRUE(answered(inputs, 0x07D8));
    EXPECT_EQ(u16(inputs, 16), 1);
    ASSERT_GE(inputs.size(), 18u + 6 + 30);
    EXPECT_EQ(u16(inputs, 18), kInputSlot);
    EXPECT_EQ(inputs[24 + 14], 1);
    EXPECT_EQ(u32(inputs, 24 + 18), 48000u);

    // The card's file, once the parameters are ready.
    std::optional<fs::path> file;
    EXPECT_TRUE(waitFor(
        [&] {
            file = cardFile(m_service.rootPath("/data"));
            const nlohmann::json j = file ? readJson(*file) : nlohmann::json();
            return j.is_object() && j.contains("audioBoardInfo") && j["audioBoardInfo"]["audioInfo"].size() == 8;
        },
        60s));
    ASSERT_TRUE(file.has_value());
    // The service must be down before its files are changed: a running one could write over them,
    // and the second start is what has to read them.
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();

    // Seeded files: a name in the card's file, the switch, a connection and two scenes.
    const fs::path product = file->parent_path().parent_path();
    nlohmann::json card = readJson(*file);
    // Only the second port gets a name, and the rest of the document is written back as it was
    // read.
    card["audioBoardInfo"]["audioInfo"][1]["audioInterfaceParamInfo"]["interfaceName"] = "mic";
    writeJson(*file, card);
    const fs::path audio = product / "audio";
    writeJson(audio / "audioSignalSwitch.json", {{"audioSignalSwitch", true}});
    writeJson(audio / "audioConn.json", nlohmann::json::parse(R"({"audioConnInfo":[{"connId":1289,
                  "outPort":{"outPort_slot":4105,"outPort_boardType":208,"outPort_boardIdx":9,"outPort_srcType":1,
                             "outPort_srcIdx":5},
                  "inPorts":[{"inPort_slot":4096,"inPort_boardType":17,"inPort_boardIdx":0,"inPort_srcType":0,
                              "inPort_srcIdx":0,"inPort_pageNum":0,"inPort_inputBoardMode":2,"inPort_isMerge":0}]}],
                  "oneClickMute":true,
                  "audioBoardconn":[{"audioBoardconnSlot":4105,"audioBoardconnIds":[1289]}]})"));
    // Deliberately not in ascending order: the id answer below must list 7 before 3, as the file
    // does.
    writeJson(audio / "sceneList.json", {{"idList", {7, 3}}});
    writeJson(audio / "audioScenes" / "scene_id-3.json",
              nlohmann::json::parse(R"({"audioPresetSceneInfo":{"id":3,"name":"three","connsInfo":[],
                                        "boardParamInfos":[],"oneClickMute":0}})"));
    writeJson(audio / "audioScenes" / "scene_id-7.json",
              nlohmann::json::parse(R"({"audioPresetSceneInfo":{"id":7,"name":"seven","connsInfo":[],
                                        "boardParamInfos":[],"oneClickMute":1}})"));

    port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    // Compared whole: marker, id, a length of 16 and, in the last byte, the switch seeded as true.
    EXPECT_EQ(query(port, 0x09D8), (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xD8, 0x09, 16, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    const Bytes mute = query(port, 0x03D8);
    ASSERT_TRUE(answered(mute, 0x03D8));
    EXPECT_EQ(mute[12], 1);
    const Bytes ids = query(port, 0x01D7);
    ASSERT_TRUE(answered(ids, 0x01D7));
    // 32 bytes of head and two entries of 8, so the ids stand at 32 and 40.
    ASSERT_EQ(ids.size(), 48u);
    EXPECT_EQ(u16(ids, 32), 7);
    EXPECT_EQ(u16(ids, 40), 3);
    const Bytes names = query(port, 0x02D7);
    ASSERT_TRUE(answered(names, 0x02D7));
    EXPECT_EQ(std::string(names.begin() + 14 + 22, names.begin() + 14 + 27), "seven");
    const Bytes conn = query(port, 0x05D8, {{30, kAudioSlot & 0xFF}, {35, 5}});
    ASSERT_TRUE(answered(conn, 0x05D8));
    // 43 bytes of head and 12 for the single seeded input. The values checked next come from
    // audioConn.json: board index 9, input slot 4096 and input board mode 2.
    ASSERT_EQ(conn.size(), 43u + 12);
    EXPECT_EQ(u16(conn, 23), kAudioSlot);
    EXPECT_EQ(conn[26], 9);
    EXPECT_EQ(u16(conn, 43), kInputSlot);
    EXPECT_EQ(conn[43 + 8], 2);
    EXPECT_TRUE(waitFor(
        [&] {
            const Bytes p = query(port, 0x02D8, {{30, kAudioSlot & 0xFF}, {31, kAudioSlot >> 8}, {32, 0xD0}});
            // A name follows its port's 41-byte record and pushes the later ones back: the second
            // record starts at 62, so "mic" fills 103 to 105 and the answer grows from 349 to 352
            // bytes. The size is tested first, so the iterators stay in range.
            return answered(p, 0x02D8) && p.size() == 21u + 8 * 41 + 3 &&
                   std::string(p.begin() + 21 + 41 + 41, p.begin() + 21 + 41 + 44) == "mic";
        },
        60s));
    EXPECT_EQ(m_service.stop(), 0) << m_service.output();
}
