// The input-group and input-binding answers byte for byte: the id lists, the records of the
// groups and bindings a query names, the push twins, and where a small buffer ends each answer.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

using hostframe_test::LogCapture;
using Bytes = std::vector<uint8_t>;

namespace {

// Uses at(), so an answer that is too short throws here instead of being read past its end.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}
std::string text(const Bytes& b, std::size_t at, std::size_t n)
{
    // Iterators are not checked, unlike at(), so the caller has to make sure that at + n lies
    // inside the answer.
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// A query record naming `ids` (two bytes each, the id in the low byte); `count` overrides the count.
Bytes query(const std::vector<uint8_t>& ids, int count = -1)
{
    // The count sits at byte 18 and the ids start at byte 22, two bytes apart. query({3, 1, 9}) is
    // therefore 28 bytes long with ids at 22, 24 and 26.
    Bytes bytes(22 + 2 * ids.size(), 0);
    bytes[18] = static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        bytes[22 + 2 * i] = ids[i];
        bytes[23 + 2 * i] = 0x7E;  // the high byte is not part of the id
    }
    return bytes;
}

// Runs `answer` into a zeroed buffer of `capacity` bytes with `request` as the query record.
Bytes fill(CAbsDetect& answer, std::size_t capacity, const Bytes* request = nullptr)
{
    Bytes record = request != nullptr ? *request : Bytes{};
    // Padded with zeros to a fixed size, so an empty request reads as a query with count 0. This
    // has to come before data() is taken, because growing the vector may move its bytes.
    record.resize(8234, 0);
    SDetect view(record.data(), record.size());
    // Without a request the answer gets a null pointer, which is how the push twins are run.
    answer.setDetectData(request != nullptr ? &view : nullptr);
    Bytes buffer(capacity, 0);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = answer.doDetect();
    // Both pointers refer to locals of this function, so they are taken back before those go out
    // of scope.
    answer.setAnswerData(nullptr, 0);
    answer.setDetectData(nullptr);
    EXPECT_LE(length, capacity);
    // Cuts the result to the length returned, so that size checks on the result are checks on that
    // length as well.
    buffer.resize(length);
    return buffer;
}

// Goes through the factory by name, so the registration is exercised too. An unknown name is
// reported and gives empty bytes. An empty request still counts as a query here, unlike a null one
// in fill.
Bytes detect(const std::string& name, const Bytes& request, std::size_t capacity = 1536)
{
    auto answer = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
    EXPECT_NE(answer, nullptr) << name;
    return answer ? fill(*answer, capacity, &request) : Bytes{};
}

// The 32-byte block header: magic, id, length = bytes returned, record size.
void expectBlockHeader(const Bytes& b, uint16_t id, uint32_t recordSize)
{
    ASSERT_GE(b.size(), 32u);
    EXPECT_EQ(u32(b, 0), 0xABABABABu);
    EXPECT_EQ(u16(b, 4), id);
    // The length field counts the header itself, so an answer without records carries 32.
    EXPECT_EQ(u16(b, 6), b.size());
    EXPECT_EQ(u32(b, 8), recordSize);
}

class InputGroupAnswers : public ::testing::Test {
protected:
    // The groups and bindings live in the simulator singleton and would leak from one test to the
    // next. Starting from empty lists also makes new group ids begin at 1, which the tests count
    // on.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static CBasicData* basic() { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData(); }
    static void reset()
    {
        ASSERT_TRUE(basic()->loadParamFromJson(nlohmann::json::parse(R"({"input_bind":[],"intput_group":[]})")));
    }

    // A new group with `name` and `inputs` (slot, board type, number, index each); its id.
    static uint8_t group(const std::string& name, const std::vector<tagSIGInputInfo>& inputs)
    {
        // NewInputGroup picks the id and the two setters below need it, so the group has to be
        // created first.
        uint8_t id = 0;
        EXPECT_TRUE(basic()->NewInputGroup(id));
        tagSInputGroupNameSetting naming{name};
        basic()->SetInputGroupName(id, naming);
        tagSInputGroupInputInfoSetting setting{id, inputs};
        basic()->SetInputGroupInputInfo(id, setting);
        return id;
    }
    // Loads the bindings key alone, so groups made earlier in the test stay in place.
    static void bindings(const std::string& listJson)
    {
        ASSERT_TRUE(basic()->loadParamFromJson(nlohmann::json::parse(R"({"input_bind":)" + listJson + "}")));
    }
};

// An input takes six bytes in the answers, with the slot widened to two: {3, 0x21, 0, 17, 2} is
// written as 3, 0, 0x21, 0, 17, 2.
const std::vector<tagSIGInputInfo> kTwoInputs{{3, 0x21, 0, 17, 2}, {4, 0x22, 0, 32, 0}};

}  // namespace

