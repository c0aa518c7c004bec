#include "CPowerOn.h"

#include "ToolsTestRoot.h"

#include <gmock/gmock.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

namespace kvotest {
namespace {

using ::testing::ElementsAre;

constexpr const char* kPower = "/dev/gpio_ctrl_power";
constexpr const char* kVersion = "/dev/universalGpio";

class PowerOnTest : public ToolsTestRoot {
protected:
    PowerOnTest()
    {
        // Both power lines start switched off, so a switch-on is seen.
        setGpioLevels(kPower, {{43, 1}, {44, 1}}, 64);
    }

    // Byte 1 of the power-state item in the vendor-storage stand-in, or -1 when never written.
    int bootFlag() const
    {
        // The file is a row of 34-byte records: two bytes of item number, low byte first, then 32
        // bytes of data. Byte 1 of the data is therefore at offset 3 of the record. A cut-off
        // record at the end is not looked at: with 40 bytes only the one at 0 is checked, since 34
        // + 34 is more than 40.
        const std::string file = readText(inRoot("/data/local/vendor_storage"));
        for (std::size_t at = 0; at + 34 <= file.size(); at += 34) {
            if (file[at] == 0x0F && file[at + 1] == 0) {
                return static_cast<unsigned char>(file[at + 3]);
            }
        }
        // The flag is widened from an unsigned byte to 0..255, so -1 cannot be a stored value.
        return -1;
    }
    void setBootFlag(std::uint8_t flag)
    {
        // The file is replaced by this single record, so items written earlier in the test are
        // gone.
        std::string entry(34, '\0');
        entry[0] = 0x0F;
        entry[2] = 2;  // power-on mode, kept by every change of the flag
        entry[3] = static_cast<char>(flag);
        writeText(inRoot("/data/local/vendor_storage"), entry);
    }
};

// One row of the start-up table: what the reads return and which state must follow.
struct SStartCase {
    const char* name;
    // Level 1 means a board whose power is not managed; 0 and a failed read (-1) both lead to the
    // managed path.
    int versionLevel;
    std::vector<int> powerReads;  // successive reads of GPIO 43
    // When false, the start asks for the version line alone and touches neither the power lines
    // nor the property.
    bool managed;
    bool running;
};

TEST_F(PowerOnTest, StartUpDecisionFollowsTheVersionLineAndTheReadsOfGpio43)
{
    const SStartCase cases[] = {
        {"old board", 1, {}, false, true},
        {"line 43 at 0", 0, {0}, true, true},
        {"version unreadable, line 43 at 0", -1, {0}, true, true},
        {"line 43 at 1 twice", 0, {1, 1}, true, false},
        {"first read failed, second 0", 0, {-1, 0}, true, true},
        {"first read failed, second 1", 0, {-1, 1}, true, false},
        {"first read failed, second other level", 0, {-1, 7}, true, false},
        {"both reads failed", 0, {-1, -1}, true, true},
    };
    for (const SStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each starts from the same state: power lines at 1 to make
        // a switch-on visible, flag at 1 to make its clearing visible, and no property, so that a
        // missing one proves nothing was written.
        commands->clear();
        CMachineActions::clearRecordedForTesting();
        std::error_code ec;
        fs::remove(inRoot("/data/property/sys.kvo.boot_VoraService"), ec);
        setGpioLevels(kPower, {{43, 1}, {44, 1}}, 64);
        setBootFlag(1);

        // The script and the list of questions are declared before the object, as its reader holds
        // references to them.
        std::deque<int> reads(c.powerReads.begin(), c.powerReads.end());
        std::vector<std::string> asked;
        CPowerOn power([&](const char* device, int gpio) {
            asked.push_back(std::string(device) + ":" + std::to_string(gpio));
            // The version line is answered apart and takes nothing from the script, which belongs
            // to GPIO 43.
            if (gpio == 151) {
                return c.versionLevel;
            }
            // A read beyond the script gets 99, a level that stands in no row. For {-1, 7} the
            // first read takes -1, the second 7, and the script is then empty.
            const int level = reads.empty() ? 99 : reads.front();
            if (!reads.empty()) {
                reads.pop_front();
            }
            return level;
        });

        EXPECT_EQ(bootFlag(), 0);
        // Leftover entries mean that fewer reads were made than the row expects: {0} must be
        // settled by one read, while a first 1 or -1 needs a second.
        EXPECT_TRUE(reads.empty()) << "GPIO 43 read " << c.powerReads.size() - reads.size() << " times";
        EXPECT_EQ(asked.front(), std::string(kVersion) + ":151");
        if (!c.managed) {
            EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("ifconfig", "eth0", "up")));
            EXPECT_EQ(property("sys.kvo.boot_VoraService"), std::nullopt);
            EXPECT_EQ(gpioLevel(kPower, 43), 1);
            EXPECT_EQ(asked.size(), 1U);
            continue;
        }
        // No power-key driver here: the lines are switched on before the decision.
        EXPECT_EQ(gpioLevel(kPower, 43), 0);
        EXPECT_EQ(gpioLevel(kPower, 44), 0);
        // Only a second read that succeeds with a level other than 0 leads to standby. Two failed
        // reads count as running, so a broken line does not keep the device off.
        if (c.running) {
            EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("ifconfig", "eth0", "up")));
            EXPECT_EQ(property("sys.kvo.boot_VoraService"), "1");
            EXPECT_TRUE(CMachineActions::recorded().empty());
        } else {
            EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("ifconfig", "eth0", "down")));
            EXPECT_EQ(property("sys.kvo.boot_VoraService"), "0");
            EXPECT_THAT(CMachineActions::recorded(), ElementsAre("kill VoraService"));
        }
    }
}

