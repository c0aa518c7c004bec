// The power-on work of the whole program against the chassis simulator: once the cards are known
// the worker configures the LAN address, reports its steps in order and sends the power-on
// sequence to the cards. The demo chassis has no screens yet; its net-port card has two chips of
// ten ports. What reaches the cards, beside the input cards' own runs (the 12G-SDI inputs' bit
// widths, the other cards' EDIDs), is the net-port card's ports switched off, then the parameter
// dispatch: the board grouping (the card bound to no screen) to the back board and the card, then
// back-board batch frames for "no screen": the layer sequence's bracket, the display sequence's
// bracket with the HDBaseT input card's link modes, the card's output-port area, the output-video
// areas' and the OSD's brackets nested inside it, the card's brightness and port backup, the 3D
// bracket with the area again, the ports' backup once more for the hot-standby settings, and last
// the ports' own state. The power-on set holds the layer kinds, so this is also the one way a
// layer change reaches the cards from outside until hosts can make screens. With screens and
// layers that a host made and the program saved, a restart switches the screens off and on again
// each in the saved order, and their layers' input cards hear of their inputs screen after screen.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using chassisframes::dropStartupTraffic;
using chassisframes::framesBesidesBoardInfo;
using chassisframes::headsText;
using chassisframes::noScreenBatch;
using chassisframes::takeBackgroundTraffic;
using chassisframes::takeStationLogoRestore;

// The bit-width frame of one input of the demo's 12G-SDI card (slot 0x1007, type 0x27): 5 ms
// interval, chip 0, command 0x2C and the colour depth 0; sent to each input as the card starts.
Bytes sdiBitWidth()
{
    Bytes bytes(32, 0);
    bytes[0] = 1;
    bytes[1] = 0x07;
    bytes[2] = 0x10;
    bytes[3] = 5;
    bytes[6] = 0x27;
    bytes[14] = 16;
    bytes[16] = 0x2C;
    return bytes;
}

// The link-mode frame of chip `chip` of the demo's HDBaseT input card (slot 0x1004, type 0x36):
// sub-command 1, the four links of a card in work mode 0 each given code 3.
Bytes hdbtInputLinkMode(uint8_t chip)
{
    Bytes bytes(32, 0);
    bytes[0] = 1;
    bytes[1] = 0x04;
    bytes[2] = 0x10;
    bytes[3] = 1;
    bytes[6] = 0x36;
    bytes[7] = chip;
    bytes[14] = 16;
    bytes[16] = 0x56;
    bytes[17] = 1;
    for (std::size_t link = 19; link < 23; ++link) {
        bytes[link] = 3;
    }
    return bytes;
}

// The board-grouping frame to `slot` (board type `type`): it names the demo's net-port card
// (slot 0x100A) as bound to no screen.
Bytes noScreenGrouping(uint16_t slot, uint8_t type)
{
    Bytes bytes(34, 0);
    bytes[0] = 1;
    bytes[1] = static_cast<uint8_t>(slot & 0xFF);
    bytes[2] = static_cast<uint8_t>(slot >> 8);
    bytes[3] = 1;
    bytes[6] = type;
    bytes[14] = 18;
    bytes[16] = 0x10;
    bytes[27] = 0x0A;
    bytes[28] = 0x10;
    return bytes;
}

// The head of a frame: card slot (two bytes), board type, chip and command, for frames whose
// bodies are their builders' own tests' concern.
constexpr std::size_t kHeadSize = 5;
Bytes head(uint16_t slot, uint8_t type, uint8_t chip, uint8_t command)
{
    return {static_cast<uint8_t>(slot & 0xFF), static_cast<uint8_t>(slot >> 8), type, chip, command};
}
Bytes head(const Bytes& frame)
{
    return frame.size() > 16 ? head(static_cast<uint16_t>(frame[1] | (frame[2] << 8)), frame[6], frame[7], frame[16])
                             : frame;
}