TEST_F(InputGroupAnswers, IdListsCarryEveryIdInOrderAndACountByte)
{
    // No groups and no bindings: the 16-byte header alone.
    for (const char* name : {"CDetect0082", "CDetect0083"}) {
        const Bytes empty = detect(name, {});
        ASSERT_EQ(empty.size(), 16u) << name;
        EXPECT_EQ(u32(empty, 0), 0xABABABABu);
        EXPECT_EQ(u16(empty, 6), 16);
        EXPECT_EQ(empty[12], 0);
    }
    group("a", {});
    group("b", {});
    bindings(R"([{"bind_id":9},{"bind_id":4}])");
    // The length field holds 18, the 16-byte header plus two one-byte ids, and byte 12 holds the
    // count.
    const Bytes groups = detect("CDetect0083", {});
    EXPECT_EQ(groups, (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0x83, 0, 18, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 2}));
    // The ids come in the order of the list, 9 before 4, and are not sorted.
    const Bytes binds = detect("CDetect0082", {});
    EXPECT_EQ(binds, (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0x82, 0, 18, 0, 0, 0, 0, 0, 2, 0, 0, 0, 9, 4}));
}

TEST_F(InputGroupAnswers, FixedGroupRecordsFollowTheQueryAndSkipUnknownIds)
{
    EXPECT_EQ(group("six ch", kTwoInputs), 1);
    EXPECT_EQ(group("second", {}), 2);
    EXPECT_EQ(group("third", {kTwoInputs[1]}), 3);

    const Bytes b = detect("CDetect007b", query({3, 1, 9}));
    expectBlockHeader(b, 0x007b, 6);
    EXPECT_EQ(u16(b, 12), 2);
    // Group 3 takes 40 + 6 bytes and group 1 takes 40 + 2 * 6. Id 9 does not exist and leaves
    // neither a record nor a gap, so the total is 130.
    ASSERT_EQ(b.size(), 32u + 46 + 52);
    // Group 3 first, as asked: 40-byte record, one input.
    EXPECT_EQ(b[32], 3);
    EXPECT_EQ(b[33], 1);
    EXPECT_EQ(text(b, 40, 5), "third");
    EXPECT_EQ(b[45], 0);
    EXPECT_EQ(Bytes(b.begin() + 72, b.begin() + 78), (Bytes{4, 0, 0x22, 0, 32, 0}));
    // Then group 1 with its six-byte name and two inputs: 40 + 12 bytes.
    EXPECT_EQ(b[78], 1);
    EXPECT_EQ(b[79], 2);
    EXPECT_EQ(text(b, 86, 6), "six ch");
    EXPECT_EQ(Bytes(b.begin() + 118, b.begin() + 130), (Bytes{3, 0, 0x21, 0, 17, 2, 4, 0, 0x22, 0, 32, 0}));
}

TEST_F(InputGroupAnswers, VariableGroupRecordCountsItsLengthAfterTheLengthField)
{
    group("six ch", kTwoInputs);
    const Bytes b = detect("CDetect35b1", query({1}));
    expectBlockHeader(b, 0x35b1, 0);
    EXPECT_EQ(u16(b, 12), 1);
    // The record is a 4-byte length, 8 bytes of head, the 6-byte name, 16 bytes before the inputs
    // and 2 * 6 bytes of inputs.
    ASSERT_EQ(b.size(), 32u + 46);
    // 46 bytes less the four of the length field itself.
    EXPECT_EQ(u32(b, 32), 42u);
    EXPECT_EQ(b[36], 1);
    // The name is stored with its length and without padding, so each later offset depends on it.
    // Six characters from 44 put the next field at 50, where a name of five would put it at 49.
    EXPECT_EQ(u32(b, 40), 6u);
    EXPECT_EQ(text(b, 44, 6), "six ch");
    // Size of the input list in bytes, 2 * 6. The count follows at 54 and the size of one input at
    // 62.
    EXPECT_EQ(u32(b, 50), 12u);
    EXPECT_EQ(b[54], 2);
    EXPECT_EQ(u32(b, 62), 6u);
    EXPECT_EQ(Bytes(b.begin() + 66, b.end()), (Bytes{3, 0, 0x21, 0, 17, 2, 4, 0, 0x22, 0, 32, 0}));
}

