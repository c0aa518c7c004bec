#pragma once

#include <mutex>
#include <string>
#include <vector>

// Actions that change the whole machine (remounting the root file system,
// ending processes by name, opening up system files). Network settings run
// their programs through CProcessPlatform::commandRunner, gated the same way.
// Tests and CI run as root, where a real remount or address change would
// damage the machine they run on: every request is recorded, and carried out
// only in the device build or when VORA_MACHINE_ACTIONS=1.
class CMachineActions {
public:
    // "mount -o rw,remount /dev/root /", done with the system call.
    static void remountRootReadWrite();
    // "mount -o ro,remount /dev/root /": the root back to read-only after a change.
    static void remountRootReadOnly();
    // Ends the process named exactly `name`.
    static void killProcessByName(const std::string& name);
    // Read, write and execute for everybody on `path` (already under the root prefix).
    static void chmodAllRWX(const std::string& path);

    // Whether requests are carried out, not only recorded.
    static bool enabled();
    // Every request so far, as "<action> <argument>", oldest first.
    static std::vector<std::string> recorded();
    static void clearRecordedForTesting();

private:
    static void record(const std::string& request);
    static std::mutex& mutex();
    static std::vector<std::string>& requests();
};
