/*
 * Checks the link monitor with interface files written into the test root, recorded commands
 * instead of real ones, and callbacks for waiting and pinging. A table test runs one pass per row
 * and compares the packet count, the pings and any restart of the interface. A second test runs
 * the whole loop and proves its timing from the list of waits, without any real delay.
 */
#include "NetworkMonitor.h"

#include "ToolsTestRoot.h"

#include <gmock/gmock.h>

namespace kvotest {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// One link state and what a single pass must make of it. An empty optional means that the file
// does not exist, which is not the same as a file with unusable content.
struct SLinkCase {
    const char* name;
    std::optional<std::string> operstate;
    std::optional<std::string> rxPackets;
    bool peerAnswers;
    int expectedCount;  // getRXPackets
    bool pinged;
    bool restarted;
};

class NetworkMonitorTest : public ToolsTestRoot {
protected:
    void setLink(const std::optional<std::string>& operstate, const std::optional<std::string>& rx)
    {
        std::error_code ec;
        // Removes the files of the row before, so that a missing file is really missing.
        fs::remove_all(inSys("/sys/class/net"), ec);
        fs::create_directories(inSys("/sys/class/net/eth1/statistics"));
        if (operstate) {
            writeText(inSys("/sys/class/net/eth1/operstate"), *operstate);
        }
        if (rx) {
            writeText(inSys("/sys/class/net/eth1/statistics/rx_packets"), *rx);
        }
    }
};

TEST_F(NetworkMonitorTest, OnePassRestartsAnUpLinkThatReceivesNothingOrLosesItsPeer)
{
    // A missing counter reads as -1 and leaves the verdict to the ping, while garbage reads as 0
    // and causes a restart. 4294967296 is held at 2147483647; cut to its low 32 bits it would be 0
    // and look like a dead link.
    const SLinkCase cases[] = {
        {"normal", "up\n", "1234\n", true, 1234, true, false},
        {"down is only reported", "down\n", "0\n", false, 0, false, false},
        {"dormant counts as not down", "dormant\n", "5\n", true, 5, true, false},
        {"no packets though the peer answers", "up\n", "0\n", true, 0, true, true},
        {"peer silent", "up\n", "99\n", false, 99, true, true},
        {"no operstate file", std::nullopt, "7\n", true, 7, true, false},
        {"no counter: the ping decides", "up\n", std::nullopt, true, -1, true, false},
        {"no counter, peer silent", "up\n", std::nullopt, false, -1, true, true},
        {"counter not a number", "up\n", "garbage\n", true, 0, true, true},
        {"counter beyond 32 bits", "up\n", "4294967296\n", true, 2147483647, true, false},
    };
    for (const SLinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        setLink(c.operstate, c.rxPackets);
        commands->clear();
        std::vector<std::string> pings;
        std::vector<milliseconds> waits;
        NetworkMonitor monitor(
            "eth1", "10.1.2.3", [&](milliseconds d) { waits.push_back(d); },
            [&](const std::string& peer) {
                pings.push_back(peer);
                return c.peerAnswers;
            });

        EXPECT_EQ(monitor.getRXPackets(), c.expectedCount);
        monitor.checkOnce();

        EXPECT_EQ(pings, c.pinged ? std::vector<std::string>{"10.1.2.3"} : std::vector<std::string>{});
        if (c.restarted) {
            EXPECT_THAT(commands->recorded(),
                        ElementsAre(ElementsAre("ifconfig", "eth1", "down"), ElementsAre("ifconfig", "eth1", "up")));
            // A restart waits twice, half a second and then a whole one.
            EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(500), milliseconds(1000)}));
        } else {
            EXPECT_TRUE(commands->recorded().empty());
            EXPECT_TRUE(waits.empty());
        }
    }
}

TEST_F(NetworkMonitorTest, LoopWaitsNinetySecondsThenChecksEveryFiveUntilStopped)
{
    // A counter of 0 makes each pass restart the link, so the passes show up in the waits.
    setLink("up\n", "0\n");
    std::vector<milliseconds> waits;
    int pings = 0;
    // The wait callback needs the monitor before it is constructed, so it goes through this
    // pointer, which is set before the loop starts.
    NetworkMonitor* self = nullptr;
    NetworkMonitor monitor(
        "eth1", "10.1.2.3",
        [&](milliseconds d) {
            waits.push_back(d);
            // Counts the waits between passes, not pings: the increment happens only when the
            // interval matches. The second one stops the loop before a third check.
            if (d == NetworkMonitor::kPassInterval && ++pings == 2) {
                self->stop();
            }
        },
        [&](const std::string&) {
            // Nothing is checked during the first delay.
            EXPECT_EQ(waits.front(), NetworkMonitor::kFirstDelay);
            return true;
        });
    self = &monitor;

    monitor.startMonitoring();

    // The first delay, then twice the same three: 500 and 1000 for the restart, 5000 until the
    // next pass.
    EXPECT_EQ(waits,
              (std::vector<milliseconds>{milliseconds(90000), milliseconds(500), milliseconds(1000), milliseconds(5000),
                                         milliseconds(500), milliseconds(1000), milliseconds(5000)}));
    EXPECT_EQ(commands->recorded().size(), 4U) << "two restarts, each down and up";
}

}  // namespace
}  // namespace kvotest
