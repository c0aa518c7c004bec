// The output-port mapping answers byte for byte, as the query command sends them, and the push
// twins that report one screen.
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;

// With this request flag ask() expects a frame header of 26 bytes instead of 8, and the answer may
// grow past the 1536 bytes of the small buffer.
constexpr uint8_t kLarge = 0x40;

// Writes the value with its lowest byte first and lengthens the buffer with zeros where needed:
// 0x0035 in two bytes at 4 gives 35 00 at 4 and 5. The width may be at most 4, as the value has
// only 32 bits to shift.
void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The length counts the 32 bytes of the head itself, so two records of 36 bytes give 104. Bytes
// that depend on the answer, such as the screen or the record count, are passed by offset, which
// must stay below 32 because it is not checked.
Bytes head(uint16_t answerId, uint16_t length, uint32_t recordSize, std::map<std::size_t, uint8_t> bytes = {})
{
    Bytes h(32, 0);
    put(h, 0, 0xABABABAB, 4);
    put(h, 4, answerId, 2);
    put(h, 6, length, 2);
    put(h, 8, recordSize, 4);
    for (const auto& [at, value] : bytes) {
        h[at] = value;
    }
    return h;
}

// The third port value, 9, is the board index. The expected records leave its byte at 0, so an
// answer that sent the index would not match.
tagSOutputPortArea area(uint8_t port, SCanvasRect rect)
{
    return tagSOutputPortArea{{4106, 0x84, 9, 2, port}, rect};
}

// The 36-byte record of 0x0035.
Bytes record35(uint8_t screen, uint32_t id, const tagSOutputPortArea& a)
{
    // Bytes that are not written below (1 to 3, 11 and 14 to 19) are expected to be 0, not merely
    // ignored, since the records are compared whole.
    Bytes r(36, 0);
    r[0] = screen;
    put(r, 4, id, 4);
    put(r, 8, a.port.slot, 2);
    r[10] = a.port.boardType;
    r[12] = a.port.videoType;
    r[13] = a.port.videoIdx;
    // A negative coordinate goes out in two's complement: x = -1 becomes FF FF FF FF.
    put(r, 20, static_cast<uint32_t>(a.rect.x), 4);
    put(r, 24, static_cast<uint32_t>(a.rect.y), 4);
    put(r, 28, a.rect.width, 4);
    put(r, 32, a.rect.height, 4);
    return r;
}

// The 24-byte record of 0x0031.
Bytes record31(uint8_t screen, uint8_t index, const tagSOutputPortArea& a)
{
    // This layout is tighter than the one of 0x0035: the place of the area has a single byte and
    // the slot follows it directly. Only byte 5 is left unwritten.
    Bytes r(24, 0);
    r[0] = screen;
    r[1] = index;
    put(r, 2, a.port.slot, 2);
    r[4] = a.port.boardType;
    r[6] = a.port.videoType;
    r[7] = a.port.videoIdx;
    put(r, 8, static_cast<uint32_t>(a.rect.x), 4);
    put(r, 12, static_cast<uint32_t>(a.rect.y), 4);
    put(r, 16, a.rect.width, 4);
    put(r, 20, a.rect.height, 4);
    return r;
}

