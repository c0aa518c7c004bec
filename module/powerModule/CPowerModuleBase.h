#pragma once

#include "module/deviceMonitor/SDeviceMonitorTypes.h"
#include "runtime/factory/IDifferenceTypeItem.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CDeviceSimulatorHelper;
class CPowerSimulator;

// The chassis power supplies of one product: the supply bays, the reader of the supply found in
// each bay and the hub. Each product's "CPowerModule" derives from it and gives the number of bays
// and the bus address of each bay's supply.
//
// STAND-IN in part until the power-supply subsystem lands: the bays, their table and the readers'
// ownership are here; probing the bays (refreshPowerStatus), the readings and the power-on mode are
// not built yet.
class CPowerModuleBase : public IDifferenceTypeItem {
public:
    // Bay index -> the 8-bit I2C address (7-bit address shifted left by one) of its supply.
    using JDInfoMap = std::map<int, uint8_t>;

    CPowerModuleBase(const EDeviceID& deviceId, std::string className);
    // Deletes every reader still held.
    ~CPowerModuleBase() override;
    CPowerModuleBase(const CPowerModuleBase&) = delete;
    CPowerModuleBase& operator=(const CPowerModuleBase&) = delete;

    // The product's bay table, a new copy on every call.
    virtual JDInfoMap getJDInfoMap() = 0;
    virtual uint8_t getDevicePowerCount();
    virtual void setDeviceSimulatorHelper(CDeviceSimulatorHelper* hub);
    CDeviceSimulatorHelper* getDeviceSimulatorHelper() const { return m_hub; }

    // Bay index -> its reader, null while no supply is recognised in the bay.
    std::map<int, CPowerSimulator*> getPowerMap();

    // The supplies' readings, as the device's health sampler takes them each second.
    // Stand-in until the supply readers land: no bay is probed, so every bay reads as empty
    // (not recognised, no input power, no fan, no temperature point) and a refresh always succeeds.
    virtual bool refreshPowerStatus();
    virtual std::map<PowerID, bool> getPowerConnected();
    virtual std::map<PowerID, uint16_t> getPowerSupply();
    virtual std::map<PowerID, tagSDeviceFanData> getPowerFanSpeed();
    virtual std::map<PowerID, std::map<powerTemperaturePoint, float>> getPowerTemperature();
    // The stored power-on mode, 1: power on when plugged in. Stand-in: kept in memory only.
    virtual uint8_t getDevicePowerOnMode();
    void setDevicePowerOnMode(uint8_t mode);

protected:
    // The products' constructors: `count` bays, each without a reader.
    void setPowerBays(uint8_t count);

    std::mutex m_powerMutex;
    uint8_t m_powerCount = 0;
    std::map<int, CPowerSimulator*> m_powerMap;
    CDeviceSimulatorHelper* m_hub = nullptr;
    uint8_t m_powerOnMode = 0;
};
