// The progress and state answers through the query command over TCP against the real service, on a
// device without cards: the import, export and work-status progress, the start-up record and the
// quick-file state, each as laid out, with the query's parameter block read from its payload.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t le(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= uint32_t(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

// The query command for `answerId` whose payload carries `params` from payload offset 18 on.
Bytes queryWith(uint16_t answerId, const Bytes& params = {})
{
    Bytes bytes(16 + 18 + std::max<std::size_t>(params.size(), 6), 0);
    std::copy(params.begin(), params.end(), bytes.begin() + 16 + 18);
    bytes[0] = 0x01;
    bytes[3] = uint8_t(bytes.size());
    bytes[4] = uint8_t(bytes.size() >> 8);
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[12] = 7;
    bytes[16 + 6] = uint8_t(answerId);
    bytes[16 + 7] = uint8_t(answerId >> 8);
    return bytes;
}

// The answer after the 8-byte 0x00F1 header; empty when the frame is not one.
Bytes ask(HostConnection& host, const Bytes& query)
{
    EXPECT_TRUE(host.send(query));
    const Bytes head = host.receive(8);
    if (head.size() != 8 || le(head, 0, 2) != 0x00F1 || le(head, 3, 2) < 8) {
        ADD_FAILURE() << "no answer frame";
        return {};
    }
    return host.receive(le(head, 3, 2) - 8);
}

}  // namespace

TEST(ProgressQuery, ProgressAndStateAnswersOverTcp)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);

    struct Case {
        uint16_t id;
        std::size_t length;
        uint32_t word8;  // bytes 8-11
    };
    // Nothing imported or exported yet: every figure past the header is 0.
    for (const Case& c : {Case{0x0078, 45, 37}, Case{0x0079, 25, 17}}) {
        const Bytes answer = ask(host, queryWith(c.id));
        ASSERT_EQ(answer.size(), c.length) << std::hex << c.id;
        EXPECT_EQ(le(answer, 0, 4), 0xABABABABu);
        EXPECT_EQ(le(answer, 4, 2), c.id);
        EXPECT_EQ(le(answer, 6, 2), c.length);
        EXPECT_EQ(le(answer, 8, 4), c.word8);
        EXPECT_EQ(Bytes(answer.begin() + 12, answer.end()), Bytes(c.length - 12, 0)) << std::hex << c.id;
    }

    // Two work statuses asked for (EDID setting and file import or export): two entries, in order.
    Bytes statuses(16, 0);
    statuses[0] = 2;   // count at payload offset 18
    statuses[8] = 12;  // statuses from payload offset 26
    statuses[10] = 3;
    const Bytes work = ask(host, queryWith(0x008A, statuses));
    ASSERT_EQ(work.size(), 32u + 2 * 20u);
    EXPECT_EQ(le(work, 4, 2), 0x008Au);
    EXPECT_EQ(le(work, 6, 2), 72u);
    EXPECT_EQ(le(work, 8, 4), 20u);
    EXPECT_EQ(le(work, 12, 2), 2u);
    EXPECT_EQ(work[32], 12);
    EXPECT_EQ(work[52], 3);

    // Without cards the device stays starting.
    const Bytes startup = ask(host, queryWith(0x0080));
    ASSERT_EQ(startup.size(), 20u);
    EXPECT_EQ(le(startup, 4, 2), 0x0080u);
    EXPECT_EQ(le(startup, 6, 2), 20u);
    EXPECT_EQ(le(startup, 16, 2), 255u);
    EXPECT_LT(le(startup, 18, 2), 10000u);

    // A quick file of an undefined type names no file: type and feature come back, nothing else.
    Bytes file(16, 0);
    file[0] = 1;  // type at payload offset 18, the feature from 19
    for (std::size_t i = 1; i < 16; ++i) {
        file[i] = uint8_t(0x40 + i);
    }
    const Bytes state = ask(host, queryWith(0x008D, file));
    ASSERT_EQ(state.size(), 39u);
    EXPECT_EQ(le(state, 4, 2), 0x008Du);
    EXPECT_EQ(le(state, 6, 2), 39u);
    EXPECT_EQ(Bytes(state.begin() + 8, state.begin() + 24), file);
    EXPECT_EQ(Bytes(state.begin() + 24, state.end()), Bytes(15, 0));
    EXPECT_TRUE(service.waitForOutput("error parameter exists, file path is empty, fileType undefined"))
        << service.output();

    EXPECT_EQ(service.stop(), 0) << service.output();
}
