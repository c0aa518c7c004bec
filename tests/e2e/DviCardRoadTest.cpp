// Two DVI x4 input cards in the product whose input slots differ in kind: the one in a double-4K
// slot comes up fault-free with its four ports and keeps its card file through a restart, the one
// in an ordinary input slot stays present with error 2 (the slot does not take it).
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr int kProduct = 38;
constexpr uint8_t kStrapping = 0xB;
constexpr uint16_t kDoubleSlot = 4101;
constexpr uint16_t kSingleSlot = 4104;
constexpr uint8_t kDvi = 0x10;

// A DVI x4 card: its video FPGA with four ports (two signals), the ARM, the audio FPGA.
std::string dviCard(uint16_t slot)
{
    return R"({"slot": )" + std::to_string(slot) + R"(, "boardType": 16, "chips": [
        {"chipIdx": 0, "chipType": 1, "majorVersion": 1, "minorVersion": 3, "temperature": "0xC200",
         "upgradeStatus": 5, "videoInput": {"dataLength": 560, "link": 1, "ports": [
            {"chipPort": 0, "signal": 1, "width": 1920, "height": 1080, "frameRateHz": 60, "format": 3,
             "signalType": 16, "sampleRate": 48000},
            {"chipPort": 1, "signal": 0, "signalType": 16},
            {"chipPort": 2, "signal": 1, "width": 1280, "height": 1024, "frameRateHz": 75, "format": 3,
             "signalType": 16},
            {"chipPort": 3, "signal": 0, "signalType": 16}]}},
        {"chipIdx": 1, "chipType": 2, "majorVersion": 1, "minorVersion": 3, "temperature": "0xC210",
         "upgradeStatus": 5},
        {"chipIdx": 2, "chipType": 1, "majorVersion": 1, "minorVersion": 3, "temperature": "0xC220",
         "upgradeStatus": 5, "extension": [0, 0, 0, 0, 40, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}]})";
}

// The product's demo chassis and a DVI x4 card for `slot`.
CChassis::SCard dviCardFor(uint16_t slot)
{
    std::string error;
    const std::optional<CChassis> parsed = CChassis::fromJson(R"({"slots": [)" + dviCard(slot) + "]}", &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? parsed->slots.at(slot) : CChassis::SCard{};
}

// Board type and smallest error code of each slot, from answer 0x0062.
struct SSlotState {
    uint8_t boardType = 0;
    uint8_t error = 0;
};
std::map<uint16_t, SSlotState> slotStates(uint16_t port)
{
    std::map<uint16_t, SSlotState> slots;
    HostConnection host(port);
    const Bytes data = answerOf(host, queryFrame(0x0062, 0x00, 7));
    if (data.size() < 32 || data[4] != 0x62 || data[5] != 0x00) {
        return slots;
    }
    for (std::size_t at = 32; at + 12 <= data.size() && at < 32 + 12 * std::size_t(data[12]); at += 12) {
        slots[uint16_t(data[at + 2] | (data[at + 3] << 8))] = SSlotState{data[at + 4], data[at + 9]};
    }
    return slots;
}

bool bothCardsAnswered(uint16_t port)
{
    std::map<uint16_t, SSlotState> slots = slotStates(port);
    return slots[kDoubleSlot].boardType == kDvi && slots[kDoubleSlot].error == 0 &&
           slots[kSingleSlot].boardType == kDvi && slots[kSingleSlot].error == 2;
}

std::optional<fs::path> cardFile(const fs::path& root)
{
    const std::string name = "s" + std::to_string(kDoubleSlot) + "b" + std::to_string(kDvi) + "param";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // The primary file, not its backup copies.
        if (it->path().filename() == name && it->path().parent_path().filename() == "inputBoard" &&
            it->path().string().find("backup") == std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

using filetext::readFile;

std::size_t portObjects(const std::string& text)
{
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("videoInputBoardInfo") || !j["videoInputBoardInfo"].contains("videoInfo")) {
        return 0;
    }
    return j["videoInputBoardInfo"]["videoInfo"].size();
}

}  // namespace

TEST(DviCardRoad, ADoubleFourKSlotTakesTheCardAnotherInputSlotHoldsItWithErrorTwo)
{
    CChassis chassis = demoChassis(kProduct);
    ASSERT_EQ(chassis.slots.count(kDoubleSlot) + chassis.slots.count(kSingleSlot), 0u);
    chassis.slots[kDoubleSlot] = dviCardFor(kDoubleSlot);
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    const std::map<int, uint8_t> pins = FakeGpio::strappingPins(kStrapping);
    FakeGpio gpio(pins);
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    // A card that never comes up holds the start-up checks to their time-out: the second card is
    // plugged in once the device is up.
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    sim.plugCard(kSingleSlot, dviCardFor(kSingleSlot));
    EXPECT_TRUE(waitFor([&] { return bothCardsAnswered(port); }, 60s)) << service.output();

    std::optional<fs::path> file;
    std::string saved;
    EXPECT_TRUE(waitFor(
        [&] {
            file = cardFile(service.rootPath("/data"));
            saved = file ? readFile(*file) : std::string();
            return portObjects(saved) == 4;
        },
        60s))
        << saved;
    ASSERT_TRUE(file.has_value());
    EXPECT_NE(saved.find("\"videoType\":22"), std::string::npos) << "the odd chip ports are dual-link";
    const auto writtenBefore = fs::last_write_time(*file);
    ASSERT_EQ(service.stop(), 0) << service.output();

    // After a restart the card loads its file and writes it again, unchanged.
    ASSERT_TRUE(sim.pullCard(kSingleSlot));
    port = service.startUntilReady(60s);
    ASSERT_NE(port, 0) << service.output();
    EXPECT_TRUE(waitFor([&] { return fs::exists(*file) && fs::last_write_time(*file) != writtenBefore; }, 60s))
        << "the card file was not written again";
    EXPECT_EQ(readFile(*file), saved);
    EXPECT_EQ(service.stop(), 0);
}
