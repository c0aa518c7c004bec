/*
 * Samples the power supplies and the main board on each one-second tick, stores the newest figures
 * under one mutex and pushes an answer to the hosts when a figure has moved far enough from a
 * baseline. Each Detect method reads its sources without holding the lock, then hands the result
 * to a Set method that stores it, compares it and returns whether to push. Supplies, temperatures
 * and main board share one change timer, so a change recorded for one postpones the forced push of
 * the others. The quota methods work apart from the tick and measure storage when called.
 */
#include "module/deviceMonitor/CMonitoringData.h"

#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "platform/CPlatformPaths.h"
#include "platform/file/CFileSystemStats.h"
#include "runtime/log/CPeriodicLog.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <sstream>

namespace {
constexpr const char* kMonitorProcStat = "/proc/stat";
constexpr const char* kMonitorCpuFreq = "/sys/devices/system/cpu/cpufreq/policy0/cpuinfo_cur_freq";
constexpr const char* kMonitorMemInfo = "/proc/meminfo";
const std::vector<std::string> kMonitorStoragePaths = {"/data/"};

// Usage is kept in hundredths of a percent, so 500 means five percentage points.
constexpr uint16_t kMonitorCpuUsageMargin = 500;
// Frequency is kept in hundredths of a GHz, so 50 means 0.5 GHz.
constexpr uint16_t kMonitorCpuFreqMargin = 50;
// Memory is kept in hundredths of a GiB, so 5 means 0.05 GiB, about 51 MiB.
constexpr uint16_t kMonitorMemUsedMargin = 5;
constexpr int kMonitorPowerMargin = 15;
constexpr int kMonitorFanSpeedMargin = 500;
constexpr float kMonitorTemperatureMargin = 3.0F;

// Working in int lets unsigned 16-bit readings be subtracted in either order: 100 against 400
// gives 300 instead of a wrapped value.
int monitorDistance(int a, int b)
{
    return std::abs(a - b);
}

// Returns null while there is no simulator instance; the quota updates pass that null on and then
// count nothing as used.
CDeviceSimulatorHelper* monitorHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

uint64_t monitorCounterDelta(uint64_t current, uint64_t previous)
{
    return current >= previous ? current - previous : (std::numeric_limits<uint64_t>::max() - previous) + current;
}
}  // namespace

// An empty clock, the default argument, is replaced by the steady clock, so m_clock can be called
// without a check. A null power module is logged but does not stop construction; the methods that
// use the module test for it themselves.
CMonitoringData::CMonitoringData(CPowerModuleBase* power, Clock clock)
    : m_powerModule(power),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_lines(std::make_unique<CPeriodicLog>())
{
    if (power == nullptr) {
        spdlog::error("ASSERT_POINT_PRINTF: objName{} is nullptr: file:{} line:{}", "power", __FILE__, 31);
    }
    // Starts the forced-push interval at construction, so the first forced push comes no earlier
    // than 15.001 s later.
    m_lastChange = m_clock();
    m_sampleTime = m_lastChange;
    MonitoringDataInit();
}

// Defined here because the header only forward-declares CPeriodicLog, and destroying the
// unique_ptr needs the complete type.
CMonitoringData::~CMonitoringData() = default;

void CMonitoringData::sourceFileFailed(const char* path)
{
    m_lines->pathFailed(CPlatformPaths::sysPath(path), spdlog::level::info, "fail to open {}", path);
}

// Fills in placeholder figures for the getters to return until the first samples arrive. The
// baselines, the supply temperatures and the CPU counters are left as they are.
void CMonitoringData::MonitoringDataInit()
{
    std::lock_guard lock(m_mutex);
    // Only the two low bits are replaced, by 01; the upper six survive, so 0xFE would become 0xFD.
    m_tempStatus = static_cast<uint8_t>((m_tempStatus & ~0x03) | 0x01);
    m_temperature = 3000;
    m_powerState.clear();
    m_mainBoard = tagSDeviceMainBoardState{1000, 100, 100, 200, 2, {{200, 400}, {200, 400}}};
    // Must equal the size of m_fans; addFanStatus and setCurrentStateForTesting keep the two in
    // step as well.
    m_fanCount = 2;
    // Ids 0 and 1 exist from the start, so readings for these supplies update an entry in place,
    // while a higher id is appended on its first reading.
    m_fans = {{0, 1000, 0, tagSDeviceFanData::kPowerSupplyFan}, {0, 1000, 1, tagSDeviceFanData::kPowerSupplyFan}};
    m_storage.clear();
}

