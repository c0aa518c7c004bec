// A screen's network-port groups: the file ognetportgroup.json, the two port lookups, answer
// 0x08b9 with the ports linked now, and the commands 104b00 to 104b03 with short and lying payloads.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/og/networkPort/CDetect08b9.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/og/ScreenPushKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace paramtest;
using nlohmann::json;
using screenpush::fill;
using screenpush::le;
using Bytes = std::vector<uint8_t>;
using Port = H2A::NetworkPortGroup::SNetworkPortInfo;
using Groups = std::map<uint16_t, CNetworkPortGroupInfo>;

// Board type byte carried by the ports in these tests; it shows as 132 in the texts that
// describe() builds.
constexpr uint8_t kNet = 0x84;

// Writes `value` low byte first at offset `at`, whatever the host's byte order: put(bytes, 4,
// 0x0102, 2) leaves 02 at offset 4 and 01 at offset 5.
void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    // Grows the buffer with zeros only when the field would reach past its end, so bytes outside
    // the field keep their values.
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The group as a comparable text: brightness, name and ports.
std::string describe(const CNetworkPortGroupInfo& group)
{
    // Gives texts such as "5000 'abc' 4100/132/0/1/6": slot, board type, board index, port type,
    // port index. The spare bytes are left out, so a comparison through this text cannot notice a
    // difference in them.
    std::string text =
        std::to_string(group.getNetworkPortGroupBrightness()) + " '" + group.getNetworkPortGroupName() + "'";
    for (const Port& p : group.getNetworkPortGroupInfo()) {
        text += " " + std::to_string(p.slot) + "/" + std::to_string(p.boardType) + "/" + std::to_string(p.boardIdx) +
                "/" + std::to_string(p.portType) + "/" + std::to_string(p.portIdx);
    }
    return text;
}

std::map<uint16_t, std::string> describe(const Groups& groups)
{
    // Keeps the group index as the key, so a missing or surplus group fails a comparison just as a
    // wrong value does.
    std::map<uint16_t, std::string> all;
    for (const auto& [idx, group] : groups) {
        all[idx] = describe(group);
    }
    return all;
}

// The expected state of a model: groups 0 to 7 at brightness 5000 with no name and no ports, then
// `changes` laid over them. A default group can be altered this way but not taken out.
std::map<uint16_t, std::string> defaults(std::map<uint16_t, std::string> changes = {})
{
    std::map<uint16_t, std::string> all;
    for (uint16_t i = 0; i < 8; ++i) {
        all[i] = "5000 ''";
    }
    for (const auto& [idx, text] : changes) {
        // An index above 7 adds an entry: a change for 300 gives nine groups in the expected map.
        all[idx] = text;
    }
    return all;
}

// ---- The model and its file

