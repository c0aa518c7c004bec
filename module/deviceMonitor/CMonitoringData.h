#pragma once

#include "module/deviceMonitor/SDeviceMonitorTypes.h"
#include "runtime/timer/ITimer1SEvent.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPowerModuleBase;

// The device's own health sampler for the hosts. Once a second it reads the power supplies through
// the power module and the main board through /proc, cpufreq and the file-system statistics, keeps
// the newest state of each and pushes answer 0x0089 when something moved beyond its margin, and at
// the latest once 15.001 s passed since the last recorded change. It also keeps the storage quotas
// of the background images, the manual backups and the picture displays.
class CPeriodicLog;

class CMonitoringData : public ITimer1SEvent {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using PowerMap = std::map<PowerID, tagSDevicePower>;
    using PowerTempMap = std::map<PowerID, std::map<powerTemperaturePoint, float>>;
    using StorageMap = std::map<EMonitorFileType, tagSSpecialFileMonitoring>;

    static constexpr std::chrono::nanoseconds kForcedChange{15001000000LL};
    static constexpr uint64_t kBackgroundQuota = 209715200;
    static constexpr uint64_t kManualBackupQuota = 4294967296ULL;
    static constexpr uint64_t kOsdPicQuota = 209715200;

    // Samples the power supplies of `power` (not owned; the hub keeps it for the whole run). The
    // clock is the steady clock unless a test hands in its own.
    explicit CMonitoringData(CPowerModuleBase* power, Clock clock = {});
    ~CMonitoringData() override;
    CPowerModuleBase* getPowerModule() const { return m_powerModule; }

    void MonitoringDataInit();
    void Timer1SEvent() override;

    // Supply sampling.
    void DetectDevicePowerState();
    bool SetDevicePowerState(const PowerMap& state);
    bool SetDevicePowerTemp(const PowerTempMap& temperatures);
    bool addFanStatus(const tagSDeviceFanData& fan);

    // Main-board sampling.
    void DetectDeviceMainBoardState();
    bool SetDeviceMainBoardState(const tagSDeviceMainBoardState& state);

    // For answer 0x0089, each a copy taken under the state lock.
    uint32_t GetDeviceTempState();
    PowerMap GetDevicePowerState();
    PowerTempMap GetDevicePowerTemp();
    // Only the entries that the storage count counts.
    tagSDeviceMainBoardState GetDeviceMainBoardState();
    std::vector<tagSDeviceFanData> GetDeviceFanState();
    bool GetDevicePowerOnByPlugging();
    StorageMap getSpecialFileMonitoringState();
    // The state as it goes into an answer 0x0089 becomes the one the next samples are compared with.
    void UpdateLastState();

    // Storage quotas. Each update reads its source again.
    void updateBackgroundStorageSize();
    void updateManualBackupStorageSize();
    void updateOsdPicStorageSize();
    // As stored; 0 before the first update.
    uint64_t getBackgroundRemainSize();
    uint64_t getBackupRemainSize();
    // Refreshed first.
    uint64_t getOsdPicRemainSize();
    // Hundredths of a MiB, truncated.
    static uint64_t changeB2MB(uint64_t bytes);

    // The whole newest state at once, for tests of the answer that reports it.
    struct SState {
        uint32_t deviceTempState = 0;
        PowerMap power;
        tagSDeviceMainBoardState mainBoard;
        std::vector<tagSDeviceFanData> fans;
        StorageMap storage;
        PowerTempMap powerTemp;
    };
    void setCurrentStateForTesting(const SState& state);
    void setStorageForTesting(EMonitorFileType kind, const tagSSpecialFileMonitoring& entry);

private:
    // The clock test shared by the three comparing operations; true when 15.001 s passed since the
    // last recorded change (which then becomes now). Under the state lock.
    bool forcedChangeLocked();
    void noteChangeLocked();
    void pushAnswer();
    void setStorage(EMonitorFileType kind, uint64_t used, uint64_t total);
    void sourceFileFailed(const char* path);

    CPowerModuleBase* m_powerModule;
    Clock m_clock;
    // The samplers run every second; what they log would repeat every second.
    std::unique_ptr<CPeriodicLog> m_lines;

    std::mutex m_mutex;  // guards everything below but the CPU counters
    std::chrono::steady_clock::time_point m_lastChange;
    std::chrono::steady_clock::time_point m_sampleTime;
    PowerMap m_lastPower;
    tagSDeviceMainBoardState m_lastMainBoard;
    PowerTempMap m_lastPowerTemp;
    uint8_t m_tempStatus = 0;
    uint16_t m_temperature = 0;
    PowerMap m_powerState;
    tagSDeviceMainBoardState m_mainBoard;
    uint8_t m_fanCount = 0;
    std::vector<tagSDeviceFanData> m_fans;
    StorageMap m_storage;
    PowerTempMap m_powerTemp;

    // Touched by the tick thread only.
    std::array<uint64_t, 10> m_prevCpu{};
};
