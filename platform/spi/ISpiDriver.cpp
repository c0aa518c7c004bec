/*
 * Holds the one driver shared by the process behind a mutex, and creates the Linux driver when
 * none is installed at the time of asking.
 */
#include "platform/spi/ISpiDriver.h"

#include "platform/spi/CLinuxSpiDriver.h"

#include <mutex>

namespace {
std::mutex g_installMutex;
std::shared_ptr<ISpiDriver> g_installed;
}  // namespace

std::shared_ptr<ISpiDriver> ISpiDriver::current()
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    // Also true after install(nullptr), which is how the Linux driver comes back.
    if (!g_installed) {
        g_installed = std::make_shared<CLinuxSpiDriver>();
    }
    return g_installed;
}

std::shared_ptr<ISpiDriver> ISpiDriver::install(std::shared_ptr<ISpiDriver> driver)
{
    std::lock_guard<std::mutex> lock(g_installMutex);
    std::shared_ptr<ISpiDriver> previous = std::move(g_installed);
    g_installed = std::move(driver);
    return previous;
}
