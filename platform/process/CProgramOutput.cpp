/*
 * Runs a program and collects what it prints through a pipe. The child gets the write end as its
 * standard output; the parent reads to end of file, splits the bytes into bounded lines and then
 * reaps the child. Reading must finish before waiting, or a child blocked on a full pipe would
 * never exit.
 */
#include "platform/process/CProgramOutput.h"
#include "platform/CEnvironment.h"

#include "platform/fd/UniqueFd.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

extern char** environ;

bool CProgramOutput::readLines(const std::vector<std::string>& argv, std::vector<std::string>& lines)
{
    lines.clear();
    if (argv.empty()) {
        return false;
    }
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the original descriptors out of the child; the copy made by dup2 does
    // not carry the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    std::shared_lock<std::shared_mutex> environment = CEnvironment::hold();
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // Released before the read loop, which lasts as long as the child's output stays open.
    environment.unlock();
    posix_spawn_file_actions_destroy(&actions);
    // With a write end still open in the parent, read would never report end of file and the loop
    // below would hang.
    writeEnd.reset();
    if (spawned != 0) {
        return false;
    }
    std::string current;
    bool dropped = false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                if (lines.size() < kMaxLines) {
                    lines.push_back(std::move(current));
                } else {
                    // Excess lines are still read and discarded, so the child can go on printing.
                    dropped = true;
                }
                // A moved-from string has unspecified content; clearing it gives the next line an
                // empty start.
                current.clear();
            } else if (current.size() < kMaxLineLength) {
                current.push_back(buffer[i]);
            }
        }
    }
    // Output without a final newline still yields its last line: "a\nb" gives "a" and "b".
    if (!current.empty() && lines.size() < kMaxLines) {
        lines.push_back(std::move(current));
    }
    if (dropped) {
        spdlog::warn("{} printed more than {} lines; the rest were dropped", argv.front(), kMaxLines);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
