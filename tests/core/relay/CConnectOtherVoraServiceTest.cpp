// The relay to a cascaded peer processor, with the event loop, the output
// path and the UDP socket replaced by test links.
#include "core/relay/CConnectOtherVoraService.h"
#include "core/udp/UdpTestPeer.h"

#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

bufferevent* fakeConnection(uintptr_t value)
{
    return reinterpret_cast<bufferevent*>(value);
}

// The table's answer for an open connection of the peer's source.
std::optional<SHostConnection> openPeer(bufferevent* bev, uint64_t generation)
{
    if (bev == nullptr) {
        return std::nullopt;
    }
    SHostConnection connection;
    connection.bev = bev;
    connection.generation = generation;
    connection.source = CConnectOtherVoraService::kPeerSource;
    connection.active = true;
    return connection;
}
}  // namespace

class Relay : public ::testing::Test {
protected:
    CConnectOtherVoraService::Links links()
    {
        CConnectOtherVoraService::Links l;
        l.findPeerConnection = [this] { return openPeer(peerConnection, peerGeneration); };
        l.output = [this](const std::shared_ptr<SFrameWrapper>& frame) { output.push_back(frame); };
        l.udpSocket = [this] { return sender.fd(); };
        l.peerPort = peer.port();
        return l;
    }
    void forward(std::size_t count)
    {
        auto frame = std::make_shared<SFrameWrapper>();
        Bytes bytes(count);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = uint8_t(i * 3);
        }
        frame->setData(bytes.data(), bytes.size());
        relay.SendToOtherVoraService(frame);
    }

    bufferevent* peerConnection = nullptr;
    uint64_t peerGeneration = 41;
    std::vector<std::shared_ptr<SFrameWrapper>> output;
    UdpTestPeer sender;
    // Any loopback address other than 127.0.0.1 can name the peer.
    UdpTestPeer peer{"127.0.0.2"};
    CConnectOtherVoraService relay{nullptr, links()};
};

TEST_F(Relay, PeerAddressComesFromNonLoopbackSenders)
{
    EXPECT_EQ(relay.peerAddress().toString(), "0.0.0.0");
    EXPECT_TRUE(relay.parseOtherVoraServiceData("192.168.10.7"));
    EXPECT_EQ(relay.peerAddress().toString(), "192.168.10.7");
    EXPECT_FALSE(relay.parseOtherVoraServiceData("127.0.0.1"));
    EXPECT_FALSE(relay.parseOtherVoraServiceData("not an address"));
    EXPECT_EQ(relay.peerAddress().toString(), "192.168.10.7");
}

TEST_F(Relay, HostInputIsCopiedOnlyOnceThePeerConnectionIsLinked)
{
    const Bytes chunk{0xAA, 0xBB, 0xCC};
    relay.SendToOtherVoraService(chunk.data(), chunk.size(), fakeConnection(0x10));
    EXPECT_TRUE(output.empty());  // no peer yet

    peerConnection = fakeConnection(0x20);
    relay.SendToOtherVoraService(chunk.data(), chunk.size(), fakeConnection(0x10));
    EXPECT_TRUE(output.empty());  // this chunk only links the relay
    EXPECT_EQ(relay.GetBev(), peerConnection);
    EXPECT_TRUE(relay.GetIsConnectedOtherVoraService());

    const Bytes next{1, 2, 3, 4};
    relay.SendToOtherVoraService(next.data(), next.size(), fakeConnection(0x10));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0]->interface.bev, peerConnection);
    EXPECT_EQ(output[0]->interface.generation, 41u);
    EXPECT_EQ(output[0]->interface.handle, 0);
    EXPECT_EQ(output[0]->channelType, FrameChannelType_HTA_LAN);
    EXPECT_EQ(Bytes(output[0]->data.get(), output[0]->data.get() + output[0]->bufferSize), next);

    // The peer connection closes: nothing more is copied until a new one is found.
    relay.SetIsConnectedOtherVoraService(false);
    relay.SetBev(nullptr, 0);
    peerConnection = fakeConnection(0x30);
    peerGeneration = 42;
    relay.SendToOtherVoraService(next.data(), next.size(), fakeConnection(0x10));
    EXPECT_EQ(output.size(), 1u);
    relay.SendToOtherVoraService(next.data(), next.size(), fakeConnection(0x10));
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[1]->interface.bev, fakeConnection(0x30));
    EXPECT_EQ(output[1]->interface.generation, 42u);
}