// An exception from the supply sampling skips the main board for this tick as well; it is caught
// here so that it does not reach the timer, and the next tick tries both again.
void CMonitoringData::Timer1SEvent()
{
    try {
        DetectDevicePowerState();
        DetectDeviceMainBoardState();
    } catch (const std::exception& e) {
        spdlog::error("CMonitoringData::Timer1SEvent stopped: {}", e.what());
    }
}

// ---- Changes

bool CMonitoringData::forcedChangeLocked()
{
    // The time is kept in m_sampleTime because noteChangeLocked reuses it. With the last change at
    // 0 s, a tick at exactly 15.000 s is still too early and the one at 16 s forces the push.
    m_sampleTime = m_clock();
    if (m_sampleTime - m_lastChange >= kForcedChange) {
        m_lastChange = m_sampleTime;
        return true;
    }
    return false;
}

// Relies on forcedChangeLocked having run just before under the same lock, since that call sets
// m_sampleTime.
void CMonitoringData::noteChangeLocked()
{
    m_lastChange = m_sampleTime;
}

// Call it with m_mutex released: the getters that serve this answer lock that mutex, and it is not
// recursive.
void CMonitoringData::pushAnswer()
{
    IDataToHost::pushSharedPtrToHost({std::make_shared<CDetect0089>("CDetect0089")}, UploadMethod_Active);
}

// ---- Supplies

void CMonitoringData::DetectDevicePowerState()
{
    // Without a module or a successful refresh the stored supply state stays as it was and nothing
    // is pushed.
    if (m_powerModule == nullptr || !m_powerModule->refreshPowerStatus()) {
        return;
    }
    const std::map<PowerID, uint16_t> supply = m_powerModule->getPowerSupply();
    const std::map<PowerID, tagSDeviceFanData> fans = m_powerModule->getPowerFanSpeed();
    const PowerTempMap temperatures = m_powerModule->getPowerTemperature();
    const std::map<PowerID, bool> connected = m_powerModule->getPowerConnected();

    PowerMap state;
    const int count = m_powerModule->getDevicePowerCount();
    for (PowerID i = 0; i < count; ++i) {
        tagSDevicePower power;
        power.index = static_cast<uint8_t>(i & 0xFF);
        const auto recognised = connected.find(i);
        // A supply absent from one of the maps still gets an entry: it counts as not recognised,
        // or as having input power 0 and therefore not supplying.
        power.recognised = recognised != connected.end() && recognised->second ? 1 : 0;
        const auto input = supply.find(i);
        power.inputPower = input != supply.end() ? input->second : 0;
        power.supplying = power.inputPower != 0 ? 1 : 0;
        power.notSupplying = power.inputPower == 0 ? 1 : 0;
        state[i] = power;
    }
    // The result is kept rather than acted on, so that supplies, fans and temperatures together
    // cause at most one push per tick.
    bool changed = SetDevicePowerState(state);

    for (const auto& [key, reading] : fans) {
        const uint8_t id = static_cast<uint8_t>(key & 0xFF);
        bool known = false;
        bool fanChanged = false;
        {
            std::lock_guard lock(m_mutex);
            for (tagSDeviceFanData& fan : m_fans) {
                if (fan.id != id || fan.type != tagSDeviceFanData::kPowerSupplyFan) {
                    continue;
                }
                known = true;
                // The stored entry is its own baseline and is overwritten only on a change, so
                // slow drift adds up. From a stored 1000, a reading of 1300 is ignored and 1000
                // stays; a later 1500 reaches the margin of 500 and is stored.
                if (fan.running != reading.running ||
                    monitorDistance(fan.speed, reading.speed) >= kMonitorFanSpeedMargin) {
                    fan.running = reading.running;
                    fan.speed = reading.speed;
                    fanChanged = true;
                    break;
                }
            }
        }
        if (!known) {
            addFanStatus({reading.running, reading.speed, id, tagSDeviceFanData::kPowerSupplyFan});
            fanChanged = true;
        }
        changed = changed || fanChanged;
    }

    // Called on its own line, not inside the condition, because a short-circuit would leave the
    // new temperatures unstored whenever something else had already changed.
    const bool tempsChanged = SetDevicePowerTemp(temperatures);
    if (changed || tempsChanged) {
        m_lines->log(spdlog::level::info, "tarvik EAnsHeaderType::AHT_DeviceMonitoringInfo");
        pushAnswer();
    }
}

