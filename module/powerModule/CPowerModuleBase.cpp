/*
 * Tracks which power supply sits in each slot and keeps the device's power-on mode and boot flag.
 * A derived constructor sizes the slot map with setPowerBays; refreshPowerStatus then asks each
 * address for its maker and builds, swaps or drops the slot's reader, which the getters for
 * readings query over the bus. The mode lives in the ARM chip or the vendor item, picked by the
 * board's GPIO levels, and is cached under m_modeLock. The vendor item holds mode and boot flag
 * together, so its writers read it first and change only their own byte.
 */
#include "module/powerModule/CPowerModuleBase.h"

#include "core/iic/CIIC.h"
#include "module/powerModule/CPowerSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "module/subBoard/mainBoard/CRkToArmPowerFrame.h"
#include "platform/gpio/IGpioDevice.h"
#include "runtime/configure/CGpioOpt.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/CRkVendorStorage.h"
#include "runtime/utils/Cutils.h"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// Null means the process's own bus 7. The pointer is not owned, so whoever sets it must keep the
// bus alive until it is set back to null.
std::atomic<CIICBase*> g_armBusOverride{nullptr};

// The first two bytes of the vendor power item: the power-on mode stored inverted, the boot flag.
using PowerItem = std::array<uint8_t, 2>;

// Returns 0 on success, the value setDevicePowerOnMode checks for.
int readPowerItem(PowerItem& item)
{
    return CRkVendorStorage::readVendorStorage(EVendorType::PowerStateVendorItem, item.data(), item.size());
}

int writePowerItem(const PowerItem& item)
{
    return CRkVendorStorage::writeVendorStorage(EVendorType::PowerStateVendorItem, item.data(), item.size());
}

// The item is written whole, so it is read first: writing a fresh one would put 0 in byte 0, which
// decodes as mode 1.
void clearPowerBootFlag()
{
    PowerItem item{};
    readPowerItem(item);
    item[1] = 0;
    writePowerItem(item);
}
}  // namespace

// getJDInfoMap is still pure virtual at this point, so no slots can be set up here; the count
// stays 0 until the derived constructor calls setPowerBays. The mode read here is not marked as
// known, so the first getDevicePowerOnMode reads the store again.
CPowerModuleBase::CPowerModuleBase(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
    clearPowerBootFlag();
    spdlog::info("vek power model start construct");
    m_powerMap.clear();
    const bool inArm = modeLivesInArmChip();
    m_strartupMode = inArm ? getDevicePowerOnModeFromArm() : getDevicePowerOnModeFromVendor();
    spdlog::info("tarvik CPowerModuleBase::CPowerModuleBase m_strartupMode{} ret{}", m_strartupMode, inArm);
    m_powerCount = 0;
    clearPowerBootFlag();
}

CPowerModuleBase::~CPowerModuleBase()
{
    // The hub is not owned, so it is only forgotten, while the readers below are deleted.
    m_hub = nullptr;
    for (auto& [slot, reader] : m_powerMap) {
        delete reader;
        reader = nullptr;
    }
    m_powerMap.clear();
}

CIICBase* CPowerModuleBase::armBus()
{
    // Loaded once, so the pointer tested is the pointer returned even if another thread changes
    // the override in between.
    if (CIICBase* bus = g_armBusOverride.load()) {
        return bus;
    }
    return CIIC7::getInstance();
}

void CPowerModuleBase::setArmBusForTesting(CIICBase* bus)
{
    g_armBusOverride.store(bus);
}

uint8_t CPowerModuleBase::getDevicePowerCount()
{
    return m_powerCount;
}

void CPowerModuleBase::setDeviceSimulatorHelper(CDeviceSimulatorHelper* hub)
{
    m_hub = hub;
}

// Call it before the first refreshPowerStatus: the entries are overwritten with null, and a reader
// already held there would not be deleted.
void CPowerModuleBase::setPowerBays(uint8_t count)
{
    m_powerCount = count;
    for (int slot = 0; slot < count; ++slot) {
        m_powerMap[slot] = nullptr;
    }
}

