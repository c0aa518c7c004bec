#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The daemon's text commands on UDP: one command per datagram, answered to its sender.
class CUdpConfigAdb {
public:
    // An action returns 1 when it did its work, 0 when it failed.
    using Action = std::function<std::uint8_t()>;

    static constexpr int kDefaultPort = 9100;
    static constexpr std::size_t kMaxCommand = 1023;
    static constexpr const char* kUpgradeDone = "VoraService upgrade done";
    static constexpr const char* kAdbOn = "kvo adb on";
    static constexpr const char* kDeviceIdFile = "/data/local/videoProcessor/defaultConfig.json";
    static constexpr const char* kSaveParamDir = "/data/local/videoProcessor/saveParam";

    // Restores a missing main program, then fills the command table.
    CUdpConfigAdb();

    // Port 9100, or VORA_TOOLS_PORT when it is set to a port number.
    static int port();

    // The server loop; returns only when the socket cannot be made or bound.
    void udpServerRun();

    // Runs the actions of `text`, then "sync". False when the text is not a
    // command; `succeeded` (when given) tells whether every action did its work.
    bool doFuncByIndex(const std::string& text, bool* succeeded = nullptr);

    // The reply to one datagram of `size` bytes, or nothing for an empty one.
    // Only a loopback sender may report a finished upgrade.
    std::optional<std::string> answer(const char* data, std::size_t size, bool fromLoopback);

private:
    void registerCommand(const std::string& text, Action action);
    std::uint8_t selectVariant(int deviceId);
    std::uint8_t clearAllData();
    std::uint8_t adbOn();
    std::uint8_t upgradeDone();

    std::map<std::string, std::vector<Action>> m_commands;
    bool m_senderIsLoopback = false;
};
