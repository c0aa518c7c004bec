/*
 * Keeps one process-wide driver behind a mutex. It is created on the first request and handed out
 * as a shared pointer, so a holder keeps its driver alive after another is installed.
 */
#include "platform/i2c/II2cDriver.h"

#include "platform/i2c/CLinuxI2cDriver.h"

#include <mutex>

namespace {
std::mutex g_installMutex;
std::shared_ptr<II2cDriver> g_installed;
}  // namespace

std::shared_ptr<II2cDriver> II2cDriver::current()
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (!g_installed) {
        g_installed = std::make_shared<CLinuxI2cDriver>();
    }
    return g_installed;
}

std::shared_ptr<II2cDriver> II2cDriver::install(std::shared_ptr<II2cDriver> driver)
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    std::shared_ptr<II2cDriver> previous = std::move(g_installed);
    g_installed = std::move(driver);
    // Null when no driver was installed or created yet; handing that null back to install is
    // valid.
    return previous;
}