TEST_F(PowerOnTest, PowerKeyRegistrationNeedsTheDriverNode)
{
    EXPECT_FALSE(CPowerOn::registerPowerKey());
    // An ordinary file can be opened but does not support the key's ioctl, so the node's existence
    // alone is not enough.
    writeText(inSys("/dev/power_key"), "");
    EXPECT_FALSE(CPowerOn::registerPowerKey());
}

TEST_F(PowerOnTest, AMissingKeyNodeIsNoErrorOneThatRefusesTheKeyIs)
{
    CLogRing log;
    // Level 0 on the version line selects the managed path, and 0 on GPIO 43 selects running.
    const auto running = [](const char*, int) { return 0; };
    {
        CPowerOn power(running);  // a development machine: no node at all
    }
    EXPECT_EQ(log.count("error"), 0U);
    EXPECT_EQ(log.count("warning no /dev/power_key: the power key is served by SIGUSR1 alone"), 1U);
    writeText(inSys("/dev/power_key"), "");  // a node that answers no request
    {
        CPowerOn power(running);
    }
    // The ring puts the level before the text, so this match also fixes the level at which the
    // line was logged.
    EXPECT_EQ(log.count("error wuq Failed to ioctl the device file /dev/power_key"), 1U);
}

TEST_F(PowerOnTest, SetDevicePowerWritesBothLinesAndFailsWithoutTheDevice)
{
    // Level 1 on the version line keeps the start from touching the power lines. The levels below
    // thus come from the direct calls, where 0 is on and 1 is off.
    CPowerOn power([](const char*, int) { return 1; });
    EXPECT_TRUE(power.setDevicePower(false));
    EXPECT_EQ(gpioLevel(kPower, 43), 1);
    EXPECT_EQ(gpioLevel(kPower, 44), 1);
    EXPECT_TRUE(power.setDevicePower(true));
    EXPECT_EQ(gpioLevel(kPower, 43), 0);
    EXPECT_EQ(gpioLevel(kPower, 44), 0);

    fs::remove(inSys(kPower));
    EXPECT_FALSE(power.setDevicePower(true));
    // A failed write must not create the device as a plain file, which would let the next call
    // succeed.
    EXPECT_FALSE(fs::exists(inSys(kPower)));
}

