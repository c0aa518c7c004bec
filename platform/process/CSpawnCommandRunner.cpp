/*
 * Runs one program to completion and reduces the outcome to an int. The arguments become the
 * null-terminated pointer array posix_spawnp takes, and the caller blocks until the child is
 * reaped.
 */
#include "platform/process/CSpawnCommandRunner.h"
#include "platform/CEnvironment.h"

#include <spawn.h>
#include <sys/wait.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

extern char** environ;

int CSpawnCommandRunner::run(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty()) {
        spdlog::error("CSpawnCommandRunner: no program to run");
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        // These pointers borrow the strings in argv, which must stay unchanged until the spawn
        // returns.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = -1;
    std::shared_lock<std::shared_mutex> environment = CEnvironment::hold();
    const int spawned = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    environment.unlock();
    if (spawned != 0) {
        // posix_spawnp returns its error number, so that value is printed and not errno.
        spdlog::error("CSpawnCommandRunner: {} not started: {}", argv.front(), std::strerror(spawned));
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            spdlog::error("CSpawnCommandRunner: wait for {} failed: {}", argv.front(), std::strerror(errno));
            return -1;
        }
    }
    // An exit status of 3 gives 3; a child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