// The manager belongs to the process-wide simulator, so screens would outlive a test. The list is
// therefore emptied before and after each one.
class OutputPortAnswers : public ::testing::Test {
protected:
    void SetUp() override { manager()->ClearOutputGroupVector(); }
    void TearDown() override
    {
        // A parked screen keeps its areas; a later test reviving it would release those ports.
        for (const std::shared_ptr<COutputGroup>& listed : manager()->getVectorOutputGroup()) {
            // This has to come before the list is emptied, since the screens are reached through
            // that list.
            listed->getOutputPort()->clearOutputPortArea();
        }
        manager()->ClearOutputGroupVector();
    }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    static std::shared_ptr<COutputGroup> screenWith(uint8_t id, std::size_t areas)
    {
        auto made = manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        // The manager may hand back a parked screen of the same id, so it is reset before areas
        // are added.
        made->init();
        for (std::size_t k = 0; k < areas; ++k) {
            // x is -k and the height is k, so an area can be told from its neighbours and a record
            // taken from the wrong place is noticed. The port number is one byte and starts again
            // at 0 from the 257th area on.
            made->getOutputPort()->addOutputPortArea(
                area(static_cast<uint8_t>(k), SCanvasRect{-static_cast<int32_t>(k), 1, 100, uint32_t(k)}));
        }
        return made;
    }
    // The answer data to a query whose payload (from byte 0) is `payload` with the answer id set.
    static Bytes ask(uint16_t answerId, Bytes payload, bool large = false)
    {
        // Sends the query through the real handler for 0x0001, strips the frame header from what
        // comes back and joins the rest. Tests can so compare answer data without caring how many
        // frames carried it.
        SHostFrame request;
        request.cmd = 0x0001;
        request.flags = large ? kLarge : 0;
        // Short payloads are filled up with zeros to 18 bytes, longer ones keep their length. The
        // answer id then overwrites bytes 6 and 7, whatever the caller had put there.
        payload.resize(std::max<std::size_t>(payload.size(), 18), 0);
        put(payload, 6, answerId, 2);
        request.payload = payload;
        CHostToArmFrame000100 handler("CHostToArmFrame000100");
        handler.setFrameWrapper(makeFrame(request.bytes()));
        Bytes answer;
        for (const auto& frame : handler.process()) {
            const Bytes bytes = frameBytes(*frame);
            const std::size_t header = large ? 26 : 8;
            answer.insert(answer.end(), bytes.begin() + static_cast<long>(header), bytes.end());
        }
        return answer;
    }
    // A 0x0035 query: detectCnt, sub-block length, then the sub-blocks as given.
    static Bytes query35(uint32_t count, uint32_t length, const Bytes& blocks)
    {
        // The sub-blocks begin at byte 34, after eight bytes that stay 0. Count and length are
        // written as given and need not agree with the blocks, which is what several cases rely
        // on.
        Bytes p(34, 0);
        put(p, 18, count, 4);
        put(p, 22, length, 4);
        p.insert(p.end(), blocks.begin(), blocks.end());
        return p;
    }
    static Bytes block(uint8_t screen, uint32_t start, uint32_t count)
    {
        // The count lies in the last four of the 12 bytes, so a sub-block length of 8 cuts off
        // exactly that field.
        Bytes b(12, 0);
        b[0] = screen;
        put(b, 4, start, 4);
        put(b, 8, count, 4);
        return b;
    }
    // The answer bytes a push object fills into a buffer of `capacity`.
    static Bytes fill(IDataToHost& push, uint32_t capacity = IDataToHost::kPushCapacity)
    {
        Bytes buffer(capacity, 0);
        // The buffer must be handed over before doDetect, which fills it and returns the number of
        // bytes used. A return of 0 leaves an empty result.
        push.setAnswerData(buffer.data(), capacity);
        buffer.resize(push.doDetect());
        return buffer;
    }
};

TEST_F(OutputPortAnswers, PortAreasForTheQueriedRanges)
{
    auto two = screenWith(2, 3);
    screenWith(5, 1);
    const auto areas = two->getOutputPort()->getOutputPortAreas();
    const Bytes r1 = record35(2, 1, areas[1]);
    const Bytes r2 = record35(2, 2, areas[2]);
    struct Case {
        const char* what;
        Bytes query;
        Bytes expected;
    };
    // Byte 20 of the head is the number of records and byte 15 the last screen that added one;
    // with no record both stay 0. In the first case 5 areas are asked from place 1 of 3, which
    // leaves 2 records or 72 bytes. In the overflow case 0xFFFFFFFF + 1 would wrap to 0 in 32 bits
    // and must not be taken for a valid end.
    const Case cases[] = {
        {"a count above the areas is cut to them; places past the end add nothing", query35(1, 12, block(2, 1, 5)),
         concat({head(0x35, 32 + 72, 36, {{15, 2}, {20, 2}}), r1, r2})},
        {"a sub-block length of 8 reads the count as 0", query35(1, 8, block(2, 0, 3)), head(0x35, 32, 36)},
        {"a missing screen adds nothing; the last screen written is named",
         query35(2, 12, concat({block(2, 2, 1), block(7, 0, 1)})),
         concat({head(0x35, 68, 36, {{15, 2}, {20, 1}}), r2})},
        {"a screen may come twice", query35(2, 12, concat({block(2, 2, 1), block(2, 2, 1)})),
         concat({head(0x35, 104, 36, {{15, 2}, {20, 2}}), r2, r2})},
        {"a start and count that pass 2^32 take nothing", query35(1, 12, block(2, 0xFFFFFFFF, 1)), head(0x35, 32, 36)},
        // The request holds one sub-block however many the count names.
        {"sub-blocks beyond the request add nothing", query35(0xFFFFFFFF, 12, block(5, 0, 1)),
         concat(
             {head(0x35, 68, 36, {{15, 5}, {20, 1}}),
              record35(5, 0, manager()->getOutputGroup(SScreenGroupId(5))->getOutputPort()->getOutputPortAreas()[0])})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(0x0035, c.query), c.expected);
    }
}

