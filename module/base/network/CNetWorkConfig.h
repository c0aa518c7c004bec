#pragma once

// Applies the stored settings of eth0 and eth1 once at start-up, after the
// network app that owns the interfaces is running. Every operation waits
// (up to about 140 s when the app never starts): call them only from the
// start-up worker's thread, never from the event loop or the tick thread.
class CNetWorkConfig {
public:
    static constexpr int kAppWaitsOfOneSecond = 120;
    static constexpr int kAppWaitsOf100Ms = 200;

    // True when the settings were applied with the app running.
    static bool waitConfigIPAddress();
    // Applies the settings when the app runs; `wait` = 1 waits 1 s first.
    static bool SetLanIpAddress(int wait);
    // Waits up to 20 s for the app, then applies the settings in any case;
    // whether the app ran.
    static bool ConfigLanIpAddressTry20s();

private:
    static void applyStoredSettings();
};
