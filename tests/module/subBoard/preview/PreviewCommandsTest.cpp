// The 0x0063 commands: none answers, the port lookup, the fixed blocks and odd offsets, the item
// lists bounded by the payload, the scene names all or nothing, and the board-wide commands with
// what they send, push and save.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/module/subBoard/preview/PreviewKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace previewkit;
using namespace previewboard;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::vector<std::string>>;

namespace {

// Each code serves twice in run(): as text it completes the handler's class name, and read in base
// 16 it becomes the sub-command byte, so "10" stands for 0x10 and not for ten.
const char* const kFamily[] = {"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "30", "31", "32", "33",
                               "34", "40", "41", "42", "50", "51", "52", "53", "54", "55", "56", "57", "58", "80"};

// Puts one RK3588 preview card in service and keeps its first output's display at hand. A test
// builds a payload with port() or list(), hands it to run(), then reads the outcome from display
// or board, and from atp, pushes, saves and the inherited out for what was sent, pushed or saved.
class PreviewCommands : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        board = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
        ASSERT_NE(board, nullptr);
        board->updateVideoInfo(view(record(payload(usualPorts()))));
        board->startDone();
        boardkit::drainHotPlugDeliveries();
        const auto ports = board->getPreviewVideoOutputPortSimulators();
        ASSERT_EQ(ports.size(), 2u);
        display = ports[0]->getPortDisplay();
        // Bringing the card up may itself send, push or save. Dropping that here lets the tests
        // compare exact counts and names for the command they run.
        forget();
    }
    void TearDown() override
    {
        pushes.clear();
        FrameModelTest::TearDown();
    }
    // Empties the captures without touching the model, so a test can keep the state it has built
    // and count effects from zero again. Call it after the setup steps and before the command
    // whose effects are checked.
    void forget()
    {
        atp.take();
        pushes.clear();
        saves.clear();
        out.queued.clear();
        out.composites.clear();
    }
    // Runs 0063<sub> with the answer asked for; no command of the family answers.
    void run(const char* sub, const Bytes& payload, uint8_t encoding = 1)
    {
        // The factory finds the handler by its class name as a string, so a handler that is not
        // registered shows up as a null pointer at run time. The assertion then leaves run() but
        // not the calling test, whose later checks still execute.
        const std::string name = std::string("CHostToArmFrame0063") + sub;
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        ASSERT_NE(handler, nullptr) << name;
        hostframe_test::SHostFrame request;
        request.cmd = 0x0063;
        // The text is parsed as hexadecimal: "58" gives 0x58, which is 88 in decimal.
        request.sub = static_cast<uint8_t>(std::stoi(sub, nullptr, 16));
        request.flags = 0x04;
        request.encoding = encoding;
        request.sn = 0x4321;
        request.payload = payload;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        // An ignored or refused command gives the same empty answer as one that was carried out.
        // This check therefore says nothing about the effect, and the tests have to look at the
        // model or the captures as well.
        EXPECT_TRUE(handler->process().empty()) << name;
    }
    // The port address of output `idx` (port type 0xB0) on the card, then `rest`.
    static Bytes port(Bytes rest, uint8_t idx = 0, uint16_t slot = kPreviewSlot, uint8_t type = 0xC1,
                      uint8_t portType = 0xB0)
    {
        // The address takes 8 bytes with the slot low byte first, so rest[0] lands at payload
        // offset 8. For port({5, 0x03, 0x02}) the mode 5 stands at offset 8 and the interval
        // 0x0203 at offsets 9 and 10.
        Bytes b = {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), type, 0, portType, idx, 0, 0};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    }
    // Writes low byte first and grows the buffer with zeros when the value would not fit; it does
    // not shrink a longer one. On the 8 bytes of port({}), put16(b, 8, 40) leaves 10 bytes ending
    // in 0x28, 0x00.
    static void put16(Bytes& b, std::size_t at, uint16_t v)
    {
        if (b.size() < at + 2) {
            b.resize(at + 2, 0);
        }
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    // The low half goes first, which makes the four bytes little-endian: 2049 is written as 01 08
    // 00 00.
    static void put32(Bytes& b, std::size_t at, uint32_t v)
    {
        put16(b, at, static_cast<uint16_t>(v));
        put16(b, at + 2, static_cast<uint16_t>(v >> 16));
    }
    // A list header: port address, item size, count.
    static Bytes list(uint16_t itemSize, uint16_t count)
    {
        // The item size stands at offset 8 and the count at offset 10; the zeros up to 16 complete
        // the header, so items appended to the result begin at offset 16. Neither number is
        // checked against what is appended, which lets a test announce more items than it sends.
        Bytes b = port({});
        put16(b, 8, itemSize);
        put16(b, 10, count);
        b.resize(16, 0);
        return b;
    }
    // Writes the mode straight into the display's data, so no command 03 runs and none of its
    // effects reach the captures.
    void setMode(uint8_t mode) { display->displayModeInfo().displayMode = mode; }

    AtpCapture atp;
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
    // Both pointers are borrowed: SetUp takes them from the card in service, and they are not to
    // be used once the base class has torn the model down.
    CPreviewBoardRK3588Simulator* board = nullptr;
    CPortDisplay* display = nullptr;
};

