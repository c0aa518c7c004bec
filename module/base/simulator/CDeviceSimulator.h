#pragma once

#include <memory>

class CDeviceSimulatorHelper;

// The process-wide device model.
class CDeviceSimulator {
public:
    static CDeviceSimulator* getInstance();
    CDeviceSimulatorHelper* getDeviceSimulatorHelper();

private:
    CDeviceSimulator();
    ~CDeviceSimulator();
    std::unique_ptr<CDeviceSimulatorHelper> m_helper;
};
