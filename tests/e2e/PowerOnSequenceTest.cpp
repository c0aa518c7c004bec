// The power-on work of the whole program against the chassis simulator: once the cards are known
// the worker configures the LAN address, reports its steps in order and sends the power-on
// sequence to the cards. The demo chassis has no screens yet and its net-port card stands in
// without port models, so what reaches the cards is the parameter dispatch alone: one batch start
// and one batch end for "no screen" on the back board around the 3D group, of which only the
// net-port card's (empty) output-port area frame has something to send; no screen-off or port
// frames before, and no restore frames after.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A batch frame for "no screen" as the back board receives it: the 16-byte header (slot 0x00F1,
// interval 1 ms, board type 0xF1, chip 0), the body (command, sub-command 0, batch type 0), the
// whole padded to the 32 bytes of the shortest frame, whose length field then reads 16.
Bytes noScreenBatch(uint8_t command)
{
    Bytes bytes(32, 0);
    bytes[0] = 1;
    bytes[1] = 0xF1;
    bytes[3] = 1;
    bytes[6] = 0xF1;
    bytes[14] = 16;
    bytes[16] = command;
    return bytes;
}

// The output-port area frame of the demo's net-port card (slot 0x100A, type 0x84) without a screen
// and without ports: the header names the card and chip 0, the body holds the command and zeros.
Bytes emptyNetportArea()
{
    Bytes bytes(32, 0);
    bytes[0] = 1;
    bytes[1] = 0x0A;
    bytes[2] = 0x10;
    bytes[3] = 1;
    bytes[6] = 0x84;
    bytes[14] = 16;
    bytes[16] = 0x21;
    return bytes;
}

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

// The frames the cards got apart from the board-information requests, without the link header.
std::vector<Bytes> framesBesidesBoardInfo(CChassisSimulator& sim)
{
    std::vector<Bytes> frames;
    for (const auto& frame : sim.peer().frames()) {
        if (!CChassisSimulator::isBoardInfoRequest(frame.bytes) && frame.bytes.size() >= CFpgaLinkPeer::kHeaderSize) {
            frames.emplace_back(frame.bytes.begin() + CFpgaLinkPeer::kHeaderSize, frame.bytes.end());
        }
    }
    return frames;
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

    // The cards start before the parameters are ready: the SDI card's inputs hear first.
    const std::vector<Bytes> expected = {sdiBitWidth(), sdiBitWidth(), noScreenBatch(0x48), emptyNetportArea(),
                                         noScreenBatch(0x49)};
    EXPECT_EQ(framesBesidesBoardInfo(sim), expected);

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

    EXPECT_EQ(service.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Address, PowerOnSequence, ::testing::Values(SAddressCase{"1", "0"}, SAddressCase{"0", "258"}),
                         [](const ::testing::TestParamInfo<SAddressCase>& info) {
                             return std::string(info.param.appRunning[0] == '1' ? "AppRunning" : "AppMissing");
                         });