TEST(NetworkPortGroupModel, ANewScreensFileAndARoundTripThroughIt)
{
    const std::string dir = testDir();
    // The directory decides where the screens' files go; screen 2 ends up below outputGroup/og2 in
    // it.
    COutputGroupManger manager(nullptr, dir);
    const auto screen = manager.NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    COutputGroupNetworkPort* model = screen->getNetworkPort();
    const std::string path = dir + "/outputGroup/og2/ognetportgroup.json";
    // saveParam returns the path it wrote. The assertion stops the test here, since the next steps
    // read that file.
    ASSERT_EQ(model->saveParam(), path);
    // The expectation is built as JSON and compared with the parsed file, so key order and white
    // space in the file play no part.
    json groups = json::array();
    for (int i = 0; i < 8; ++i) {
        groups.push_back({{"info_idx", i}, {"info_bright", 5000}, {"info_name", ""}, {"netportinfo", json::array()}});
    }
    EXPECT_EQ(json::parse(readFile(path)), (json{{"og_netportgroup", {{"enable", 0}, {"info", groups}}}}));

    // The enable value is a number and not a yes/no flag: 3 must come back as 3.
    model->setNetworkPortGroupEnable(3);
    // Group 9 is not among the defaults, so naming it creates it. Its brightness is then 0, not
    // 5000, as the text expected after the reload shows.
    model->setNetworkPortGroupName(9, "Bühne");
    // The second port has the largest slot and board type that fit their fields, to show that
    // neither is cut or taken for "no port" on the way through the file.
    model->setNetworkPortGroupInfo(9, {Port{4100, kNet, 1, 2, 3, {7, 8}}, Port{0xFFFF, 0xFF, 0, 0, 0}});
    model->setNetworkPortGroupBrightness(0, 10000);
    // An empty port list on a default group leaves the group in place; it is not a way to delete
    // it.
    model->setNetworkPortGroupInfo(1, {});
    ASSERT_EQ(model->saveParam(), path);

    // A second manager and a newly built screen share nothing with the first but the directory, so
    // what they show after loadParam can only come from the file.
    COutputGroupManger other(nullptr, dir);
    const auto loaded = std::make_shared<COutputGroup>(SScreenGroupId(2), OgScreenType_Saved, &other);
    loaded->loadParam();
    COutputGroupNetworkPort* back = loaded->getNetworkPort();
    EXPECT_EQ(back->getNetworkPortGroupEnable(), 3);
    EXPECT_EQ(describe(back->getNetworkPortGroupInfo()),
              defaults({{0, "10000 ''"}, {9, "0 'Bühne' 4100/132/1/2/3 65535/255/0/0/0"}}));
    // The spare bytes are not kept in the file.
    EXPECT_EQ(back->getNetworkPortGroupInfo()[9].getNetworkPortGroupInfo()[0].spare, (std::array<uint8_t, 2>{}));

    // A reset, and a clear, bring back exactly the eight default groups.
    back->init();
    // The enable value goes back to 0 as well, and group 9 disappears because it is no default
    // group.
    EXPECT_EQ(back->getNetworkPortGroupEnable(), 0);
    EXPECT_EQ(describe(back->getNetworkPortGroupInfo()), defaults());
    // `model` still holds its own changes here, since only `back` was reset, so the clear has
    // something to remove.
    model->clearNetworkPortGroupInfo();
    EXPECT_EQ(describe(model->getNetworkPortGroupInfo()), defaults());

    // A damaged file: a screen made then keeps the defaults.
    writeFile(path, R"({"og_netportgroup":{"enable":1,"info":[{"info_idx":)");
    // The owner is screen 2, whose file was just cut off in mid-element. The enable value 1 stands
    // complete in that text, yet must not get through: a file that fails to parse changes nothing.
    COutputGroupNetworkPort fresh(loaded.get());
    EXPECT_FALSE(fresh.loadParam());
    EXPECT_EQ(fresh.getNetworkPortGroupEnable(), 0);
    EXPECT_EQ(describe(fresh.getNetworkPortGroupInfo()), defaults());
}

