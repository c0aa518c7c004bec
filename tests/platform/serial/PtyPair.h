#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A pseudo-terminal pair standing in for a serial line: the program opens the
// slave side through its device node, the test plays the far end on the master.
class PtyPair {
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            if (const char* name = ::ptsname(m_master)) {
                m_slavePath = name;
            }
        }
    }
    ~PtyPair()
    {
        if (m_master >= 0) {
            ::close(m_master);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool valid() const { return m_master >= 0 && !m_slavePath.empty(); }
    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

    // Puts a device node (such as "/dev/ttyS4") under `sysRoot` that leads to the slave side.
    void linkAs(const std::filesystem::path& sysRoot, const std::string& devicePath) const
    {
        const auto node = sysRoot / devicePath.substr(1);
        std::filesystem::create_directories(node.parent_path());
        std::filesystem::remove(node);
        std::filesystem::create_symlink(m_slavePath, node);
    }

    // The far end sends.
    bool send(const std::vector<uint8_t>& bytes) const
    {
        return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // The far end reads `count` bytes, waiting at most two seconds for them.
    std::vector<uint8_t> receive(std::size_t count) const
    {
        std::vector<uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0) {
                continue;
            }
            uint8_t chunk[4096];
            const ssize_t n = ::read(m_master, chunk, std::min(sizeof(chunk), count - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // Waits (at most two seconds) until the slave side `slaveFd` holds `count`
    // bytes ready to read: a pseudo-terminal passes bytes on asynchronously.
    static bool waitReadable(int slaveFd, std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            int ready = 0;
            if (::ioctl(slaveFd, FIONREAD, &ready) == 0 && static_cast<std::size_t>(ready) >= count) {
                return true;
            }
            pollfd pfd{slaveFd, POLLIN, 0};
            ::poll(&pfd, 1, 10);
        }
        return false;
    }

private:
    int m_master = -1;
    std::string m_slavePath;
};