// The relay names its peer by the handle and generation it found it with and
// never looks the handle up again: when the peer has gone and another host
// holds the handle before the relay hears of it, the relayed bytes still name
// the old generation, which the event loop drops instead of writing them to
// the new host.
TEST_F(Relay, RelayedBytesNameThePeerGenerationTheRelayFound)
{
    peerConnection = fakeConnection(0x20);
    relay.SendToOtherVoraService(nullptr, 0, nullptr);
    ASSERT_EQ(relay.GetBev(), peerConnection);
    ASSERT_EQ(relay.GetGeneration(), 41u);

    peerGeneration = 77;  // a later connection at the same handle
    const Bytes chunk{9, 8, 7};
    relay.SendToOtherVoraService(chunk.data(), chunk.size(), fakeConnection(0x10));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0]->interface.bev, fakeConnection(0x20));
    EXPECT_EQ(output[0]->interface.generation, 41u);
}

TEST_F(Relay, FpgaAnswerReachesThePeerInAHostFrameEnvelope)
{
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(relay.parseOtherVoraServiceData("127.0.0.2"));
    peerConnection = fakeConnection(0x20);
    relay.SendToOtherVoraService(nullptr, 0, nullptr);
    ASSERT_TRUE(relay.GetIsConnectedOtherVoraService());

    forward(64);
    const auto datagram = peer.receive();
    ASSERT_TRUE(datagram);
    ASSERT_EQ(datagram->size(), 94u);
    Bytes header(30, 0);
    header[0] = 0x82;
    header[2] = 0x01;
    header[3] = 94;
    header[7] = 0xFF;
    header[8] = 0xFF;
    header[16] = 1;
    header[26] = 64;
    EXPECT_EQ(Bytes(datagram->begin(), datagram->begin() + 30), header);
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_EQ((*datagram)[30 + i], uint8_t(i * 3)) << i;
    }
}

TEST_F(Relay, FpgaAnswersStayHomeWithoutAConnectedPeer)
{
    const Bytes bytes{1, 2, 3};
    // Address known, no peer connection.
    ASSERT_TRUE(relay.parseOtherVoraServiceData("127.0.0.2"));
    EXPECT_FALSE(relay.UdpSendData(bytes.data(), bytes.size()));
    forward(8);
    // Loopback delivers during sendto: a forwarded datagram would already wait.
    EXPECT_FALSE(peer.receive(0ms));
}

TEST(RelayNoPeerAddress, NothingIsForwarded)
{
    UdpTestPeer sender;
    UdpTestPeer anyPeer{"0.0.0.0"};
    CConnectOtherVoraService::Links links;
    links.findPeerConnection = [] { return openPeer(fakeConnection(0x20), 5); };
    links.output = [](const std::shared_ptr<SFrameWrapper>&) {};
    links.udpSocket = [&] { return sender.fd(); };
    links.peerPort = anyPeer.port();
    CConnectOtherVoraService relay(nullptr, links);
    relay.SendToOtherVoraService(nullptr, 0, nullptr);
    ASSERT_TRUE(relay.GetIsConnectedOtherVoraService());
    const Bytes bytes{1, 2, 3};
    EXPECT_FALSE(relay.UdpSendData(bytes.data(), bytes.size()));
    EXPECT_FALSE(anyPeer.receive(0ms));
}

// The close notice of a connection names its generation: a notice of a connection that ended earlier
// at the peer's handle leaves the peer linked.
TEST_F(Relay, OnlyTheEndOfThePeersOwnConnectionUnlinksIt)
{
    peerConnection = fakeConnection(0x20);
    peerGeneration = 77;
    relay.SendToOtherVoraService(nullptr, 0, nullptr);
    ASSERT_EQ(relay.GetGeneration(), 77u);

    relay.releaseConnection(fakeConnection(0x20), 41);
    relay.releaseConnection(fakeConnection(0x30), 77);
    EXPECT_EQ(relay.GetBev(), fakeConnection(0x20));
    EXPECT_TRUE(relay.GetIsConnectedOtherVoraService());

    relay.releaseConnection(fakeConnection(0x20), 77);
    EXPECT_EQ(relay.GetBev(), nullptr);
    EXPECT_FALSE(relay.GetIsConnectedOtherVoraService());
}