// Stores the new state first, so the getters see it even when no push follows, then compares it
// with m_lastPower. That baseline is not moved here but in UpdateLastState, so a deviation is
// reported on each sample until then.
bool CMonitoringData::SetDevicePowerState(const PowerMap& state)
{
    std::lock_guard lock(m_mutex);
    m_powerState = state;
    if (forcedChangeLocked()) {
        return true;
    }
    bool changed = false;
    for (const auto& [id, power] : state) {
        const auto last = m_lastPower.find(id);
        // A supply without a baseline counts as a change, which makes the first sample with at
        // least one supply trigger a push.
        if (last == m_lastPower.end()) {
            changed = true;
            break;
        }
        const tagSDevicePower& old = last->second;
        if (old.index != power.index || old.supplying != power.supplying || old.notSupplying != power.notSupplying ||
            old.recognised != power.recognised ||
            monitorDistance(old.fixedValue, power.fixedValue) >= kMonitorPowerMargin ||
            monitorDistance(old.inputPower, power.inputPower) >= kMonitorPowerMargin) {
            changed = true;
            break;
        }
    }
    if (changed) {
        noteChangeLocked();
    }
    return changed;
}

bool CMonitoringData::SetDevicePowerTemp(const PowerTempMap& temperatures)
{
    std::lock_guard lock(m_mutex);
    m_powerTemp = temperatures;
    // A forced change also moves the temperature baseline, unlike in the other two Set methods.
    if (forcedChangeLocked()) {
        m_lastPowerTemp = temperatures;
        return true;
    }
    bool changed = false;
    for (const auto& [id, points] : temperatures) {
        const auto lastSupply = m_lastPowerTemp.find(id);
        // Supplies and points without a baseline are passed over here, so a new one does not count
        // as a change; it becomes comparable once the baseline has been copied.
        if (lastSupply == m_lastPowerTemp.end()) {
            continue;
        }
        for (const auto& [point, value] : points) {
            const auto last = lastSupply->second.find(point);
            if (last != lastSupply->second.end() && std::fabs(last->second - value) >= kMonitorTemperatureMargin) {
                changed = true;
            }
        }
    }
    if (changed) {
        noteChangeLocked();
    }
    return changed;
}

bool CMonitoringData::addFanStatus(const tagSDeviceFanData& fan)
{
    std::lock_guard lock(m_mutex);
    m_fans.push_back(fan);
    ++m_fanCount;
    return true;
}

// ---- Main board