// The port switch frame of chip `chip` of the demo's net-port card: every port bit set to `bits`.
Bytes netportsOff(uint8_t chip, uint8_t bits)
{
    Bytes bytes(32, 0);
    bytes[0] = 1;
    bytes[1] = 0x0A;
    bytes[2] = 0x10;
    bytes[3] = 1;
    bytes[6] = 0x84;
    bytes[7] = chip;
    bytes[14] = 16;
    bytes[16] = 0x38;
    std::fill(bytes.begin() + 21, bytes.begin() + 31, bits);
    return bytes;
}

// The id of the thread that logged the first line containing `text`; empty when none did.
std::string loggingThread(const std::string& output, const std::string& text)
{
    std::istringstream lines(output);
    const std::regex thread(R"(\[th ID:(\d+)\])");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (line.find(text) != std::string::npos && std::regex_search(line, match, thread)) {
            return match[1];
        }
    }
    return {};
}

struct SAddressCase {
    const char* appRunning;
    const char* stepSixResult;
};

class PowerOnSequence : public ::testing::TestWithParam<SAddressCase> {};
}  // namespace

TEST_P(PowerOnSequence, ReachesTheCardsInOrderWhetherOrNotTheAddressCameUp)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ScopedEnv app{"VORA_NETWORK_APP_RUNNING", std::string(GetParam().appRunning)};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceStarting updateProcessInfo: the device parameters are ready", 90s))
        << service.output();

    const Bytes start = noScreenBatch(0x48), end = noScreenBatch(0x49);
    constexpr uint8_t kOsd = 3;
    // Frames whose bodies are their builders' own tests' concern stand here as their heads (card,
    // chip, command); their place is checked here. Inside the layer bracket the back board's
    // crossbar (0x11) and the output card's serdes exchange (0x03/02).
    const Bytes netportArea = head(0x100A, 0x84, 0, 0x21);
    const std::vector<Bytes> layer = {noScreenGrouping(0x00F1, 0xF1), noScreenGrouping(0x100A, 0x84), start,
                                      head(0x00F1, 0xF1, 0, 0x11),    head(0x100A, 0x84, 0, 0x03),    end};
    // The display bracket opens with the test pattern's copy to the back board (0x64).
    const std::vector<Bytes> display = {start,
                                        noScreenBatch(0x64),
                                        hdbtInputLinkMode(0),
                                        hdbtInputLinkMode(1),
                                        netportArea,
                                        start,
                                        end,
                                        noScreenBatch(0x48, kOsd),
                                        noScreenBatch(0x49, kOsd),
                                        end};
    // Then the net-port card's brightness and its ports' backup, chip by chip, and the 3D bracket
    // with the area again.
    const std::vector<Bytes> outputCard = {head(0x100A, 0x84, 1, 0x80), head(0x100A, 0x84, 2, 0x80),
                                           head(0x100A, 0x84, 1, 0x36), head(0x100A, 0x84, 2, 0x36)};
    const std::vector<Bytes> threeD = {start, netportArea, end};
    // After the sequence the hot-standby settings: no screen is listed, so only the ports' backup
    // frames go again, chip by chip.
    const std::vector<Bytes> hotStandby = {head(0x100A, 0x84, 1, 0x36), head(0x100A, 0x84, 2, 0x36)};
    // The sequence is held between the net-port card's ports switched off, chip by chip, and its
    // ports' own state sent back (none is off).
    std::vector<Bytes> expected = {netportsOff(1, 0xFF), netportsOff(2, 0xFF)};
    for (const auto* part : {&layer, &display, &outputCard, &threeD, &hotStandby}) {
        expected.insert(expected.end(), part->begin(), part->end());
    }
    expected.push_back(netportsOff(1, 0));
    expected.push_back(netportsOff(2, 0));
    // Beside the sequence, each input card's own run as it starts: the 12G-SDI card's inputs hear
    // their bit width, the other cards the EDID of each selected port (their bodies are the EDID
    // builder's own tests' concern). The runs may interleave with the sequence's first frames.
    std::vector<Bytes> frames = framesBesidesBoardInfo(sim);
    // The preview card's sampling and the fans' frames are not the sequence's concern, nor the back
    // board's filler frames ahead of it and the front light's frame after it.
    takeBackgroundTraffic(frames);
    dropStartupTraffic(frames);
    // After the sequence the input sources' station logos are restored (none is set: each source
    // hears its logos off), a bracket per source; what has arrived of it is well formed.
    const std::vector<Bytes> logos = takeStationLogoRestore(frames);
    if (!logos.empty()) {
        EXPECT_EQ(logos.front(), noScreenBatch(0x48, 4));
        EXPECT_EQ(std::count(logos.begin(), logos.end(), noScreenBatch(0x48, 4)) -
                      std::count(logos.begin(), logos.end(), noScreenBatch(0x49, 4)),
                  logos.back() == noScreenBatch(0x49, 4) ? 0 : 1);
    }
    std::vector<std::string> inputHeads;
    for (auto f = frames.begin(); f != frames.end();) {
        if (f->size() > 16 && ((*f)[16] == 0x69 || (*f)[16] == 0x2C)) {
            if ((*f)[16] == 0x2C) {
                EXPECT_EQ(*f, sdiBitWidth());
            }
            inputHeads.push_back(std::to_string((*f)[1] | ((*f)[2] << 8)) + "/" + std::to_string((*f)[6]) + "/" +
                                 std::to_string((*f)[16]));
            f = frames.erase(f);
        } else {
            ++f;
        }
    }
    std::stable_sort(inputHeads.begin(), inputHeads.end());
    // Between the display bracket and the output card's frames, the input cards' picture settings:
    // balance (0x2E), picture adjustment per port (0x8C), brightness (0x80) and grey range (0x6B),
    // kind after kind; their bodies are the input-picture builders' tests' concern.
    std::vector<int> pictureKinds;
    std::size_t firstPicture = frames.size();
    for (std::size_t i = 0; i < frames.size();) {
        const Bytes& f = frames[i];
        const int kind = f.size() > 16 ? f[16] : -1;
        const bool inputCard = f.size() > 6 && f[6] != 0xF1 && f[6] != 0x84;
        if (inputCard && (kind == 0x2E || kind == 0x8C || kind == 0x80 || kind == 0x6B)) {
            firstPicture = std::min(firstPicture, i);
            if (pictureKinds.empty() || pictureKinds.back() != kind) {
                pictureKinds.push_back(kind);
            }
            frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    EXPECT_EQ(pictureKinds, (std::vector<int>{0x2E, 0x8C, 0x80, 0x6B}));
    EXPECT_EQ(firstPicture, 2 + layer.size() + display.size());
    EXPECT_EQ(inputHeads,
              (std::vector<std::string>{"4096/17/105", "4096/17/105", "4096/17/105", "4096/17/105", "4097/22/105",
                                        "4097/22/105", "4097/22/105", "4097/22/105", "4103/39/44", "4103/39/44"}));
    ASSERT_EQ(frames.size(), expected.size()) << headsText(frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (expected[i].size() == kHeadSize) {
            EXPECT_EQ(head(frames[i]), expected[i]) << "frame " << i;
        } else {
            EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
        }
    }
    // The serdes exchange's sub-command, and the area naming the card's twenty ports.
    EXPECT_EQ(frames[2 + 4].at(17), 0x02);
    EXPECT_EQ(frames[2 + layer.size() + 4].at(17), 20);

    // The worker's steps in order: the address (a failed one does not stop the power-on work),
    // the first half of the sequence inside step 7, then the second half.
    const std::string out = service.output();
    const std::vector<std::string> steps = {
        "waitConfigIPAddress begin",
        "setDevicesStartUpStepStatus, step:6, status:255",
        std::string("setDevicesStartUpStepStatus, step:6, status:") + GetParam().stepSixResult,
        "waitConfigIPAddress end",
        "setDevicesStartUpStepStatus, step:7, status:255",
        "SendParamToFpgaPowerOn, 137, murvo, ",
        "setDevicesStartUpStepStatus, step:7, status:0",
        "process, 100, murvo, SetDeviceParamReady2",
        "CArmToFpgaFrame::setDisableOutputPort_ex(void)",
        "eventDone EVENT_TYPE_PARAM_INIT",
        "SetDeviceParamReady, bReady=1"};
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const std::size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found + step.size();
    }

    // The power-on work blocks for the cards' pauses: it runs on a pool thread, not on the thread of
    // the device hub that queued it.
    const std::string worker = loggingThread(out, "SendParamToFpgaPowerOn");
    const std::string hub = loggingThread(out, "paramInited=true");
    ASSERT_FALSE(worker.empty());
    ASSERT_FALSE(hub.empty());
    EXPECT_NE(worker, hub);

    // A non-zero exit (the race detector exits 66) is explained by the service's own log.
    EXPECT_EQ(service.stop(), 0) << service.output();
}