TEST(NetworkPortGroupModel, LoadingTakesWhatIsThereOverTheDefaults)
{
    // One JSON text with the loader's return value and the enable value and groups expected after
    // it.
    struct Case {
        const char* name;
        std::string file;
        bool result;
        uint8_t enable;
        std::map<uint16_t, std::string> groups;
    };
    // Only the missing root object makes the load return false; a value of the wrong type is
    // passed over and the load still returns true. Fields missing from an element leave a default
    // group's values alone, while a group that is new to the model, such as 300, starts from 0 and
    // an empty name.
    const std::vector<Case> cases{
        {"no root object", R"({"enable":1})", false, 0, defaults()},
        {"an element without an index is group 0",
         R"({"og_netportgroup":{"enable":2,"info":[{"info_bright":7,"info_name":"a"}]}})", true, 2,
         defaults({{0, "7 'a'"}})},
        {"a new index at brightness 0, ports with missing fields 0",
         R"({"og_netportgroup":{"info":[{"info_idx":300,"netportinfo":[{"slot":4100,"portidx":5},{}]}]}})", true, 0,
         defaults({{300, "0 '' 4100/0/0/0/5 0/0/0/0/0"}})},
        {"values of the wrong type are skipped",
         R"({"og_netportgroup":{"enable":"1","info":[{"info_idx":1,"info_bright":"9","info_name":5,)"
         R"("netportinfo":{}},{"info_idx":"2","info_bright":9}]}})",
         true, 0, defaults()},
        {"info that is no array", R"({"og_netportgroup":{"enable":1,"info":{"info_idx":1}}})", true, 1, defaults()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading from JSON needs no owning screen, so none is given.
        COutputGroupNetworkPort model(nullptr);
        // This creates group 12, which is in none of the expected maps. It shows that a load
        // starts again from the defaults, even one that returns false.
        model.setNetworkPortGroupBrightness(12, 1);  // gone after any load
        EXPECT_EQ(model.loadParamFromJson(json::parse(c.file)), c.result);
        EXPECT_EQ(model.getNetworkPortGroupEnable(), c.enable);
        EXPECT_EQ(describe(model.getNetworkPortGroupInfo()), c.groups);
    }
}

TEST(NetworkPortGroupModel, APortInTwoGroupsTakesTheLastGroupsBrightnessAndIsFoundInTheFirst)
{
    COutputGroupNetworkPort model(nullptr);
    const Port port{4100, kNet, 2, 1, 6};
    // The port stands second in group 3, so a lookup that looked at the first port of a group
    // alone would miss it.
    model.setNetworkPortGroupInfo(3, {Port{4101, kNet, 0, 1, 6}, port});
    // Group 1 is filled after group 3. "First" and "last" therefore mean the order of the indexes,
    // not the order in which the groups were set.
    model.setNetworkPortGroupInfo(1, {port});
    model.setNetworkPortGroupBrightness(1, 1000);
    model.setNetworkPortGroupBrightness(3, 3000);

    // This lookup gets port index, slot and board type, and matches both groups; the later one,
    // group 3, gives the answer.
    EXPECT_EQ(model.getNetworkPortGroupBrightness(6, 4100, static_cast<ESubBoardID>(kNet)), 3000);
    // No match answers 0, which a caller cannot tell from a group whose brightness is 0.
    EXPECT_EQ(model.getNetworkPortGroupBrightness(7, 4100, static_cast<ESubBoardID>(kNet)), 0);
    EXPECT_EQ(model.getNetworkPortGroupBrightness(6, 4100, static_cast<ESubBoardID>(0x85)), 0);

    // A port to look for, whether it is found, and what the output argument holds afterwards.
    struct Case {
        tagSSetOGVideoPortIdx key;
        bool found;
        uint16_t group;
    };
    // Port 4100 is in groups 1 and 3 and this lookup stops at 1, the opposite of the brightness
    // lookup, which answers from 3. Code that uses both for one port can get values from two
    // different groups.
    const std::vector<Case> cases{
        {{4100, kNet, 2, 1, 6}, true, 1},   {{4100, kNet, 9, 1, 6}, true, 1},    // the board index is not compared
        {{4101, kNet, 0, 1, 6}, true, 3},   {{4100, kNet, 2, 0, 6}, false, 77},  // the port type is
        {{4102, kNet, 2, 1, 6}, false, 77},
    };
    for (const Case& c : cases) {
        // 77 is no group in the model. Finding it again after a failed lookup shows that the
        // output argument is left as it was.
        uint16_t group = 77;
        EXPECT_EQ(model.findNetworkPortGroupIdx(group, c.key), c.found) << c.key.slot;
        EXPECT_EQ(group, c.group) << c.key.slot;
    }
}

// ---- On a device: the answer and the commands

class NetworkPortGroups : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        framekit::FrameModelTest::SetUp();
        // Drops the screens the manager holds, so a test finds just those it makes itself; some
        // tests depend on an id having no screen.
        ogManager()->ClearOutputGroupVector();
    }

    static std::shared_ptr<COutputGroup> newScreen(uint8_t id)
    {
        return ogManager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
    }
    // Bytes of the 08b9 answer for the screens in `ids`, in a buffer of `capacity` bytes. The
    // default is far more than the uncut answers here need; a small value shows where the answer
    // is cut.
    static Bytes answer(const std::vector<uint8_t>& ids, uint32_t capacity = 65000)
    {
        return screenpush::pushed<CUpload08b9>("CUpload08b9", ids, capacity);
    }

    // Command 104b<sub> with `payload`; the frames the handler answers with.
    static CBaseFrame::FrameList run(uint8_t sub, const Bytes& payload, uint8_t flags = 0)
    {
        // Takes the way of a real request: build the host frame, make the handler from its class
        // name, hand it the frame and let it process.
        hostframe_test::SHostFrame request;
        request.cmd = 0x104B;
        request.sub = sub;
        // This serial number turns up again as the command id of the push that the command causes.
        request.sn = 0x0203;
        request.flags = flags;
        request.payload = payload;
        char name[32];
        // The two hex digits matter, as the factory goes by the exact name: sub 3 gives
        // "CHostToArmFrame104b03".
        std::snprintf(name, sizeof(name), "CHostToArmFrame104b%02x", sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The check
        // below then keeps the null handler from being used.
        EXPECT_NE(handler, nullptr) << name;
        if (handler == nullptr) {
            return {};
        }
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        return handler->process();
    }
    // The 16-byte head of 104b01 to 104b03.
    static Bytes head(uint8_t screen, uint16_t count)
    {
        // The screen is in byte 0 and the record count in bytes 14 and 15, low byte first; the
        // bytes between stay 0. The count is the caller's word and need not match the records
        // appended later.
        Bytes bytes(16, 0);
        bytes[0] = screen;
        put(bytes, 14, count, 2);
        return bytes;
    }
    // A port as its eight bytes in a payload, slot first and low byte first: slot 4100 is 0x1004
    // and gives 04 10.
    static Bytes portBytes(const Port& p)
    {
        return {static_cast<uint8_t>(p.slot),
                static_cast<uint8_t>(p.slot >> 8),
                p.boardType,
                p.boardIdx,
                p.portType,
                p.portIdx,
                p.spare[0],
                p.spare[1]};
    }
    // A record for 104b03: a 12-byte head with the group at offset 4 and the length at offset 8,
    // then the name. `length` is separate from name.size() so that a test can promise more bytes
    // than it sends.
    static Bytes nameRecord(uint16_t group, uint32_t length, const std::string& name)
    {
        // Filled with 0xEE, so the head bytes that are not set below hold something other than
        // zero, and a reader that took them for data would give itself away.
        Bytes bytes(12 + name.size(), 0xEE);
        put(bytes, 4, group, 2);
        put(bytes, 8, length, 4);
        for (std::size_t i = 0; i < name.size(); ++i) {
            bytes[12 + i] = static_cast<uint8_t>(name[i]);
        }
        return bytes;
    }
    // Reads the screen back through the manager, not through a pointer kept by the test. The
    // screen must exist, as the result is used without a check.
    static std::map<uint16_t, std::string> groupsOf(uint8_t id)
    {
        return describe(ogManager()->getOutputGroup(SScreenGroupId(id))->getNetworkPort()->getNetworkPortGroupInfo());
    }
};