void CMonitoringData::DetectDeviceMainBoardState()
{
    tagSDeviceMainBoardState sample;
    {
        std::lock_guard lock(m_mutex);
        // Starting from the previous state means that a source that cannot be opened keeps its
        // last figures instead of dropping to zero. The lock is not held during the file reads, so
        // a write to m_mainBoard in between is overwritten by the final store.
        sample = m_mainBoard;
    }

    if (std::ifstream stat(CPlatformPaths::sysPath(kMonitorProcStat)); stat.is_open()) {
        std::string line;
        while (std::getline(stat, line)) {
            // The trailing space picks the line that sums all cores; "cpu0" and the other per-core
            // lines do not match.
            if (line.rfind("cpu ", 0) != 0) {
                continue;
            }
            std::istringstream fields(line);
            std::string label;
            fields >> label;
            std::array<uint64_t, 10> current{};
            for (uint64_t& counter : current) {
                if (!(fields >> counter)) {
                    counter = 0;  // missing from the line
                }
            }
            uint64_t busy = 0;
            uint64_t total = 0;
            for (std::size_t i = 0; i < current.size(); ++i) {
                const uint64_t delta = monitorCounterDelta(current[i], m_prevCpu[i]);
                total += delta;
                // The first three counters are user, nice and system time; the remaining ones
                // count only towards the total.
                if (i < 3) {
                    busy += delta;
                }
            }
            // Gives hundredths of a percent: 30 busy ticks out of 120 yield 2500, or 25 %. A zero
            // total is caught before the division. On the first sample the previous counters are
            // all 0, so the result is the average since boot.
            sample.cpuUsage = static_cast<uint16_t>(total == 0 ? 0 : busy * 10000 / total);
            m_prevCpu = current;
            break;
        }
    } else {
        sourceFileFailed(kMonitorProcStat);
    }

    if (std::ifstream freq(CPlatformPaths::sysPath(kMonitorCpuFreq)); freq.is_open()) {
        uint32_t kHz = 0;
        std::string line;
        while (std::getline(freq, line)) {
            std::istringstream value(line);
            uint32_t read = 0;
            if (value >> read) {
                kHz = read;
                break;
            }
        }
        // Turns kHz into hundredths of a GHz: 1800000 kHz gives 180. A file that opens but holds
        // no number gives 0.
        sample.cpuFreq = static_cast<uint16_t>(kHz * 100u / 1000000u);
    } else {
        sourceFileFailed(kMonitorCpuFreq);
    }

    if (std::ifstream mem(CPlatformPaths::sysPath(kMonitorMemInfo)); mem.is_open()) {
        uint64_t totalKb = 0;
        uint64_t availableKb = 0;
        std::string line;
        while (std::getline(mem, line)) {
            std::istringstream fields(line);
            std::string word;
            uint32_t value = 0;
            if (!(fields >> word >> value)) {
                continue;
            }
            if (word == "MemTotal:") {
                totalKb = value;
            } else if (word == "MemAvailable:") {
                availableKb = value;
                // Reading can stop here because the kernel lists MemTotal before MemAvailable.
                break;
            }
        }
        // kB to hundredths of a GiB, in 64 bits: a board with more than 41 GiB would wrap 32.
        const uint64_t usedKb = totalKb >= availableKb ? totalKb - availableKb : 0;
        // With 8388608 kB in use, which is 8 GiB, the result is 800. The 16-bit field holds up to
        // 655.35 GiB.
        sample.memUsed = static_cast<uint16_t>((usedKb * 100) >> 20);
        sample.memTotal = static_cast<uint16_t>((totalKb * 100) >> 20);
    } else {
        sourceFileFailed(kMonitorMemInfo);
    }

    sample.storageCount = static_cast<uint8_t>(kMonitorStoragePaths.size());
    // The list only grows here. It may hold more entries than storageCount says, so readers have
    // to go by the count.
    if (sample.storage.size() < kMonitorStoragePaths.size()) {
        sample.storage.resize(kMonitorStoragePaths.size());
    }
    for (std::size_t i = 0; i < kMonitorStoragePaths.size(); ++i) {
        SFileSystemStats stats;
        if (!CFileSystemStats::query(CPlatformPaths::rootPath(kMonitorStoragePaths[i]), stats)) {
            m_lines->log(spdlog::level::info, "fail to call statvfs {}", kMonitorStoragePaths[i]);
            // The entry keeps its previous figures when the query fails.
            continue;
        }
        const uint64_t usedBlocks = stats.blocks >= stats.blocksAvailable ? stats.blocks - stats.blocksAvailable : 0;
        // Bytes times 100, shifted by 30, are hundredths of a GiB: 262144 used blocks of 4096
        // bytes are 1 GiB and give 100.
        sample.storage[i].used = static_cast<uint16_t>((stats.blockSize * 100 * usedBlocks) >> 30);
        sample.storage[i].total = static_cast<uint16_t>((stats.blockSize * 100 * stats.blocks) >> 30);
    }

    if (SetDeviceMainBoardState(sample)) {
        // Its figures change with every sample: one line a minute shows the load.
        m_lines->write("tarvik cpu", spdlog::level::info,
                       fmt::format("tarvik cpu {} memry{}", sample.cpuUsage, sample.memUsed));
        pushAnswer();
    }
}

