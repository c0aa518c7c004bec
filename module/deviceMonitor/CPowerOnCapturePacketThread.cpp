/*
 * Keeps two tcpdump child processes running and restarts them whenever the kernel reports that the
 * watched link is down. The thread sleeps in poll on a netlink socket for link messages and on an
 * eventfd that lets a stop interrupt the wait. Starting launches the recorders before the socket
 * is opened, so recording does not depend on link watching. Stopping goes the other way: the
 * thread is paused first, then the recorders are ended. The recorder process ids are shared
 * between threads under m_recorderMutex.
 */
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"

#include "platform/CPlatformPaths.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>

namespace {
constexpr std::size_t kCaptureReceiveBuffer = 4096;
// Has to cover sizeof(nlmsghdr), because handleLinkMessages copies a whole header once this many
// bytes remain.
constexpr std::size_t kCaptureMinMessage = 16;
constexpr unsigned kCaptureRunningFlag = 0x40;

// Forks one recorder; the child ends with its parent and lives in a process group of its own.
pid_t forkCaptureRecorder(const char* interface, const std::string& file)
{
    // execvp takes pointers to writable characters, hence arrays instead of literals. Everything
    // is built before the fork because the child of a multithreaded process should not allocate
    // memory.
    char program[] = "tcpdump";
    char optInterface[] = "-i";
    char optWrite[] = "-w";
    char optBuffered[] = "-U";
    char optSize[] = "-C";
    char size[] = "1024";
    char optFiles[] = "-W";
    char files[] = "1";
    std::string iface(interface);
    std::string path(file);
    char* const argv[] = {program, optInterface, iface.data(), optWrite, path.data(), optBuffered,
                          optSize, size,         optFiles,     files,    nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::setpgid(0, 0);
        ::execvp(program, argv);
        ::_exit(1);
    }
    // A negative value means that the fork failed. A failed exec is not visible here: the parent
    // still gets a valid id, and the child ends with status 1.
    return pid;
}
}  // namespace

CPowerOnCapturePacketThread::CPowerOnCapturePacketThread()
{
    // Non-blocking, so draining an already empty counter returns at once. If creation fails the
    // value is -1, which wakePass tests for and poll ignores.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    spdlog::debug("qmd_cap CPowerOnCapturePacketThread::CPowerOnCapturePacketThread()");
}

CPowerOnCapturePacketThread::~CPowerOnCapturePacketThread()
{
    spdlog::debug("qmd_cap CPowerOnCapturePacketThread::~CPowerOnCapturePacketThread()");
    stopThread();
    wakePass();
    // The thread has to be gone before the descriptors are closed, since a pass polls both of
    // them.
    deleteThread();
    // 0 marks a socket that was not opened, while the eventfd uses -1 for that; the two tests
    // differ for this reason.
    if (m_socket > 0) {
        ::close(m_socket);
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

// The first call only creates the thread and leaves recorders and socket to preRun; later calls do
// that work here and then resume it. If the socket cannot be opened, the recorders run but the
// thread is not resumed.
void CPowerOnCapturePacketThread::startThread()
{
    if (!threadIsRunning()) {
        IBaseThread::startThread(true, ThreadOpt_NoWait);
        return;
    }
    startTcpdump();
    if (!initSocket()) {
        return;
    }
    resumeThread(ThreadOpt_NoWait);
}

void CPowerOnCapturePacketThread::stopThread()
{
    // A pass waiting for the link is woken and waited for, so that a link loss it handles cannot
    // start the recorders again after they were stopped.
    pauseThread(ThreadOpt_NoWait);
    // The pause request has to come before the wake: otherwise the woken pass could drain the
    // counter and the next one block in poll again.
    wakePass();
    pauseThread(ThreadOpt_Wait);
    stopTcpdump();
}

// The eventfd keeps its count until it is read, so a wake sent before the pass reaches poll is not
// lost. Two wakes add up to 2, and a single read clears them.
void CPowerOnCapturePacketThread::wakePass()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
    }
}

void CPowerOnCapturePacketThread::preRun()
{
    startTcpdump();
    spdlog::debug("qmd_cap CPowerOnCapturePacketThread::preRun");
    if (!initSocket()) {
        pauseThread(ThreadOpt_NoWait);
    }
}