TEST_F(InputGroupAnswers, GroupQueriesAboveSixteenAreCutWithAnError)
{
    std::vector<uint8_t> ids;
    for (uint8_t i = 1; i <= 20; ++i) {
        // All 20 groups exist, so the 16 records found below come from the limit and not from
        // unknown ids.
        EXPECT_EQ(group("g", {}), i);
        ids.push_back(i);
    }
    struct SCase {
        const char* name;
        const char* line;
    };
    for (const SCase& c : {SCase{"CDetect007b", "CDetect007b::getInputGroups detectCnt error 20"},
                           SCase{"CDetect35b1", "CDetect35b1::getInputGroups detectCnt error 20 maxValue 16"}}) {
        LogCapture log;
        // The buffer is far larger than 16 records need, which rules it out as the cause of the
        // cut.
        const Bytes b = detect(c.name, query(ids), 65000);
        EXPECT_EQ(u16(b, 12), 16) << c.name;
        EXPECT_EQ(log.count(spdlog::level::err, c.line), 1u) << c.name;
    }
}

TEST_F(InputGroupAnswers, PushTwinsAnswerEveryGroupWithoutAQuery)
{
    CUpload007b none;
    const Bytes empty = fill(none, 65000);
    ASSERT_EQ(empty.size(), 32u);
    EXPECT_EQ(u16(empty, 12), 0);

    group("one", {});
    group("two", kTwoInputs);
    CUpload007b fixed;
    EXPECT_EQ(u16(fill(fixed, 65000), 12), 2);
    CUpload35b1 variable("CDetect35b1");
    const Bytes b = fill(variable, 65000);
    EXPECT_EQ(u16(b, 12), 2);
    // 32 for the header, 12 + 3 + 16 = 31 for "one" without inputs and 43 for "two" with its two
    // inputs, 106 in all.
    EXPECT_EQ(b.size(), 32u + (12 + 3 + 16) + (12 + 3 + 16 + 12));
}

TEST_F(InputGroupAnswers, BindingRecordsCarryNameSizesAndInputs)
{
    // The name has 36 characters on purpose: the record has room for 32, and the port count right
    // behind it must not be overwritten.
    bindings(R"([{"bind_id":7,"bind_name":")" + std::string(36, 'w') + R"(",
        "bind_w":3840,"bind_h":2160,"bind_iw":1920,"bind_ih":1080,"bind_row":2,"bind_col":3,
        "port_info_vector":[{"bind_input_slot":3,"bind_input_board_type":33,"bind_input_type":1,
        "bind_input_index":2,"bind_clip_id":4,"bind_pos_width":960,"bind_pos_height":540,
        "bind_signal_width":1920,"bind_signal_height":1080}]},{"bind_id":8,"bind_name":"b"}])");
    const Bytes b = detect("CDetect007a", query({5, 7, 8}));
    expectBlockHeader(b, 0x007a, 24);
    EXPECT_EQ(u16(b, 12), 2);
    // A binding takes 60 bytes plus 24 per port. Binding 7 has one port and 8 has none, and the
    // unknown id 5 is skipped, so the answer is 176 bytes long.
    ASSERT_EQ(b.size(), 32u + 60 + 24 + 60);
    EXPECT_EQ(b[32], 7);
    EXPECT_EQ(text(b, 33, 32), std::string(32, 'w'));
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(u32(b, 72), 3840u);
    EXPECT_EQ(u32(b, 76), 2160u);
    EXPECT_EQ(u32(b, 80), 1920u);
    EXPECT_EQ(u32(b, 84), 1080u);
    EXPECT_EQ(u16(b, 88), 2);
    EXPECT_EQ(u16(b, 90), 3);
    // The first port follows the fixed part of its binding: 32 + 60 = 92. With its 24 bytes the
    // next binding starts at 116.
    const std::size_t in = 92;
    EXPECT_EQ(Bytes(b.begin() + in, b.begin() + in + 8), (Bytes{3, 0, 33, 1, 2, 4, 0, 0}));
    EXPECT_EQ(u32(b, in + 8), 960u);
    EXPECT_EQ(u32(b, in + 12), 540u);
    EXPECT_EQ(u32(b, in + 16), 1920u);
    EXPECT_EQ(u32(b, in + 20), 1080u);
    EXPECT_EQ(b[116], 8);
    // The explicit length keeps the zero in the string, so the end of the name is compared too.
    EXPECT_EQ(text(b, 117, 2), std::string("b\0", 2));
}

