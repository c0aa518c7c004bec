#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

// Runs `body` on a thread of its own inside a new, empty network namespace
// with its loopback up, so that a test can bind fixed ports or make links
// without touching the machine's network. Returns the reason when the
// namespace cannot be made (no rights); empty when `body` ran.
inline std::string runInPrivateNetwork(const std::function<void()>& body)
{
    std::string failure;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure = std::string("no private network namespace: ") + std::strerror(errno);
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
            failure = "loopback of the private namespace not found";
        } else {
            request.ifr_flags |= IFF_UP;
            if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
                failure = std::string("loopback of the private namespace stays down: ") + std::strerror(errno);
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        if (failure.empty()) {
            body();
        }
    }).join();
    return failure;
}
