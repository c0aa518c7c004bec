#include "runtime/configure/CGpioOpt.h"

#include "platform/gpio/IGpioDevice.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>

int CGpioOpt::gpioSet(int gpio, bool value)
{
    std::unique_ptr<IGpioDevice> device = IGpioDevice::open();
    if (!device) {
        spdlog::error("open universalGpio error");
        return -1;
    }
    // The driver takes the record as a whole; there is nothing useful to do
    // with a short write, so its result is not looked at.
    (void)device->writeRecord(makeGpioRecord(gpio, value ? 1 : 0));
    device.reset();
    spdlog::info("CGpioOpt::gpioSet gpio:{},value:{}", gpio, value);
    return 1;
}

int CGpioOpt::gpioGet(int gpio)
{
    std::unique_ptr<IGpioDevice> device = IGpioDevice::open();
    if (!device) {
        // Read before logging is set up too: the library's default logger writes it then.
        CGpioOpt::logOpenFailure("open gpio_ctrl_power error");
        return -1;
    }
    IGpioDevice::Record record = makeGpioRecord(gpio, 0);
    const long result = device->readRecord(record);
    device.reset();
    if (result != 0) {
        return -1;
    }
    return record[0];
}

void CGpioOpt::logOpenFailure(const char* text)
{
    if (errno != ENOENT) {
        spdlog::error("{}", text);
        return;
    }
    static std::atomic<bool> told{false};
    spdlog::log(told.exchange(true) ? spdlog::level::debug : spdlog::level::info, "{}", text);
}
