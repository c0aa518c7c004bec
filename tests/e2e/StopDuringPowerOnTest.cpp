// Stopping the program while its power-on worker is still sending the power-on set (inside the
// pauses that give the cards time) must end it cleanly: the worker finishes or gives up before
// the device model and the FPGA frame engine go away.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace std::chrono_literals;
}  // namespace

TEST(StopDuringPowerOn, EndsCleanlyWhileThePowerOnSetIsBeingSent)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ScopedEnv app{"VORA_NETWORK_APP_RUNNING", "1"};
    ServiceProcess service(ServiceProcess::Options{});
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SendParamToFpgaPowerOn", 90s)) << service.output();
    const int status = service.stop(30s);
    const std::string output = service.output();
    EXPECT_EQ(status, 0) << service.describeState() << "\n"
                         << output.substr(output.size() > 6000 ? output.size() - 6000 : 0);
    EXPECT_EQ(output.find("device parameters are ready"), std::string::npos)
        << "the stop came too late to test the pause";
}
