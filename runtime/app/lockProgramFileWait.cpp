#include "runtime/app/lockProgramFileWait.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"
#include "runtime/configure/CConfigure.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

void lockProgramFileWait()
{
    spdlog::info("{},LINE={}", "lockProgramFileWait", __LINE__);
    const std::string path = CPlatformPaths::rootPath("/tmp/my_program.lock");
    // On the device /tmp always exists; under a fresh VORA_ROOT it is ours to make, or the check
    // would be skipped for want of a folder.
    CConfigure::createDirectorys(std::filesystem::path(path).parent_path().string());
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
        spdlog::info("can not open lock file:{}", path);
        return;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        spdlog::error("lock file have lock,can not use");
        fd.reset();
        // The lock only tells that a self-check holds the device; this process
        // must never reach the event loop, so it parks here for good.
        for (;;) {
            spdlog::info("running selfcheck,wait....");
            std::this_thread::sleep_for(std::chrono::seconds(10));
        }
    }
    // Only a test: nothing holds the lock while the program runs.
    flock(fd.get(), LOCK_UN);
    fd.reset();
    spdlog::info("{},LINE={}", "lockProgramFileWait", __LINE__);
}
