#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/thread/IBaseThread.h"

#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

class CDeviceSimulatorHelper;

// Time of day of the automatic backup.
struct tagSDataBackUpTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    bool operator==(const tagSDataBackUpTime&) const = default;
};

// The parameter backups of the device: the two backup folders, the automatic-backup schedule
// (kept in backUpInfo.json in the backup root) and the thread that runs one backup operation at a
// time, from a host request or when the automatic backup is due.
//
// One operation slot: a request is taken only while the slot is free (nothing pending, nothing
// running); a refused request is reported to its caller, never dropped unseen.
class CParamBackUpManger : public IBaseStoreParam, public IBaseThread {
public:
    static constexpr uint8_t kDefaultPower = 1;
    static constexpr uint8_t kDefaultFrequency = 15;
    static constexpr tagSDataBackUpTime kDefaultTime{21, 0, 0};
    static constexpr const char* kTimeFormat = "%Y-%m-%dT%H:%M:%S";

    explicit CParamBackUpManger(CDeviceSimulatorHelper* hub);
    ~CParamBackUpManger() override;

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    // The initial switch, frequency and time of day again (factory reset).
    void init();
    // Deletes the backup root with everything in it and creates it again, empty; false when
    // either step failed.
    bool removeBackUpDir();

    // Stores the schedule; true when any value differed.
    bool setBackUpTime(uint8_t power, uint8_t frequency, tagSDataBackUpTime time);
    uint8_t getBackUpPower();
    uint8_t getBackUpFreq();
    tagSDataBackUpTime getBackUpTime();
    std::tm getNextAutoBackUpTime();
    std::string getAutoBackupDir() const { return m_autoBackupDir; }
    std::string getManualBackupDir() const { return m_manualBackupDir; }
    // Computes the next automatic backup from now and queues a save of the schedule. After a
    // backup the time moves on by the frequency until it lies in the future.
    void updateNextBackUpTime(bool afterBackup);

    // Requests: each takes the slot when it is free and wakes the thread; false (logged) when an
    // operation is pending or running.
    bool setAutoBackUp(tagEOperationBackUpFile op, std::string name);
    bool setLoadBackUp(tagEOperationBackUpFile op, BackUpFileRef ref);
    bool setRenameBackUp(tagEOperationBackUpFile op, BackUpFileRef ref, std::string name);
    bool setDeleteBackUp(tagEOperationBackUpFile op, BackUpFileRef ref);
    // The host to which the next request taken reports (an operation already taken keeps its own).
    void setCmdSouce(unsigned short cmdId, const tagSInterface& interface);

    // True when an operation is pending, or when the automatic backup is due: then the slot is
    // set to it, the requester cleared and the next time computed. A due time that was missed
    // (the device was off or busy) counts once.
    bool isStartBackUp();
    // Runs the pending operation on this thread and frees the slot.
    void startBackUp();
    // Whether an operation is pending or running.
    bool isBusy();

    // The clock the schedule reads (seconds since the epoch, read as local time).
    std::time_t now() const;
    using Clock = std::function<std::time_t()>;
    // Seams for tests: the clock and the pauses of the thread (empty functions restore them).
    static void setClockForTesting(Clock clock);
    static void setSleepForTesting(CSleepSeam::Sleep sleep);

protected:
    void ThreadRun() override;

private:
    bool takeSlot(tagEOperationBackUpFile op, const std::function<void()>& store);
    void SaveBackUpData(nlohmann::json& json);
    void LoadBackUpData(const nlohmann::json& json);

    uint8_t m_power = kDefaultPower;
    uint8_t m_frequency = kDefaultFrequency;
    tagSDataBackUpTime m_time = kDefaultTime;
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
    std::string m_autoBackupDir;
    std::string m_manualBackupDir;
    tagEOperationBackUpFile m_operation = EOPERATION_NONE;
    // All fields zero until loaded or computed: no clock time matches it.
    std::tm m_nextTime{};
    // The due time last taken, so that a missed time runs once and not on every pass.
    std::time_t m_lastTriggered = 0;
    std::string m_name;
    BackUpFileRef m_ref{0, 0};
    // The requester of the operation in the slot, and the one the next request brings.
    unsigned short m_cmdId = 0;
    tagSInterface m_interface{};
    unsigned short m_requestCmdId = 0;
    tagSInterface m_requestInterface{};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};
