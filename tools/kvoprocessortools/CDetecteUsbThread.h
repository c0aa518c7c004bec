#pragma once

#include "CThread.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The kernel's device events as the USB-disk detector reads them.
class IUeventSocket {
public:
    struct SReceived {
        long size = -1;  // bytes received, or -1
        int error = 0;   // errno of a failed receive
    };

    virtual ~IUeventSocket() = default;
    virtual SReceived receive(char* buffer, std::size_t capacity) = 0;
    // A receive time-out in seconds; 0 removes it.
    virtual void setTimeout(int seconds) = 0;
    // True once no event can ever come again (a test's script has ended).
    virtual bool finished() const { return false; }
};

// The hook called with the mount path of a disk that was plugged in; nothing
// in the daemon acts on a disk yet, so its body is empty.
class CAdbConfig {
public:
    void AdbConfig(std::string path);
};

// Notices USB disks: after a disk or partition is added it waits for the
// platform to mount it, and records it as present with its mount path.
class CDetecteUsbThread : public CThread {
public:
    using Wait = std::function<void(std::chrono::milliseconds)>;

    enum class EUevent { DiskAdded, PartitionAdded, DiskRemoved, Other };

    static constexpr int kPartitionWaitSeconds = 3;
    static constexpr int kStartupTries = 20;
    static constexpr int kMountTries = 10;
    static constexpr std::size_t kEventSize = 4096;

    // Listens on the kernel's device-event netlink socket.
    CDetecteUsbThread();
    // For tests: their own events and waits.
    CDetecteUsbThread(std::unique_ptr<IUeventSocket> socket, Wait wait);
    ~CDetecteUsbThread() override;

    void ThreadProc() override;
    pthread_attr_t* ThreadAttr() override;

    // Looks for the third mount under "mnt/media_rw" in /proc/mounts.
    static bool AskUdiskExist(std::string& path);
    // Which kind of event a header ("action@devpath") is.
    static EUevent classify(std::string_view header);

    bool present() const { return m_present; }
    const std::string& path() const { return m_path; }
    bool waitingForPartition() const { return m_waiting; }

private:
    void startupCheck();
    // Receives and handles one event.
    void pollOnce();
    void checkMounted(int tries);
    void SetUdiskStatus(bool pluggedIn, const std::string& path);

    std::unique_ptr<IUeventSocket> m_socket;
    Wait m_wait;
    pthread_attr_t m_attributes{};
    bool m_present = false;
    std::string m_path;
    bool m_waiting = false;
};