TEST_F(PowerOnTest, KeyPressWhileRunningEntersStandby)
{
    // The file needs more than 151 bytes for the version line to be readable; its 0 selects the
    // managed path.
    setGpioLevels(kVersion, {}, 160);
    // The nodes exist but are empty, so any text found in them later was written by the key press.
    for (const int gpio : {89, 90, 91, 92}) {
        writeText(inSys("/sys/class/gpio/gpio" + std::to_string(gpio) + "/direction"), "");
        writeText(inSys("/sys/class/gpio/gpio" + std::to_string(gpio) + "/value"), "");
    }
    writeText(inSys("/sys/class/gpio/export"), "");
    writeText(inSys("/sys/class/drm/card0-DSI-1/status"), "");
    CPowerOn power;  // the real lines: GPIO 43 reads 0 after the start
    ASSERT_EQ(property("sys.kvo.boot_VoraService"), "1");
    // The start has already recorded its own "ifconfig eth0 up", which must not count for the key
    // press.
    commands->clear();

    power.handlePowerKey();

    EXPECT_EQ(readText(inSys("/sys/class/drm/card0-DSI-1/status")), "off\n");
    EXPECT_EQ(property("sys.kvo.boot_VoraService"), "0");
    EXPECT_EQ(gpioLevel(kPower, 43), 1);
    EXPECT_EQ(gpioLevel(kPower, 44), 1);
    EXPECT_EQ(readText(inSys("/sys/class/gpio/export")), "89\n90\n91\n92\n");
    for (const int gpio : {89, 90, 91, 92}) {
        const std::string line = "/sys/class/gpio/gpio" + std::to_string(gpio);
        EXPECT_EQ(readText(inSys(line + "/direction")), "out\n") << gpio;
        EXPECT_EQ(readText(inSys(line + "/value")), "0\n") << gpio;
    }
    EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("ifconfig", "eth0", "down")));
}

TEST_F(PowerOnTest, KeyPressInStandbyMarksTheBootFlagSyncsAndReboots)
{
    setGpioLevels(kVersion, {}, 160);
    setBootFlag(0);
    // The same answer for both reads of GPIO 43 makes the start settle on standby.
    CPowerOn power([](const char*, int gpio) { return gpio == 151 ? 0 : 1; });  // GPIO 43 at 1: standby
    ASSERT_EQ(property("sys.kvo.boot_VoraService"), "0");
    commands->clear();
    // Emptied after the start, so the last check shows that waking leaves the display switch
    // alone.
    writeText(inSys("/sys/class/drm/card0-DSI-1/status"), "");

    power.handlePowerKey();

    EXPECT_EQ(property("sys.kvo.boot_VoraService"), "1");
    EXPECT_EQ(bootFlag(), 1);
    const std::string item = readText(inRoot("/data/local/vendor_storage"));
    EXPECT_EQ(static_cast<int>(item.at(2)), 2) << "the power-on mode byte is kept";
    // The order matters: the flag and property just written have to be flushed before a forced
    // reboot, which skips the normal shutdown.
    EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("sync"), ElementsAre("busybox", "reboot", "-f")));
    EXPECT_EQ(readText(inSys("/sys/class/drm/card0-DSI-1/status")), "");
}

TEST_F(PowerOnTest, KeyPressWithUnreadableLineDoesNothing)
{
    // With both reads failed the start counts the device as running, but the key press may not act
    // on such a guess.
    CPowerOn power([](const char*, int gpio) { return gpio == 151 ? 0 : -1; });
    commands->clear();
    // The start wrote this property, so it is removed to make a write by the key press visible.
    fs::remove(inRoot("/data/property/sys.kvo.boot_VoraService"));
    power.handlePowerKey();
    EXPECT_TRUE(commands->recorded().empty());
    EXPECT_EQ(property("sys.kvo.boot_VoraService"), std::nullopt);
}

}  // namespace
}  // namespace kvotest
