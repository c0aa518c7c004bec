/*
 * Holds the process control, the init service controller and the command runner for the whole
 * process and hands them out as shared pointers. All three live in one state object, built on
 * first use and guarded by one mutex. A caller keeps the implementation it got even when a setter
 * replaces it afterwards.
 */
#include "platform/process/CProcessPlatform.h"

#include "platform/process/CCommandRecorder.h"
#include "platform/process/CInitServiceRecorder.h"
#include "platform/process/CLinuxProcessControl.h"
#include "platform/process/CSpawnCommandRunner.h"
#include "platform/system/CMachineActions.h"

#include <mutex>

namespace {

// The setting is looked at when this is called; the runner chosen then stays in the state until a
// setter changes it.
std::shared_ptr<ICommandRunner> defaultCommandRunner()
{
    if (CMachineActions::enabled()) {
        return std::make_shared<CSpawnCommandRunner>();
    }
    return std::make_shared<CCommandRecorder>();
}

struct SProcessPlatformState {
    std::mutex mutex;
    std::shared_ptr<IProcessControl> processControl = std::make_shared<CLinuxProcessControl>();
    std::shared_ptr<IInitServiceController> initServices = std::make_shared<CInitServiceRecorder>();
    std::shared_ptr<ICommandRunner> commandRunner = defaultCommandRunner();
};

SProcessPlatformState& state()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static SProcessPlatformState instance;
    return instance;
}

}  // namespace

std::shared_ptr<IProcessControl> CProcessPlatform::processControl()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().processControl;
}

std::shared_ptr<IInitServiceController> CProcessPlatform::initServices()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().initServices;
}

void CProcessPlatform::setProcessControl(std::shared_ptr<IProcessControl> control)
{
    if (!control) {
        control = std::make_shared<CLinuxProcessControl>();
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    // The replaced object may be destroyed here, under the lock, when no caller still holds it, so
    // its destructor must not call back into this class.
    state().processControl = std::move(control);
}

void CProcessPlatform::setInitServices(std::shared_ptr<IInitServiceController> controller)
{
    if (!controller) {
        controller = std::make_shared<CInitServiceRecorder>();
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    state().initServices = std::move(controller);
}

std::shared_ptr<ICommandRunner> CProcessPlatform::commandRunner()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().commandRunner;
}

void CProcessPlatform::setCommandRunner(std::shared_ptr<ICommandRunner> runner)
{
    if (!runner) {
        // Null asks for the default again, so the setting is evaluated anew and the outcome may
        // differ from the first runner.
        runner = defaultCommandRunner();
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    state().commandRunner = std::move(runner);
}
