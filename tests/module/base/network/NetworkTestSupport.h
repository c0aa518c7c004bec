/*
 * Replaces the network code's contact with the machine by fakes that a test can steer and inspect.
 * CFakeInterfaces holds interface states and hands out sockets that read them, while
 * CScopedNetworkSeams installs its opener together with a command recorder, a sleep that only
 * counts and an app probe. The probe is given the time counted so far, so an app that appears late
 * can be played through without real waiting. The interfaces object must outlive the seams, whose
 * destructor takes the hooks out again.
 */
#pragma once

#include "module/base/network/CNetworkUtils.h"
#include "platform/network/INetInterfaceSocket.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace network_test {

// Interfaces as the kernel would report them; a name not set is unknown (every read fails).
// eth0 starts up with an address, so that the device root's delayed address check, which may
// fire during any test, finds nothing to repair.
class CFakeInterfaces {
public:
    // The defaults describe an interface that is down and has no address, but does have a mask and
    // a hardware address, so a test names only what differs.
    struct SInterface {
        unsigned flags = 0;
        bool hasAddress = false;
        uint8_t ip[4] = {};
        uint8_t mask[4] = {255, 255, 255, 0};
        bool hasMac = true;
        uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    };

    CFakeInterfaces()
    {
        set("eth0", {INetInterfaceSocket::kFlagUp | INetInterfaceSocket::kFlagRunning, true, {192, 0, 2, 2}});
    }

    // Replaces the whole entry, so fields left out go back to their defaults instead of keeping
    // earlier values.
    void set(const std::string& name, const SInterface& state)
    {
        std::lock_guard lock(m_mutex);
        m_interfaces[name] = state;
    }
    bool socketFails = false;

    // The returned function holds a pointer to this object and looks at socketFails on each call,
    // so a change affects the next socket opened.
    CNetworkUtils::SocketOpener opener()
    {
        return [this]() -> std::unique_ptr<INetInterfaceSocket> {
            if (socketFails) {
                return nullptr;
            }
            return std::make_unique<CSocket>(*this);
        };
    }

private:
    class CSocket : public INetInterfaceSocket {
    public:
        explicit CSocket(CFakeInterfaces& owner) : m_owner(owner) {}
        bool readFlags(const std::string& iface, unsigned& flags) override
        {
            return m_owner.read(iface, [&](const SInterface& s) {
                flags = s.flags;
                return true;
            });
        }
        bool readAddress(const std::string& iface, uint8_t (&address)[4]) override
        {
            return m_owner.read(iface, [&](const SInterface& s) {
                std::memcpy(address, s.ip, 4);
                return s.hasAddress;
            });
        }
        // The result follows hasAddress: an interface without an address has no readable mask
        // either, even though the default mask bytes are copied out.
        bool readNetmask(const std::string& iface, uint8_t (&mask)[4]) override
        {
            return m_owner.read(iface, [&](const SInterface& s) {
                std::memcpy(mask, s.mask, 4);
                return s.hasAddress;
            });
        }
        bool readHardwareAddress(const std::string& iface, uint8_t (&mac)[6]) override
        {
            return m_owner.read(iface, [&](const SInterface& s) {
                std::memcpy(mac, s.mac, 6);
                return s.hasMac;
            });
        }

    private:
        CFakeInterfaces& m_owner;
    };

    // Runs the reader with the mutex held, so a reader must not call set or read again, which
    // would lock the same mutex twice. Only an unknown name sets errno; when the reader itself
    // returns false, errno is left alone.
    bool read(const std::string& iface, const std::function<bool(const SInterface&)>& reader)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_interfaces.find(iface);
        if (it == m_interfaces.end()) {
            errno = ENODEV;  // as the kernel answers for an interface it does not have
            return false;
        }
        return reader(it->second);
    }

    std::mutex m_mutex;
    std::map<std::string, SInterface> m_interfaces;
};

// For its lifetime: the given interfaces, a command recorder in place of the
// runner, waits that only add up, and the network app running unless told otherwise.
class CScopedNetworkSeams {
public:
    explicit CScopedNetworkSeams(CFakeInterfaces& interfaces) : m_recorder(std::make_shared<CCommandRecorder>())
    {
        CNetworkUtils::setSocketOpenerForTesting(interfaces.opener());
        CProcessPlatform::setCommandRunner(m_recorder);
        CNetworkUtils::setSleepForTesting([this](std::chrono::milliseconds d) {
            std::lock_guard lock(m_mutex);
            m_slept += d;
            ++m_sleeps;
        });
        // The predicate runs under m_mutex, so it must work from the time it is given; calling
        // slept() or setAppRunning() from inside it would lock the mutex twice.
        CNetworkUtils::setAppProbeForTesting([this] {
            std::lock_guard lock(m_mutex);
            return m_appRunning(m_slept);
        });
    }
    // The sleep and probe hooks hold a pointer to this object, so they are removed here, before
    // the members they use are destroyed.
    ~CScopedNetworkSeams()
    {
        CNetworkUtils::setAppProbeForTesting(nullptr);
        CNetworkUtils::setSleepForTesting(nullptr);
        CProcessPlatform::setCommandRunner(nullptr);
        CNetworkUtils::setSocketOpenerForTesting(nullptr);
    }
    CScopedNetworkSeams(const CScopedNetworkSeams&) = delete;
    CScopedNetworkSeams& operator=(const CScopedNetworkSeams&) = delete;

    CCommandRecorder& recorder() { return *m_recorder; }

    // Whether the app runs, given the time waited so far.
    void setAppRunning(std::function<bool(std::chrono::milliseconds)> running)
    {
        std::lock_guard lock(m_mutex);
        m_appRunning = std::move(running);
    }
    // The total since construction, never reset; a test that wants one call's wait subtracts an
    // earlier reading.
    std::chrono::milliseconds slept()
    {
        std::lock_guard lock(m_mutex);
        return m_slept;
    }
    int sleeps()
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<CCommandRecorder> m_recorder;
    std::chrono::milliseconds m_slept{0};
    int m_sleeps = 0;
    std::function<bool(std::chrono::milliseconds)> m_appRunning = [](std::chrono::milliseconds) { return true; };
};

}  // namespace network_test