bool CPowerOnCapturePacketThread::initSocket()
{
    spdlog::debug("qmd_cap CPowerOnCapturePacketThread::initSocket");
    // An open socket is kept, which makes repeated calls harmless; after a failure m_socket is
    // unchanged and the next call tries again.
    if (m_socket > 0) {
        return true;
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        spdlog::error("wuq create netlink socket failed");
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;
    // This group delivers link messages for all interfaces, so handleLinkMessages has to filter by
    // index.
    address.nl_groups = RTMGRP_LINK;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        spdlog::error("wuq bind netlink socket failed");
        ::close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

void CPowerOnCapturePacketThread::startTcpdump()
{
    spdlog::info("qmd_cap CPowerOnCapturePacketThread::startTcpdump");
    // Called before the lock is taken, because it locks the same non-recursive mutex. It also ends
    // the old recorders before new ones write to the same capture files.
    stopTcpdump();
    std::lock_guard lock(m_recorderMutex);
    const pid_t eth2 = forkCaptureRecorder(kLinkInterface, CPlatformPaths::rootPath("/data/local/eth2.cap"));
    if (eth2 < 0) {
        spdlog::error("Failed to fork tcpdump process");
        return;
    }
    m_pidEth2 = eth2;
    const pid_t lo = forkCaptureRecorder("lo", CPlatformPaths::rootPath("/data/local/lo.cap"));
    if (lo < 0) {
        spdlog::error("Failed to fork tcpdump process");
        // The first recorder keeps running when only the second fork fails.
        return;
    }
    m_pidLo = lo;
    spdlog::info("tcpdump started with PID {} {}", m_pidEth2, m_pidLo);
}

// Expects m_recorderMutex to be held. It returns only after the child is reaped or found to be no
// longer waitable, so no zombie stays behind.
void CPowerOnCapturePacketThread::stopRecorder(const char* name, pid_t& pid)
{
    // The guard matters beyond skipping work: kill with 0 would signal the caller's own process
    // group, and with -1 every process it may signal.
    if (pid < 1) {
        return;
    }
    spdlog::debug("Stopping {} process PID {}", name, pid);
    ::kill(pid, SIGTERM);
    bool ended = false;
    int status = 0;
    // The first check does not sleep, so ten checks span nine pauses of 100 ms, or 0.9 s; one more
    // pause precedes SIGKILL.
    for (int check = 0; check < kRecorderChecks; ++check) {
        if (check != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRecorderCheckMs));
        }
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended.
        if (reaped == pid || (reaped < 0 && errno == ECHILD)) {
            ended = true;
            break;
        }
    }
    if (ended) {
        spdlog::debug("{} process PID {} exited gracefully", name, pid);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRecorderCheckMs));
        spdlog::warn("{} process PID {} did not exit, sending SIGKILL", name, pid);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Clears the caller's id, so a later stop cannot signal another process that has been given
    // the same number.
    pid = -1;
}

void CPowerOnCapturePacketThread::stopTcpdump()
{
    spdlog::debug("qmd_cap CPowerOnCapturePacketThread::stopTcpdump");
    std::lock_guard lock(m_recorderMutex);
    stopRecorder("tcpdump_eth2", m_pidEth2);
    stopRecorder("tcpdump_lo", m_pidLo);
    spdlog::debug("All tcpdump processes stopped");
}

// Can block for about two seconds while stopTcpdump holds the lock and both recorders ignore
// SIGTERM.
pid_t CPowerOnCapturePacketThread::recorderPid(bool link) const
{
    std::lock_guard lock(m_recorderMutex);
    return link ? m_pidEth2 : m_pidLo;
}

void CPowerOnCapturePacketThread::ThreadRun()
{
    try {
        spdlog::debug("qmd_cap CPowerOnCapturePacketThread::ThreadRun");
        if (m_socket <= 0) {
            // Nothing to watch (the socket failed): the pass waits to be woken, never spins.
            pollfd wake{m_wakeFd, POLLIN, 0};
            if (::poll(&wake, 1, 1000) > 0) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof(count));
            }
            return;
        }
        std::array<pollfd, 2> waits{pollfd{m_socket, POLLIN, 0}, pollfd{m_wakeFd, POLLIN, 0}};
        // There is no timeout, so only a link message, a wake or a signal ends the wait.
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) {
                spdlog::warn("wuq recv interrupted by signal, retrying");
            } else {
                spdlog::error("wuq recv failed, errno: {}", std::strerror(errno));
            }
            return;
        }
        // A wake takes precedence; a link message that arrived together with it stays queued in
        // the socket for a later pass.
        if ((waits[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof(count));
            return;
        }
        std::array<unsigned char, kCaptureReceiveBuffer> batch{};
        const ssize_t received = ::recv(m_socket, batch.data(), batch.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                spdlog::warn("wuq recv interrupted by signal, retrying");
            } else {
                spdlog::error("wuq recv failed, errno: {}", std::strerror(errno));
            }
            return;
        }
        handleLinkMessages(batch.data(), static_cast<std::size_t>(received));
    } catch (const std::exception& e) {
        spdlog::error("CPowerOnCapturePacketThread::ThreadRun stopped: {}", e.what());
    }
}

int CPowerOnCapturePacketThread::handleLinkMessages(const unsigned char* batch, std::size_t length)
{
    int losses = 0;
    if (length < kCaptureMinMessage) {
        return losses;
    }
    std::size_t offset = 0;
    while (length - offset > kCaptureMinMessage - 1) {
        nlmsghdr header{};
        // Copied rather than cast, because the byte buffer need not be aligned for the header
        // type.
        std::memcpy(&header, batch + offset, sizeof(header));
        // A length below the header size, such as 0, would keep the offset from advancing; one
        // beyond the remaining bytes would read past the batch.
        if (header.nlmsg_len < kCaptureMinMessage || header.nlmsg_len > length - offset) {
            break;
        }
        if (header.nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
            ifinfomsg info{};
            std::memcpy(&info, batch + offset + NLMSG_HDRLEN, sizeof(info));
            // Looked up for each message because an interface that is recreated can get a new
            // index; 0 means that it does not exist at the moment.
            const unsigned linkIndex = ::if_nametoindex(kLinkInterface);
            if (linkIndex != 0 && static_cast<unsigned>(info.ifi_index) == linkIndex) {
                if ((info.ifi_flags & kCaptureRunningFlag) != 0) {
                    spdlog::info("wuq interface eth2 is UP");
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                } else {
                    spdlog::info("wuq interface eth2 is DOWN");
                    if (std::ofstream log(CPlatformPaths::rootPath(kNetworkLog), std::ios::app); log.is_open()) {
                        log << "wuq interface eth2 down" << '\n';
                    }
                    // Each matching message counts by itself: two down messages in one batch
                    // return 2 and restart the recorders twice.
                    ++losses;
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    startTcpdump();
                }
            }
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
        // Alignment can carry the offset past the end: a last message of 33 bytes advances it by
        // 36. Without this test the unsigned subtraction in the loop condition would wrap.
        if (offset >= length) {
            break;
        }
    }
    return losses;
}
