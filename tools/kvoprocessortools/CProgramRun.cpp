/*
 * Starts a child program with posix_spawnp and waits for it with waitpid. run() and capture() each
 * prepare the file actions first, a working folder for one and a redirected standard output for
 * the other, then share start() and waitFor(). capture() reads the pipe to its end between the
 * two, since a child writing into an unread pipe could not finish.
 */
#include "CProgramRun.h"

#include "platform/fd/UniqueFd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Owns a posix_spawn file-actions object for the length of one start.
class CSpawnActions {
public:
    CSpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~CSpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    CSpawnActions(const CSpawnActions&) = delete;
    CSpawnActions& operator=(const CSpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

pid_t start(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions)
{
    if (argv.empty() || argv.front().empty()) {
        spdlog::error("CProgramRun: no program to run");
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        // The array borrows the strings' own storage, so argv has to stay unchanged until the
        // spawn call returns; the cast only meets the char* signature.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ);
    // posix_spawnp returns its error number instead of setting errno, so strerror takes the return
    // value.
    if (spawned != 0) {
        spdlog::error("CProgramRun: {} not started: {}", argv.front(), std::strerror(spawned));
        return -1;
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child that exits with 3 gives 3; one ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int CProgramRun::run(const std::vector<std::string>& argv, const std::string& directory)
{
    CSpawnActions actions;
    if (!directory.empty() && posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str()) != 0) {
        return -1;
    }
    const pid_t pid = start(argv, actions.get());
    return pid < 0 ? -1 : waitFor(pid);
}

int CProgramRun::capture(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    int ends[2] = {-1, -1};
    // Close-on-exec keeps the two pipe ends out of the started program; the copy that dup2 makes
    // on standard output lacks the flag and survives.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    CSpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    const pid_t pid = start(argv, actions.get());
    // The parent's write end must go before the loop, or read() would never report the end of the
    // output.
    writeEnd.reset();
    if (pid < 0) {
        return -1;
    }
    bool tooLong = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Read on to the end even past the bound, so the program is never left blocked on a full pipe.
        if (!tooLong && output.size() + static_cast<std::size_t>(n) <= kMaxOutput) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else {
            // Exactly 1,048,576 bytes still fit; one more sets the flag, and later chunks are
            // dropped even if small.
            tooLong = true;
        }
    }
    // Waiting comes before the length check so that the child is reaped in both cases.
    const int status = waitFor(pid);
    if (tooLong) {
        spdlog::error("CProgramRun: output of {} beyond {} bytes", argv.front(), kMaxOutput);
        output.clear();
        return -1;
    }
    return status;
}
