/*
 * Reads real kernel interfaces, first with the name prefix unset and then with it set, to show
 * that the prefix decides which interface a name reaches.
 */
#include "platform/network/CLinuxNetInterfaceSocket.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <vector>

// The loopback interface exists on every Linux machine: up, 127.0.0.1/8.
TEST(CLinuxNetInterfaceSocket, ReadsTheLoopbackInterface)
{
    // A prefix inherited from the environment would turn "lo" into another name and make the reads
    // below fail.
    ScopedEnv realNames("VORA_NET_IFACE_PREFIX", std::nullopt);
    auto socket = CLinuxNetInterfaceSocket::open();
    ASSERT_NE(socket, nullptr);
    unsigned flags = 0;
    ASSERT_TRUE(socket->readFlags("lo", flags));
    EXPECT_NE(flags & INetInterfaceSocket::kFlagUp, 0u);
    uint8_t address[4] = {};
    ASSERT_TRUE(socket->readAddress("lo", address));
    EXPECT_EQ(std::vector<uint8_t>(address, address + 4), (std::vector<uint8_t>{127, 0, 0, 1}));
    uint8_t mask[4] = {};
    ASSERT_TRUE(socket->readNetmask("lo", mask));
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
    // Starts non-zero, so the all-zero loopback address proves that the call wrote all six bytes.
    uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(socket->readHardwareAddress("lo", mac));
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>(6, 0)));

    EXPECT_FALSE(socket->readFlags("vora-none9", flags));
}

TEST(CLinuxNetInterfaceSocket, ThePrefixKeepsTheMachinesInterfacesOutOfReach)
{
    ScopedEnv prefix("VORA_NET_IFACE_PREFIX", "vora-none-");
    EXPECT_EQ(CLinuxNetInterfaceSocket::kernelName("eth0"), "vora-none-eth0");
    auto socket = CLinuxNetInterfaceSocket::open();
    ASSERT_NE(socket, nullptr);
    unsigned flags = 0;
    // With the prefix, "lo" becomes "vora-none-lo", so the lookup fails although loopback exists.
    EXPECT_FALSE(socket->readFlags("lo", flags));
}