// Drives each slot by the maker its address reports now. No maker drops the reader, a reader that
// still matches is kept, and anything else is rebuilt.
bool CPowerModuleBase::refreshPowerStatus()
{
    for (const auto& [slot, address] : getJDInfoMap()) {
        auto entry = m_powerMap.find(slot);
        if (entry == m_powerMap.end()) {
            spdlog::error("wuq powerModel exec error");
            return false;
        }
        // A reference into the map, so the assignments below change the slot's entry itself.
        CPowerSimulator*& reader = entry->second;
        const uint8_t maker = CPowerSimulator::GetManufactureID(address);
        if (maker == CPowerSimulator::kMakerNone) {
            if (reader != nullptr) {
                delete reader;
                reader = nullptr;
                spdlog::warn("wuq power JD{} is pull out!!!", slot);
            }
            continue;
        }
        if (reader != nullptr && reader->isManufactureMatched()) {
            continue;
        }
        // Reached both by a slot without a reader, where deleting null does nothing, and by one
        // whose supply no longer matches.
        delete reader;
        reader = nullptr;
        const std::string name = "JD" + std::to_string(slot);
        if (maker == CPowerSimulator::kMakerFsp) {
            reader = new CPowerFSPGroup2Q01A(name, address);
            spdlog::info("wuq JD{} recognieze FSPGroup2Q01A", slot);
        } else {
            // kMakerNone was handled above, so Great Wall is the only maker id left here.
            reader = new CPowerGreadWallCRPS800N2(name, address);
            spdlog::info("wuq JD{} recognieze GreadWallCRPS800N2", slot);
        }
    }
    return true;
}

std::map<PowerID, bool> CPowerModuleBase::getPowerConnected()
{
    std::map<PowerID, bool> connected;
    for (PowerID slot = 0; slot < getDevicePowerCount(); ++slot) {
        CPowerSimulator* reader = m_powerMap[slot];
        // The match is asked of the reader at the time of the call, so a Great Wall supply pulled
        // since the last refresh already shows as not connected.
        connected[slot] = reader != nullptr && reader->isManufactureMatched();
    }
    return connected;
}

std::map<PowerID, uint16_t> CPowerModuleBase::getPowerSupply()
{
    std::map<PowerID, uint16_t> supply;
    for (PowerID slot = 0; slot < getDevicePowerCount(); ++slot) {
        CPowerSimulator* reader = m_powerMap[slot];
        // Truncated toward zero; a reading no supply can give (negative, beyond 16 bits) is
        // clamped rather than wrapped.
        const float watts = reader != nullptr ? reader->GetPowerSupplyIn() : 0.0F;
        // The clamp has to come before the cast, because converting an out-of-range float to
        // uint16_t is undefined. For example 412.7 becomes 412, -3 becomes 0 and 70000 becomes
        // 65535.
        supply[slot] = static_cast<uint16_t>(std::fmin(std::fmax(watts, 0.0F), 65535.0F));
    }
    return supply;
}

std::map<PowerID, tagSDeviceFanData> CPowerModuleBase::getPowerFanSpeed()
{
    std::map<PowerID, tagSDeviceFanData> fans;
    for (PowerID slot = 0; slot < getDevicePowerCount(); ++slot) {
        tagSDeviceFanData fan;
        fan.id = static_cast<uint8_t>(slot);
        fan.type = tagSDeviceFanData::kPowerSupplyFan;
        if (CPowerSimulator* reader = m_powerMap[slot]) {
            const std::map<uint8_t, uint16_t> speeds = reader->GetPowerFanSpeed();
            // The record has room for one speed, so the entry with the lowest key is taken.
            fan.speed = speeds.empty() ? 0 : speeds.begin()->second;
        }
        fan.running = fan.speed != 0 ? 1 : 0;
        fans[slot] = fan;
    }
    return fans;
}

std::map<PowerID, std::map<powerTemperaturePoint, float>> CPowerModuleBase::getPowerTemperature()
{
    std::map<PowerID, std::map<powerTemperaturePoint, float>> temperatures;
    for (PowerID slot = 0; slot < getDevicePowerCount(); ++slot) {
        CPowerSimulator* reader = m_powerMap[slot];
        // A slot without a reader still gets its key, with an empty map of points.
        temperatures[slot] =
            reader != nullptr ? reader->GetPowerTemperature() : std::map<powerTemperaturePoint, float>{};
    }
    return temperatures;
}

// Exactly three levels must come back, the first 0 and the last 1, with the middle one free. Any
// other pattern or length selects the vendor storage.
bool CPowerModuleBase::modeLivesInArmChip()
{
    const std::vector<uint8_t> levels = CMainBoardSimulator::getNowGPIO();
    return levels == std::vector<uint8_t>{0, 0, 1} || levels == std::vector<uint8_t>{0, 1, 1};
}

uint8_t CPowerModuleBase::getDevicePowerOnModeFromArm()
{
    uint8_t data = 0;
    const int ret = armBus()->ReadByte(kArmChipAddress, kArmPowerOnModeRegister, &data, 1);
    // A failed read may have touched the buffer, so it is set back to 0.
    if (ret != 0) {
        data = 0;
    }
    spdlog::info("CPowerModuleBase::getDevicePowerOnModeFromArm ret {} data{}", ret, data);
    return data;
}

// Takes no lock, because getDevicePowerOnMode calls it while holding m_modeLock, which is not
// recursive.
EDevicePowerOnMode CPowerModuleBase::getDevicePowerOnModeFromVendor()
{
    PowerItem item{};
    readPowerItem(item);
    spdlog::info("CPowerModuleBase::getDevicePowerOnModeFromVendor {}", item[0]);
    // Undoes the inverted storage: a stored 0 gives mode 1, anything else mode 0. An item left at
    // its initial zeros therefore reads as mode 1.
    const EDevicePowerOnMode mode = item[0] == 0 ? 1 : 0;
    m_strartupMode = mode;
    return mode;
}

