/*
 * Keeps track of whether a USB disk is mounted by combining kernel uevents with looks at the mount
 * table. ThreadProc opens the socket, looks for a disk that is already mounted, then loops over
 * pollOnce, which sorts each event by its header. An added disk only starts a short wait for its
 * partition; the partition event, or the end of that wait, leads to checkMounted, and a removal
 * clears the record. SetUdiskStatus is the one place that changes the recorded path and presence,
 * and m_waiting carries the state between two polls.
 */
#include "CDetecteUsbThread.h"

#include "DebugPrint.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"

#include <spdlog/spdlog.h>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

namespace {

// Shared by all callers because AskUdiskExist is static, so the warning is limited per process,
// not per detector.
std::atomic<bool> g_mountTableMissingSaid{false};

// The netlink socket of the kernel's device events.
class CNetlinkUeventSocket : public IUeventSocket {
public:
    CNetlinkUeventSocket()
    {
        // On a failed socket or bind the constructor returns with m_fd still in its default state;
        // it is assigned only once the socket is fully set up.
        UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
        if (!fd) {
            std::printf("error getting socket: %s", std::strerror(errno));
            std::fflush(stdout);
            return;
        }
        const int bufferSize = 16 * 1024 * 1024;
        // SO_RCVBUFFORCE may exceed the system's receive-buffer limit but needs CAP_NET_ADMIN;
        // without that right the plain option is used, which the kernel caps. Room matters because
        // events queue here while the thread is busy waiting for a mount.
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) != 0) {
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        }
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // A netlink port id must be unique, so a second socket of this process bound with the same
        // pid would fail.
        local.nl_pid = static_cast<__u32>(::getpid());
        // Bit 0 selects multicast group 1, on which the kernel itself sends its uevents.
        local.nl_groups = 1;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::printf("bind failed: %s", std::strerror(errno));
            std::fflush(stdout);
            return;
        }
        m_fd = std::move(fd);
    }

    SReceived receive(char* buffer, std::size_t capacity) override
    {
        const ssize_t n = ::recv(m_fd.get(), buffer, capacity, 0);
        return {static_cast<long>(n), n < 0 ? errno : 0};
    }

    void setTimeout(int seconds) override
    {
        // A zero timeval makes recv block without limit; otherwise an expired wait comes back as
        // EAGAIN or EWOULDBLOCK.
        timeval timeout{seconds, 0};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

private:
    UniqueFd m_fd;
};

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

}  // namespace

void CAdbConfig::AdbConfig(std::string /*path*/) {}

CDetecteUsbThread::CDetecteUsbThread() : CDetecteUsbThread(nullptr, sleepFor) {}

CDetecteUsbThread::CDetecteUsbThread(std::unique_ptr<IUeventSocket> socket, Wait wait)
    : m_socket(std::move(socket)), m_wait(std::move(wait))
{
}

CDetecteUsbThread::~CDetecteUsbThread() = default;

pthread_attr_t* CDetecteUsbThread::ThreadAttr()
{
    // The returned pointer refers to a member, so it is valid only as long as this object lives.
    pthread_attr_init(&m_attributes);
    return &m_attributes;
}

CDetecteUsbThread::EUevent CDetecteUsbThread::classify(std::string_view header)
{
    // The whole header must match, so the patterns exclude one another: "add@/devices/x/block/sda"
    // is a disk, "add@/devices/x/block/sda/sda1" a partition. Removing "sda1" alone matches
    // nothing and yields Other; only the removal of "sda" itself counts.
    static const std::regex diskAdded(R"((\w+)dd@.*?/block/(s\w{2}))");
    static const std::regex partitionAdded(R"((\w+)dd@.*?/block/(s\w{2})/(s\w{2,}))");
    static const std::regex diskRemoved(R"((\w+)ve@.*?/block/(s\w{2}))");
    const auto begin = header.begin();
    const auto end = header.end();
    if (std::regex_match(begin, end, diskAdded)) {
        return EUevent::DiskAdded;
    }
    if (std::regex_match(begin, end, partitionAdded)) {
        return EUevent::PartitionAdded;
    }
    if (std::regex_match(begin, end, diskRemoved)) {
        return EUevent::DiskRemoved;
    }
    return EUevent::Other;
}

