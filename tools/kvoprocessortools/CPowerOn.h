#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The power key and the power lines. At start it decides from GPIO 43 whether
// the device runs or stands by; each press of the key then switches between
// the two: from running to standby at once, from standby by a reboot that
// comes up running. The state itself lives in GPIO 43 (0 running, 1 standby).
class CPowerOn {
public:
    static constexpr const char* kPowerDevice = "/dev/gpio_ctrl_power";
    static constexpr const char* kVersionDevice = "/dev/universalGpio";
    static constexpr const char* kPowerKeyDevice = "/dev/power_key";
    static constexpr unsigned long kRegisterRequest = 0x40046B01;
    static constexpr int kPowerGpio = 43;
    static constexpr int kSecondPowerGpio = 44;
    static constexpr int kVersionGpio = 151;

    // The process-wide instance, made (with its start-up decision) on the first call.
    static CPowerOn* getInstance();

    // Reads the level of a line on a GPIO device; -1 on failure.
    using GpioReader = std::function<int(const char* device, int gpio)>;

    // The start-up decision, reading the lines with readGpio.
    CPowerOn();
    // For tests: the lines are read through `reader`.
    explicit CPowerOn(GpioReader reader);
    ~CPowerOn() = default;
    CPowerOn(const CPowerOn&) = delete;
    CPowerOn& operator=(const CPowerOn&) = delete;

    // GPIOs 43 and 44 to 0 (on) or 1 (off). False when the device does not
    // open or a line cannot be set.
    bool setDevicePower(bool on);

    // One press of the power key; run on the key thread, never in the signal.
    void handlePowerKey();

    // The level of a line on one of the GPIO devices, or -1 when it cannot be read.
    static int readGpio(const char* device, int gpio);

    // Asks the power-key driver to signal this process; false when the node is
    // missing, is not a device or refuses the request.
    static bool registerPowerKey();

    // Byte 1 of the power-state vendor item, byte 0 kept.
    static void setPowerBootFlag(std::uint8_t flag);

    // The key thread and the SIGUSR1 handler that wakes it; once per process.
    static void startKeyService();

private:
    GpioReader m_readGpio;
};

// The SIGUSR1 handler: only wakes the key thread.
void sighandler_handler(int sig);
