// The preview answers 0x008C, 0x009C and 0x01CB-0x07CB: what a query names and what its push twin
// reports, byte by byte.
#include "core/interface/SDetect.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "tests/module/subBoard/preview/PreviewKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace previewkit;
using namespace previewboard;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins two bytes, low byte first, so 0x01 0x10 reads as 0x1001. at() throws when an answer is
// shorter than expected, which fails the test instead of reading past the end.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// Built from two u16 reads, low half first. The upper half is widened before the shift, because a
// 16-bit value would be promoted to a signed int and its top bit shifted into the sign.
uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// Runs `answer` into a zeroed buffer of `capacity` bytes for `request` (payload bytes).
Bytes fill(CAbsDetect& answer, Bytes request, std::size_t capacity = 1536)
{
    // The request is a local copy padded with zeros, so a test writes only the fields it needs and
    // an answer finds zero in the rest.
    request.resize(8234, 0);
    SDetect view(request.data(), request.size());
    answer.setDetectData(&view);
    Bytes buffer(capacity, 0);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = answer.doDetect();
    // Both pointers lead to locals of this function. They are taken back before it returns,
    // because tests call fill again with the same answer object.
    answer.setAnswerData(nullptr, 0);
    answer.setDetectData(nullptr);
    buffer.resize(length);
    // An answer of at least 8 bytes must start with the marker word and carry its own length at
    // byte 6. A mismatch is recorded as a failure, but the caller still gets the bytes.
    if (length >= 8) {
        EXPECT_EQ(u32(buffer, 0), 0xABABABABu);
        EXPECT_EQ(u16(buffer, 6), length);
    }
    return buffer;
}

// The request of a port answer: slot, board type, port type, port index, scene ids.
Bytes portRequest(uint16_t slot, uint8_t type, uint8_t portType, uint8_t portIdx, std::vector<uint16_t> scenes = {})
{
    // 28 fixed bytes, then two per scene id, low byte first: two scenes make 32 bytes, with the
    // ids at 28 and 30. Bytes not set below stay zero.
    Bytes r(28 + 2 * scenes.size(), 0);
    r[18] = static_cast<uint8_t>(slot);
    r[19] = static_cast<uint8_t>(slot >> 8);
    r[20] = type;
    r[22] = portType;
    r[23] = portIdx;
    r[24] = static_cast<uint8_t>(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        r[28 + 2 * i] = static_cast<uint8_t>(scenes[i]);
        r[29 + 2 * i] = static_cast<uint8_t>(scenes[i] >> 8);
    }
    return r;
}

// Names the cards for a 0x009C query: the count at byte 18, then four bytes per card from byte 22,
// holding slot, type and a zero. Two cards make 30 bytes.
Bytes boardsRequest(const std::vector<SBoard>& boards)
{
    Bytes r(22 + 4 * boards.size(), 0);
    r[18] = static_cast<uint8_t>(boards.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        r[22 + 4 * i] = static_cast<uint8_t>(boards[i].slot);
        r[23 + 4 * i] = static_cast<uint8_t>(boards[i].slot >> 8);
        r[24 + 4 * i] = static_cast<uint8_t>(boards[i].type);
    }
    return r;
}

// Puts one card into the preview slot and keeps its first video output at hand. A test changes the
// state through display() and then reads it back from the bytes of an answer.
class PreviewAnswers : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        board = cardWith(kPreviewSlot, usualPorts());
        // A failed ASSERT in SetUp keeps googletest from running the test body, so the tests can
        // use board without a null check.
        ASSERT_NE(board, nullptr);
        port = board->getPreviewVideoOutputPortSimulators()[0];
        port->getPortDisplay()->init();
    }
    CPreviewBoardRK3588Simulator* cardWith(uint16_t slot, const std::vector<SEntry>& entries)
    {
        auto* card = putInService<CPreviewBoardRK3588Simulator>(slot, kPreviewType, BoardSet_Preview);
        if (card != nullptr) {
            // The ports come from this record. Without it the list that SetUp indexes with [0]
            // would be empty.
            card->updateVideoInfo(view(record(payload(entries))));
        }
        return card;
    }
    CPortDisplay& display() { return *port->getPortDisplay(); }

    CPreviewBoardRK3588Simulator* board = nullptr;
    CPreviewVideoOutputPortSimulator* port = nullptr;
};

}  // namespace

