#pragma once

#include <memory>

class IProcessControl;
class IInitServiceController;
class ICommandRunner;

// Where the process utilities find their platform services. The Linux ones are
// used unless a test puts fakes in their place.
class CProcessPlatform {
public:
    static std::shared_ptr<IProcessControl> processControl();
    static std::shared_ptr<IInitServiceController> initServices();
    // Runs platform programs by argument vector: for real in the device build
    // or with VORA_MACHINE_ACTIONS=1, otherwise a CCommandRecorder that only records.
    static std::shared_ptr<ICommandRunner> commandRunner();

    // nullptr puts the Linux implementation back.
    static void setProcessControl(std::shared_ptr<IProcessControl> control);
    static void setInitServices(std::shared_ptr<IInitServiceController> controller);
    static void setCommandRunner(std::shared_ptr<ICommandRunner> runner);
};
