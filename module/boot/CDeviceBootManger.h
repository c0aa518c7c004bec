#pragma once

#include <cstdint>
#include <mutex>

enum EDeviceStartupStep : uint8_t { DeviceStartupStep_None = 0, DeviceStartupStep_LoadParam = 1 };
// Status of a step or a command, carried as 16 bits in answers.
enum tagEReturnStatus : uint16_t { ReturnStatus_Success = 0, ReturnStatus_Running = 255, ReturnStatus_Failed = 258 };

// Records the progress of the device start-up steps.
class CDeviceBootManger {
public:
    void setDeviceStartupStepInfo(EDeviceStartupStep step, tagEReturnStatus status);
    EDeviceStartupStep getStep();
    tagEReturnStatus getStatus();

private:
    std::mutex m_mutex;
    EDeviceStartupStep m_step = DeviceStartupStep_None;
    tagEReturnStatus m_status = ReturnStatus_Success;
};
