#pragma once

#include "platform/process/IInitServiceController.h"

// Stand-in for the init system's service control on a machine that has none:
// each request is logged and, when VORA_INIT_SERVICE_LOG names a file, appended
// to it as a line "start <name>" or "stop <name>", so a run can be checked.
class CInitServiceRecorder : public IInitServiceController {
public:
    void startService(const std::string& name) override;
    void stopService(const std::string& name) override;

private:
    static void record(const char* verb, const std::string& name);
};
