#pragma once

#include "module/deviceMonitor/SDeviceMonitorTypes.h"
#include "runtime/factory/IDifferenceTypeItem.h"

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>

class CDeviceSimulatorHelper;
class CIICBase;
class CPowerSimulator;

// 1: the device switches itself on when mains power is plugged in; 0: it does not.
using EDevicePowerOnMode = uint8_t;

// The chassis power supplies of one product and the device's power-on behaviour. It keeps one
// reader per supply slot, recognising the maker of each slot's supply once a second; reports the
// supplies' readings; keeps the power-on mode in the main board's ARM chip or, on other board
// revisions, in the vendor storage; switches the power rails. Each product's "CPowerModule"
// derives from it and gives the slots and the bus address of each slot's supply.
class CPowerModuleBase : public IDifferenceTypeItem {
public:
    // Slot -> the 8-bit I2C address (7-bit address shifted left by one) of its supply.
    using JDInfoMap = std::map<int, uint8_t>;

    static constexpr uint8_t kArmChipAddress = 0x48;
    static constexpr uint8_t kArmPowerOnModeRegister = 0x0E;
    static constexpr int kPowerRailGpioA = 43;
    static constexpr int kPowerRailGpioB = 44;

    CPowerModuleBase(const EDeviceID& deviceId, std::string className);
    // Deletes every reader still held.
    ~CPowerModuleBase() override;
    CPowerModuleBase(const CPowerModuleBase&) = delete;
    CPowerModuleBase& operator=(const CPowerModuleBase&) = delete;

    // The product's slot table, a new copy on every call.
    virtual JDInfoMap getJDInfoMap() = 0;

    // Recognises the supply of every slot and creates, replaces or drops its reader. False when
    // the slot table names a slot the reader map lacks (the slots before it keep their new state).
    virtual bool refreshPowerStatus();
    // One entry per slot, 0 to count - 1.
    virtual std::map<PowerID, bool> getPowerConnected();
    virtual std::map<PowerID, uint16_t> getPowerSupply();
    virtual std::map<PowerID, tagSDeviceFanData> getPowerFanSpeed();
    virtual std::map<PowerID, std::map<powerTemperaturePoint, float>> getPowerTemperature();
    virtual uint8_t getDevicePowerCount();

    // Moves a program file away: copies `source` over `target`, kills the process `process` and
    // removes `source`. False when `source` is no file or the copy fails.
    virtual bool removeProgram(const std::string& source, const std::string& target, const std::string& process);
    // Puts a program file back: copies `source` over `target`. The third argument is not used.
    virtual bool recoverProgram(const std::string& source, const std::string& target, const std::string& unused);

    virtual void setDeviceSimulatorHelper(CDeviceSimulatorHelper* hub);
    CDeviceSimulatorHelper* getDeviceSimulatorHelper() const { return m_hub; }

    // Stores the power-on mode where the board revision keeps it and reads it back. Only 0 and 1
    // are taken; false when the mode is refused, the store fails or the value read back differs,
    // and the running mode then stays as it was.
    virtual bool setDevicePowerOnMode(EDevicePowerOnMode mode);
    // The mode, read from the store on the first call and kept from then on.
    virtual EDevicePowerOnMode getDevicePowerOnMode();
    virtual EDevicePowerOnMode getDevicePowerOnModeFromVendor();

    // The mode byte of the ARM chip; 0 when it cannot be read.
    static uint8_t getDevicePowerOnModeFromArm();
    // Drives both power rails (level 0 on, 1 off). False when the GPIO device does not open or a
    // line is not set.
    static bool setDevicePower(bool on);
    // Byte 1 of the vendor power item; the result of the write.
    static bool setPowerBootFlag(bool flag);
    // Whether the board revision keeps the power-on mode in the ARM chip.
    static bool modeLivesInArmChip();

    // Bus 7 with the main board's ARM chip. Tests hand in a bus on a fake driver; nullptr
    // restores the process's own.
    static CIICBase* armBus();
    static void setArmBusForTesting(CIICBase* bus);

    // Slot -> its reader, null while no supply is recognised in the slot.
    std::map<int, CPowerSimulator*> getPowerMap() const { return m_powerMap; }

protected:
    // The products' constructors: `count` slots, each without a reader.
    void setPowerBays(uint8_t count);

    uint8_t m_powerCount = 0;
    // Touched only from the monitoring data's timer thread (refresh and getters).
    std::map<int, CPowerSimulator*> m_powerMap;
    CDeviceSimulatorHelper* m_hub = nullptr;

private:
    // Guards the power-on mode.
    std::shared_mutex m_modeLock;
    bool m_modeKnown = false;
    EDevicePowerOnMode m_strartupMode = 0;
};