// Stores the sample, then compares it with the state last copied by UpdateLastState. Usage, clock
// and used memory have margins; total memory, storage count and storage figures count as changed
// on any difference.
bool CMonitoringData::SetDeviceMainBoardState(const tagSDeviceMainBoardState& state)
{
    std::lock_guard lock(m_mutex);
    m_mainBoard = state;
    if (forcedChangeLocked()) {
        return true;
    }
    const tagSDeviceMainBoardState& last = m_lastMainBoard;
    bool changed = monitorDistance(state.cpuUsage, last.cpuUsage) >= kMonitorCpuUsageMargin ||
                   monitorDistance(state.cpuFreq, last.cpuFreq) >= kMonitorCpuFreqMargin ||
                   monitorDistance(state.memUsed, last.memUsed) >= kMonitorMemUsedMargin ||
                   state.memTotal != last.memTotal || state.storageCount != last.storageCount;
    for (std::size_t i = 0; !changed && i < state.storageCount; ++i) {
        // An index beyond the end of either list is compared as a default entry, so lists shorter
        // than the count are never read out of range.
        const tagSDeviceDirData now = i < state.storage.size() ? state.storage[i] : tagSDeviceDirData{};
        const tagSDeviceDirData before = i < last.storage.size() ? last.storage[i] : tagSDeviceDirData{};
        changed = !(now == before);
    }
    if (changed) {
        noteChangeLocked();
    }
    return changed;
}

// ---- Getters

uint32_t CMonitoringData::GetDeviceTempState()
{
    std::lock_guard lock(m_mutex);
    // Packs the status into the low byte and the temperature above it: status 1 and temperature
    // 3000 give 768001.
    return static_cast<uint32_t>(m_tempStatus) | (static_cast<uint32_t>(m_temperature) << 8);
}

CMonitoringData::PowerMap CMonitoringData::GetDevicePowerState()
{
    std::lock_guard lock(m_mutex);
    return m_powerState;
}

CMonitoringData::PowerTempMap CMonitoringData::GetDevicePowerTemp()
{
    std::lock_guard lock(m_mutex);
    return m_powerTemp;
}

tagSDeviceMainBoardState CMonitoringData::GetDeviceMainBoardState()
{
    std::lock_guard lock(m_mutex);
    tagSDeviceMainBoardState state = m_mainBoard;
    // Drops entries beyond the count, such as the second placeholder once a single path is
    // sampled; the line after the resize lowers the count if the list is the shorter one.
    if (state.storage.size() > state.storageCount) {
        state.storage.resize(state.storageCount);
    }
    state.storageCount = static_cast<uint8_t>(state.storage.size());
    return state;
}

std::vector<tagSDeviceFanData> CMonitoringData::GetDeviceFanState()
{
    std::lock_guard lock(m_mutex);
    return m_fans;
}

bool CMonitoringData::GetDevicePowerOnByPlugging()
{
    return m_powerModule != nullptr && m_powerModule->getDevicePowerOnMode() == 1;
}

CMonitoringData::StorageMap CMonitoringData::getSpecialFileMonitoringState()
{
    std::lock_guard lock(m_mutex);
    return m_storage;
}

// Moves the baselines of supplies, main board and temperatures to the newest state in one locked
// step. Fans are not included because m_fans is compared with itself.
void CMonitoringData::UpdateLastState()
{
    std::lock_guard lock(m_mutex);
    m_lastPower = m_powerState;
    m_lastMainBoard = m_mainBoard;
    m_lastPowerTemp = m_powerTemp;
}