INSTANTIATE_TEST_SUITE_P(Address, PowerOnSequence, ::testing::Values(SAddressCase{"1", "0"}, SAddressCase{"0", "258"}),
                         [](const ::testing::TestParamInfo<SAddressCase>& info) {
                             return std::string(info.param.appRunning[0] == '1' ? "AppRunning" : "AppMissing");
                         });

namespace {
// A host command asking for an answer.
Bytes command(uint16_t cmd, uint8_t sub, uint16_t sn, const Bytes& payload)
{
    return pushframes::hostFrame(cmd, sub, sn, payload, 0x04);
}

void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A layer list for screen `screen`: one full layer item per port of the input card (slot, type),
// each `width` wide.
Bytes layersOn(uint8_t screen, uint16_t slot, uint8_t type, const std::vector<uint8_t>& ports, uint32_t width)
{
    Bytes bytes(24, 0);
    bytes[0] = screen;
    put(bytes, 8, 132, 4);
    put(bytes, 20, static_cast<uint32_t>(ports.size()), 4);
    for (const uint8_t port : ports) {
        Bytes item(132, 0);
        put(item, 44, slot, 2);
        item[46] = type;
        item[49] = port;
        put(item, 80, width, 4);
        put(item, 84, width / 2, 4);
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    return bytes;
}

// A batch frame naming screen `id` (screen flag 1).
Bytes screenBatch(uint8_t command, uint8_t id)
{
    Bytes bytes = noScreenBatch(command);
    bytes[4] = 1;
    bytes[5] = id;
    return bytes;
}

// "slot/type" of each frame with `command`, in the order the chassis got them.
std::vector<std::string> headsOf(const std::vector<Bytes>& frames, uint8_t command)
{
    std::vector<std::string> heads;
    for (const Bytes& f : frames) {
        if (f.size() > 16 && f[16] == command) {
            heads.push_back(std::to_string(f[1] | (f[2] << 8)) + "/" + std::to_string(f[6]));
        }
    }
    return heads;
}
}  // namespace

// Screens and layers a host made are saved; after a restart the power-on sequence switches the
// screens off and back on, each in the saved order, and the input cards of their layers are told
// which inputs to forward, screen after screen.
TEST(PowerOnWithScreens, SavedScreensAndLayersReachTheCardsScreenByScreenAfterARestart)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    // Screen 0 shows two inputs of the 3G-SDI card, screen 1 one of the HDMI card: the cards' own
    // order is the other way round.
    constexpr uint16_t kHdmiSlot = 4096, kSdiSlot = 4097;
    constexpr uint8_t kHdmi = 0x11, kSdi = 0x16;
    const fs::path groups = service.rootPath("/data/local/videoProcessor/saveParam/Moraine/outputGroup");
    {
        HostConnection host(port);
        Bytes create(32, 0);
        put(create, 6, 6000, 2);
        put(create, 8, 1920, 4);
        put(create, 12, 1080, 4);
        for (uint16_t sn : {0x0301, 0x0302}) {
            ASSERT_TRUE(host.send(command(0x100c, 0x08, sn, create)));
            ASSERT_EQ(host.receive(36).size(), 36u) << service.output();
        }
        ASSERT_TRUE(host.send(command(0x1027, 0x01, 0x0303, layersOn(0, kSdiSlot, kSdi, {0, 1}, 1111))));
        ASSERT_TRUE(host.send(command(0x1027, 0x01, 0x0304, layersOn(1, kHdmiSlot, kHdmi, {2}, 2222))));
    }
    ASSERT_TRUE(filetext::fileHolds(groups / "og0" / "oglayer.json", "\"width\":1111")) << service.output();
    ASSERT_TRUE(filetext::fileHolds(groups / "og1" / "oglayer.json", "\"width\":2222")) << service.output();
    ASSERT_TRUE(filetext::fileHolds(groups / "outputGroupIds.json", "[0,1]")) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    const std::size_t before = sim.peer().frames().size();
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 90s)) << service.output();
    // The screens' switch-on bracket closes the sequence; the output thread may still be sending it.
    const std::vector<Bytes> bracket = {noScreenBatch(0x48), noScreenBatch(0x48), screenBatch(0x49, 0),
                                        screenBatch(0x49, 1)};
    std::vector<Bytes> frames, portSwitches;
    for (int i = 0; i < 100; ++i) {
        frames.clear();
        portSwitches.clear();
        // Apart from the input cards' own runs as they start (EDIDs, bit widths), and the net-port
        // card's port switches that hold the sequence, checked below.
        for (const Bytes& f : framesBesidesBoardInfo(sim, before)) {
            if (f.size() > 16 && f[6] == 0x84 && f[16] == 0x38) {
                portSwitches.push_back(f);
            } else if (f.size() <= 16 || (f[16] != 0x69 && f[16] != 0x2C)) {
                frames.push_back(f);
            }
        }
        // The station-logo restore that follows the sequence is its own tests' concern, as are the
        // preview card's sampling, the fans' frames, the back board's filler frames ahead of it, the
        // front light's frame after it and the net-port card's port backup, which goes again after
        // the screens changed.
        takeStationLogoRestore(frames);
        takeBackgroundTraffic(frames);
        dropStartupTraffic(frames);
        std::erase_if(frames, [](const Bytes& f) { return f.size() > 16 && f[6] == 0x84 && f[16] == 0x36; });
        if (frames.size() > 2 * bracket.size() && std::equal(bracket.begin(), bracket.end(), frames.end() - 4)) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GT(frames.size(), 2 * bracket.size()) << service.output();
    // Both brackets: a batch start for each screen (no output card names them), then each
    // screen's batch end in the saved order.
    EXPECT_EQ(std::vector<Bytes>(frames.begin(), frames.begin() + 4), bracket);
    EXPECT_EQ(std::vector<Bytes>(frames.end() - 4, frames.end()), bracket) << headsText(frames);
    // The net-port card's ports off before the sequence and their own state (none off) after it.
    EXPECT_EQ(portSwitches,
              (std::vector<Bytes>{netportsOff(1, 0xFF), netportsOff(2, 0xFF), netportsOff(1, 0), netportsOff(2, 0)}));
    EXPECT_EQ(std::count(frames.begin(), frames.end(), screenBatch(0x49, 0)), 2);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), screenBatch(0x49, 1)), 2);
    // The layers came back with their screens: their cards, and no other, are told their inputs,
    // in the screens' order.
    EXPECT_EQ(headsOf(frames, 0x32),
              (std::vector<std::string>{std::to_string(kSdiSlot) + "/" + std::to_string(kSdi),
                                        std::to_string(kHdmiSlot) + "/" + std::to_string(kHdmi)}));
    EXPECT_EQ(service.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << service.output();
    }
}
