#include "module/deviceMonitor/CCaptureDMessageThread.h"

#include "platform/CPlatformPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <typeinfo>

namespace {
constexpr int kDmesgFirstWaitMs = 1000;

// A pass with nothing to read waits out its second, so that the passes never spin.
void dmesgIdle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kDmesgFirstWaitMs));
}
}  // namespace

CCaptureDMessageThread::CCaptureDMessageThread() : m_outFile(std::make_unique<std::ofstream>()) {}

CCaptureDMessageThread::~CCaptureDMessageThread()
{
    stopThread();
    deleteThread();
}

void CCaptureDMessageThread::startThread()
{
    openPipe();
    if (threadIsRunning()) {
        resumeThread(ThreadOpt_NoWait);
    } else {
        IBaseThread::startThread(true, ThreadOpt_NoWait);
    }
}

void CCaptureDMessageThread::stopThread()
{
    // The pass in progress reads the pipe and writes the file that closePipe releases: it ends
    // first (it waits at most one second for the kernel log).
    pauseThread(ThreadOpt_Wait);
    closePipe();
}

void CCaptureDMessageThread::openPipe()
{
    std::lock_guard lock(m_ioMutex);
    if (!m_outFile) {
        m_outFile = std::make_unique<std::ofstream>();
    }
    if (!m_outFile->is_open()) {
        m_outFile->clear();
        m_outFile->open(CPlatformPaths::rootPath(kOutputPath), std::ios::out | std::ios::app | std::ios::binary);
    }
    if (m_pid && *m_pid >= 1) {
        // A start while the log is copied already keeps the child it has, unless it ended.
        int status = 0;
        if (::waitpid(*m_pid, &status, WNOHANG) == 0) {
            return;
        }
        m_pid.reset();
    }
    int ends[2] = {-1, -1};
    // Close-on-exec, so that no other child started meanwhile holds the write end open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        spdlog::error("Failed to create pipe");
        return;
    }
    char program[] = "dmesg";
    char follow[] = "-w";
    char* const argv[] = {program, follow, nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        spdlog::error("Failed to fork");
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::execvp(program, argv);
        ::_exit(1);
    }
    ::close(ends[1]);
    if (m_fd) {
        ::close(*m_fd);
    }
    m_fd = ends[0];
    m_pid = pid;
}

void CCaptureDMessageThread::closePipe()
{
    std::lock_guard lock(m_ioMutex);
    if (m_pid && *m_pid >= 1) {
        ::kill(*m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(*m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid.reset();
    if (m_fd) {
        ::close(*m_fd);
        m_fd.reset();
    }
    if (m_outFile && m_outFile->is_open()) {
        m_outFile->flush();
        m_outFile->close();
    }
}

void CCaptureDMessageThread::ThreadRun()
{
    try {
        std::unique_lock lock(m_ioMutex);
        if (!m_outFile || !m_outFile->is_open()) {
            spdlog::error("Error:{} m_outFile is not open!", typeid(*this).name());
            lock.unlock();
            dmesgIdle();
            return;
        }
        if (!m_fd) {
            spdlog::error("Error:{} m_fd is null!", typeid(*this).name());
            lock.unlock();
            dmesgIdle();
            return;
        }
        const int fd = *m_fd;
        lock.unlock();

        // The first chunk may take a second to come; the rest of the pass copies what is there.
        int waitMs = kDmesgFirstWaitMs;
        while (true) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, waitMs) <= 0) {
                return;
            }
            std::array<char, kChunk> chunk{};
            const ssize_t count = ::read(fd, chunk.data(), chunk.size());
            if (count <= 0) {
                // The child is gone (or the read failed): nothing comes again until the next start.
                dmesgIdle();
                return;
            }
            const std::size_t length = ::strnlen(chunk.data(), static_cast<std::size_t>(count));
            lock.lock();
            if (m_outFile && m_outFile->is_open()) {
                m_outFile->write(chunk.data(), static_cast<std::streamsize>(length));
                m_outFile->flush();
            }
            lock.unlock();
            waitMs = 0;
        }
    } catch (const std::exception& e) {
        spdlog::error("CCaptureDMessageThread::ThreadRun stopped: {}", e.what());
    }
}
