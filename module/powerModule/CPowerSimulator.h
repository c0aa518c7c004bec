#pragma once

#include "module/deviceMonitor/SDeviceMonitorTypes.h"

#include <cstdint>
#include <map>
#include <string>

class CIICBase;

// The reader of one chassis power supply over PMBus, created by the power module when it
// recognises the maker of the supply in a slot. The generic reader knows the standard commands;
// each maker's reader adds what its supplies report. Every read goes over the supplies' I2C bus;
// a read that fails leaves zeros, so a supply that does not answer reads as absent and idle.
class CPowerSimulator {
public:
    // PMBus command codes.
    static constexpr uint8_t kVoutMode = 0x20;
    static constexpr uint8_t kReadVin = 0x88;
    static constexpr uint8_t kReadIin = 0x89;
    static constexpr uint8_t kReadVout = 0x8B;
    static constexpr uint8_t kReadIout = 0x8C;
    static constexpr uint8_t kReadTemperature1 = 0x8D;
    static constexpr uint8_t kReadTemperature2 = 0x8E;
    static constexpr uint8_t kReadTemperature3 = 0x8F;
    static constexpr uint8_t kReadFanSpeed1 = 0x90;
    static constexpr uint8_t kMfrId = 0x99;
    static constexpr uint8_t kMfrRevision = 0x9B;

    // Maker ids of GetManufactureID.
    static constexpr uint8_t kMakerNone = 0;
    static constexpr uint8_t kMakerGreatWall = 1;
    static constexpr uint8_t kMakerFsp = 2;

    // `address` in 8-bit form; `name` is "JD" and the slot number.
    CPowerSimulator(std::string name, uint8_t address);
    virtual ~CPowerSimulator() = default;
    CPowerSimulator(const CPowerSimulator&) = delete;
    CPowerSimulator& operator=(const CPowerSimulator&) = delete;

    virtual bool isPowerValid();
    virtual bool isManufactureMatched();
    virtual std::string GetVersion();
    // Output power in watts; 0 unless VOUT_MODE is the linear format with exponent -9 (0x17).
    virtual float GetPowerSupplyOut();
    // Input power in watts.
    virtual float GetPowerSupplyIn();
    virtual std::map<powerTemperaturePoint, float> GetPowerTemperature();
    // One entry: READ_FAN_SPEED_1's code -> the speed in rpm, truncated.
    virtual std::map<uint8_t, uint16_t> GetPowerFanSpeed();

    // The maker of the supply at `address` from its MFR_ID text: 1 Great Wall, 2 FSP, 0 none.
    static uint8_t GetManufactureID(uint8_t address);

    // PMBus LINEAR11 word (low byte first on the bus).
    static float numericFormatLINEAR11(uint8_t low, uint8_t high);
    // PMBus LINEAR16 word with the exponent of VOUT_MODE `mode`; -1 (logged) when the mode is not
    // the linear format.
    float numericFormatLINEAR16(uint8_t low, uint8_t high, uint8_t mode) const;

    const std::string& getName() const { return m_name; }
    uint8_t getAddress() const { return m_address; }

    // The bus the supplies hang on ("/dev/i2c-2"). Tests hand in a bus built on a fake driver;
    // nullptr restores the process's own.
    static CIICBase* supplyBus();
    static void setSupplyBusForTesting(CIICBase* bus);

protected:
    // Reads `len` bytes of PMBus command `command`; zeros when the read fails.
    void read(uint8_t command, uint8_t* data, int len) const;
    float readLinear11(uint8_t command) const;

    std::string m_name;
    uint8_t m_address;
};

// A Great Wall supply: recognised by its MFR_ID, three temperature points and a revision.
class CPowerGreadWallCRPS800N2 : public CPowerSimulator {
public:
    using CPowerSimulator::CPowerSimulator;
    bool isPowerValid() override { return true; }
    bool isManufactureMatched() override;
    std::string GetVersion() override;
    std::map<powerTemperaturePoint, float> GetPowerTemperature() override;
};

// An FSP-GROUP supply. Once recognised it keeps its reader until the slot reads as empty: its
// maker check always holds.
class CPowerFSPGroup2Q01A : public CPowerSimulator {
public:
    using CPowerSimulator::CPowerSimulator;
    bool isPowerValid() override { return true; }
    bool isManufactureMatched() override;
};
