#pragma once

#include "core/interface/EUploadMethod.h"
#include "core/interface/tagEReturnStatus.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class CDeviceSimulatorHelper;
class CDeviceParamReadyTimer;

// The overall start-up status alone also takes this value: start-up stopped because the FPGA link
// or its board information did not come up.
constexpr tagEReturnStatus ReturnStatus_Stopped = static_cast<tagEReturnStatus>(257);

// The start-up steps, in the order the device passes them.
enum EDeviceStartupStep : uint8_t {
    DeviceStartupStep_None = 0,
    DeviceStartupStep_LoadParam = 1,
    DeviceStartupStep_FpgaInterface = 2,
    DeviceStartupStep_FpgaBoardInfo = 3,
    DeviceStartupStep_BackBoard = 4,
    DeviceStartupStep_SubBoard = 5,
    DeviceStartupStep_IpAddress = 6,
    DeviceStartupStep_PowerOnParam = 7,
    DeviceStartupStep_StationLogo = 8,
    DeviceStartupStep_Background = 9,
    DeviceStartupStep_Osd = 10,
};

// Holds the device's start-up state: the current step and its status, the overall start-up status
// and the progress shown to the hosts (0 to 10000), which it pushes as the start-up record 0x0080.
// Every operation is safe from any thread.
class CDeviceBootManger {
public:
    explicit CDeviceBootManger(CDeviceSimulatorHelper* hub);
    ~CDeviceBootManger();
    CDeviceBootManger(const CDeviceBootManger&) = delete;
    CDeviceBootManger& operator=(const CDeviceBootManger&) = delete;

    // Records the current step and its status; on a change logs
    // "setDevicesStartUpStepStatus, step:{}, status:{}" and wakes the start-up progress waiter.
    void setDeviceStartupStepInfo(EDeviceStartupStep step, tagEReturnStatus status);
    EDeviceStartupStep getDeviceStartupStep();
    tagEReturnStatus getDeviceStartupStepStatus();

    // The overall start-up status: 255 running, 0 done, 257 stopped at the FPGA link.
    void setDeviceStartupStatus(tagEReturnStatus status);
    tagEReturnStatus getDeviceStartupStatus();
    // The progress shown to the hosts, in hundredths of a percent.
    void setDeviceStartupProgress(unsigned short progress);
    unsigned short getDeviceStartupProgress();

    // Pushes the start-up record (0x0080) to the subscribed hosts. Each push is a record of its own,
    // taken now, so that a queued push and one sent at once never share a buffer.
    void pushDataToHost(EUploadMethod method);

    // The start-up progress waiter: waits until a step change was recorded or one second has
    // passed; true (and the news taken) when a change came. Returns at once once stopped.
    bool waitUtilStartupInfoPush();
    // The event loop has ended: the waiter stops waiting for steps that will never come.
    void stopStartupWait();
    // The device starts (again): the waiter waits for steps once more. A waiter of an earlier start
    // sees the start count move on and ends.
    void resumeStartupWait();
    bool isStartupWaitStopped();
    unsigned getStartupCount();

    // Marks the device parameters ready on the hub `delay` from now, on a timer thread of its
    // own: neither the one-second tick nor a worker thread waits for it. A later call replaces
    // an earlier one that has not fired yet.
    void setDeviceParamReadyAfter(std::chrono::milliseconds delay);

private:
    CDeviceSimulatorHelper* m_hub;

    std::mutex m_stateMutex;
    unsigned short m_progress = 0;
    tagEReturnStatus m_startupStatus = ReturnStatus_Running;
    EDeviceStartupStep m_step = DeviceStartupStep_None;
    tagEReturnStatus m_status = ReturnStatus_Success;

    // Taken after m_stateMutex when both are held.
    std::mutex m_changeMutex;
    std::condition_variable m_changed;
    bool m_changeFlag = false;
    bool m_stopped = false;
    unsigned m_startupCount = 0;

    std::mutex m_timerMutex;
    std::unique_ptr<CDeviceParamReadyTimer> m_paramReadyTimer;
};
