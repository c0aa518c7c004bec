#pragma once

class CDeviceBootManger;

// The device-model hub: owns every device-side object.
class CDeviceSimulatorHelper {
public:
    CDeviceSimulatorHelper();
    virtual ~CDeviceSimulatorHelper();

    // Loads the parameters of the device-side objects from their files.
    virtual bool loadParam();
    CDeviceBootManger* getDeviceBootManger();

private:
    CDeviceBootManger* m_bootManager;
};