TEST_F(NetworkPortGroups, ANewScreenAnswersItsEightDefaultGroups)
{
    newScreen(4)->getNetworkPort()->setNetworkPortGroupEnable(1);
    const Bytes bytes = answer({4});
    // 8 bytes of frame head, 24 of screen head and eight groups of 20 bytes make 192.
    ASSERT_EQ(bytes.size(), 192u);
    EXPECT_EQ(le(bytes, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(bytes, 4, 2), 0x08B9u);
    EXPECT_EQ(le(bytes, 6, 2), 192u);
    // The screen head has the id in byte 0, the group count in bytes 5 and 6 and the enable value
    // in byte 7.
    Bytes screenHead(24, 0);
    screenHead[0] = 4;
    screenHead[5] = 8;
    screenHead[7] = 1;
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 32), screenHead);
    // A group with no name and no ports. The leading 16 counts the bytes after its own four: 4 for
    // the name length and 12 for the block. In the block, 88 13 is 0x1388, brightness 5000, and
    // the port count after it is 0.
    const Bytes group{16, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0};
    for (std::size_t g = 0; g < 8; ++g) {
        EXPECT_EQ(Bytes(bytes.begin() + 32 + 20 * g, bytes.begin() + 52 + 20 * g), group) << g;
    }
}