TEST_F(PreviewCommands, EveryCommandIsRegisteredAndNoneAnswers)
{
    for (const char* sub : kFamily) {
        SCOPED_TRACE(sub);
        // With no payload at all, even the first address byte is absent, so this also takes each
        // handler through its shortest possible input.
        run(sub, {});
    }
}

TEST_F(PreviewCommands, ThePortAddressFindsCardAndOutput)
{
    struct Case {
        const char* what;
        Bytes payload;
        uint8_t mode;
    };
    // The rows share one display and depend on their order. The second row sets mode 4, and the
    // four rows after it send 5 to addresses that must not match, so a wrongly accepted address
    // would show as 5 instead of 4.
    const Case cases[] = {
        {"the card and port", port({5, 0x03, 0x02}), 5},
        {"any slot and type", port({4, 0x03, 0x02}, 0, 0xFFFF, 0xFF), 4},
        {"another slot", port({5}, 0, 225), 4},
        {"another type", port({5}, 0, kPreviewSlot, 0xC0), 4},
        {"a port index that exists with another type", port({5}, 0, kPreviewSlot, 0xC1, 0x82), 4},
        {"a port index that does not exist", port({5}, 7), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run("03", c.payload);
        EXPECT_EQ(display->getDisplayModeInfo().displayMode, c.mode);
    }
    // The interval stands at the odd offset 9.
    EXPECT_EQ(display->getDisplayModeInfo().cycleDisplayInterval, 0x0203);
    // A payload of 9 bytes: interval 0.
    run("03", port({3}));
    EXPECT_EQ(display->getDisplayModeInfo(), (SDisplayModeInfo{3, 0}));
}

TEST_F(PreviewCommands, PortValuesAsSent)
{
    // The switch is stored as 0 or 1, not as sent: the 2 at offset 8 reads back as 1. The interval
    // is taken from offsets 10 and 11, low byte first, so 0x34, 0x12 gives 0x1234.
    run("05", port({2, 0, 0x34, 0x12}));
    EXPECT_EQ(display->getMultiPageModeInfo().isCarouselEnabled, 1);
    EXPECT_EQ(display->getMultiPageModeInfo().carouselInterval, 0x1234);
    // Here too the first byte is reduced to a flag, 7 becoming 1, while the 3 at offset 10 is kept
    // as it is.
    run("10", port({7, 0, 3}));
    EXPECT_EQ(display->getGlobalLogo(), (SGlobalLogo{1, 3}));
    run("12", port({0}));
    EXPECT_EQ(display->getCurrGuides().isVisible, 0);

    // A screen source: the port fields are not taken.
    Bytes exclusive = port({1, 0, 5, 0, 0x02, 0x10, 0x11, 7, 17, 3, 9, 1, 0x22, 0x11});
    // Offset 10 selects the kind of source, and its 5 is stored as 1. For that kind ogId comes
    // from offset 18, which holds 9, and the slot bytes at offset 12 are passed over, leaving
    // boardSlot at 0. The scene id is read from offsets 20 and 21 as 0x1122.
    run("11", exclusive);
    SLayerExclusiveDisplay got = display->getExclusiveDisplay();
    EXPECT_EQ(got.isEnabled, 1);
    EXPECT_EQ(got.source.type, 1);
    EXPECT_EQ(got.source.ogId, 9);
    EXPECT_EQ(got.source.boardSlot, 0);
    EXPECT_EQ(got.isSceneIdValid, 1);
    EXPECT_EQ(got.sceneId, 0x1122);
    // One changed byte turns the same payload into a port source: offsets 12 and 13 now give slot
    // 0x1002 and offset 17 gives port 3. The 9 at offset 18 is no longer taken, and ogId must go
    // back to 0 rather than keep the value of the first run.
    exclusive[10] = 0;
    run("11", exclusive);
    got = display->getExclusiveDisplay();
    EXPECT_EQ(got.source.type, 0);
    EXPECT_EQ(got.source.boardSlot, 0x1002);
    EXPECT_EQ(got.source.portNum, 3);
    EXPECT_EQ(got.source.ogId, 0);
}

TEST_F(PreviewCommands, GuideLinesStopWhereThePayloadEnds)
{
    // The count at offset 10 announces three guides, but two 16-byte items follow the header. The
    // third must not be made up from bytes beyond the payload.
    Bytes guides = port({0, 0, 3});
    guides.resize(16, 0);
    for (uint16_t i = 0; i < 2; ++i) {
        Bytes item(16, 0);
        item[0] = static_cast<uint8_t>(i + 1);
        // The position sits at the odd offset 1 of the item, directly behind the direction byte,
        // so it has to be put together from single bytes.
        put16(item, 1, static_cast<uint16_t>(100 * (i + 1)));
        guides.insert(guides.end(), item.begin(), item.end());
    }
    run("13", guides);
    EXPECT_EQ(display->getCurrGuides().guides,
              (std::vector<SSingleGuide>{{EGuideDirection{1}, 100}, {EGuideDirection{2}, 200}}));
    // A count of 0 is a valid list and not a missing one: the command replaces the guides, so the
    // two stored above disappear.
    run("13", port({0, 0, 0}));
    EXPECT_TRUE(display->getCurrGuides().guides.empty());
}

// Builds one 56-byte layer item with the id at 0, ogId at 12 and the current x at 24. The value 9
// at offset 40 is the original x, which counts only when the announced item size reaches that far.
// The id, x and width are cut to one byte, so callers keep them below 256.
Bytes layerItem(uint16_t id, uint16_t x, uint16_t width)
{
    Bytes item(56, 0);
    item[0] = static_cast<uint8_t>(id);
    item[4] = 1;
    item[12] = 4;
    item[24] = static_cast<uint8_t>(x);
    item[28] = static_cast<uint8_t>(width);
    item[30] = 50;
    item[40] = 9;
    item[44] = 9;
    return item;
}

TEST_F(PreviewCommands, LayerListsTakeFixedStepsAndStopAtThePayloadEnd)
{
    setMode(CPortDisplay::kModeCustom);
    // Item size 40: the original position is not taken; the next item is still 56 bytes on.
    Bytes add = list(40, 2);
    // Both items carry id 0, yet the display ends up with two separate layers. An add numbers the
    // layers itself, and the update and removal further down rely on the ids 0, 1 and 2 that
    // result.
    for (uint16_t x : {10, 20}) {
        const Bytes item = layerItem(0, static_cast<uint8_t>(x), 100);
        add.insert(add.end(), item.begin(), item.end());
    }
    run("30", add);
    auto layers = display->getCurrLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].data.layerGeometry.layerCurrPosition.x, 20);
    EXPECT_EQ(layers[1].data.layerGeometry.layerOriginalPosition.x, 0);
    EXPECT_EQ(layers[1].data.layerSource.ogId, 4);
    EXPECT_EQ(layers[1].data.layerBorder, SLayerBorder::defaultBorder());

    // A count beyond the items present: only whole items are taken.
    Bytes more = list(56, 200);
    const Bytes item = layerItem(0, 30, 100);
    more.insert(more.end(), item.begin(), item.end());
    // Behind the 16-byte header there are now 56 + 20 = 76 bytes: one whole item and a rest too
    // short for another. Despite the count of 200 one layer is added, which takes the display from
    // two to three.
    more.resize(more.size() + 20, 0);
    run("30", more);
    EXPECT_EQ(display->getCurrLayers().size(), 3u);

    // Update by id: source and geometry of layer 1, an absent id ignored.
    Bytes update = list(56, 2);
    for (uint16_t id : {1, 40}) {
        const Bytes u = layerItem(id, 77, 60);
        update.insert(update.end(), u.begin(), u.end());
    }
    run("33", update);
    layers = display->getCurrLayers();
    EXPECT_EQ(layers[1].data.layerGeometry.layerCurrPosition.x, 77);
    // This list announces 56 bytes per item, so offset 40 lies inside the item and its 9 is taken.
    // The first add announced 40, which ends just before that field and left it at 0.
    EXPECT_EQ(layers[1].data.layerGeometry.layerOriginalPosition.x, 9);

    // A border of one layer, the visible byte taken as non-zero.
    run("34", port({1, 0, 2, 1, 2, 3, 6}));
    // The layer id 1 is at offset 8 and the visible byte 2 at offset 10 is stored as 1. The bytes
    // 1, 2, 3 and 6 that follow go into the border unchanged.
    EXPECT_EQ(display->getCurrLayers()[1].data.layerBorder, (SLayerBorder{1, 1, 2, 3, 6}));

    // Remove: ids at 16, 24 and 32.
    Bytes remove = list(8, 3);
    remove.resize(40, 0);
    put16(remove, 16, 2);
    put16(remove, 24, 0);
    put16(remove, 32, 9);
    // The ids come in no particular order and 9 belongs to no layer. The unknown id is skipped
    // without stopping the rest, and the remaining layer keeps its id 1 instead of being
    // renumbered.
    run("31", remove);
    layers = display->getCurrLayers();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].id, 1u);

    run("32", port({}));
    EXPECT_TRUE(display->getCurrLayers().empty());
}