TEST_F(OutputPortAnswers, PortAreaRecordsEndWhereTheBufferIsFull)
{
    auto big = screenWith(1, 50);
    // 1536 bytes hold 41 records; the large buffer all 50.
    const Bytes query = query35(1, 12, block(1, 0, 50));
    const Bytes small = ask(0x0035, query);
    // 41 records end at byte 1508; a 42nd would end at 1544, past the 1536 available. The count in
    // the head is the number written, not the 50 asked for.
    EXPECT_EQ(small.size(), 32u + 41 * 36);
    EXPECT_EQ(small[20], 41);
    const Bytes large = ask(0x0035, query, true);
    EXPECT_EQ(large.size(), 32u + 50 * 36);
    EXPECT_EQ(large[20], 50);
    // The last record is checked in full, to show that the large answer goes on to the end of the
    // list with the right ids.
    EXPECT_EQ(Bytes(large.end() - 36, large.end()), record35(1, 49, big->getOutputPort()->getOutputPortAreas()[49]));
}

TEST_F(OutputPortAnswers, ThePushReportsEveryAreaOfItsScreen)
{
    auto three = screenWith(3, 2);
    const auto areas = three->getOutputPort()->getOutputPortAreas();
    CUpload0035 push;
    push.setOutputPortAreas(SScreenGroupId(3));
    // The push numbers the areas by their place from 0, just as the query answer does.
    EXPECT_EQ(fill(push),
              concat({head(0x35, 104, 36, {{15, 3}, {20, 2}}), record35(3, 0, areas[0]), record35(3, 1, areas[1])}));
    // A screen that does not exist keeps what was set; one without areas gives the head alone.
    push.setOutputPortAreas(SScreenGroupId(9));
    // 104 bytes are the head and the two records of screen 3, left over from the earlier call.
    EXPECT_EQ(fill(push).size(), 104u);
    screenWith(4, 0);
    push.setOutputPortAreas(SScreenGroupId(4));
    EXPECT_EQ(fill(push), head(0x35, 32, 36, {{15, 4}}));
    // A buffer too small for the head answers nothing.
    EXPECT_TRUE(fill(push, 16).empty());
}

TEST_F(OutputPortAnswers, OlderPortAreasByPlace)
{
    auto five = screenWith(5, 5);
    const auto areas = five->getOutputPort()->getOutputPortAreas();
    // Screen, first place and count are one byte each, at 18 to 20. Neither a place nor a count
    // above 255 can be asked for.
    const auto query = [](uint8_t screen, uint8_t start, uint8_t count) {
        Bytes p(21, 0);
        p[18] = screen;
        p[19] = start;
        p[20] = count;
        return p;
    };
    // From place 3 of 5 areas only two are left, although 9 are asked for: 32 + 2 * 24 = 80 bytes.
    // Here the record count is in byte 12, not in byte 20 as in 0x0035.
    EXPECT_EQ(ask(0x0031, query(5, 3, 9)),
              concat({head(0x31, 80, 24, {{12, 2}, {15, 5}}), record31(5, 3, areas[3]), record31(5, 4, areas[4])}));
    // The head names the queried screen even when no record follows, also for a screen that does
    // not exist. 0x0035 leaves that byte 0 in such cases.
    EXPECT_EQ(ask(0x0031, query(5, 10, 1)), head(0x31, 32, 24, {{15, 5}}));
    EXPECT_EQ(ask(0x0031, query(8, 0, 1)), head(0x31, 32, 24, {{15, 8}}));

    auto many = screenWith(6, 500);
    // 250 + 255 would reach place 505; the limit of 400 leaves 400 - 250 = 150 records.
    const Bytes places = ask(0x0031, query(6, 250, 255), true);
    // At most the first 400 places are reachable.
    EXPECT_EQ(places[12], 150);
    EXPECT_EQ(places[32 + 1], 250 & 0xFF);
    // The last record is for place 399, and its one-byte index keeps the low 8 bits, 143. From
    // place 256 on the index in a record no longer identifies the area by itself.
    EXPECT_EQ(places[32 + 149 * 24 + 1], 399 & 0xFF);
    // The whole answer or nothing: 150 records do not fit 1536 bytes.
    EXPECT_TRUE(ask(0x0031, query(6, 250, 255)).empty());

    // The push reports every area, its count ending where the count byte is full.
    Obsolete::CUpload0031 push;
    // Unlike the push for 0x0035, this one reports whether the screen was found.
    EXPECT_FALSE(push.setOutputPortAreas(SScreenGroupId(9)));
    EXPECT_TRUE(push.setOutputPortAreas(SScreenGroupId(6)));
    const Bytes all = fill(push);
    // The push is not held to the 400 places of the query. Its limit is the count byte, so 255 of
    // the 500 areas go out.
    EXPECT_EQ(all.size(), 32u + 255 * 24);
    EXPECT_EQ(all[12], 255);
    EXPECT_EQ(Bytes(all.begin() + 32 + 254 * 24, all.end()),
              record31(6, 254, many->getOutputPort()->getOutputPortAreas()[254]));
}