void CMonitoringData::setCurrentStateForTesting(const SState& state)
{
    std::lock_guard lock(m_mutex);
    m_tempStatus = static_cast<uint8_t>(state.deviceTempState & 0xFF);
    // Undoes the packing of GetDeviceTempState: 768001 becomes status 1 and temperature 3000.
    m_temperature = static_cast<uint16_t>(state.deviceTempState >> 8);
    m_powerState = state.power;
    m_mainBoard = state.mainBoard;
    m_fans = state.fans;
    m_fanCount = static_cast<uint8_t>(state.fans.size());
    m_storage = state.storage;
    m_powerTemp = state.powerTemp;
}

void CMonitoringData::setStorageForTesting(EMonitorFileType kind, const tagSSpecialFileMonitoring& entry)
{
    std::lock_guard lock(m_mutex);
    m_storage[kind] = entry;
}

// ---- Storage quotas

void CMonitoringData::setStorage(EMonitorFileType kind, uint64_t used, uint64_t total)
{
    std::lock_guard lock(m_mutex);
    // The remainder stops at 0 when usage exceeds the quota; the unsigned subtraction would
    // otherwise wrap to a huge free size.
    m_storage[kind] = tagSSpecialFileMonitoring{used, total, total >= used ? total - used : 0};
}

void CMonitoringData::updateBackgroundStorageSize()
{
    uint64_t used = 0;
    CDeviceSimulatorHelper* h = monitorHub();
    if (COutputGroupManger* screens = h != nullptr ? h->getOgManager() : nullptr) {
        for (const auto& screen : screens->getVectorOutputGroup()) {
            if (COutputGroupBackgroundImage* image = screen->getImage()) {
                used += image->getBackgroundImageFileSize();
            }
        }
    }
    spdlog::info("background image file size = {}", used);
    // The entry is written even when the hub or its manager is absent, with 0 used and the full
    // quota remaining.
    setStorage(MonitorFile_BackgroundImage, used, kBackgroundQuota);
}

void CMonitoringData::updateManualBackupStorageSize()
{
    uint64_t used = 0;
    CDeviceSimulatorHelper* h = monitorHub();
    if (CParamBackUpManger* backups = h != nullptr ? h->getParamBackUpManger() : nullptr) {
        const std::string dir = backups->getManualBackupDir();
        // A backup folder that does not exist yet counts as empty.
        if (CFileHandler::FolderExist(dir)) {
            used = CFileHandler::CalculateFolderSize(dir);
        }
    }
    setStorage(MonitorFile_ManualBackup, used, kManualBackupQuota);
}

void CMonitoringData::updateOsdPicStorageSize()
{
    const int64_t measured = COutputGroupOsdPicture::getAllOsdImageFileSize();
    // The measured size is signed; a negative result is taken as 0, since casting it would give an
    // enormous usage.
    setStorage(MonitorFile_OsdPicture, measured > 0 ? static_cast<uint64_t>(measured) : 0, kOsdPicQuota);
}

uint64_t CMonitoringData::getBackgroundRemainSize()
{
    std::lock_guard lock(m_mutex);
    // Uses find because operator[] would insert an empty entry, which
    // getSpecialFileMonitoringState would then return.
    const auto found = m_storage.find(MonitorFile_BackgroundImage);
    return found != m_storage.end() ? found->second.remain : 0;
}

uint64_t CMonitoringData::getBackupRemainSize()
{
    std::lock_guard lock(m_mutex);
    const auto found = m_storage.find(MonitorFile_ManualBackup);
    return found != m_storage.end() ? found->second.remain : 0;
}

uint64_t CMonitoringData::getOsdPicRemainSize()
{
    // Must run before the lock is taken, because setStorage locks the same mutex.
    updateOsdPicStorageSize();
    std::lock_guard lock(m_mutex);
    tagSSpecialFileMonitoring& entry = m_storage[MonitorFile_OsdPicture];
    entry.remain = entry.total >= entry.used ? entry.total - entry.used : 0;
    return entry.remain;
}

uint64_t CMonitoringData::changeB2MB(uint64_t bytes)
{
    // 1572864 bytes are 1.5 MiB and give 150; the cast drops any further fraction.
    return static_cast<uint64_t>(static_cast<double>(bytes) / 1048576.0 * 100.0);
}
