/*
 * Keeps the backup schedule and passes one backup operation at a time to COpBackUpFile. Host
 * requests fill the slot through takeSlot, and isStartBackUp fills it itself once the stored next
 * time is reached; ThreadRun then lets startBackUp do the work and free the slot. Slot, schedule
 * and requester are shared between the callers and the thread under m_mutex, which is not
 * recursive, so it is released before the file work, the pauses and the saves. A caller names the
 * requester with setCmdSouce before it places the request.
 */
#include "module/paramBackup/CParamBackUpManger.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <time.h>
#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

namespace {

constexpr std::time_t kDay = 86400;

// Guards only the replaceable clock. It is separate from m_mutex because now() is also called
// while m_mutex is held; the order is m_mutex first, then this one.
std::mutex& clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

CParamBackUpManger::Clock& clockSeam()
{
    static CParamBackUpManger::Clock clock;
    return clock;
}

CSleepSeam& managerSleep()
{
    static CSleepSeam seam;
    return seam;
}

// A missing key and a value that jsonToByte rejects both give 0, not the default of the field.
uint8_t byteOr0(const nlohmann::json& data, const char* key)
{
    uint8_t value = 0;
    if (!data.contains(key) || !IBaseStoreParam::jsonToByte(data[key], value)) {
        return 0;
    }
    return value;
}

}  // namespace

// The hub is kept as a plain pointer and not owned; it may be null, but otherwise has to outlive
// the thread that uses it in startBackUp.
CParamBackUpManger::CParamBackUpManger(CDeviceSimulatorHelper* hub) : m_hub(hub)
{
    const std::filesystem::path paramRoot(CConfigure().getSaveProcessorParamPath());
    // The backups lie beside the configured parameter folder, not in it: `/data/param` gives
    // `/data/backUpData`, followed by the device name.
    const std::string backUpData = paramRoot.parent_path().string() + "/backUpData";
    m_storeDir = backUpData + "/" + CDifferenceTypeFactory::getInstance()->getDeviceName();
    CFileHandler::CreatedFolder(m_storeDir);
    m_autoBackupDir = m_storeDir + "/autoBackup";
    m_manualBackupDir = m_storeDir + "/manualBackup";
    CFileHandler::CreatedFolder(m_autoBackupDir);
    CFileHandler::CreatedFolder(m_manualBackupDir);
    // Backups of the older layout move into this product's folders.
    const std::array<std::pair<std::string, std::string>, 2> moves{
        std::pair{backUpData + "/manualBackUp", m_manualBackupDir},
        std::pair{backUpData + "/autoBackUp", m_autoBackupDir}};
    // The old folder is removed only after its copy succeeded. After a failure it stays where it
    // is, and the next construction tries the move again.
    for (const auto& [from, to] : moves) {
        if (CFileHandler::FolderExist(from)) {
            if (CFileHandler::CopyFolder(from, to)) {
                CFileHandler::RemoveFolder(from);
            } else {
                spdlog::error("CParamBackUpManger cannot move the backups of {} to {}", from, to);
            }
        }
    }
    m_storePath = m_storeDir + "/backUpInfo.json";
}

