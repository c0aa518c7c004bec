#pragma once

#include <atomic>
#include <memory>

class CDeviceBootManger;
class COutputGroupManger;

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

    // The screen manager (stand-in until the screen subsystem lands).
    COutputGroupManger* getOgManger();

private:
    CDeviceBootManger* m_bootManager;
    std::atomic<bool> m_bDeviceParamReady{false};
    // Screen manager (stand-in).
    std::unique_ptr<COutputGroupManger> m_ogManager;
};
