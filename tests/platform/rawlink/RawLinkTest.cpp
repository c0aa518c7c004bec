// The raw FPGA link: the loopback datagram form, the environment that selects
// it, and the packet-socket form on a veth pair in a network namespace of the
// test's own.
#include "core/udp/UdpTestPeer.h"
#include "platform/CEnvironment.h"
#include "platform/rawlink/CPacketRawLink.h"
#include "platform/rawlink/CUdpRawLink.h"
#include "platform/rawlink/IRawLink.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <linux/if_ether.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes testFrame(std::size_t length, uint8_t fill)
{
    Bytes frame(length, fill);
    const uint8_t header[14] = {0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x30, 0x22, 0x33, 0x44, 0x55, 0x66, 0x0A, 0x00};
    std::memcpy(frame.data(), header, sizeof(header));
    return frame;
}

bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}
}  // namespace

TEST(UdpRawLink, CarriesOneFramePerDatagramBothWays)
{
    UdpTestPeer fpga;
    ASSERT_TRUE(fpga.valid());
    ScopedEnv link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(fpga.port()));
    IRawLink::OpenResult result;
    auto raw = IRawLink::open("eth2", &result);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(result.error, IRawLink::EOpenError::None);
    EXPECT_GT(raw->sendBufferSize(), 0);
    EXPECT_EQ(raw->describe(), "udp 127.0.0.1:" + std::to_string(fpga.port()));

    const Bytes out = testFrame(64, 0xA5);
    ASSERT_EQ(raw->send(out.data(), out.size()), 64);
    EXPECT_EQ(fpga.receive(), out);

    // The answer goes back to wherever the link's datagrams came from.
    const sockaddr_in local = static_cast<CUdpRawLink*>(raw.get())->localAddress();
    const Bytes in = testFrame(100, 0x5A);
    ASSERT_TRUE(fpga.sendTo(ntohs(local.sin_port), in));
    ASSERT_TRUE(readable(raw->fd(), 5000));
    Bytes buffer(3456);
    uint8_t peer[IRawLink::kPeerAddressSize] = {};
    ASSERT_EQ(raw->receive(buffer.data(), buffer.size(), peer), 100);
    buffer.resize(100);
    EXPECT_EQ(buffer, in);
    sockaddr_in from{};
    std::memcpy(&from, peer, sizeof(from));
    EXPECT_EQ(from.sin_port, fpga.address().sin_port);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // A frame longer than the caller's buffer is cut, never overrun.
    ASSERT_TRUE(fpga.sendTo(ntohs(local.sin_port), testFrame(200, 0x11)));
    ASSERT_TRUE(readable(raw->fd(), 5000));
    Bytes small(50, 0);
    EXPECT_EQ(raw->receive(small.data(), small.size(), nullptr), 50);
}

TEST(UdpRawLink, UnreadableSettingsOpenNothing)
{
    for (const char* setting : {"udp:", "udp:127.0.0.1", "udp:127.0.0.1:0", "udp:127.0.0.1:70000", "udp:localhost:9000",
                                "udp:127.0.0.1:12x", "tcp:127.0.0.1:9000"}) {
        SCOPED_TRACE(setting);
        ScopedEnv link("VORA_FPGA_LINK", std::string(setting));
        IRawLink::OpenResult result;
        EXPECT_EQ(IRawLink::open("eth2", &result), nullptr);
        EXPECT_EQ(result.error, IRawLink::EOpenError::BadSetting);
    }
}

TEST(RawLinkSetting, InterfaceNameIsMovedByTheEnvironment)
{
    {
        ScopedEnv iface("VORA_FPGA_IFACE", std::nullopt);
        EXPECT_EQ(IRawLink::effectiveInterface("eth2"), "eth2");
    }
    ScopedEnv iface("VORA_FPGA_IFACE", "veth7");
    EXPECT_EQ(IRawLink::effectiveInterface("eth2"), "veth7");
}

TEST(PacketRawLink, InterfaceWithoutIndexIsRefused)
{
    ScopedEnv link("VORA_FPGA_LINK", std::nullopt);
    ScopedEnv iface("VORA_FPGA_IFACE", "vora-absent0");
    IRawLink::OpenResult result;
    EXPECT_EQ(IRawLink::open("eth2", &result), nullptr);
    if (result.error == IRawLink::EOpenError::Socket) {
        GTEST_SKIP() << "no rights for packet sockets";
    }
    EXPECT_EQ(result.error, IRawLink::EOpenError::NoInterfaceIndex);
}