TEST_F(PreviewAnswers, PortAnswersOfAQuery)
{
    display().currGuides().guides = {{static_cast<EGuideDirection>(1), 700}, {static_cast<EGuideDirection>(0), 9}};
    display().customGuides().addData(SMultiGuides{{{static_cast<EGuideDirection>(2), 33}}});
    SLayer layer;
    // 4097 is 0x1001 and shows up in the layer item as 0x01, 0x10, which pins the byte order as
    // well as the position.
    layer.layerSource = SLayerSource{0, 4097, 0x11, 1, 17, 2, 0};
    layer.layerGeometry.layerCurrPosition = {1, 2, 3, 4};
    layer.layerGeometry.layerAspectRatio = {1, 16, 9};
    layer.layerGeometry.layerZoomState = 5;
    layer.layerGeometry.layerOriginalPosition = {5, 6, 7, 8};
    layer.layerBorder = SLayerBorder{1, 10, 20, 30, 2};
    display().currLayersContainer().addIdData({3, layer});
    display().scenes().addData(SScene{});
    display().scenes().addData(SScene{});

    struct Case {
        std::string name;
        std::unique_ptr<IDataToHost> answer;
        std::size_t length;
        uint32_t itemSize;
        unsigned count;  // at [18]
    };
    std::vector<Case> cases;
    // Each length is the 32-byte header plus the items: two guides make 64, a set with an 8-byte
    // head and one guide makes 56, one layer makes 104, two scenes make 40.
    cases.push_back({"01cb", std::make_unique<CDetect01cb>("CDetect01cb"), 32 + 2 * 16, 16, 2});
    cases.push_back({"02cb", std::make_unique<CDetect02cb>("CDetect02cb"), 32 + 8 + 16, 16, 1});
    cases.push_back({"03cb", std::make_unique<CDetect03cb>("CDetect03cb"), 32 + 72, 72, 1});
    cases.push_back({"04cb", std::make_unique<CDetect04cb>("CDetect04cb"), 32 + 2 * 4, 4, 2});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes a = fill(*c.answer, portRequest(kPreviewSlot, 0xC1, 0xB0, 0));
        ASSERT_EQ(a.size(), c.length);
        EXPECT_EQ(u32(a, 8), c.itemSize);
        EXPECT_EQ(u16(a, 12), kPreviewSlot);
        EXPECT_EQ(a[14], 0xC1);
        EXPECT_EQ(a[16], 0xB0);
        EXPECT_EQ(a[17], 0);
        EXPECT_EQ(a[18], c.count);
        // The wrong port type: the bare header.
        EXPECT_EQ(fill(*c.answer, portRequest(kPreviewSlot, 0xC1, 0xA1, 0)).size(), 32u);
    }
    const Bytes guides = fill(*cases[0].answer, portRequest(kPreviewSlot, 0xC1, 0xB0, 0));
    EXPECT_EQ(guides[19], 1);  // guides visible
    EXPECT_EQ(guides[32], 1);
    EXPECT_EQ(u16(guides, 33), 700);
    const Bytes sets = fill(*cases[1].answer, portRequest(kPreviewSlot, 0xC1, 0xB0, 0));
    EXPECT_EQ(sets[33], 1);  // guides in the set
    // The set starts at byte 32 and its head takes 8 bytes, so guide 0 starts at 40 and has its
    // direction one byte in. In 0x01CB the direction is the item's first byte.
    EXPECT_EQ(sets[41], 2);  // direction of guide 0
    EXPECT_EQ(u16(sets, 42), 33);
    const Bytes layers = fill(*cases[2].answer, portRequest(kPreviewSlot, 0xC1, 0xB0, 0));
    const Bytes expected = {3, 0, 0, 0, 0, 0, 0x01, 0x10, 0x11, 1, 17, 2, 0};
    EXPECT_EQ(Bytes(layers.begin() + 32, layers.begin() + 45), expected);
    // Offsets count from the item's start at byte 32. The values trace back to the layer above:
    // height 4 is the last of {1, 2, 3, 4}, original width 7 the third of {5, 6, 7, 8}.
    EXPECT_EQ(u16(layers, 32 + 30), 4);  // current height
    EXPECT_EQ(layers[32 + 33], 1);       // aspect ratio on
    EXPECT_EQ(u16(layers, 32 + 36), 9);  // aspect ratio height
    EXPECT_EQ(layers[32 + 39], 5);       // zoom state
    EXPECT_EQ(u16(layers, 32 + 44), 7);  // original width
    EXPECT_EQ(layers[32 + 59], 30);      // border blue
    EXPECT_EQ(layers[32 + 60], 2);       // border width
}