CParamBackUpManger::~CParamBackUpManger()
{
    {
        // Setting the flag under the mutex keeps ThreadRun from missing it between testing its
        // wait condition and falling asleep. The thread has to end here, while the members it uses
        // still exist.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    deleteThread();
}

void CParamBackUpManger::setClockForTesting(Clock clock)
{
    std::lock_guard lock(clockMutex());
    clockSeam() = std::move(clock);
}

void CParamBackUpManger::setSleepForTesting(CSleepSeam::Sleep sleep)
{
    managerSleep().set(std::move(sleep));
}

std::time_t CParamBackUpManger::now() const
{
    // The clock is copied and called outside clockMutex, so a test clock may take its time or be
    // replaced meanwhile. An empty one means the system time.
    Clock clock;
    {
        std::lock_guard lock(clockMutex());
        clock = clockSeam();
    }
    return clock ? clock() : std::time(nullptr);
}

// Leaves m_nextTime as it was; the new values reach the due time only through
// updateNextBackUpTime.
void CParamBackUpManger::init()
{
    std::lock_guard lock(m_mutex);
    m_power = kDefaultPower;
    m_frequency = kDefaultFrequency;
    m_time = kDefaultTime;
}

bool CParamBackUpManger::removeBackUpDir()
{
    // A folder that does not exist counts as removed. Creation is tried even after a failed
    // removal, yet the result then stays false.
    bool removed = !CFileHandler::FolderExist(m_storeDir) || removeStoreDir();
    if (!removed) {
        spdlog::error("CParamBackUpManger::removeBackUpDir cannot remove {}", m_storeDir);
    }
    if (!CFileHandler::CreatedFolder(m_storeDir)) {
        spdlog::error("CParamBackUpManger::removeBackUpDir cannot create {}", m_storeDir);
        return false;
    }
    return removed;
}

bool CParamBackUpManger::paramToJson(nlohmann::json& json)
{
    SaveBackUpData(json);
    return true;
}

bool CParamBackUpManger::loadParamFromJson(const nlohmann::json& json)
{
    LoadBackUpData(json);
    return true;
}

void CParamBackUpManger::SaveBackUpData(nlohmann::json& json)
{
    std::tm next{};
    nlohmann::json data;
    {
        std::lock_guard lock(m_mutex);
        data["power"] = m_power;
        data["frequency"] = m_frequency;
        data["timeHour"] = m_time.hour;
        data["timeMinute"] = m_time.minute;
        data["timeSecond"] = m_time.second;
        next = m_nextTime;
    }
    // A next time that was never computed is written with day 00, as 1900-01-00T00:00:00.
    std::array<char, 64> text{};
    std::strftime(text.data(), text.size(), kTimeFormat, &next);
    spdlog::info("CParamBackUpManger::SaveBackUpData timeString{}", text.data());
    data["nextTime"] = text.data();
    json["backUp_data"] = data;
}

void CParamBackUpManger::LoadBackUpData(const nlohmann::json& json)
{
    // Without a usable block the current schedule stays untouched. Once the block is an object,
    // its absent fields become 0, so a missing `power` switches the automatic backup off.
    if (!json.is_object() || !json.contains("backUp_data") || json["backUp_data"].is_null()) {
        return;
    }
    const nlohmann::json& data = json["backUp_data"];
    if (!data.is_object()) {
        return;
    }
    const tagSDataBackUpTime time{byteOr0(data, "timeHour"), byteOr0(data, "timeMinute"), byteOr0(data, "timeSecond")};
    const uint8_t power = byteOr0(data, "power");
    const uint8_t frequency = byteOr0(data, "frequency");
    std::optional<std::tm> next;
    if (data.contains("nextTime") && data["nextTime"].is_string()) {
        std::tm parsed{};
        const std::string text = data["nextTime"].get<std::string>();
        // Fields the text does not hold stay zero; no zone is needed.
        strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S%z", &parsed);
        next = parsed;
    }
    {
        std::lock_guard lock(m_mutex);
        m_power = power;
        m_frequency = frequency;
        m_time = time;
        if (next) {
            m_nextTime = *next;
        }
    }
    spdlog::debug("LoadBackUpData");
}

// Does not move the due time; that takes a call of updateNextBackUpTime.
bool CParamBackUpManger::setBackUpTime(uint8_t power, uint8_t frequency, tagSDataBackUpTime time)
{
    std::lock_guard lock(m_mutex);
    const bool changed = power != m_power || frequency != m_frequency || !(time == m_time);
    m_power = power;
    m_frequency = frequency;
    m_time = time;
    return changed;
}

uint8_t CParamBackUpManger::getBackUpPower()
{
    std::lock_guard lock(m_mutex);
    return m_power;
}

uint8_t CParamBackUpManger::getBackUpFreq()
{
    std::lock_guard lock(m_mutex);
    return m_frequency;
}

tagSDataBackUpTime CParamBackUpManger::getBackUpTime()
{
    std::lock_guard lock(m_mutex);
    return m_time;
}

std::tm CParamBackUpManger::getNextAutoBackUpTime()
{
    std::lock_guard lock(m_mutex);
    return m_nextTime;
}

// Works on a copy of the schedule and locks again only to store the result. With afterBackup
// false, a frequency other than 1 counts from today even if the time of day is still ahead: 15
// gives today plus 15 days.
void CParamBackUpManger::updateNextBackUpTime(bool afterBackup)
{
    uint8_t frequency = 0;
    tagSDataBackUpTime time;
    std::tm due{};
    {
        std::lock_guard lock(m_mutex);
        frequency = m_frequency;
        time = m_time;
        due = m_nextTime;
    }
    const std::time_t current = now();
    std::tm local{};
    localtime_r(&current, &local);
    const int nowSeconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int backupSeconds = time.hour * 3600 + time.minute * 60 + time.second;
    std::tm today = local;
    today.tm_hour = time.hour;
    today.tm_min = time.minute;
    today.tm_sec = time.second;
    // Lets mktime find out whether daylight saving time applies at the new time of day instead of
    // taking over the current state.
    today.tm_isdst = -1;
    std::time_t candidate = mktime(&today);
    spdlog::info("CParamBackUpManger:: updateNextBackUpTime freq{} notime{} backuptime{}", frequency, nowSeconds,
                 backupSeconds);
    if (!afterBackup && frequency == 1) {
        // A time of day passed by a minute or less still counts as today.
        if (nowSeconds > backupSeconds && nowSeconds - backupSeconds > 60) {
            candidate += kDay;
        }
    } else if (afterBackup && frequency != 0 && due.tm_mday != 0) {
        // The schedule goes on from the time that was due: on time that is today's time plus the
        // frequency; after a missed time (the device was off) the next one of the schedule still
        // ahead, so a missed time is made up once and not again.
        due.tm_isdst = -1;
        // Example with frequency 15: due on 1 May, now 20 June. The steps are 16 May, 31 May, 15
        // June and 30 June, the first one ahead. Frequency 0 must not get here, as the loop would
        // never end.
        candidate = mktime(&due) + frequency * kDay;
        while (candidate <= current) {
            candidate += frequency * kDay;
        }
    } else {
        candidate += frequency * kDay;
    }
    std::tm next{};
    localtime_r(&candidate, &next);
    {
        std::lock_guard lock(m_mutex);
        m_nextTime = next;
    }
    spdlog::info("CParamBackUpManger::updateNextBackUpTime future_date hour{} minute{} second{}", next.tm_hour,
                 next.tm_min, next.tm_sec);
    // Saving reads the schedule through paramToJson, which locks m_mutex, so the new time is
    // stored and the lock released first.
    SStoreParamItem({this}, {}, false).activeSaveThread();
    spdlog::info("updateNextBackUpTime year{} month{} day{} hour{} minute{} second{}", next.tm_year, next.tm_mon,
                 next.tm_mday, next.tm_hour, next.tm_min, next.tm_sec);
}

// `store` runs under m_mutex and only when the slot is free, so a refused request cannot change
// the name or file reference of the operation in progress. It must not call a method that locks
// m_mutex.
bool CParamBackUpManger::takeSlot(tagEOperationBackUpFile op, const std::function<void()>& store)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_operation != EOPERATION_NONE) {
            spdlog::error("CParamBackUpManger: operation {} refused, operation {} is pending or running",
                          static_cast<int>(op), static_cast<int>(m_operation));
            return false;
        }
        store();
        m_operation = op;
        m_cmdId = m_requestCmdId;
        m_interface = m_requestInterface;
    }
    m_wake.notify_all();
    return true;
}

