#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/IPx2/CFpgaToArmFrame0801.h"
#include "module/subBoard/IO/input/IPx2/CIpBoardInfoProcessor.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace ftaframe_test;
using hostframe_test::LogCapture;

namespace {

constexpr tagSBoardKey kCardA{3, 0x24};
constexpr tagSBoardKey kCardB{5, 0x24};

CIpcBoardData& store()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getIpcBoardData();
}

// The search results of every card, merged.
std::set<uint32_t> searched()
{
    std::set<uint32_t> values;
    store().GetIpBoardSearchOnvifFilterInfo(values);
    return values;
}

// The value packet `index` of `card` carries in the reports below.
uint32_t valueOf(tagSBoardKey card, uint16_t index)
{
    return (static_cast<uint32_t>(card.slot) << 8) | (0xA0U + index);
}

class Frame0801Test : public ::testing::Test {
protected:
    void SetUp() override { forget(); }
    void TearDown() override { forget(); }
    static void forget()
    {
        store().ClearIpBoardIpcInfo();
        store().ClearDetectIpBoardSearchInfoCnt();
        store().ClearDetectIpBoardVerifyInfoCnt();
    }

    // Drives the handler as the parser does; true when the packet completed a report.
    bool feed(const SIpPacket& packet)
    {
        handler.setFrameWrapper(wrap(packet.bytes()));
        if (handler.isReady() && handler.isComplete()) {
            EXPECT_TRUE(handler.process().empty());
            return true;
        }
        return false;
    }