// The push takes its port from setPreviewPortInfo. The request carries port type 0xA1, which
// leaves a query with the bare header, yet the push reports its one guide in 32 + 16 = 48 bytes.
TEST_F(PreviewAnswers, PushTwinDoesNotCheckThePortType)
{
    display().currGuides().guides = {{static_cast<EGuideDirection>(1), 700}};
    CUpload01cb push;
    push.setPreviewPortInfo(kPreviewSlot, 0xC1, 0);
    const Bytes a = fill(push, portRequest(kPreviewSlot, 0xC1, 0xA1, 0));
    EXPECT_EQ(a.size(), 48u);
    EXPECT_EQ(u16(a, 4), 0x01CB);
    // A port that is not there: the bare header with zero port fields.
    push.setPreviewPortInfo(kPreviewSlot, 0xC1, 9);
    const Bytes none = fill(push, {});
    EXPECT_EQ(none.size(), 32u);
    EXPECT_EQ(u16(none, 12), 0);
}

TEST_F(PreviewAnswers, SceneAnswers)
{
    SScene named;
    // Longer than the 64 name bytes of a 0x05CB item, so the same scene shows the cut name there
    // and the full one in 0x07CB.
    named.sceneName = std::string(70, 'n');
    const uint32_t id = display().scenes().addData(named);
    SScene layered;
    layered.sceneName = "two";
    layered.layers.resize(2);
    const uint32_t other = display().scenes().addData(layered);
    const auto ask = [&](IDataToHost& answer, std::vector<uint16_t> ids) {
        return fill(answer, portRequest(kPreviewSlot, 0xC1, 0xB0, 0, std::move(ids)));
    };

    CDetect05cb names("CDetect05cb");
    const Bytes fixed = ask(names, {static_cast<uint16_t>(id), 77, static_cast<uint16_t>(id)});
    ASSERT_EQ(fixed.size(), 32u + 2 * 72);  // an unknown id is left out, a repeated one repeated
    EXPECT_EQ(u16(fixed, 18), 2);
    EXPECT_EQ(fixed[32 + 8 + 63], 'n');
    // Items are 8 + 64 = 72 bytes, so byte 104 is already the first of the second item. An 'n'
    // here would mean that the name ran over.
    EXPECT_EQ(fixed[32 + 8 + 64], 0);  // cut to 64 bytes

    CDetect07cb texts("CDetect07cb");
    const Bytes variable = ask(texts, {static_cast<uint16_t>(id)});
    ASSERT_EQ(variable.size(), 32u + 16 + 70);
    // The item has 16 + 70 = 86 bytes, and its leading length leaves out its own four: 82. The
    // name length follows at byte 12 of the item.
    EXPECT_EQ(u32(variable, 32), 82u);
    EXPECT_EQ(u32(variable, 44), 70u);

    CDetect06cb details("CDetect06cb");
    const Bytes scenes = ask(details, {static_cast<uint16_t>(id), static_cast<uint16_t>(other)});
    // The first scene is only its 16-byte head at 32. The second has its head at 48 and its two
    // 72-byte layers at 64 and 136.
    ASSERT_EQ(scenes.size(), 32u + 16 + 16 + 2 * 72);
    EXPECT_EQ(u16(scenes, 18), 2);
    EXPECT_EQ(u16(scenes, 34), 0);  // a scene without layers: its header, count 0
    EXPECT_EQ(u16(scenes, 48), other);
    EXPECT_EQ(u16(scenes, 50), 2);
    EXPECT_EQ(u16(scenes, 64 + 72), 1);  // index of the second layer within its scene
}

