// The query command against the real service over TCP: an answer id that no
// answer class serves gets the empty forms, on the connection that asked.
#include "support/QueryFrame.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

}  // namespace

TEST(QueryCommand, UnknownAnswerIdGetsTheEmptyFormsOnTheAskingConnection)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection asking(port);
    HostConnection other(port);

    ASSERT_TRUE(asking.send(queryFrame(0x7fff, 0x00, 1)));
    EXPECT_EQ(asking.receive(8), (Bytes{0xF1, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));

    // The large form: one 0x00F9 packet of 26 bytes carrying the request's sequence number.
    ASSERT_TRUE(asking.send(queryFrame(0x7fff, 0x40, 0x1234)));
    const Bytes packet = asking.receive(26);
    ASSERT_EQ(packet.size(), 26u);
    EXPECT_EQ(packet[0], 0xF9);
    EXPECT_EQ(packet[3] | (packet[4] << 8), 26);
    EXPECT_EQ(packet[16] | (packet[17] << 8), 0x1234);

    EXPECT_TRUE(asking.silentFor(100ms));
    EXPECT_TRUE(other.silentFor(100ms));
    EXPECT_NE(service.output().find("find className = CDetect7fff failed"), std::string::npos);
    EXPECT_EQ(service.stop(), 0);
}

// A query that ends early is answered as a whole one: the screen list asked for by 24 bytes (the
// answer id whole, the rest missing) is the one a 40-byte query gets.
TEST(QueryCommand, AShortQueryThatHoldsItsAnswerIdGetsThatAnswer)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    const auto answerTo = [&](Bytes request) {
        EXPECT_TRUE(host.send(request));
        Bytes answer = host.receive(8);
        if (answer.size() != 8u) {
            return answer;
        }
        const Bytes rest = host.receive(std::size_t(answer[3] | (answer[4] << 8)) - 8);
        answer.insert(answer.end(), rest.begin(), rest.end());
        return answer;
    };
    Bytes shortQuery = queryFrame(0x004A, 0x00, 1);
    shortQuery.resize(24);
    shortQuery[3] = 24;
    const Bytes shortAnswer = answerTo(shortQuery);
    ASSERT_GT(shortAnswer.size(), 8u) << service.output();
    EXPECT_EQ(shortAnswer[0], 0xF1);
    EXPECT_EQ(shortAnswer, answerTo(queryFrame(0x004A, 0x00, 2)));
    EXPECT_EQ(service.output().find("a query of 24 bytes"), std::string::npos);
    EXPECT_EQ(service.stop(), 0);
}
