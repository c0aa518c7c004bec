// The input-group commands of the basic data: ids, names in their two forms, members without
// repeats, what each pushes and saves, and the refusals.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCommandKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::runCommand;

namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;
constexpr uint16_t kSequence = 0x5f5f;

// The pushes expected when a group is created with a name or members. A change to an existing
// group pushes the last two only, and a delete only the first.
const Names kCreated = {{"CUpload0083", "CUpload007b", "CUpload35b1"}};
const Names kGroups = {{"CUpload007b", "CUpload35b1"}};

CBasicData* basic()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
}

SHostFrame command(uint8_t sub, Bytes payload, bool utf8 = true)
{
    SHostFrame f;
    f.cmd = 0x005f;
    f.sub = sub;
    f.sn = kSequence;
    f.flags = 0x04;
    f.encoding = utf8 ? 1 : 0;
    f.payload = std::move(payload);
    return f;
}

// Returns the status at answer byte 20 and the value at byte 16, which is the new group's id on
// success and 0 on a refusal. The pair (-1, -1) stands for no answer, so one comparison covers
// both outcomes.
std::pair<int, int> run(const SHostFrame& f)
{
    const std::string name = fmt::format("CHostToArmFrame005f{:02x}", f.sub);
    const CBaseFrame::FrameList answers = runCommand(name, f);
    if (answers.empty()) {
        return {-1, -1};
    }
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    return {hostframe_test::le16(a, 20), static_cast<int>(hostframe_test::le32(a, 16))};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lays out the six bytes of a member, with the slot least significant byte first: member(0x1000,
// 0x11, 2) gives 00 10 11 00 11 02. boardIdx sits at byte 3, which the handlers leave out when
// they compare members.
Bytes member(uint16_t slot, uint8_t type, uint8_t port, uint8_t boardIdx = 0)
{
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), type, boardIdx, 17, port};
}

Bytes join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// 0x005f 01: count at byte 1, the 32-byte name field at 8, members from 40.
Bytes createFixed(const Bytes& nameField, const std::vector<Bytes>& members, int count = -1)
{
    Bytes p(40, 0);
    // Without an explicit count the true number of members is declared; passing one lets a test
    // declare more than the frame carries.
    p[1] = static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(members.size()));
    // Copies at most 32 bytes, so a 40-byte name fills the field with no zero at its end, and a
    // shorter one is followed by zeros.
    std::copy(nameField.begin(),
              nameField.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(32, nameField.size())),
              p.begin() + 8);
    return p + join(members);
}

// 0x005f 05: i32 length, the name, 12 bytes with the count at their byte 4, members.
Bytes createWithLength(const Bytes& name, int32_t length, const std::vector<Bytes>& members)
{
    Bytes p(4, 0);
    std::memcpy(p.data(), &length, 4);
    p = p + name;
    // The block comes after the name, so the position of the count moves with the name: with a
    // one-byte name it is at payload byte 4 + 1 + 4 = 9.
    Bytes block(12, 0);
    block[4] = static_cast<uint8_t>(members.size());
    return p + block + join(members);
}

// The id is at byte 0, the length at bytes 4-7 and the name from byte 8. The length is given
// separately so that it need not match the name.
Bytes renameWithLength(uint8_t id, const Bytes& name, uint32_t length)
{
    Bytes p(8, 0);
    p[0] = id;
    std::memcpy(p.data() + 4, &length, 4);
    return p + name;
}

// The groups live in the shared basic data, so they are cleared before and after each test. The
// tests depend on it: they expect the first group they create to get id 1.
class InputGroupCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handlers find the device model through the slot the centre manager fills.
        CCenterManager::getInstance();
        clearGroups();
    }
    void TearDown() override { clearGroups(); }
    static void clearGroups()
    {
        for (const tagSInputGroup& g : basic()->GetInputGroups()) {
            basic()->DeleteInputGroup(g.id);
        }
    }
    // A missing group fails the test but still returns a default one, so the caller's own checks
    // go on to run.
    static tagSInputGroup group(uint8_t id)
    {
        tagSInputGroup g;
        EXPECT_TRUE(basic()->GetInputGroup(id, g)) << int(id);
        return g;
    }
    static std::vector<uint8_t> ids()
    {
        std::vector<uint8_t> all;
        for (const tagSInputGroup& g : basic()->GetInputGroups()) {
            all.push_back(g.id);
        }
        return all;
    }
    void forget()
    {
        pushes.clear();
        saves.clear();
    }
    // One save request of the basic data, immediate or not.
    void expectSaved(bool immediate)
    {
        const auto saved = saves.all();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].params, (std::set<IBaseStoreParam*>{basic()}));
        EXPECT_EQ(saved[0].immediate, immediate);
    }

    CapturedPushes pushes;
    CapturedSaves saves;
};

}  // namespace