EDevicePowerOnMode CPowerModuleBase::getDevicePowerOnMode()
{
    {
        std::shared_lock lock(m_modeLock);
        if (m_modeKnown) {
            return m_strartupMode;
        }
    }
    // The shared lock had to be released first, since a shared_mutex cannot be upgraded. Another
    // thread may have read the mode in that gap, hence the second check.
    std::unique_lock lock(m_modeLock);
    if (!m_modeKnown) {
        m_strartupMode = modeLivesInArmChip() ? getDevicePowerOnModeFromArm() : getDevicePowerOnModeFromVendor();
        m_modeKnown = true;
    }
    return m_strartupMode;
}

bool CPowerModuleBase::setDevicePowerOnMode(EDevicePowerOnMode mode)
{
    // Any other value would be stored as some mode the host did not ask for (the vendor store
    // keeps only "zero or not"), so it is refused before anything is written.
    if (mode > 1) {
        spdlog::error("CPowerModuleBase::setDevicePowerOnMode {} refused", mode);
        return false;
    }
    bool stored = false;
    if (modeLivesInArmChip()) {
        CRkToArmPowerFrame::setPowerOnByPlugging(mode, armBus());
        const uint8_t readMode = getDevicePowerOnModeFromArm();
        spdlog::info("CPowerModuleBase::setDevicePowerOnMode {} readMode{}", mode, readMode);
        stored = readMode == mode;
    } else {
        PowerItem item{};
        // Keeps the boot flag in byte 1, which is written back along with the mode.
        readPowerItem(item);
        // The inverse of getDevicePowerOnModeFromVendor: mode 1 is stored as 0 and mode 0 as 1.
        const uint8_t wanted = mode == 0 ? 1 : 0;
        item[0] = wanted;
        const int written = writePowerItem(item);
        PowerItem back{};
        const int ret = readPowerItem(back);
        spdlog::info("CPowerModuleBase::setDevicePowerOnMode {} ret{}", back[0], ret);
        // The result of the read back counts too: back starts as zeros, which for mode 1 equals
        // the wanted byte even if nothing was read.
        stored = written == 0 && ret == 0 && back[0] == wanted;
    }
    if (!stored) {
        spdlog::error("CPowerModuleBase::setDevicePowerOnMode {} not stored", mode);
        return false;
    }
    // Locked only once the store is done, so callers with a cached mode are not held up by the
    // slow access and get the old mode until here.
    std::unique_lock lock(m_modeLock);
    m_strartupMode = mode;
    m_modeKnown = true;
    return true;
}

bool CPowerModuleBase::setDevicePower(bool on)
{
    std::unique_ptr<IGpioDevice> device = IGpioDevice::openNode("/dev/gpio_ctrl_power");
    if (!device) {
        CGpioOpt::logOpenFailure("open gpio_ctrl_power error");
        return false;
    }
    // The rails are active low.
    const uint8_t level = on ? 0 : 1;
    bool allSet = true;
    for (const int gpio : {kPowerRailGpioA, kPowerRailGpioB}) {
        const long written = device->writeRecord(makeGpioRecord(gpio, level));
        spdlog::info("write {} ret = {}", gpio, written);
        // The write happens before this test, so the second rail is driven even when the first
        // failed. A short write counts as a failure.
        allSet = allSet && written == static_cast<long>(IGpioDevice::kRecordSize);
    }
    return allSet;
}

bool CPowerModuleBase::setPowerBootFlag(bool flag)
{
    PowerItem item{};
    // Keeps the power-on mode in byte 0.
    readPowerItem(item);
    item[1] = flag ? 1 : 0;
    return writePowerItem(item) == 0;
}

bool CPowerModuleBase::removeProgram(const std::string& source, const std::string& target, const std::string& process)
{
    if (!CFileHandler::FileExist(source)) {
        return false;
    }
    CFileHandler::RemoveFile(target);
    if (!CFileHandler::CopyFile(source, target)) {
        return false;
    }
    // The process is killed and the source removed only after a successful copy, so a failed copy
    // leaves both as they were.
    Cutils::killPorcess(process);
    CFileHandler::RemoveFile(source);
    return true;
}

// Unlike removeProgram it keeps the source and kills nothing, so it can be repeated.
bool CPowerModuleBase::recoverProgram(const std::string& source, const std::string& target,
                                      const std::string& /*unused*/)
{
    if (!CFileHandler::FileExist(source)) {
        return false;
    }
    CFileHandler::RemoveFile(target);
    return CFileHandler::CopyFile(source, target);
}
