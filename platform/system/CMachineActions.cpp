/*
 * Changes the machine through static methods that share one pattern: the request is recorded
 * first, then enabled() decides whether it is also carried out. An entry in the list therefore
 * says what was asked for, not that it was done or succeeded. The list and its mutex are
 * function-local statics, and the methods that touch the list hold the mutex while they do.
 */
#include "platform/system/CMachineActions.h"
#include "platform/CEnvironment.h"

#include "platform/file/CFileRights.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"

#include <sys/mount.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool CMachineActions::enabled()
{
#ifdef VORA_DEVICE_BUILD
    return true;
#else
    return CEnvironment::get("VORA_MACHINE_ACTIONS") == "1";
#endif
}

std::mutex& CMachineActions::mutex()
{
    // Built on first use, so a request made during static initialisation still finds a live mutex.
    static std::mutex guard;
    return guard;
}

std::vector<std::string>& CMachineActions::requests()
{
    static std::vector<std::string> list;
    return list;
}

void CMachineActions::record(const std::string& request)
{
    std::lock_guard lock(mutex());
    // Bounded: only start-up and rare repairs ask, but a loop must not grow it forever.
    constexpr std::size_t kMaxRecorded = 256;
    // Entry 257 is logged and left out of the list, but its action still goes ahead when enabled.
    if (requests().size() >= kMaxRecorded) {
        spdlog::warn("CMachineActions record full, {} dropped", request);
        return;
    }
    requests().push_back(request);
}

std::vector<std::string> CMachineActions::recorded()
{
    std::lock_guard lock(mutex());
    // The copy is made before the lock is released, so later requests don't change the caller's
    // list.
    return requests();
}

void CMachineActions::clearRecordedForTesting()
{
    std::lock_guard lock(mutex());
    requests().clear();
}

void CMachineActions::remountRootReadWrite()
{
    record("remount-rw /");
    if (!enabled()) {
        spdlog::info("CMachineActions remount of / recorded, not done");
        return;
    }
    if (::mount("/dev/root", "/", nullptr, MS_REMOUNT, nullptr) != 0) {
        spdlog::error("CMachineActions remount of / failed: {}", std::strerror(errno));
    }
}

void CMachineActions::remountRootReadOnly()
{
    record("remount-ro /");
    if (!enabled()) {
        spdlog::info("CMachineActions read-only remount of / recorded, not done");
        return;
    }
    if (::mount("/dev/root", "/", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        spdlog::error("CMachineActions read-only remount of / failed: {}", std::strerror(errno));
    }
}

void CMachineActions::killProcessByName(const std::string& name)
{
    record("kill " + name);
    if (!enabled()) {
        spdlog::info("CMachineActions kill of {} recorded, not done", name);
        return;
    }
    const std::shared_ptr<IProcessControl> control = CProcessPlatform::processControl();
    // A pid of 0 or less counts as not found; kill(2) would take such values as groups of
    // processes.
    if (const int pid = control->findPidByName(name); pid > 0) {
        control->killProcess(pid);
    }
}

void CMachineActions::chmodAllRWX(const std::string& path)
{
    record("chmod-rwx " + path);
    if (!enabled()) {
        spdlog::info("CMachineActions chmod of {} recorded, not done", path);
        return;
    }
    CFileRights::addRecursively(path, std::filesystem::perms::all);
}