TEST_F(InputGroupCommands, IdsStartAtOneAndAFreedIdComesBackLast)
{
    // Creates groups 1 to 3, each with a name and one member, and expects the creation pushes and
    // an immediate save for each.
    for (int id = 1; id <= 3; ++id) {
        forget();
        EXPECT_EQ(run(command(0x01, createFixed({'g'}, {member(1, 0x11, 1)}))), std::make_pair(0, id));
        EXPECT_EQ(pushes.names(), kCreated);
        const IDataToHost::PushList pushed = pushes.objects().at(0);
        for (const auto& push : pushed) {
            EXPECT_EQ(push->getCmdID(), kSequence);
        }
        expectSaved(true);
    }
    forget();
    EXPECT_EQ(run(command(0x02, {1, 0, 0, 0})), std::make_pair(-1, -1));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0083"}}));
    expectSaved(true);
    EXPECT_EQ(run(command(0x05, createWithLength({'n'}, 1, {}))), std::make_pair(0, 1));
    // The new group takes the freed id 1, the lowest one available, but is added at the end of the
    // list. The list is therefore in order of creation and not of id.
    EXPECT_EQ(ids(), (std::vector<uint8_t>{2, 3, 1}));

    // Deleting a group that is gone does nothing.
    forget();
    EXPECT_EQ(run(command(0x02, {9})), std::make_pair(-1, -1));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
}

TEST_F(InputGroupCommands, AnEmptyNewGroupIsAnsweredAndSavedLaterWithoutAPush)
{
    forget();
    EXPECT_EQ(run(command(0x01, createFixed({}, {}))), std::make_pair(0, 1));
    EXPECT_TRUE(pushes.names().empty());
    // With neither a name nor members there is nothing to push, and the save is requested without
    // the immediate mark.
    expectSaved(false);
    EXPECT_EQ(group(1).name, "");

    // With every id taken a new group is refused.
    for (int i = 2; i <= 255; ++i) {
        uint8_t id = 0;
        ASSERT_TRUE(basic()->NewInputGroup(id));
    }
    // Both create commands must refuse with status 12 and id 0; the count checked at the end shows
    // that neither replaced or added a group.
    for (const SHostFrame& f : {command(0x01, createFixed({'x'}, {})), command(0x05, createWithLength({'x'}, 1, {}))}) {
        forget();
        EXPECT_EQ(run(f), std::make_pair(12, 0));
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
    }
    EXPECT_EQ(ids().size(), 255u);
}

TEST_F(InputGroupCommands, NamesAreStoredInUtf8AndRefusedAboveTheirLimit)
{
    const Bytes gbk = {0xD6, 0xD0, 0xCE, 0xC4};
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    struct Case {
        const char* what;
        SHostFrame request;
        std::pair<int, int> answer;  // (-1, -1): none
        std::string name;            // of group 1 afterwards
    };
    // All cases work on group 1, which the first one creates, and each starts from the name the
    // one before it left. So the refused 2049 bytes still show the 2048 letters L stored just
    // before, and the GBK that fails to convert keeps the two characters already there.
    const Case cases[] = {
        {"a full 32-byte field", command(0x01, createFixed(Bytes(40, 'F'), {})), {0, 1}, std::string(32, 'F')},
        {"a fixed GBK field", command(0x04, Bytes{1, 0, 0, 0} + gbk, false), {-1, -1}, utf8},
        {"a field starting with zero", command(0x04, Bytes{1, 0, 0, 0, 0, 'x'}), {-1, -1}, ""},
        {"2048 bytes", command(0x06, renameWithLength(1, Bytes(2048, 'L'), 2048)), {-1, -1}, std::string(2048, 'L')},
        {"2049 bytes", command(0x06, renameWithLength(1, Bytes(2049, 'M'), 2049)), {10, 0}, std::string(2048, 'L')},
        {"a length-prefixed GBK name", command(0x06, renameWithLength(1, gbk, 4), false), {-1, -1}, utf8},
        {"GBK that does not convert keeps the name",
         command(0x06, renameWithLength(1, {0xFF, 0xFE}, 2), false),
         {-1, -1},
         utf8},
        {"the current name again",
         command(0x06, renameWithLength(1, Bytes(utf8.begin(), utf8.end()), 6)),
         {-1, -1},
         utf8},
        {"broken UTF-8 is shortened", command(0x04, Bytes{1, 0, 0, 0, 'o', 'k', 0xE4}), {-1, -1}, "ok"},
    };
    std::string before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(run(c.request), c.answer);
        EXPECT_EQ(group(1).name, c.name);
        // A rename is pushed and saved only if the name differs from the previous case. "The
        // current name again" has c.name == before, so nothing is expected; the field starting
        // with zero turns the two characters into an empty name and counts as a change. The create
        // has pushes of its own and is left out.
        const bool renamed = c.request.sub != 0x01 && c.name != before;
        EXPECT_EQ(pushes.names(), renamed ? kGroups : (c.request.sub == 0x01 ? kCreated : Names{}));
        EXPECT_EQ(saves.all().size(), renamed || c.request.sub == 0x01 ? 1u : 0u);
        before = c.name;
    }

    // 0x005f 05 takes 2048 bytes and refuses 2049 and a negative length.
    for (const int32_t length : {2049, -1}) {
        SCOPED_TRACE(length);
        forget();
        EXPECT_EQ(run(command(0x05, createWithLength({'n'}, length, {}))), std::make_pair(10, 0));
        EXPECT_TRUE(pushes.names().empty());
    }
    // The id is 2, which shows that the two refused creates used none up.
    EXPECT_EQ(run(command(0x05, createWithLength(Bytes(2048, 'W'), 2048, {member(7, 0x11, 3)}))), std::make_pair(0, 2));
    EXPECT_EQ(group(2).name, std::string(2048, 'W'));
    ASSERT_EQ(group(2).inputs.size(), 1u);
    EXPECT_EQ(group(2).inputs[0].slot, 7);
    EXPECT_EQ(ids(), (std::vector<uint8_t>{1, 2}));
}