bool CParamBackUpManger::setAutoBackUp(tagEOperationBackUpFile op, std::string name)
{
    // Capturing by reference is sound because takeSlot runs the function before it returns.
    return takeSlot(op, [&] { m_name = std::move(name); });
}

bool CParamBackUpManger::setLoadBackUp(tagEOperationBackUpFile op, BackUpFileRef ref)
{
    return takeSlot(op, [&] { m_ref = ref; });
}

bool CParamBackUpManger::setRenameBackUp(tagEOperationBackUpFile op, BackUpFileRef ref, std::string name)
{
    return takeSlot(op, [&] {
        m_name = std::move(name);
        m_ref = ref;
    });
}

bool CParamBackUpManger::setDeleteBackUp(tagEOperationBackUpFile op, BackUpFileRef ref)
{
    return takeSlot(op, [&] { m_ref = ref; });
}

// The requester stays set for later requests until another call replaces it.
void CParamBackUpManger::setCmdSouce(unsigned short cmdId, const tagSInterface& interface)
{
    std::lock_guard lock(m_mutex);
    m_requestCmdId = cmdId;
    m_requestInterface = interface;
}

bool CParamBackUpManger::isBusy()
{
    std::lock_guard lock(m_mutex);
    return m_operation != EOPERATION_NONE;
}

