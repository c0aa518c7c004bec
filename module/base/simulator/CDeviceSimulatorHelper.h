#pragma once

#include <atomic>

class CDeviceBootManger;

// The device-model hub: owns every device-side object.
class CDeviceSimulatorHelper {
public:
    CDeviceSimulatorHelper();
    virtual ~CDeviceSimulatorHelper();

    // Loads the parameters of the device-side objects from their files.
    virtual bool loadParam();
    CDeviceBootManger* getDeviceBootManger();

    // Whether the device parameters are loaded and sent: host commands that
    // need them wait for it.
    void SetDeviceParamReady(int bReady);
    bool GetDeviceParamReady() const { return m_bDeviceParamReady; }

private:
    CDeviceBootManger* m_bootManager;
    std::atomic<bool> m_bDeviceParamReady{false};
};
