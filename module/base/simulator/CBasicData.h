#pragma once

#include "module/base/paramStore/IBaseStoreParam.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

class CDeviceSimulatorHelper;

// The USB disk ports of the front panel.
enum EUSBID : uint8_t {
    USBID_1 = 1,
    USBID_2 = 2,
};

// Basic device data: name, stored network settings, function-support and
// switch flags, USB-disk state.
//
// Stand-in: only the values the device answers read, kept in memory. The
// parameter file, the host commands that change them and the hot-plug
// subscription belong to the device model and are not built yet; until then
// every value is that of a fresh device (all zero, empty name), and the hub's
// save and load pass over it (a store without a file).
class CBasicData : public IBaseStoreParam {
public:
    explicit CBasicData(CDeviceSimulatorHelper* hub = nullptr) : m_hub(hub) {}

    bool paramToJson(nlohmann::json& /*json*/) override { return false; }
    bool loadParamFromJson(const nlohmann::json& /*json*/) override { return false; }

    static constexpr std::size_t kFunctionSupportLength = 23;
    static constexpr std::size_t kNetWorkLength = 32;
    // Packed function-support bits; the answers read bytes 0-3, 5-8, 9-12, 13-16 and 21.
    using FunctionSupport = std::array<uint8_t, kFunctionSupportLength>;
    // Stored network settings: bytes 1-8 address and mask, 9-12 gateway,
    // 13-14 a further setting, 15-20 MAC address.
    using NetWork = std::array<uint8_t, kNetWorkLength>;

    FunctionSupport GetFunctionSupportFlag();
    void SetFunctionSupportFlag(const FunctionSupport& flags);
    uint16_t GetRealTimeChangeFlag();
    void SetRealTimeChangeFlag(uint16_t flags);
    int GetFunctionSwitchFlag();
    void SetFunctionSwitchFlag(int flags);
    bool getUDiskConnectInfo(EUSBID id);
    void setUDiskConnectInfo(EUSBID id, bool connected);
    std::string GetDeviceName();
    void SetDeviceName(const std::string& name);
    NetWork GetDeviceNetWork();
    void SetDeviceNetWork(const NetWork& netWork);

private:
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
    std::mutex m_mutex;
    FunctionSupport m_functionSupport{};
    uint16_t m_realTimeChangeFlag = 0;
    int m_functionSwitchFlag = 0;
    bool m_uDisk1 = false;
    bool m_uDisk2 = false;
    std::string m_deviceName;
    NetWork m_netWork{};
};