bool CParamBackUpManger::isStartBackUp()
{
    {
        std::lock_guard lock(m_mutex);
        // A host request goes first. A backup due at the same moment is not marked as triggered,
        // so a later pass still finds it.
        if (m_operation != EOPERATION_NONE) {
            return true;
        }
        // A day of the month 0 is the empty time of a fresh device: nothing is due.
        if (m_nextTime.tm_mday == 0 || m_power == 0) {
            return false;
        }
        std::tm next = m_nextTime;
        next.tm_isdst = -1;
        const std::time_t due = mktime(&next);
        // mktime reports a time it cannot represent as -1. The last test keeps the same due time
        // from starting twice.
        if (due == static_cast<std::time_t>(-1) || now() < due || due == m_lastTriggered) {
            return false;
        }
        m_lastTriggered = due;
        // The slot is taken before the pause, so that no request slips in and is overwritten.
        m_operation = EAUTO_GENERATE;
        m_cmdId = 0;
        m_interface = tagSInterface{};
    }
    // The mutex is free during the pause, so isBusy and the getters still answer.
    // updateNextBackUpTime needs it free as well, and reads the old m_nextTime as the time that
    // was due.
    managerSleep()(std::chrono::seconds(3));
    updateNextBackUpTime(true);
    return true;
}

void CParamBackUpManger::startBackUp()
{
    tagEOperationBackUpFile op = EOPERATION_NONE;
    std::string name;
    BackUpFileRef ref;
    unsigned short cmdId = 0;
    tagSInterface interface {
    };
    {
        // The operation runs on copies, without the lock. m_operation stays set meanwhile, which
        // makes takeSlot refuse new requests.
        std::lock_guard lock(m_mutex);
        op = m_operation;
        name = m_name;
        ref = m_ref;
        cmdId = m_cmdId;
        interface = m_interface;
    }
    try {
        COpBackUpFile file(cmdId, interface, m_hub != nullptr ? m_hub->getIjettySimulator() : nullptr);
        file.backUpFiles(name, op, ref);
    } catch (const std::exception& e) {
        spdlog::error("CParamBackUpManger::startBackUp operation {} stopped: {}", static_cast<int>(op), e.what());
    }
    {
        // Reached after a caught exception too; otherwise the slot would stay taken and every
        // later request be refused.
        std::lock_guard lock(m_mutex);
        m_operation = EOPERATION_NONE;
    }
    m_wake.notify_all();
}

void CParamBackUpManger::ThreadRun()
{
    if (isStartBackUp()) {
        startBackUp();
        managerSleep()(std::chrono::milliseconds(300));
        return;
    }
    std::unique_lock lock(m_mutex);
    // A request or the destructor ends the wait early. The 300 ms limit brings the thread back to
    // compare the clock with the due time, for which nobody sends a signal.
    m_wake.wait_for(lock, std::chrono::milliseconds(300),
                    [this] { return m_stopping || m_operation != EOPERATION_NONE; });
}