TEST_F(PreviewCommands, GuideSetsAndScenes)
{
    // Two runs store two guide sets with ids 0 and 1. Removing set 0 must leave the other with its
    // own id, not move it down to 0.
    run("40", port({}));
    run("40", port({}));
    run("42", port({0}));
    ASSERT_EQ(display->getCustomGuides().size(), 1u);
    EXPECT_EQ(display->getCustomGuides().front().id, 1u);

    // A fixed name of 64 bytes without a zero takes all 64.
    Bytes save = port({});
    save.resize(16, 0);
    const std::string full(64, 'q');
    save.insert(save.end(), full.begin(), full.end());
    run("50", save);
    Bytes save2 = port({});
    save2.resize(20, 0);
    // The announced name length is 50 at offset 16, while the name from offset 20 on has six
    // bytes.
    put32(save2, 16, 50);
    for (char ch : std::string("second")) {
        save2.push_back(static_cast<uint8_t>(ch));
    }
    run("58", save2);  // the name is cut where the payload ends
    ASSERT_EQ(display->getSceneIds(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(display->getSceneNames({0, 1}).front().data, full);
    EXPECT_EQ(display->getSceneNames({1}).front().data, "second");

    // Names are taken as GBK unless the request says UTF-8.
    Bytes gbk = port({});
    gbk.resize(20, 0);
    put32(gbk, 16, 4);
    // The four bytes are two double-byte GBK characters. Stored as UTF-8 they take three bytes
    // each, which makes the six bytes compared below.
    gbk.insert(gbk.end(), {0xC4, 0xE3, 0xBA, 0xC3});
    run("58", gbk, 0);
    ASSERT_EQ(display->getSceneIds().size(), 3u);
    EXPECT_EQ(display->getSceneNames({2}).front().data, "\xE4\xBD\xA0\xE5\xA5\xBD");
    // Running 56 on scene 2 must leave its name alone; in particular the text, already UTF-8 by
    // now, must not be converted a second time.
    run("56", port({2, 0}));
    EXPECT_EQ(display->getSceneNames({2}).front().data, "\xE4\xBD\xA0\xE5\xA5\xBD");
    // Scene 2 is removed again so that the size check after the refused command can expect exactly
    // the two scenes 0 and 1.
    Bytes removeGbk = list(16, 1);
    removeGbk.resize(32, 0);
    put16(removeGbk, 16, 2);
    run("52", removeGbk);

    // 006358 refuses a name length above 2048 as 006357 does.
    put32(save2, 16, 2049);
    run("58", save2);
    EXPECT_EQ(display->getSceneIds().size(), 2u);

    // Fixed names with item size 40: only 32 bytes of the name field.
    Bytes names = list(40, 1);
    // The item is 8 bytes of head and 64 bytes of name. With an announced size of 40, the name
    // that counts is 40 - 8 = 32 bytes, although all 64 are filled with letters.
    Bytes item(72, 0);
    item[0] = 1;
    for (std::size_t i = 0; i < 64; ++i) {
        item[8 + i] = 'a';
    }
    names.insert(names.end(), item.begin(), item.end());
    run("54", names);
    EXPECT_EQ(display->getSceneNames({1}).front().data, std::string(32, 'a'));

    Bytes move = port({1, 0, 0, 0});
    put16(move, 12, 0);
    put16(move, 14, 1);
    move.resize(20, 0);
    // The move changes the order and not the ids: scene 1 now stands before scene 0, and the
    // removal that follows still finds it under id 1.
    run("55", move);
    EXPECT_EQ(display->getSceneIds(), (std::vector<uint32_t>{1, 0}));

    Bytes removeScenes = list(16, 1);
    removeScenes.resize(32, 0);
    put16(removeScenes, 16, 1);
    run("52", removeScenes);
    EXPECT_EQ(display->getSceneIds(), (std::vector<uint32_t>{0}));
    run("53", port({}));
    EXPECT_TRUE(display->getSceneIds().empty());
}

// One 006357 sub-block: info length, scene id, name length, name.
Bytes nameBlock(uint16_t id, const std::string& name, int infoDelta = 0, int lengthOverride = -1)
{
    // The 16 bytes before the name hold the info length at 0, the scene id at 4 and the name
    // length at 12, both lengths as 32-bit values with the low byte first.
    Bytes b(16, 0);
    const uint32_t length =
        lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : static_cast<uint32_t>(name.size());
    // The info length counts what comes after its own four bytes: 12 bytes of head plus the name.
    // For "A" that is 13, in a block of 17 bytes. A non-zero infoDelta breaks this agreement on
    // purpose.
    const uint32_t info = length + 12 + static_cast<uint32_t>(infoDelta);
    for (int i = 0; i < 4; ++i) {
        b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(info >> (8 * i));
        b[static_cast<std::size_t>(12 + i)] = static_cast<uint8_t>(length >> (8 * i));
    }
    b[4] = static_cast<uint8_t>(id);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// A removal that names its output but ends before the set's id would, read as zero, remove set 0.
TEST_F(PreviewCommands, ARemovalWithoutItsIdRemovesNothing)
{
    run("40", port({}));
    ASSERT_EQ(display->getCustomGuides().size(), 1u);
    // The test proves something just when the stored set has id 0, the very value a missing id
    // could be mistaken for.
    ASSERT_EQ(display->getCustomGuides().front().id, 0u);
    forget();
    run("42", port({}));
    EXPECT_EQ(display->getCustomGuides().size(), 1u);
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(PreviewCommands, VariableSceneNamesChangeAllOrNone)
{
    display->saveScene("zero");
    display->saveScene("one");
    forget();
    // The item size in the header is 0 because these items vary in length and carry their own
    // sizes. The blocks follow one another from offset 16 without padding.
    auto names = [&](std::vector<Bytes> blocks, uint16_t count) {
        Bytes b = list(0, count);
        for (const Bytes& block : blocks) {
            b.insert(b.end(), block.begin(), block.end());
        }
        return b;
    };
    struct Case {
        const char* what;
        Bytes payload;
        std::string zero;
        std::string one;
    };
    const std::string longest(2048, 'L');
    // The rows run in order on the same two scenes. Three of the four refused rows start with a
    // valid block for scene 0, so a name applied before the whole list was checked would show as
    // "A". The last row renames scene 1 alone and expects the "A" left by the row before.
    const Case cases[] = {
        {"second info length one too large", names({nameBlock(0, "A"), nameBlock(1, "B", 1)}, 2), "zero", "one"},
        {"name length 0", names({nameBlock(0, "A"), nameBlock(1, "", 0, 0)}, 2), "zero", "one"},
        {"name length 2049", names({nameBlock(0, std::string(2049, 'x'))}, 1), "zero", "one"},
        {"count 0", names({nameBlock(0, "A")}, 0), "zero", "one"},
        {"both", names({nameBlock(0, "A"), nameBlock(1, "B")}, 2), "A", "B"},
        {"name length 2048", names({nameBlock(1, longest)}, 1), "A", longest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run("57", c.payload);
        EXPECT_EQ(display->getSceneNames({0}).front().data, c.zero);
        EXPECT_EQ(display->getSceneNames({1}).front().data, c.one);
    }
}

TEST_F(PreviewCommands, PagesOfTheRk3588CardWithAnySlot)
{
    // The first three bytes match no card, and the command still reaches the output through port
    // type 0xB0 at offset 4 and index 0 at offset 5. The page number is at offset 8.
    Bytes page = {0xAA, 0xBB, 0xCC, 0, 0xB0, 0, 0, 0, 2};
    run("80", page);
    EXPECT_EQ(display->getMultiPageModeInfo().currPageNum, 2);
    run("04", port({3}));
    EXPECT_EQ(display->getMultiPageModeInfo().currPageNum, 3);
    // With another port type the request finds no output, so the page stays at the 3 set by
    // command 04 and does not become 1.
    page[4] = 0x82;
    page[8] = 1;
    run("80", page);
    EXPECT_EQ(display->getMultiPageModeInfo().currPageNum, 3);
}

TEST_F(PreviewCommands, EchoSwitchSendsSavesAndPushesEveryTime)
{
    // The second round sends the value the card already holds. It must send, push and save exactly
    // as the first did, so an early return on an unchanged value would fail here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        forget();
        run("01", {1});
        EXPECT_EQ(board->getEchoEnable(), 1);
        // The echo switch frame, with the new value.
        ASSERT_EQ(out.queued.size(), 1u);
        // The payload of a frame begins behind a 16-byte header, so the checks read its first byte
        // and its byte 9.
        EXPECT_EQ(lanFrame(*out.queued.front())[16], 0x71);
        EXPECT_EQ(lanFrame(*out.queued.front())[16 + 9], 1);
        EXPECT_EQ(pushes.names(), (Names{{"CUpload0060"}, {"CUploadSubBoardManager"}}));
        ASSERT_EQ(saves.all().size(), 1u);
        EXPECT_TRUE(saves.all().front().m_bImmediately);
        EXPECT_EQ(saves.count(board), 1u);
    }
}

TEST_F(PreviewCommands, WebPlayPushesAndQueuesADeferredSaveOnlyWhenChanged)
{
    run("02", {1});
    EXPECT_EQ(board->getWebPlayEnable(), 1);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0060"}}));
    ASSERT_EQ(saves.all().size(), 1u);
    EXPECT_FALSE(saves.all().front().m_bImmediately);
    EXPECT_EQ(saves.count(board), 1u);
    EXPECT_TRUE(out.queued.empty());
    // From here on the card already holds the value 1. With the captures emptied, the two checks
    // below can be caused by the repeated command alone.
    forget();
    run("02", {1});
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
}

TEST_F(PreviewCommands, LayerFrameRateOfTheRk3588Card)
{
    // The slot stands at offset 0 as 0xE0, the card type 0xC1 at 2 and the rate at 8. Unlike the
    // page command 80, this one compares the slot, so 0xE1 must leave the card untouched.
    Bytes rate = {0xE0, 0, 0xC1, 0, 0, 0, 0, 0, 2};
    // Another slot: nothing.
    Bytes other = rate;
    other[0] = 0xE1;
    run("14", other);
    EXPECT_EQ(board->getGlobalScreenGroupLayerFrameRate(), 0);
    EXPECT_TRUE(pushes.names().empty());

    run("14", rate);
    EXPECT_EQ(board->getGlobalScreenGroupLayerFrameRate(), 2);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload009c"}}));
    EXPECT_EQ(saves.count(board), 1u);
    // The mode frame carries the rate (the echo frames of no screen are empty).
    bool mode = false;
    // Other frames may be queued beside the mode frame, so it is searched for by content and not
    // by position: 0x95 at payload byte 0, 6 at byte 5 and the rate at byte 17.
    for (const auto& frame : out.queued) {
        const Bytes bytes = lanFrame(*frame);
        mode = mode || (bytes[16] == 0x95 && bytes[16 + 5] == 6 && bytes[16 + 17] == 2);
    }
    EXPECT_TRUE(mode);

    forget();
    // An unchanged rate is still pushed, but it is neither saved nor sent to the hardware again.
    run("14", rate);
    EXPECT_EQ(pushes.names(), (Names{{"CUpload009c"}}));
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(out.queued.empty());
    EXPECT_TRUE(out.composites.empty());
}

}  // namespace
