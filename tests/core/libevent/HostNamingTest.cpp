// Who a host is: one rule names the sender of a TCP connection and of a datagram for the turns on
// the host-frame thread and for the shares of the bounds. A host of the network is its address,
// whatever it sends through; a local program is a host of its own per connection, and its
// datagrams are one host per loopback address, however many sockets it sends from. The three places that name a host
// (the turns, the datagrams' queues, the held packets' shares) all come here, so the table is checked over every road.
#include "core/libevent/CHostFrameThread.h"
#include "core/libevent/CHostShares.h"
#include "core/libevent/CHostTurns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
using Road = CHostShares::ERoad;

struct SSender {
    const char* address;
    uint16_t port;
    uint64_t generation;
    Road road;
};

CHostShares::Key keyOf(const SSender& sender)
{
    in_addr ip{};
    inet_pton(AF_INET, sender.address, &ip);
    return CHostShares::hostOf(ip.s_addr, htons(sender.port), sender.generation, sender.road);
}

struct SNamingCase {
    const char* name;
    SSender a;
    SSender b;
    bool sameHost;
};

TEST(HostNaming, SendersAreOneHostOrTwoAsTheirAddressAndRoadSay)
{
    const SNamingCase cases[] = {
        {"network host: its connections are one host",
         {"10.1.2.3", 4000, 7, Road::Connection},
         {"10.1.2.3", 4001, 8, Road::Connection},
         true},
        {"network host: its datagrams and connections are one host",
         {"10.1.2.3", 5000, 0, Road::Datagram},
         {"10.1.2.3", 4000, 7, Road::Connection},
         true},
        {"network host: its datagram sockets are one host",
         {"10.1.2.3", 5000, 0, Road::Datagram},
         {"10.1.2.3", 5001, 0, Road::Datagram},
         true},
        {"two network hosts", {"10.1.2.3", 4000, 7, Road::Connection}, {"10.1.2.4", 4000, 7, Road::Connection}, false},
        {"local program: each connection a host",
         {"127.0.0.1", 4000, 7, Road::Connection},
         {"127.0.0.1", 4000, 8, Road::Connection},
         false},
        {"local program: one connection is one host",
         {"127.0.0.1", 4000, 7, Road::Connection},
         {"127.0.0.1", 4001, 7, Road::Connection},
         true},
        {"local program: its datagram sockets are one host",
         {"127.0.0.1", 5000, 0, Road::Datagram},
         {"127.0.0.1", 5001, 0, Road::Datagram},
         true},
        {"local program: a socket per request is still one host",
         {"127.0.0.1", 1024, 0, Road::Datagram},
         {"127.0.0.1", 65535, 0, Road::Datagram},
         true},
        {"local program: one datagram socket is one host",
         {"127.0.0.1", 5000, 0, Road::Datagram},
         {"127.0.0.1", 5000, 9, Road::Datagram},
         true},
        {"local program: a datagram socket is not a connection",
         {"127.0.0.1", 5000, 0, Road::Datagram},
         {"127.0.0.1", 5000, 5000, Road::Connection},
         false},
        {"local programs at two loopback addresses",
         {"127.0.0.1", 5000, 0, Road::Datagram},
         {"127.0.0.2", 5000, 0, Road::Datagram},
         false},
        {"a local program is no network host",
         {"127.0.0.1", 4000, 7, Road::Connection},
         {"10.1.2.3", 4000, 7, Road::Connection},
         false},
    };
    for (const SNamingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyOf(c.a) == keyOf(c.b), c.sameHost);
    }
}

// The turns' keys are the shares' keys: a host's TCP commands and its datagrams queue together,
// and a serial line's key is none of a host's.
TEST(HostNaming, TheTurnsNameHostsAsTheSharesDo)
{
    in_addr network{};
    inet_pton(AF_INET, "10.1.2.3", &network);
    in_addr local{};
    inet_pton(AF_INET, "127.0.0.1", &local);
    EXPECT_EQ(CHostFrameThread::hostKey(network.s_addr, 7), CHostTurns::datagramKey(network.s_addr, htons(5000)));
    EXPECT_EQ(CHostFrameThread::hostKey(local.s_addr, 7),
              CHostShares::hostOf(local.s_addr, htons(4000), 7, Road::Connection));
    EXPECT_EQ(CHostTurns::datagramKey(local.s_addr, htons(5000)),
              CHostShares::hostOf(local.s_addr, htons(5000), 0, Road::Datagram));
    EXPECT_NE(CHostFrameThread::hostKey(local.s_addr, 7), CHostTurns::datagramKey(local.s_addr, htons(7)));
    // Serial lines are keyed (1 << 63) | line.
    for (const CHostShares::Key key :
         {CHostFrameThread::hostKey(network.s_addr, 7), CHostFrameThread::hostKey(local.s_addr, 7),
          CHostTurns::datagramKey(local.s_addr, htons(5000)), CHostTurns::datagramKey(network.s_addr, htons(5000))}) {
        EXPECT_NE(key & ~uint64_t{0xffffffff}, 1ull << 63);
    }
}
}  // namespace
