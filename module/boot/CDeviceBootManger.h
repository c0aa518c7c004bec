#pragma once

#include "core/interface/tagEReturnStatus.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class CDeviceSimulatorHelper;
class CDeviceParamReadyTimer;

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

// Records the progress of the device start-up steps. Every operation is safe from any thread.
//
// STAND-IN in part until the start-up progress shown to the hosts lands: the progress value, the
// overall status and their push are not kept yet.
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

    // The start-up progress waiter: waits until a step change was recorded or one second has
    // passed; true (and the news taken) when a change came. Returns at once once stopped.
    bool waitUtilStartupInfoPush();
    // The event loop has ended: the waiter stops waiting for steps that will never come.
    void stopStartupWait();
    bool isStartupWaitStopped();

    // Marks the device parameters ready on the hub `delay` from now, on a timer thread of its
    // own: neither the one-second tick nor a worker thread waits for it. A later call replaces
    // an earlier one that has not fired yet.
    void setDeviceParamReadyAfter(std::chrono::milliseconds delay);

private:
    CDeviceSimulatorHelper* m_hub;

    std::mutex m_stateMutex;
    EDeviceStartupStep m_step = DeviceStartupStep_None;
    tagEReturnStatus m_status = ReturnStatus_Success;

    // Taken after m_stateMutex when both are held.
    std::mutex m_changeMutex;
    std::condition_variable m_changed;
    bool m_changeFlag = false;
    bool m_stopped = false;

    std::mutex m_timerMutex;
    std::unique_ptr<CDeviceParamReadyTimer> m_paramReadyTimer;
};
