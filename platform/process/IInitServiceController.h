#pragma once

#include <string>

// Starting and stopping a service of the platform's init system by its name.
class IInitServiceController {
public:
    virtual ~IInitServiceController() = default;

    virtual void startService(const std::string& name) = 0;
    virtual void stopService(const std::string& name) = 0;
};