// Only ports linked on a card that is present now are answered; the list keeps the others.
TEST_F(NetworkPortGroups, AGroupAnswersItsNameAndItsLinkedPortsOnly)
{
    auto* card = netportCard(4100, {{0, 0}, {0, 1}, {1, 2}});
    ASSERT_NE(card, nullptr);
    const auto ports = card->getPortSimulators<CNetportSimulator*>();
    // Sets the link bit on port 1. Port 0 is left as the card was made and counts as not linked.
    ports[1]->SetPortInfo({{0, 0}, 0, 0x01, 0});
    ports[2]->SetPortInfo({{0xFF, 0xFF}, 0xFF, 0xFE, 0xFF});  // everything but the link bit
    auto screen = newScreen(1);
    COutputGroupNetworkPort* groups = screen->getNetworkPort();
    groups->init();
    // Board index 3 and port type 9 describe nothing on the card, yet the port is answered, with
    // those values as stored. The spare bytes 5 and 5 are answered as 0.
    const Port linked{4100, kNet, 3, 9, 1, {5, 5}};
    // Four ports, of which one passes: port 0 has no link, port 1 is linked, port 2 lacks the link
    // bit, and slot 4200 holds no card.
    groups->setNetworkPortGroupInfo(
        2, {Port{4100, kNet, 0, 0, 0}, linked, Port{4100, kNet, 0, 0, 2}, Port{4200, kNet, 0, 0, 1}});
    groups->setNetworkPortGroupName(2, "abc");
    groups->setNetworkPortGroupBrightness(2, 0x1234);

    const Bytes bytes = answer({1});
    // Group 2 starts behind the 32 head bytes and two empty groups of 20, at offset 72.
    const std::size_t g2 = 32 + 2 * 20;
    // Seven empty groups and one of 31 bytes: 8 for the two lengths, 3 for the name, 12 for the
    // block and 8 for the port.
    ASSERT_EQ(bytes.size(), 32u + 7 * 20 + 8 + 3 + 12 + 8);
    EXPECT_EQ(le(bytes, 6, 2), bytes.size());
    Bytes group;
    // 27 counts what follows the first four bytes, and the 3 after it is the length of the name,
    // which has no closing zero byte.
    append(group, {4 + 3 + 12 + 8, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'});
    // The 8 is the same as in a group without ports, so it does not cover the port records; the
    // port count of 1 behind the brightness tells how many follow.
    append(group, {8, 0, 0, 0, 0x34, 0x12, 1, 0, 0, 0, 0, 0});
    append(group, {0x04, 0x10, kNet, 3, 9, 1, 0, 0});
    EXPECT_EQ(Bytes(bytes.begin() + g2, bytes.begin() + g2 + group.size()), group);
    // The filter works on the answer alone; the model still has its four ports.
    EXPECT_EQ(groups->getNetworkPortGroupInfo()[2].getNetworkPortGroupInfo().size(), 4u);
}

TEST_F(NetworkPortGroups, ScreensInTheOrderAskedAndAnswersCutWhereTheBufferEnds)
{
    // No screen exists yet, so the answer is a bare frame head whose length field says 8.
    EXPECT_EQ(answer({3, 4}), (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xB9, 0x08, 8, 0}));

    // The one-letter name makes screen 2 one byte longer than screen 5: 185 against 184.
    newScreen(2)->getNetworkPort()->setNetworkPortGroupName(0, "x");
    newScreen(5);
    // Screen 9 does not exist and leaves no trace, so screen 2 follows screen 5 directly.
    const Bytes both = answer({5, 9, 2});
    ASSERT_EQ(both.size(), 8u + 184 + 185);
    EXPECT_EQ(both[8], 5);
    EXPECT_EQ(both[8 + 184], 2);

    // The answer ends at the last group record that fits whole: a group cut in its name or in its
    // block is neither counted nor in the length, and no later screen follows.
    struct Case {
        std::vector<uint8_t> screens;
        uint32_t capacity;
        std::size_t length;
        // The group count is read five bytes into the screen head, as a two-byte value.
        std::vector<std::pair<std::size_t, uint16_t>> groupCounts;  // screen head offset, count
    };
    // In the first case 40 bytes hold the screen head and the 8 lengths bytes of group 0 but not
    // its name "x", so the answer ends at 32 with count 0. In the second, one group of screen 5
    // fits and the next is cut in its block: 52 bytes, count 1. In the third, screen 5 fits whole
    // and screen 2 is left with its head alone: 216 bytes.
    const Case cases[] = {
        {{2}, 8 + 24 + 8, 8 + 24, {{8, 0}}},
        {{5, 2}, 8 + 24 + 20 + 8 + 4, 8 + 24 + 20, {{8, 1}}},
        {{5, 2}, 8 + 184 + 24 + 8, 8 + 184 + 24, {{8, 8}, {8 + 184, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const Bytes cut = answer(c.screens, c.capacity);
        ASSERT_EQ(cut.size(), c.length);
        EXPECT_EQ(le(cut, 6, 2), c.length);
        for (const auto& [at, count] : c.groupCounts) {
            EXPECT_EQ(le(cut, at + 5, 2), count) << at;
        }
    }
    // Seven bytes cannot take the 8-byte frame head, so there is no answer at all, not even a
    // partial head.
    EXPECT_EQ(answer({2}, 7), Bytes{});
}

TEST_F(NetworkPortGroups, EachCommandChangesTheScreensGroupsAndPushesThemWithoutAnAnswer)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    const Port port{4100, kNet, 0, 1, 0, {1, 2}};
    const Port kept{4100, kNet, 0, 0, 0};
    // Group 1 will be emptied by the 104b01 command below, while group 4 is named by no command
    // and must keep its port.
    newScreen(6)->getNetworkPort()->setNetworkPortGroupInfo(1, {kept});
    ogManager()->getOutputGroup(SScreenGroupId(6))->getNetworkPort()->setNetworkPortGroupInfo(4, {kept});
    // Two group records, each with the group index, the port count and four more bytes, followed
    // by that many 8-byte ports.
    Bytes ports = head(6, 2);
    append(ports, {3, 0, 1, 0, 0, 0, 0, 0});
    append(ports, portBytes(port));
    append(ports, {1, 0, 0, 0, 0, 0, 0, 0});  // group 1 emptied
    Bytes bright = head(6, 2);
    // Four bytes a record, group then brightness: 10 27 is 0x2710, 10000, and 34 12 is 0x1234,
    // 4660. Group 9 does not exist before this command.
    append(bright, {3, 0, 0x10, 0x27, 9, 0, 0x34, 0x12});
    Bytes names = head(6, 2);
    append(names, nameRecord(3, 4, "left"));
    // Group 0x0102 has different low and high bytes, so reading the index in the wrong order, or
    // one byte of it, would name another group.
    append(names, nameRecord(0x0102, 2, "xy"));

    struct Case {
        uint8_t sub;
        Bytes payload;
        // Whether the command sends a frame through `out` besides the push to the host.
        bool framesSent;
        std::function<void(COutputGroupNetworkPort&)> check;
    };
    // The commands run in this order on the same screen and their effects add up, so the final
    // comparison covers what all four leave behind.
    const std::vector<Case> cases{
        {0x00, {6, 7}, true, [](COutputGroupNetworkPort& g) { EXPECT_EQ(g.getNetworkPortGroupEnable(), 7); }},
        {0x01, ports, true,
         [&](COutputGroupNetworkPort& g) {
             EXPECT_EQ(g.getNetworkPortGroupInfo()[3].getNetworkPortGroupInfo(), std::vector<Port>{port});
         }},
        {0x02, bright, true,
         [](COutputGroupNetworkPort& g) {
             EXPECT_EQ(g.getNetworkPortGroupInfo()[3].getNetworkPortGroupBrightness(), 10000);
             EXPECT_EQ(g.getNetworkPortGroupInfo()[9].getNetworkPortGroupBrightness(), 0x1234);
         }},
        {0x03, names, false,
         [](COutputGroupNetworkPort& g) {
             EXPECT_EQ(g.getNetworkPortGroupInfo()[3].getNetworkPortGroupName(), "left");
             EXPECT_EQ(g.getNetworkPortGroupInfo()[0x0102].getNetworkPortGroupName(), "xy");
             EXPECT_EQ(g.getNetworkPortGroupInfo()[0x0102].getNetworkPortGroupBrightness(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sub));
        // Made anew for each command and before it runs, so it holds the pushes of that command
        // alone.
        CapturedPushes pushes;
        // What earlier commands sent is dropped for the same reason; the count below must belong
        // to this one.
        out.queued.clear();
        out.composites.clear();
        // The request asks for an answer; none comes.
        EXPECT_TRUE(run(c.sub, c.payload, 0x04).empty());
        c.check(*ogManager()->getOutputGroup(SScreenGroupId(6))->getNetworkPort());
        // A frame may go out queued or as a composite, so both are counted together. A name change
        // sends neither.
        EXPECT_EQ(out.queued.size() + out.composites.size(), c.framesSent ? 1u : 0u);
        ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload08b9"}}));
        EXPECT_EQ(pushes.methods(), std::vector<EUploadMethod>{UploadMethod_Active});
        // The assertion on the names above guarantees that this first object exists.
        auto* push = dynamic_cast<CUpload08b9*>(pushes.objects()[0][0].get());
        ASSERT_NE(push, nullptr);
        // The push carries the serial number of the request that caused it.
        EXPECT_EQ(push->getCmdID(), 0x0203);
        EXPECT_EQ(push->getOutputGroups(), std::vector<SScreenGroupId>{SScreenGroupId(6)});
    }
    // Group 1 is back to its default text and group 4 is untouched. Groups 9 and 258 were created
    // by the brightness and name commands, so 258 has brightness 0.
    EXPECT_EQ(
        groupsOf(6),
        defaults(
            {{3, "10000 'left' 4100/132/0/1/0"}, {4, "5000 '' 4100/132/0/0/0"}, {9, "4660 ''"}, {0x0102, "0 'xy'"}}));
}

TEST_F(NetworkPortGroups, ACommandForNoScreenDoesNothing)
{
    // Screen 6 is there to show that a command for the missing screen 7 does not land on another
    // one.
    newScreen(6);
    CapturedPushes pushes;
    for (uint8_t sub = 0; sub < 4; ++sub) {
        // One payload serves the four commands: a count of 1 and one record for 104b01 to 104b03.
        Bytes payload = head(7, 1);
        append(payload, nameRecord(1, 1, "z"));
        // Byte 1 is the enable value for 104b00, which would be a change if the command found a
        // screen.
        payload[1] = 1;
        EXPECT_TRUE(run(sub, payload, 0x04).empty());
    }
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(out.queued.empty() && out.composites.empty());
    EXPECT_EQ(groupsOf(6), defaults());
}

// Counts and lengths are read no further than the payload goes.
TEST_F(NetworkPortGroups, ShortAndLyingPayloadsAreReadOnlyAsFarAsTheyGo)
{
    newScreen(6);
    CapturedPushes pushes;
    // A head cut short: the count reads 0, nothing changes but the push still goes.
    run(0x02, {6, 0, 0, 0});
    EXPECT_EQ(groupsOf(6), defaults());

    // Three brightness records promised, one and a half sent.
    Bytes bright = head(6, 3);
    // Group 2 gets 0x64, which is 100. The record for group 4 stops after the index, so its
    // missing brightness reads 0 and is still applied. Nothing is left for the third record, so it
    // changes no group.
    append(bright, {2, 0, 0x64, 0, 4, 0});
    run(0x02, bright);
    EXPECT_EQ(groupsOf(6), defaults({{2, "100 ''"}, {4, "0 ''"}}));

    // A group promising five ports with two and a half sent: those sent; the next record is never read.
    const Port a{4100, kNet, 0, 0, 1};
    const Port b{4101, kNet, 0, 0, 2};
    Bytes ports = head(6, 2);
    append(ports, {5, 0, 5, 0, 0, 0, 0, 0});
    append(ports, portBytes(a));
    append(ports, portBytes(b));
    // The half port: slot 0x1006, which is 4102, and the board type arrive. The bytes that are not
    // there read 0, and the port is stored as 4102/132/0/0/0.
    append(ports, {0x06, 0x10, kNet, 0});
    run(0x01, ports);
    EXPECT_EQ(groupsOf(6)[5], "5000 '' 4100/132/0/0/1 4101/132/0/0/2 4102/132/0/0/0");

    // A name of five bytes with three sent; a name ending at a zero byte; a length of four billion.
    Bytes names = head(6, 2);
    // The explicit length 3 is needed, as the string would otherwise end at the zero byte. The
    // name is stored as "a", but the record still takes up its three bytes, or the next one would
    // be read from the wrong place.
    append(names, nameRecord(1, 3, std::string("a\0b", 3)));
    // The length is held to the three bytes that are left, which gives "end".
    append(names, nameRecord(7, 0xFFFFFFFF, "end"));
    run(0x03, names);
    Bytes cut = head(6, 1);
    append(cut, nameRecord(2, 5, "abc"));
    run(0x03, cut);
    const auto after = groupsOf(6);
    EXPECT_EQ(after.at(1), "5000 'a'");
    EXPECT_EQ(after.at(7), "5000 'end'");
    // The brightness of 100 comes from the command further up; naming a group leaves it alone.
    EXPECT_EQ(after.at(2), "100 'abc'");
    // Five commands, five pushes: a short payload does not hold the push back, not even the one
    // with the cut head.
    EXPECT_EQ(pushes.names().size(), 5u);
}

}  // namespace
