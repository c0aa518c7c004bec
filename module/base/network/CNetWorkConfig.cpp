/*
 * Applies the stored settings of eth0 and eth1 once the app runs. waitConfigIPAddress waits for
 * the app, tries SetLanIpAddress, and falls back to ConfigLanIpAddressTry20s, which applies the
 * settings even if the app never appears. Both ways end in applyStoredSettings.
 */
#include "module/base/network/CNetWorkConfig.h"

#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace {
// Checks for the app up to `tries` times, `interval` apart, until it runs.
bool waitForApp(int tries, std::chrono::milliseconds interval)
{
    // Sleeps before each check, so callers test once themselves first; a failed wait takes at
    // least tries times interval.
    for (int i = 0; i < tries; ++i) {
        CNetworkUtils::sleepFor(interval);
        if (CNetworkUtils::SelvaneIsRunning()) {
            return true;
        }
    }
    return false;
}
}  // namespace

bool CNetWorkConfig::waitConfigIPAddress()
{
    if (!CNetworkUtils::SelvaneIsRunning()) {
        // The result is not needed, since SetLanIpAddress checks the app again.
        waitForApp(kAppWaitsOfOneSecond, std::chrono::seconds(1));
    }
    if (SetLanIpAddress(1)) {
        return true;
    }
    return ConfigLanIpAddressTry20s();
}

bool CNetWorkConfig::SetLanIpAddress(int wait)
{
    if (!CNetworkUtils::SelvaneIsRunning()) {
        return false;
    }
    // Any value other than 1 applies the settings without the pause.
    if (wait == 1) {
        CNetworkUtils::sleepFor(std::chrono::seconds(1));
    }
    applyStoredSettings();
    // True means that the app was running; missing basic data is only logged.
    return true;
}

bool CNetWorkConfig::ConfigLanIpAddressTry20s()
{
    bool running = CNetworkUtils::SelvaneIsRunning();
    if (!running) {
        running = waitForApp(kAppWaitsOf100Ms, std::chrono::milliseconds(100));
        if (!running) {
            spdlog::error("selvane not running!");
        }
    }
    // Continues without the app as well; the return value tells the caller which case it was.
    CNetworkUtils::sleepFor(std::chrono::seconds(1));
    applyStoredSettings();
    return running;
}

void CNetWorkConfig::applyStoredSettings()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr) {
        spdlog::error("CNetWorkConfig: no basic data, network settings not applied");
        return;
    }
    // Both settings are copied before the first is applied, because SetIpAddress can block.
    const tagSNetworkSetting eth0 = basic->GetDeviceNetWork();
    const tagSNetworkSetting eth1 = basic->GetEth1NetworkSetting();
    CNetworkUtils::SetIpAddress(eth0, "eth0");
    CNetworkUtils::SetIpAddress(eth1, "eth1");
}