// A buffer too small for the next record ends the answer there: count and length describe the
// records written whole, and nothing of the record that did not fit is left behind.
TEST_F(InputGroupAnswers, ASmallBufferEndsEachAnswerAtTheLastWholeRecord)
{
    group("alpha", kTwoInputs);   // 0x007b: 52 bytes; 0x35b1: 4 + 8 + 5 + 16 + 12 = 45
    group("beta!!", kTwoInputs);  // 0x007b: 52 bytes; 0x35b1: 46
    bindings(R"([{"bind_id":1,"port_info_vector":[{},{}]},{"bind_id":2}])");  // 108 and 60 bytes

    struct SCase {
        const char* name;
        Bytes request;
        std::size_t capacity;
        std::size_t length;
        uint16_t count;
    };
    // Most capacities miss the next record by one byte: 32 + 52 + 51 holds the first group but not
    // the second, while 32 + 104 holds both exactly. Where not even the first record fits, the
    // header alone remains with count 0.
    for (const SCase& c : {
             SCase{"CDetect007b", query({1, 2}), 32 + 52 + 51, 32 + 52, 1},
             SCase{"CDetect007b", query({1, 2}), 32 + 104, 32 + 104, 2},
             SCase{"CDetect35b1", query({1, 2}), 32 + 45 + 45, 32 + 45, 1},
             SCase{"CDetect35b1", query({1, 2}), 32 + 45 + 12, 32 + 45, 1},
             SCase{"CDetect35b1", query({1, 2}), 32 + 44, 32, 0},
             SCase{"CDetect007a", query({1, 2}), 32 + 108 + 59, 32 + 108, 1},
             SCase{"CDetect007a", query({1, 2}), 32 + 107, 32, 0},
         }) {
        const Bytes b = detect(c.name, c.request, c.capacity);
        ASSERT_EQ(b.size(), c.length) << c.name << " in " << c.capacity;
        EXPECT_EQ(u16(b, 6), c.length) << c.name;
        EXPECT_EQ(u16(b, 12), c.count) << c.name << " in " << c.capacity;
    }
    // The id lists are cut to the buffer.
    bindings(R"([{"bind_id":1},{"bind_id":2},{"bind_id":3}])");
    // Room for the 16-byte header and two ids. The third is dropped, and both count and length
    // describe what was written.
    const Bytes ids = detect("CDetect0082", {}, 18);
    ASSERT_EQ(ids.size(), 18u);
    EXPECT_EQ(ids[12], 2);
    EXPECT_EQ(u16(ids, 6), 18);
}

TEST(InputGroupAnswerRegistry, EveryNameCreatesItsClass)
{
    struct Entry {
        const char* name;
        const std::type_info& type;
    };
    for (const Entry& e : {Entry{"CDetect0082", typeid(CDetect0082)}, Entry{"CDetect0083", typeid(CDetect0083)},
                           Entry{"CDetect007a", typeid(CDetect007a)}, Entry{"CDetect007b", typeid(CDetect007b)},
                           Entry{"CDetect35b1", typeid(CDetect35b1)}}) {
        auto object = CObjectFactory::createSharedPtrObject<CAbsDetect>(e.name);
        ASSERT_NE(object, nullptr) << e.name;
        // typeid on the object gives its actual class, so a name registered for the wrong class
        // fails here even though the pointer is valid.
        EXPECT_EQ(typeid(*object), e.type) << e.name;
        EXPECT_EQ(object->getClassName(), e.name);
    }
}