bool CDetecteUsbThread::AskUdiskExist(std::string& path)
{
    KVO_DEBUG("UdiskExist\r\n\n");
    const std::string table = CPlatformPaths::sysPath("/proc/mounts");
    std::ifstream mounts(table);
    if (!mounts) {
        // Every system has a mount table; without one no disk is ever found. The checks come about
        // once a second, so it is said once, and again only after the table was back meanwhile.
        if (!g_mountTableMissingSaid.exchange(true)) {
            spdlog::warn("fopen/proc/mounts WRONG: {} cannot be read, no USB disk can be found", table);
        }
        return false;
    }
    g_mountTableMissingSaid = false;
    int found = 0;
    for (std::string line; std::getline(mounts, line);) {
        const std::size_t at = line.find("mnt/media_rw");
        if (at == std::string::npos) {
            continue;
        }
        KVO_DEBUG("string match mnt/media_rw: %s\n\n", line.c_str() + at);
        // Fewer than three matching lines count as no disk, and `path` is then left untouched.
        if (++found == 3) {
            path = line.substr(0, line.find(' '));
            return true;
        }
    }
    return false;
}

void CDetecteUsbThread::SetUdiskStatus(bool pluggedIn, const std::string& path)
{
    if (pluggedIn) {
        KVO_DEBUG("udisk plug in\n");
        m_path = path;
        m_present = true;
        CAdbConfig hook;
        hook.AdbConfig(m_path);
    } else {
        KVO_DEBUG("udisk unplug\n");
        m_path.clear();
        m_present = false;
    }
}

void CDetecteUsbThread::checkMounted(int tries)
{
    for (int i = 0; i < tries; ++i) {
        // The wait comes before the look, since the platform needs time to mount after the event.
        // After kMountTries looks, about 10 seconds, it gives up and leaves the recorded state as
        // it was.
        m_wait(std::chrono::seconds(1));
        std::string path;
        if (AskUdiskExist(path)) {
            SetUdiskStatus(true, path);
            return;
        }
    }
}

void CDetecteUsbThread::startupCheck()
{
    for (int i = 0; i < kStartupTries && !m_present; ++i) {
        std::string path;
        if (AskUdiskExist(path)) {
            SetUdiskStatus(true, path);
        }
        m_wait(std::chrono::seconds(1));
    }
}

void CDetecteUsbThread::pollOnce()
{
    char buffer[kEventSize] = {};
    const IUeventSocket::SReceived received = m_socket->receive(buffer, sizeof buffer);
    KVO_DEBUG("rcv netlink event\n");
    const std::size_t size = received.size > 0 ? static_cast<std::size_t>(received.size) : 0;
    // The header is the text up to the first NUL; a failed receive has size 0 and gives an empty
    // header, which classify reports as Other.
    const std::string header(buffer, ::strnlen(buffer, size));
    const bool timedOut = received.size < 0 && (received.error == EAGAIN || received.error == EWOULDBLOCK);
    const EUevent kind = classify(header);
    if (kind == EUevent::DiskAdded) {
        // A disk without partitions sends no partition event, so the receive must be able to time
        // out after 3 seconds for the mount check to run anyway.
        m_socket->setTimeout(kPartitionWaitSeconds);
        m_waiting = true;
        return;
    }
    // Unrelated events in between leave m_waiting set, and the next receive starts a new time-out.
    if ((timedOut && m_waiting) || kind == EUevent::PartitionAdded) {
        if (received.size < 0) {
            KVO_DEBUG("rcv sda and timeout!\n");
        }
        KVO_DEBUG("add!!!!!!!!! match string is: %s\n\n", header.c_str());
        checkMounted(kMountTries);
        m_socket->setTimeout(0);
        m_waiting = false;
        return;
    }
    if (kind == EUevent::DiskRemoved) {
        KVO_DEBUG("UdiskUnExist string is: %s\r\n\n", header.c_str());
        SetUdiskStatus(false, {});
        m_socket->setTimeout(0);
        m_waiting = false;
        return;
    }
    // A socket that cannot be read fails at once: pace the loop instead of spinning.
    if (received.size < 0 && !timedOut && received.error != EINTR) {
        m_wait(std::chrono::seconds(1));
    }
}

void CDetecteUsbThread::ThreadProc()
{
    KVO_DEBUG("DetectUsbThread Start\n");
    // Linux allows 15 characters plus the NUL for a thread name, and this one uses all 15.
    pthread_setname_np(pthread_self(), "DetectUsbThread");
    if (!m_socket) {
        m_socket = std::make_unique<CNetlinkUeventSocket>();
    }
    // The socket is already open here, so events that arrive during the up to 20 seconds of this
    // check are queued and handled afterwards.
    startupCheck();
    m_waiting = false;
    while (!m_socket->finished()) {
        pollOnce();
    }
}