TEST_F(PreviewAnswers, CardsAndPortsOf009cAreReportedWholeOrNotAtAll)
{
    std::vector<SEntry> fifteen;
    for (uint8_t i = 0; i < 14; ++i) {
        fifteen.push_back({0xB0, i, 1});
    }
    // The entries need different chip ports: entries that repeat one chip port make a single port,
    // as the record of 15 equal entries below shows.
    std::vector<SEntry> six(6, SEntry{0xB0, 0, 0});
    for (uint8_t i = 0; i < 6; ++i) {
        six[i].chipPort = i;
    }
    // The card in 224 now has 2 + 12 video outputs; the second card 6, one more than still fit.
    CPreviewBoardRK3588Simulator* second = cardWith(225, six);
    ASSERT_NE(second, nullptr);
    board->updateVideoInfo(view(record(payload(fifteen))));
    ASSERT_EQ(board->getPreviewVideoOutputPortSimulators().size(), 14u);
    EXPECT_TRUE(board->setGlobalScreenGroupLayerFrameRate(3));

    CDetect009c answer("CDetect009c");
    const Bytes one = fill(answer, boardsRequest({{kPreviewSlot, kPreviewType}, {225, kPreviewType}}));
    // The default buffer of 1536 bytes holds (1536 - 32) / 72 = 20 whole items, which 14 + 6 ports
    // fill exactly.
    EXPECT_EQ(u16(one, 12), 20u);
    EXPECT_EQ(one.size(), 32u + 20 * 72);
    EXPECT_EQ(one[15], 3);

    // All 15 entries name chip port 14, so the first card gains one port and has 15. With the
    // second card's 6 that makes 21, over the limit of 20, so the second card is left out whole.
    board->updateVideoInfo(view(record(payload(std::vector<SEntry>(15, SEntry{0xB0, 14, 0}), 893, 15))));
    const Bytes dropped = fill(answer, boardsRequest({{kPreviewSlot, kPreviewType}, {225, kPreviewType}}));
    EXPECT_EQ(u16(dropped, 12), 15u);

    // No card named: still the frame-rate mode of the first card.
    const Bytes none = fill(answer, boardsRequest({}));
    EXPECT_EQ(none.size(), 32u);
    EXPECT_EQ(none[15], 3);
    EXPECT_EQ(u32(none, 8), 72u);

    // A port item.
    display().exclusiveDisplay() = SLayerExclusiveDisplay{1, SLayerSource{1, 0, 0, 0, 0, 0, 6}, 1, 300};
    const Bytes item = fill(answer, boardsRequest({{kPreviewSlot, kPreviewType}}));
    EXPECT_EQ(u16(item, 32), kPreviewSlot);
    EXPECT_EQ(item[32 + 4], 0xB0);
    EXPECT_EQ(item[32 + 6], 1);   // signal (link)
    EXPECT_EQ(item[32 + 7], 0);   // display mode of a card of type 0xC1
    EXPECT_EQ(item[32 + 15], 4);  // page count of a preview port
    EXPECT_EQ(item[32 + 44], 1);  // logo visible
    EXPECT_EQ(item[32 + 52], 1);
    EXPECT_EQ(item[32 + 62], 6);
    EXPECT_EQ(u16(item, 32 + 64), 300);
}

TEST_F(PreviewAnswers, OutputPortsOf008cEndAtTheLastWholeEntry)
{
    CDetect008c answer("CDetect008c");
    const Bytes all = fill(answer, {});
    // A 32-byte header, an 8-byte head for the card, then two bytes for each of its three ports.
    ASSERT_EQ(all.size(), 40u + 2 * 3);
    EXPECT_EQ(all[12], 1);
    EXPECT_EQ(all[32], 0xC1);
    EXPECT_EQ(all[33], 3);
    EXPECT_EQ((Bytes{all[40], all[41], all[44], all[45]}), (Bytes{0xB0, 0, 0x82, 2}));

    // 43 - 40 leaves three bytes: one whole entry and a spare byte. The answer ends at 42, and the
    // card's port count drops to 1 to match.
    const Bytes cut = fill(answer, {}, 43);
    ASSERT_EQ(cut.size(), 42u);
    EXPECT_EQ(cut[33], 1);
}
