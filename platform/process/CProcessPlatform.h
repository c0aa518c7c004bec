#pragma once

#include <memory>

class IProcessControl;
class IInitServiceController;

// Where the process utilities find their platform services. The Linux ones are
// used unless a test puts fakes in their place.
class CProcessPlatform {
public:
    static std::shared_ptr<IProcessControl> processControl();
    static std::shared_ptr<IInitServiceController> initServices();

    // nullptr puts the Linux implementation back.
    static void setProcessControl(std::shared_ptr<IProcessControl> control);
    static void setInitServices(std::shared_ptr<IInitServiceController> controller);
};