TEST_F(InputGroupCommands, MembersKeepTheirOrderWithoutRepeatsAndEndWithTheFrame)
{
    ASSERT_EQ(run(command(0x01, createFixed({'m'}, {}))), std::make_pair(0, 1));
    const Bytes a = member(0x1000, 0x11, 1);
    const Bytes b = member(0x1000, 0x11, 2);
    const Bytes aOtherBoardIndex = member(0x1000, 0x11, 1, 7);
    // Builds a replace command for group 1: id at byte 0, count at byte 1, members from byte 8. A
    // count of -1 declares the number really sent.
    auto replace = [](const std::vector<Bytes>& members, int count = -1) {
        Bytes p(8, 0);
        p[0] = 1;
        p[1] = static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(members.size()));
        return command(0x03, p + join(members));
    };
    struct Case {
        const char* what;
        SHostFrame request;
        std::vector<uint8_t> ports;  // port index of each member afterwards
        bool changed;
    };
    // The member list carries over from case to case. {a, b, a} is stored as ports 1 and 2;
    // sending {a, b} then equals the stored list, and so does the variant whose byte 3 is 7, so
    // neither is pushed or saved. The fourth case declares five members but sends only b, leaving
    // port 2.
    const Case cases[] = {
        {"a repeat is dropped", replace({a, b, a}), {1, 2}, true},
        {"the same list again", replace({a, b}), {1, 2}, false},
        {"byte 3 is not compared", replace({aOtherBoardIndex, b}), {1, 2}, false},
        {"a count beyond the frame ends with it", replace({b}, 5), {2}, true},
        {"no members empties the group", replace({}), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(run(c.request), std::make_pair(-1, -1));
        std::vector<uint8_t> ports;
        for (const tagSIGInputInfo& m : group(1).inputs) {
            ports.push_back(m.portIdx);
        }
        EXPECT_EQ(ports, c.ports);
        EXPECT_EQ(pushes.names(), c.changed ? kGroups : Names{});
        EXPECT_EQ(saves.all().size(), c.changed ? 1u : 0u);
    }
    // A member list that the create frame does not carry whole is cut to what it carries.
    EXPECT_EQ(run(command(0x01, createFixed({'c'}, {a, b}, 9))), std::make_pair(0, 2));
    EXPECT_EQ(group(2).inputs.size(), 2u);
    // An unknown group takes nothing.
    forget();
    // Id 77 was never created; the command carries a valid member, so only the unknown id can stop
    // it.
    Bytes unknown(8, 0);
    unknown[0] = 77;
    unknown[1] = 1;
    EXPECT_EQ(run(command(0x03, unknown + a)), std::make_pair(-1, -1));
    EXPECT_TRUE(pushes.names().empty());
}

// Id 0 comes only from a file, and it is what the missing byte of an empty delete would name.
TEST_F(InputGroupCommands, DeletesWithoutAnIdChangeNothing)
{
    // Loading is the way to get a group and a binding with id 0, as created ids start at 1. With
    // both in place, a handler that read the absent id as 0 would delete something, and the checks
    // below would notice.
    basic()->loadParamFromJson(
        nlohmann::json::parse(R"({"intput_group":[{"group_id":0}],"input_bind":[{"bind_id":0}]})"));
    ASSERT_EQ(ids(), std::vector<uint8_t>{0});
    tagSInputBinding stored;
    ASSERT_TRUE(basic()->GetInputBinding(0, stored));
    forget();
    // The group commands answer their refusals; the binding commands never answer.
    EXPECT_EQ(run(command(0x02, {})), std::make_pair(10, 0));
    // command() always sets 0x005f, so the command is replaced for the binding delete. runCommand
    // is called directly because run() would build a handler name of the group commands.
    SHostFrame binding = command(0x02, {});
    binding.cmd = 0x0066;
    EXPECT_TRUE(runCommand("CHostToArmFrame006602", binding).empty());
    EXPECT_EQ(ids(), std::vector<uint8_t>{0});
    EXPECT_TRUE(basic()->GetInputBinding(0, stored));
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    // TearDown() clears the groups only, so the binding loaded here is removed by hand.
    basic()->DeleteInputBinding(0);
}
