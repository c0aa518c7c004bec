#include "CPowerOn.h"

#include "CMainProgramInstaller.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"
#include "platform/gpio/IGpioDevice.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/properties/CSystemProperties.h"
#include "platform/system/CMachineActions.h"
#include "runtime/utils/CRkVendorStorage.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Write end of the pipe that carries key presses out of the signal handler.
int g_keyPipeWrite = -1;

void runCommand(const std::vector<std::string>& argv)
{
    CProcessPlatform::commandRunner()->run(argv);
}

void setBootProperty(const char* value)
{
    if (!CSystemProperties::set(CMainProgramInstaller::kBootProperty, value)) {
        spdlog::error("CPowerOn: {} not set to {}", CMainProgramInstaller::kBootProperty, value);
    }
}

// A sysfs attribute is written only where it cannot harm the machine: in the
// fake tree of VORA_SYS_ROOT, or on the device (VORA_MACHINE_ACTIONS).
void writeSysfs(const std::string& path, const std::string& text)
{
    const char* sysRoot = std::getenv("VORA_SYS_ROOT");
    if ((sysRoot == nullptr || *sysRoot == '\0') && !CMachineActions::enabled()) {
        spdlog::info("CPowerOn: {} > {} recorded, not done", text, path);
        return;
    }
    const std::string target = CPlatformPaths::sysPath(path);
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const std::string line = text + "\n";
    if (!fd || ::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        spdlog::error("CPowerOn: {} not written to {}: {}", text, target, std::strerror(errno));
    }
}

void serveKeyPresses(int readEnd)
{
    for (;;) {
        pollfd waiting{readEnd, POLLIN, 0};
        if (::poll(&waiting, 1, -1) < 0) {
            continue;
        }
        // Presses that came in while the last one was served merge into one.
        char drained[64];
        while (::read(readEnd, drained, sizeof drained) > 0) {
        }
        try {
            CPowerOn::getInstance()->handlePowerKey();
        } catch (const std::exception& e) {
            spdlog::error("CPowerOn: power key not served: {}", e.what());
        } catch (...) {
            spdlog::error("CPowerOn: power key not served");
        }
    }
}

}  // namespace

void sighandler_handler(int sig)
{
    if (sig != SIGUSR1 || g_keyPipeWrite < 0) {
        return;
    }
    const int savedErrno = errno;
    const char press = 1;
    // A full pipe already holds a press, which is all the key thread needs.
    [[maybe_unused]] const ssize_t written = ::write(g_keyPipeWrite, &press, 1);
    errno = savedErrno;
}

void CPowerOn::startKeyService()
{
    static std::once_flag started;
    std::call_once(started, [] {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            spdlog::error("CPowerOn: no key pipe: {}", std::strerror(errno));
            return;
        }
        g_keyPipeWrite = ends[1];
        std::thread(serveKeyPresses, ends[0]).detach();
        struct sigaction action {};
        action.sa_handler = sighandler_handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR1, &action, nullptr);
    });
}

CPowerOn* CPowerOn::getInstance()
{
    static CPowerOn instance;
    return &instance;
}

int CPowerOn::readGpio(const char* device, int gpio)
{
    std::unique_ptr<IGpioDevice> node = IGpioDevice::openNode(device);
    if (!node) {
        std::printf("open gpio_ctrl_power error\n");
        std::fflush(stdout);
        return -1;
    }
    IGpioDevice::Record record = makeGpioRecord(gpio, 0);
    if (node->readRecord(record) != 0) {
        return -1;
    }
    return record[0];
}

bool CPowerOn::setDevicePower(bool on)
{
    std::unique_ptr<IGpioDevice> node = IGpioDevice::openNode(kPowerDevice);
    if (!node) {
        spdlog::error("open gpio_ctrl_power error\n");
        return false;
    }
    const std::uint8_t level = on ? 0 : 1;
    bool allSet = true;
    for (const int gpio : {kPowerGpio, kSecondPowerGpio}) {
        if (node->writeRecord(makeGpioRecord(gpio, level)) != static_cast<long>(IGpioDevice::kRecordSize)) {
            spdlog::error("CPowerOn: GPIO {} not set to {}", gpio, level);
            allSet = false;
        }
    }
    return allSet;
}

