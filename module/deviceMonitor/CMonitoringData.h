#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

class CPowerModuleBase;

// Device monitoring values: temperatures, power supplies, main board, fans,
// storage use and power temperature points. The answers report the set copied
// by UpdateLastState, so one answer never mixes two captures.
//
// Stand-in: the capture pipeline that fills the current set is not built yet,
// so a device reports no power supplies, fans, storage or points. Tests
// install a current set.
class CMonitoringData {
public:
    // Samples the power supplies of `power` (not owned; the hub keeps it for the whole run).
    explicit CMonitoringData(CPowerModuleBase* power = nullptr) : m_power(power) {}
    CPowerModuleBase* getPowerModule() const { return m_power; }

    // Per power supply: state bytes 1-3, u16 at 4, u16 at 6.
    using PowerState = std::array<uint8_t, 8>;

    struct SMainBoardState {
        std::array<uint8_t, 8> state{};
        std::vector<std::pair<uint16_t, uint16_t>> entries;
    };
    struct SFanState {
        uint8_t index = 0;
        uint16_t speed = 0;
        uint8_t state = 0;
        uint8_t level = 0;
    };
    struct SState {
        uint32_t deviceTempState = 0;
        std::map<uint8_t, PowerState> powerState;
        bool powerOnByPlugging = false;
        SMainBoardState mainBoard;
        std::vector<SFanState> fans;
        // File kind -> two sizes in bytes.
        std::map<uint8_t, std::pair<uint64_t, uint64_t>> specialFiles;
        // Power id -> point index -> temperature.
        std::map<uint8_t, std::map<uint8_t, float>> powerTemp;
    };

    void UpdateLastState();

    uint32_t GetDeviceTempState();
    std::map<uint8_t, PowerState> GetDevicePowerState();
    bool GetDevicePowerOnByPlugging();
    SMainBoardState GetDeviceMainBoardState();
    std::vector<SFanState> GetDeviceFanState();
    std::map<uint8_t, std::pair<uint64_t, uint64_t>> getSpecialFileMonitoringState();
    std::map<uint8_t, std::map<uint8_t, float>> GetDevicePowerTemp();

    // Whole MiB in `bytes`.
    static uint64_t changeB2MB(uint64_t bytes) { return bytes / (1024ULL * 1024ULL); }

    // Recount the storage the screens' background images and the manual backups take.
    // STAND-IN until the storage statistics land: the request is only recorded (CStandInRequests).
    void updateBackgroundStorageSize();
    // STAND-IN until the storage statistics land: the bytes left for background pictures, a
    // figure the tests set (4 GiB until then), read by the picture imports.
    uint64_t getBackgroundRemainSize();
    void setBackgroundRemainSizeForTesting(uint64_t bytes);
    void updateManualBackupStorageSize();

    // The picture displays' budget and what their stored pictures take of it.
    static constexpr uint64_t kOsdPicStorageLimit = 209715200;
    static constexpr uint8_t kOsdPicFileKind = 6;
    // Measures the stored pictures of every screen; the figures go into the storage table under
    // kOsdPicFileKind as (used, remaining).
    void updateOsdPicStorageSize();
    // The bytes still free for pictures, measured afresh; 0 when the budget is used up.
    uint64_t getOsdPicRemainSize();

    // Replaces the current set (what a capture would produce).
    void setCurrentStateForTesting(const SState& state);

private:
    CPowerModuleBase* m_power;
    std::mutex m_mutex;
    SState m_current;
    SState m_last;
    uint64_t m_backgroundRemain = 4ULL * 1024 * 1024 * 1024;  // guarded by m_mutex
};