TEST_F(OutputPortAnswers, CanvasAndJointRecords)
{
    auto one = screenWith(1, 0);
    one->getOutputPort()->SetOGOutputPortJoint({4, 3, 2, 5});
    const Bytes answer = ask(0x0034, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 7});
    // One record of 76 bytes follows the head. The check is an ASSERT because the lines below
    // index into the answer and would read past a shorter one.
    ASSERT_EQ(answer.size(), 108u);
    EXPECT_EQ(answer[12], 1);
    // The first, third and fourth joint values appear at 4, 12 and 16 of the record.
    EXPECT_EQ(answer[32 + 4], 4);
    EXPECT_EQ(answer[32 + 12], 2);
    EXPECT_EQ(answer[32 + 16], 5);
    // Flag 3, calculation flag 0: bit 0 only.
    EXPECT_EQ(answer[32 + 36], 1);
}

TEST_F(OutputPortAnswers, NetPortGroupsAndOutputEdid)
{
    CBasicData* data = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
    // The basic data is shared by the whole process, so the state is saved here and put back
    // below.
    tagSNetportGroups saved;
    data->GetNetPortGroups(saved);
    data->EnableNetportGroup(1);
    data->SetNetportGroupName(0, std::string(32, 'n'));
    data->SetNetportGroupName(1, "ab");
    tagSNetportGroups groups;
    data->GetNetPortGroups(groups);
    const Bytes answer = ask(0x0069, {});
    // The old values are restored as soon as the answer is in hand and before the first ASSERT,
    // since a failed one leaves the test at once.
    data->EnableNetportGroup(saved.enable);
    data->SetNetportGroupName(0, saved.groups[0].name.ToString());
    data->SetNetportGroupName(1, saved.groups[1].name.ToString());

    ASSERT_EQ(answer.size(), 32u + 16 * 72);
    // Byte 12 is the number of groups, 16, and byte 14 the switch that was set to 1 above.
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 32), head(0x69, 32 + 16 * 72, 72, {{12, 16}, {14, 1}}));
    // A name of 32 characters fills all 32 bytes, without a terminating zero.
    Bytes first(72, 0);
    // The brightness is taken from the current data, because the test does not set it. The name
    // fills bytes 8 to 39 and the remaining bytes must be 0.
    put(first, 0, groups.groups[0].bright, 2);
    std::fill(first.begin() + 8, first.begin() + 40, 'n');
    EXPECT_EQ(Bytes(answer.begin() + 32, answer.begin() + 104), first);
    Bytes second(72, 0);
    put(second, 0, groups.groups[1].bright, 2);
    // A short name is followed by zeros up to the end of its field.
    second[8] = 'a';
    second[9] = 'b';
    EXPECT_EQ(Bytes(answer.begin() + 104, answer.begin() + 176), second);

    tagSDeviceEDID edid = data->GetDeviceOutputEdid();
    const tagSDeviceEDID before = edid;
    // The two bytes of each field differ, so a swapped byte order shows: 0x0102 has to come out as
    // 2, 1.
    edid.freq = 0x0102;
    edid.width = 0x0304;
    edid.height = 0x0506;
    edid.flag = 0x0708;
    for (std::size_t i = 0; i < sizeof(edid.data); ++i) {
        edid.data[i] = static_cast<uint8_t>(i + 1);
    }
    data->SetDeviceOutputEdid(edid);
    const Bytes answerEdid = ask(0x006b, {});
    tagSDeviceEDID restore = before;
    // The device's own EDID is put back before the checks, so that a failure does not leave the
    // test values to later tests.
    data->SetDeviceOutputEdid(restore);
    // The head takes 32 bytes, then come 4 bytes, five 16-bit values and 256 data bytes: 32 + 4 +
    // 10 + 256 = 302. The data so begins at byte 46 and its last byte is 301.
    ASSERT_EQ(answerEdid.size(), 302u);
    EXPECT_EQ(Bytes(answerEdid.begin(), answerEdid.begin() + 32), head(0x6b, 302, 0));
    EXPECT_EQ(Bytes(answerEdid.begin() + 36, answerEdid.begin() + 46), (Bytes{2, 1, 4, 3, 6, 5, 8, 7, 0, 0}));
    EXPECT_EQ(answerEdid[46], 1);
    EXPECT_EQ(answerEdid[301], 0);  // data byte 255 is 256 & 0xFF
}

}  // namespace