bool CPowerOn::registerPowerKey()
{
    const std::string path = CPlatformPaths::sysPath(kPowerKeyDevice);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    // A plain file answers no request: only the driver's node can signal the key.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    int pid = static_cast<int>(::getpid());
    return ::ioctl(fd.get(), kRegisterRequest, &pid) >= 0;
}

void CPowerOn::setPowerBootFlag(std::uint8_t flag)
{
    std::uint8_t item[2] = {};
    CRkVendorStorage::readVendorStorage(EVendorType::PowerStateVendorItem, item, sizeof item);
    item[1] = flag;
    if (CRkVendorStorage::writeVendorStorage(EVendorType::PowerStateVendorItem, item, sizeof item) != 0) {
        spdlog::error("CPowerOn: power boot flag not set to {}", flag);
    }
}

CPowerOn::CPowerOn() : CPowerOn(readGpio) {}

CPowerOn::CPowerOn(GpioReader reader) : m_readGpio(std::move(reader))
{
    const int versionLevel = m_readGpio(kVersionDevice, kVersionGpio);
    spdlog::info("CPowerOn::CPowerOn v14gpio{}", versionLevel);
    if (versionLevel == 1) {
        setPowerBootFlag(0);
        runCommand({"ifconfig", "eth0", "up"});
        return;
    }
    setPowerBootFlag(0);
    startKeyService();
    if (!registerPowerKey()) {
        // A board without the key's driver (a development machine) has no node at all: that is
        // no failure, the key is then the SIGUSR1 a test or an operator sends.
        if (::access(CPlatformPaths::sysPath(kPowerKeyDevice).c_str(), F_OK) != 0) {
            spdlog::warn("no {}: the power key is served by SIGUSR1 alone", kPowerKeyDevice);
        } else {
            spdlog::error("wuq Failed to ioctl the device file {}", kPowerKeyDevice);
        }
        setDevicePower(true);
    }
    // A first read that does not say running is checked once more: the second
    // read's level decides, and a device that cannot be read at all runs (a
    // board without the power lines must not stay dark).
    bool running = m_readGpio(kPowerDevice, kPowerGpio) == 0;
    if (!running) {
        running = m_readGpio(kPowerDevice, kPowerGpio) <= 0;
    }
    if (running) {
        runCommand({"ifconfig", "eth0", "up"});
        setBootProperty("1");
        spdlog::info("CPowerOn::CPowerOn ifconfig eth0 up {} {}", "CPowerOn", __LINE__);
    } else {
        runCommand({"ifconfig", "eth0", "down"});
        CMachineActions::killProcessByName(CMainProgramInstaller::kProgramName);
        setBootProperty("0");
        spdlog::info("CPowerOn::CPowerOn ifconfig eth0 down {} {}", "CPowerOn", __LINE__);
    }
    spdlog::info("wuq set device OK ");
}

void CPowerOn::handlePowerKey()
{
    spdlog::info("wuq got signal {}", m_readGpio(kPowerDevice, kPowerGpio));
    if (m_readGpio(kPowerDevice, kPowerGpio) == 1) {
        setBootProperty("1");
        setPowerBootFlag(1);
        // The reboot skips the orderly shutdown: what was just written must reach storage first.
        runCommand({"sync"});
        runCommand({"busybox", "reboot", "-f"});
        spdlog::info("wuq got signal yes");
        return;
    }
    if (m_readGpio(kPowerDevice, kPowerGpio) != 0) {
        return;
    }
    writeSysfs("/sys/class/drm/card0-DSI-1/status", "off");
    setBootProperty("0");
    setDevicePower(false);
    for (const int gpio : {89, 90, 91, 92}) {
        const std::string line = std::to_string(gpio);
        writeSysfs("/sys/class/gpio/export", line);
        writeSysfs("/sys/class/gpio/gpio" + line + "/direction", "out");
        writeSysfs("/sys/class/gpio/gpio" + line + "/value", "0");
    }
    runCommand({"ifconfig", "eth0", "down"});
}