// Runs in a child that has a network namespace of its own. Exit codes: 0 all
// checks held, 77 no rights or no tools for the namespace, others a failed step.
namespace {
constexpr int kSkip = 77;

bool runIp(std::vector<std::string> args)
{
    args.insert(args.begin(), "ip");
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for a frame equal to `expected`; other traffic on the pair (IPv6
// router solicitations and the like) is skipped.
bool receiveFrame(IRawLink& link, const Bytes& expected, uint8_t* peer)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!readable(link.fd(), 2000)) {
            return false;
        }
        Bytes buffer(3456);
        const ssize_t n = link.receive(buffer.data(), buffer.size(), peer);
        if (n == static_cast<ssize_t>(expected.size()) &&
            std::equal(expected.begin(), expected.end(), buffer.begin())) {
            return true;
        }
    }
    return false;
}

// Waits up to five seconds for the link to report `up`; true once it does.
bool settlesTo(const IRawLink& link, bool up)
{
    for (int wait = 0; wait < 500; ++wait) {
        if (link.isUp() == up) {
            return true;
        }
        usleep(10000);
    }
    return link.isUp() == up;
}

int packetLinkInOwnNamespace()
{
    if (unshare(CLONE_NEWNET) != 0) {
        return kSkip;
    }
    if (!runIp({"link", "add", "vora-a", "type", "veth", "peer", "name", "vora-b"})) {
        return kSkip;
    }
    if (!runIp({"link", "set", "vora-a", "up"}) || !runIp({"link", "set", "vora-b", "up"})) {
        return 2;
    }
    CEnvironment::set("VORA_FPGA_LINK", std::nullopt);
    CEnvironment::set("VORA_FPGA_IFACE", std::string("vora-a"));
    IRawLink::OpenResult result;
    auto service = IRawLink::open("eth2", &result);
    auto fpga = CPacketRawLink::open("vora-b");
    if (service == nullptr || fpga == nullptr) {
        return 3;
    }
    if (service->describe() != "packet vora-a" || service->sendBufferSize() <= 0) {
        return 4;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "vora-a", IFNAMSIZ - 1);
    if (ioctl(service->fd(), SIOCGIFFLAGS, &request) != 0 || (request.ifr_flags & IFF_PROMISC) == 0) {
        return 5;
    }
    // A veth pair carries frames only once its carrier is on, which a loaded
    // machine can take a while to report after "up": a frame sent before is lost.
    settlesTo(*service, true);
    const Bytes command = testFrame(64, 0x3C);
    if (service->send(command.data(), command.size()) != 64 || !receiveFrame(*fpga, command, nullptr)) {
        return 6;
    }
    const Bytes answer = testFrame(100, 0xC3);
    uint8_t peer[IRawLink::kPeerAddressSize] = {};
    if (fpga->send(answer.data(), answer.size()) != 100 || !receiveFrame(*service, answer, peer)) {
        return 7;
    }
    sockaddr_ll from{};
    std::memcpy(&from, peer, sizeof(peer));
    if (from.sll_family != AF_PACKET || from.sll_ifindex != static_cast<int>(if_nametoindex("vora-a"))) {
        return 8;
    }
    // Up and running; without the far end there is no carrier; down is down.
    if (!service->isUp()) {
        return 9;
    }
    // The kernel reports a peer's carrier change with a delay (its link watch
    // runs up to a second later), so the down state is waited for.
    if (!runIp({"link", "set", "vora-b", "down"}) || !settlesTo(*service, false)) {
        return 10;
    }
    if (!runIp({"link", "set", "vora-b", "up"}) || !runIp({"link", "set", "vora-a", "down"}) ||
        !settlesTo(*service, false)) {
        return 11;
    }
    return 0;
}
}  // namespace

TEST(PacketRawLink, FramesCrossAVethPairInAPrivateNamespace)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(packetLinkInOwnNamespace());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkip) {
        GTEST_SKIP() << "no rights to create a network namespace with a veth pair";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step, see packetLinkInOwnNamespace";
}
