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

// A sender as the service sees it: its address, the generation of its TCP connection (for a
// datagram, whatever the frame carries) and the road it came by. Its port names no host: a local
// program's datagrams are its loopback address's from whichever socket they come.
struct SSender {
    const char* address;
    uint64_t generation;
    Road road;
};

CHostShares::Key keyOf(const SSender& sender)
{
    in_addr ip{};
    inet_pton(AF_INET, sender.address, &ip);
    return CHostShares::hostOf(ip.s_addr, sender.generation, sender.road);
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
         {"10.1.2.3", 7, Road::Connection},
         {"10.1.2.3", 8, Road::Connection},
         true},
        {"network host: its datagrams and connections are one host",
         {"10.1.2.3", 0, Road::Datagram},
         {"10.1.2.3", 7, Road::Connection},
         true},
        {"two network hosts", {"10.1.2.3", 7, Road::Connection}, {"10.1.2.4", 7, Road::Connection}, false},
        {"local program: each connection a host",
         {"127.0.0.1", 7, Road::Connection},
         {"127.0.0.1", 8, Road::Connection},
         false},
        {"local program: its datagrams are one host whatever the frame's generation",
         {"127.0.0.1", 0, Road::Datagram},
         {"127.0.0.1", 9, Road::Datagram},
         true},
        {"local program: its datagrams are not a connection",
         {"127.0.0.1", 7, Road::Datagram},
         {"127.0.0.1", 7, Road::Connection},
         false},
        {"local programs at two loopback addresses",
         {"127.0.0.1", 0, Road::Datagram},
         {"127.0.0.2", 0, Road::Datagram},
         false},
        {"a local program is no network host",
         {"127.0.0.1", 7, Road::Connection},
         {"10.1.2.3", 7, Road::Connection},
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
    EXPECT_EQ(CHostFrameThread::hostKey(network.s_addr, 7), CHostTurns::datagramKey(network.s_addr));
    EXPECT_EQ(CHostFrameThread::hostKey(local.s_addr, 7), CHostShares::hostOf(local.s_addr, 7, Road::Connection));
    EXPECT_EQ(CHostTurns::datagramKey(local.s_addr), CHostShares::hostOf(local.s_addr, 0, Road::Datagram));
    EXPECT_NE(CHostFrameThread::hostKey(local.s_addr, 7), CHostTurns::datagramKey(local.s_addr));
    // Serial lines are keyed (1 << 63) | line.
    for (const CHostShares::Key key :
         {CHostFrameThread::hostKey(network.s_addr, 7), CHostFrameThread::hostKey(local.s_addr, 7),
          CHostTurns::datagramKey(local.s_addr), CHostTurns::datagramKey(network.s_addr)}) {
        EXPECT_NE(key & ~uint64_t{0xffffffff}, 1ull << 63);
    }
}
}  // namespace