    // Packet `index` of a report of `count` packets, one search value each: the first packet
    // opens with the report head (the item count).
    static SIpPacket packet(tagSBoardKey card, uint16_t count, uint16_t index, uint8_t type = 2)
    {
        SIpPacket p;
        p.slot = card.slot;
        p.boardType = card.boardType;
        p.reportType = type;
        p.count = count;
        p.index = index;
        p.payload.clear();
        if (index == 0) {
            p.payload = {static_cast<uint8_t>(count), 0, 0, 0, 0, 0, 0, 0};
        }
        const uint32_t value = valueOf(card, index);
        for (int i = 0; i < 4; ++i) {
            p.payload.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return p;
    }
    static std::set<uint32_t> values(tagSBoardKey card, uint16_t count)
    {
        std::set<uint32_t> all;
        for (uint16_t index = 0; index < count; ++index) {
            all.insert(valueOf(card, index));
        }
        return all;
    }

    CFpgaToArmFrame0801 handler{"CFpgaToArmFrame0801"};
};

// Arrival orders of a report's packets: only 0, 1, ... n-1 without a gap
// makes a report; a final packet after a gap, a double or a swap drops it.
TEST_F(Frame0801Test, JoinsReportOnlyWhenPacketsArriveWholeAndInOrder)
{
    struct Case {
        std::string name;
        uint16_t count;
        std::vector<uint16_t> indices;
        int completesAt;  // position in `indices` that completes the report, -1: none
    };
    const Case cases[] = {
        {"in order", 3, {0, 1, 2}, 2},    {"single packet", 1, {0}, 0},     {"gap", 3, {0, 2}, -1},
        {"swapped", 3, {1, 0, 2}, -1},    {"doubled", 3, {0, 1, 1, 2}, -1}, {"final first", 3, {2}, -1},
        {"unfinished", 4, {0, 1, 2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        for (std::size_t i = 0; i < c.indices.size(); ++i) {
            EXPECT_EQ(feed(packet(kCardA, c.count, c.indices[i])), static_cast<int>(i) == c.completesAt) << i;
        }
        if (c.completesAt >= 0) {
            EXPECT_EQ(searched(), values(kCardA, c.count));
            EXPECT_TRUE(handler.getPackets(2, kCardA).empty());
        } else {
            EXPECT_TRUE(searched().empty());
        }
        // Whatever happened, a fresh report afterwards comes through.
        const bool wasUnfinished = c.name == "unfinished";
        if (!wasUnfinished) {
            EXPECT_TRUE(handler.getPackets(2, kCardA).empty());
            EXPECT_FALSE(feed(packet(kCardA, 2, 0)));
            EXPECT_TRUE(feed(packet(kCardA, 2, 1)));
            EXPECT_EQ(searched(), values(kCardA, 2));
        } else {
            // A report whose final packet never came stays collected.
            EXPECT_EQ(handler.getPackets(2, kCardA).size(), 3u);
            EXPECT_TRUE(feed(packet(kCardA, 4, 3)));
        }
    }
}

TEST_F(Frame0801Test, ReportsOfTwoCardsAndTwoTypesAreCollectedSeparately)
{
    EXPECT_FALSE(feed(packet(kCardA, 3, 0)));
    EXPECT_FALSE(feed(packet(kCardB, 3, 0)));
    EXPECT_FALSE(feed(packet(kCardA, 2, 0, 1)));  // another report type of card A
    EXPECT_FALSE(feed(packet(kCardA, 3, 1)));
    EXPECT_FALSE(feed(packet(kCardB, 3, 1)));
    EXPECT_TRUE(feed(packet(kCardA, 3, 2)));
    EXPECT_EQ(handler.getPackets(2, kCardB).size(), 2u);
    EXPECT_TRUE(feed(packet(kCardB, 3, 2)));
    EXPECT_TRUE(feed(packet(kCardA, 2, 1, 1)));

    std::set<uint32_t> both = values(kCardA, 3);
    both.merge(values(kCardB, 3));
    EXPECT_EQ(searched(), both);
    // The verification report of card A came whole as well: its item count was reached.
    EXPECT_EQ((store().GetDetectIpBoardVerifyInfoCnt() >> 8) & 0xFF, 1u);
    EXPECT_EQ((store().GetDetectIpBoardSearchInfoCnt() >> 8) & 0xFF, 2u);
}

// Each report type goes to its reader: the verification and search counters count their
// reports, a decode-status report is stored for its card. An unknown type is forgotten.
TEST_F(Frame0801Test, ReportTypeSelectsTheReader)
{
    for (uint8_t type : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{9}}) {
        SCOPED_TRACE(type);
        forget();
        EXPECT_TRUE(feed(packet(kCardA, 1, 0, type)));
        EXPECT_EQ((store().GetDetectIpBoardVerifyInfoCnt() >> 8) & 0xFF, type == 1 ? 1u : 0u);
        EXPECT_EQ((store().GetDetectIpBoardSearchInfoCnt() >> 8) & 0xFF, type == 2 ? 1u : 0u);
        tagSIpBoardIPCInfos status;
        EXPECT_EQ(store().GetIpBoardIPCInfoByBoardKey(kCardA, status), type == 3);
        EXPECT_TRUE(handler.getPackets(type, kCardA).empty());
    }
}

// A bad packet is logged and ignored; what was collected before stays.
TEST_F(Frame0801Test, BadPacketsAreIgnored)
{
    struct Case {
        std::string name;
        SIpPacket packet;
        std::string log;
    };
    auto make = [](auto change) {
        SIpPacket p;
        p.slot = 3;
        p.count = 3;
        p.index = 1;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"41 bytes", make([](SIpPacket& p) { p.length = 41; }), "bufferSize error, fw->bufferSize = 41"},
        {"transfer length 0", make([](SIpPacket& p) { p.transLen = 0; }),
         "Fpga Frame transLen over, len = 0, slot=0x 3, chipIdx=0"},
        {"transfer length 3433", make([](SIpPacket& p) { p.transLen = 3433; }), "Fpga Frame transLen over, len = 3433"},
        {"payload length 0", make([](SIpPacket& p) { p.payloadLen = 0; }),
         "Ip Board Frame payloadLen over, len = 0, slot=0x 3"},
        {"payload length 3415", make([](SIpPacket& p) { p.payloadLen = 3415; }),
         "Ip Board Frame payloadLen over, len = 3415"},
        {"index beyond count", make([](SIpPacket& p) { p.index = 3; }),
         "Ip Board Frame index error, slot=0x 3, subCmdIdx = 3, subCmdCnt = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFpgaToArmFrame0801 fresh("CFpgaToArmFrame0801");
        fresh.setFrameWrapper(wrap(packet(kCardA, 3, 0, 3).bytes()));
        LogCapture log;
        fresh.setFrameWrapper(wrap(c.packet.bytes()));
        EXPECT_EQ(log.count(spdlog::level::err, c.log), 1u);
        EXPECT_FALSE(fresh.isComplete());
        EXPECT_EQ(fresh.getPackets(3, kCardA).size(), 1u);
    }
    // The limits themselves are accepted; the index check holds only for packet kind 2.
    const SIpPacket accepted[] = {
        make([](SIpPacket& p) { p.transLen = 1; }),
        make([](SIpPacket& p) { p.transLen = 3432; }),
        make([](SIpPacket& p) { p.payloadLen = 3414; }),
        make([](SIpPacket& p) {
            p.kind = 1;
            p.index = 3;
        }),
    };
    for (const SIpPacket& p : accepted) {
        CFpgaToArmFrame0801 fresh("CFpgaToArmFrame0801");
        fresh.setFrameWrapper(wrap(packet(kCardA, 3, 0, 3).bytes()));
        LogCapture log;
        fresh.setFrameWrapper(wrap(p.bytes()));
        EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
        EXPECT_EQ(fresh.getPackets(3, kCardA).size(), p.index == 1 ? 2u : 0u);
    }
}

}  // namespace
