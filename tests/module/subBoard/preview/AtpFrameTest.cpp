// The link to the preview card's program: items cut into packets of whole items, the packet
// headers, every item layout, the main board's windows last, the screen-name formats by the card's
// program version, and what each per-port command carries.
#include "module/base/simulator/SBoardChipTypes.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/module/subBoard/preview/PreviewKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/ScreenTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace previewkit;
using Bytes = std::vector<uint8_t>;

namespace {

// The factor 7 is odd, so the pattern repeats only after 256 bytes. A pack copied from the wrong
// offset therefore shows up in a comparison, unless it is off by a multiple of 256.
Bytes block(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    return bytes;
}

TEST(AtpPacking, ItemsPerPacketByItemSize)
{
    struct Case {
        uint16_t itemSize;
        std::size_t perPacket;
    };
    // The counts are the whole items that fit into 1400 data bytes: 43 * 32 = 1376 fits while 44 *
    // 32 = 1408 does not, and 19 * 72 = 1368 leaves 32 bytes unused.
    for (const Case c : {Case{32, 43}, Case{24, 58}, Case{16, 87}, Case{48, 29}, Case{72, 19}}) {
        SCOPED_TRACE(c.itemSize);
        // One item more than fits, which forces a second pack holding exactly that item.
        const Bytes data = block(c.itemSize * (c.perPacket + 1));
        const CAtpFrame::SDataPacks packs =
            CAtpFrame::unpacking(data.data(), static_cast<uint32_t>(data.size()), c.itemSize);
        EXPECT_EQ(packs.totalLength, data.size());
        ASSERT_EQ(packs.packs.size(), 2u);
        EXPECT_EQ(packs.packs.front().length, c.itemSize * c.perPacket);
        EXPECT_LE(packs.packs.front().length, CAtpFrame::kMaxPacketData);
        EXPECT_EQ(packs.packs.back().length, c.itemSize);
        // Each pack is a copy of its part of the block.
        EXPECT_EQ(packs.packs.back().data, Bytes(data.end() - c.itemSize, data.end()));
    }
    // A null block of length zero must give no packs at all, so the caller has to decide whether a
    // bare header is still sent.
    EXPECT_TRUE(CAtpFrame::unpacking(nullptr, 0, 32).packs.empty());
}

TEST(AtpPacking, HeadersNumberThePacketsOfOneCommand)
{
    struct Case {
        std::size_t items;
        std::vector<uint16_t> lengths;
        std::vector<uint8_t> counts;
        uint32_t total;
    };
    // Lengths include the 32-byte header: 43 items give 32 + 1376 = 1408. The total adds up whole
    // packets, headers too, so 256 items in six packets make 256 * 32 + 6 * 32 = 8384.
    const Case cases[] = {
        {44, {1408, 64}, {43, 1}, 1472},
        {256, {1408, 1408, 1408, 1408, 1408, 1344}, {43, 43, 43, 43, 43, 41}, 8384},
        {1, {64}, {1}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const Bytes data = block(32 * c.items);
        const auto frames =
            CAtpFrame::framingHeader(1, 32, CAtpFrame::unpacking(data.data(), static_cast<uint32_t>(data.size()), 32));
        ASSERT_EQ(frames.size(), c.lengths.size());
        std::size_t i = 0;
        // Offset in the source block of the current packet's data. It moves on by the packet size
        // less its header, so the payloads must follow one another without gap or overlap.
        std::size_t at = 0;
        for (const auto& frame : frames) {
            const Bytes bytes(frame->data.get(), frame->data.get() + frame->bufferSize);
            ASSERT_EQ(bytes.size(), c.lengths[i]);
            EXPECT_EQ(bytes[0], 0xFA);
            EXPECT_EQ(bytes[1], 0);
            EXPECT_EQ(bytes[2], 1);
            // Two different lengths sit in the header: bytes 3 and 4 hold this packet's own, bytes
            // 8 to 11 that of the whole command. The packet count at 12 is the same in all packets
            // of the command, while the index at 14 starts from zero.
            EXPECT_EQ(u16At(bytes, 3), c.lengths[i]);
            EXPECT_EQ(u32At(bytes, 8), c.total);
            EXPECT_EQ(u16At(bytes, 12), c.lengths.size());
            EXPECT_EQ(u16At(bytes, 14), i);
            EXPECT_EQ(bytes[16], c.counts[i]);
            EXPECT_EQ(Bytes(bytes.begin() + 17, bytes.begin() + 32), Bytes(15, 0));
            EXPECT_EQ(
                Bytes(bytes.begin() + 32, bytes.end()),
                Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + bytes.size() - 32)));
            at += bytes.size() - 32;
            // Not connected: the packet is still built, addressed to no connection.
            EXPECT_EQ(frame->interface.bev, nullptr);
            EXPECT_EQ(frame->interface.source, 0);
            EXPECT_EQ(frame->channelType, FrameChannelType_HTA_LAN);
            EXPECT_EQ(frame->debug, "framingHeader");
            ++i;
        }
    }
}

// Builds one new-format record: a 12-byte head with the id at byte 0 and the length at byte 8,
// then the name and a terminating zero. The length n is passed in rather than worked out, so a
// test can also build a record whose length field is wrong. Only its two low bytes are written.
Bytes nameRecord(uint8_t id, const std::string& name, uint32_t n)
{
    // Sized once and written in place (GCC 12 sees a false overflow in an insert behind a head).
    Bytes record(12 + name.size() + 1, 0);
    record[0] = id;
    record[8] = static_cast<uint8_t>(n);
    record[9] = static_cast<uint8_t>(n >> 8);
    std::copy(name.begin(), name.end(), record.begin() + 12);
    return record;
}

// Sums the sizes first and then copies each part to its offset, so the result never grows while it
// is being filled.
Bytes joined(const std::vector<Bytes>& parts)
{
    std::size_t size = 0;
    for (const Bytes& p : parts) {
        size += p.size();
    }
    Bytes all(size, 0);
    std::size_t at = 0;
    for (const Bytes& p : parts) {
        std::copy(p.begin(), p.end(), all.begin() + static_cast<long>(at));
        at += p.size();
    }
    return all;
}

TEST(AtpPacking, NewFormatNamesGoAsWholeRecords)
{
    // The length counts the terminating zero: "A" has 2 and "Main" has 5. The records take 14 and
    // 17 bytes, which with the header makes the 63 seen in both length fields below.
    const Bytes names = joined({nameRecord(0, "A", 2), nameRecord(3, "Main", 5)});
    const auto frames = CAtpFrame::framingHeader_echoName(
        4, CAtpFrame::unpacking_echoName(names.data(), static_cast<uint32_t>(names.size())));
    ASSERT_EQ(frames.size(), 1u);
    const Bytes bytes(frames.front()->data.get(), frames.front()->data.get() + frames.front()->bufferSize);
    Bytes header = {0xFA, 0, 4, 63, 0, 0, 0, 0, 63, 0, 0, 0, 1, 0, 0, 0, 2};
    header.resize(32, 0);
    // Byte 31 set to 1 marks the new name format; the old format leaves it 0.
    header[31] = 1;
    const Bytes expected = joined({header, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x41, 0},
                                   Bytes{3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0x4D, 0x61, 0x69, 0x6E, 0}});
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(frames.front()->debug, "framingHeader_echoName");

    // Records are never split: 30 records of 100 bytes go as 14 + 14 + 2.
    std::vector<Bytes> records;
    for (int i = 0; i < 30; ++i) {
        // 12 bytes of head, 87 of name and the zero make 100, so 14 records fill 1400 bytes
        // exactly. This also checks that a pack may be filled to the last byte.
        records.push_back(nameRecord(static_cast<uint8_t>(i), std::string(87, 'x'), 88));
    }
    const Bytes many = joined(records);
    const auto packs = CAtpFrame::unpacking_echoName(many.data(), static_cast<uint32_t>(many.size()));
    std::vector<uint16_t> lengths;
    for (const auto& pack : packs.packs) {
        lengths.push_back(pack.length);
    }
    EXPECT_EQ(lengths, (std::vector<uint16_t>{1400, 1400, 200}));
    std::vector<int> counts;
    for (const auto& frame : CAtpFrame::framingHeader_echoName(4, packs)) {
        // Records differ in size, so the count in byte 16 cannot come from dividing the length by
        // an item size; it has to match the records packed.
        counts.push_back(frame->data[16]);
    }
    EXPECT_EQ(counts, (std::vector<int>{14, 14, 2}));

    // A length field that runs past the block ends the cutting; the records before it still go.
    const Bytes broken = joined({nameRecord(0, "A", 2), nameRecord(1, "B", 40)});
    const auto kept = CAtpFrame::unpacking_echoName(broken.data(), static_cast<uint32_t>(broken.size()));
    ASSERT_EQ(kept.packs.size(), 1u);
    EXPECT_EQ(kept.packs.front().data, nameRecord(0, "A", 2));

    // Nothing to cut: the header alone, byte 31 clear.
    const auto empty = CAtpFrame::framingHeader_echoName(4, CAtpFrame::unpacking_echoName(nullptr, 0));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.front()->bufferSize, 32u);
    EXPECT_EQ(empty.front()->data[31], 0);
}

TEST(AtpLayouts, ItemsAndTheMainBoardLast)
{
    std::vector<tagSPreviewSignalLayout> layout(4);
    // Windows 0 and 2 are of the main board's type 0xF0, mixed with others so that the reordering
    // can be seen.
    const uint8_t types[] = {0xF0, 0x11, 0xF0, 0x11};
    for (std::size_t i = 0; i < layout.size(); ++i) {
        layout[i].boardType = types[i];
        layout[i].slot = static_cast<uint16_t>(0x1000 + i);
        layout[i].slotToPreviewInput = static_cast<uint16_t>(0x2000 + i);
        layout[i].portType = 17;
        layout[i].portIdx = static_cast<uint8_t>(i);
        layout[i].signal = static_cast<uint8_t>(i % 2);
        layout[i].pageIdx = 2;
        layout[i].x = static_cast<uint16_t>(960 * i);
        layout[i].y = 540;
        layout[i].width = 960;
        layout[i].height = 540;
    }
    const auto ordered = CAtpFrame::mainBoardLast(layout);
    std::vector<int> ports;
    for (const auto& r : ordered) {
        ports.push_back(r.portIdx);
    }
    // Ports 1 and 3 move to the front and 0 and 2 follow; within both groups the given order is
    // kept.
    EXPECT_EQ(ports, (std::vector<int>{1, 3, 0, 2}));
    // The main board's windows keep their places on the mosaic.
    EXPECT_EQ(ordered[2].x, 0);

    const Bytes items = CAtpFrame::previewLayoutItems(ordered);
    ASSERT_EQ(items.size(), 4u * 32);
    // This is window 1, now in first place. Bytes 2 to 5 hold slotToPreviewInput 0x2001 and slot
    // 0x1001, low byte first; byte 14 holds the signal; the rectangle starts at byte 16, where 960
    // is C0 03 and 540 is 1C 02.
    const Bytes first(items.begin(), items.begin() + 32);
    EXPECT_EQ(first, (Bytes{0,    2, 0x01, 0x20, 0x01, 0x10, 0x11, 0,    17, 1, 0, 0, 0, 0, 1, 0,
                            0xC0, 3, 0x1C, 0x02, 0xC0, 0x03, 0x1C, 0x02, 0,  0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(items[3 * 32], 3);  // item index by position in the sent list

    tagSEchoScreenLayout echo;
    echo.outputGroupIdx = 5;
    echo.layerIdx = 9;
    echo.pageIdx = 4;
    echo.x = 1920;
    echo.y = 0;
    echo.width = 1920;
    echo.height = 1080;
    // An echo item has the same 32-byte shape, with 0xF1 in both slot places and the screen index
    // 5 at byte 9, where a preview item has its port index. The layer index 9 does not appear in
    // the item.
    EXPECT_EQ(CAtpFrame::echoLayoutItems({echo}), (Bytes{0,    4, 0xF1, 0, 0xF1, 0, 0,    0, 0, 5, 0, 0, 0, 0, 0, 0,
                                                         0x80, 7, 0,    0, 0x80, 7, 0x38, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The RK3588 card in slot 224 with its preview output (port 0) and echo output (port 1).
class AtpCard : public framekit::FrameModelTest {
protected:
    // The base fixture has to come first, then the board, its video info and the end of its start.
    // The ports are fetched once the hot-plug deliveries are drained, and the tests rely on there
    // being exactly two.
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
        echoPort = ports[1];
        display = ports[0]->getPortDisplay();
        // Drops whatever was queued while the card came up, so that a test sees only the packets
        // of its own calls.
        capture.take();
    }
    // Reports a version for ARM chip 1, the one that decides the screen-name format. It changes
    // the board's state, and the fixture has no way back to "no version".
    void svn(uint16_t value)
    {
        tagSEachFpgaVersion version;
        version.chipType = BoardChipType_ARM;
        version.allChipIdx = 1;
        version.majorVersion = 1;
        version.value16 = value;
        board->UpdateChipVersionInfo(version);
    }

    void TearDown() override
    {
        pushes.clear();
        FrameModelTest::TearDown();
    }

    // As a member it is built before SetUp runs, so the sink is already in place when the card is
    // put into service.
    AtpCapture capture;
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
    // These three are borrowed pointers set by SetUp; the fixture does not delete them.
    CPreviewBoardRK3588Simulator* board = nullptr;
    CPreviewVideoOutputPortSimulator* echoPort = nullptr;
    previewboard::CPortDisplay* display = nullptr;
};

TEST_F(AtpCard, AnEmptyEchoLayoutIsTheHeaderAloneAndEmptiesThePorts)
{
    // Gives the port one layer first; otherwise the size of 0 at the end would prove nothing. The
    // take() then drops any packet this step caused.
    echoPort->getPortDisplay()->setEchoLayoutLayers({tagSEchoScreenLayout{}}, true);
    capture.take();
    CAtpFrame::sendEchoLayout(false);
    const auto packets = capture.packets();
    ASSERT_FALSE(packets.empty());
    // With no items both lengths are 32, the packet count is still 1 and the item count in byte 16
    // is 0.
    Bytes expected = {0xFA, 0, 2, 0x20, 0, 0, 0, 0, 0x20, 0, 0, 0, 1, 0, 0, 0, 0};
    expected.resize(32, 0);
    EXPECT_EQ(packets.front(), expected);
    EXPECT_EQ(echoPort->getPortDisplay()->echoLayoutLayers().size(), 0u);
}

TEST_F(AtpCard, ScreenNamesFollowTheProgramVersion)
{
    auto main = screenkit::listedScreen(SScreenGroupId(3));
    ASSERT_NE(main, nullptr);
    main->getBasePara()->SetOGName("Main");
    auto longName = screenkit::listedScreen(SScreenGroupId(4));
    ASSERT_NE(longName, nullptr);
    // 70 characters exceed the 64-byte name field of the old format but are no trouble for the new
    // one, so one name tests both.
    longName->getBasePara()->SetOGName(std::string(70, 'n'));

    struct Case {
        int svn;  // -1: no version of chip 1
        bool newFormat;
    };
    // The order matters: the case without a version must run before svn() is first called. 4396
    // and 4397 are the two sides of the switch to the new format.
    for (const Case c : {Case{-1, false}, Case{4396, false}, Case{4397, true}}) {
        SCOPED_TRACE(c.svn);
        if (c.svn >= 0) {
            svn(static_cast<uint16_t>(c.svn));
        }
        CAtpFrame::sendEchoName();
        const auto packets = capture.packets();
        ASSERT_EQ(packets.size(), 1u);
        const Bytes& p = packets.front();
        EXPECT_EQ(p[2], 4);
        EXPECT_EQ(p[16], 2);
        EXPECT_EQ(p[31], c.newFormat ? 1 : 0);
        if (c.newFormat) {
            // New records vary in size: 12 + 5 for "Main" with its zero and 12 + 71 for the long
            // name, so 132 bytes with the header.
            EXPECT_EQ(p.size(), 32u + (12 + 5) + (12 + 71));
            EXPECT_EQ(Bytes(p.begin() + 32, p.begin() + 49),
                      (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 'M', 'a', 'i', 'n', 0}));
        } else {
            // Old records have a fixed 72 bytes, the id at byte 0 and the name from byte 8. The
            // second one thus starts at 32 + 72 = 104 and its name at 112.
            ASSERT_EQ(p.size(), 32u + 2 * 72);
            EXPECT_EQ(p[32], 3);
            EXPECT_EQ(std::string(p.begin() + 40, p.begin() + 45), std::string("Main\0", 5));
            // A name of 64 bytes or more fills the field, without a terminating zero.
            EXPECT_EQ(p[104], 4);
            EXPECT_EQ(std::string(p.begin() + 112, p.end()), std::string(64, 'n'));
        }
    }
}

TEST_F(AtpCard, ANameTooLongForOnePacketIsCutToFit)
{
    auto screen = screenkit::listedScreen(SScreenGroupId(1));
    ASSERT_NE(screen, nullptr);
    // Since records are not split, a name longer than a packet has to be shortened, or it could
    // not be sent in one piece.
    screen->getBasePara()->SetOGName(std::string(1500, 'z'));
    CAtpFrame::sendEchoName_new();
    const auto packets = capture.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets.front().size(), 32u + CAtpFrame::kMaxPacketData);
    EXPECT_EQ(packets.front()[16], 1);
    // The length field must describe the cut name plus its zero, not the 1500 characters set. With
    // the 12-byte head the record fills the data area exactly.
    EXPECT_EQ(u32At(packets.front(), 32 + 8), CAtpFrame::kMaxNewFormatName + 1);
}

TEST_F(AtpCard, PerPortItemsCarryTheDisplayValues)
{
    // Two-byte values have two different bytes, so swapped byte order would show: 0x0203 must go
    // out as 3, 2 and the interval 0x0405 as 5, 4.
    display->displayModeInfo() = {5, 0x0203};
    display->multiPageModeInfo().currPageNum = 2;
    display->multiPageModeInfo().isCarouselEnabled = 1;
    display->multiPageModeInfo().carouselInterval = 0x0405;
    display->globalLogo() = {1, 6};
    display->exclusiveDisplay().isEnabled = 1;
    display->exclusiveDisplay().source.type = 1;
    display->exclusiveDisplay().source.ogId = 5;
    display->exclusiveDisplay().sceneId = 9;

    // Head shared by the per-port items: slot 224 as E0 00 in the first two bytes and port 0 in
    // the fifth.
    const Bytes key = {0xE0, 0, 0xC1, 0xB0, 0, 0, 0, 0};
    // Puts the values after the 8-byte key and leaves the rest zero, so the comparison also checks
    // that unused bytes are clear. The values must fit into size - 8 bytes.
    auto item = [&](std::initializer_list<uint8_t> rest, std::size_t size) {
        Bytes b(size, 0);
        std::copy(key.begin(), key.end(), b.begin());
        std::copy(rest.begin(), rest.end(), b.begin() + 8);
        return b;
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        uint8_t command;
        Bytes item;
    };
    // The calls are stored and run one by one in the loop, so the packet found after a call
    // belongs to that call. For the exclusive screen, 0xF1 stands in the slot place and the screen
    // number 5 in the port place; sceneId 9 is not sent.
    const Case cases[] = {
        {"mode", [&] { CAtpFrame::setPortDisplayMode(display); }, 3, item({5, 3, 2}, 24)},
        {"page", [&] { CAtpFrame::setPortDisplayMultiPageNum(display); }, 0x0A, item({2}, 16)},
        {"carousel", [&] { CAtpFrame::setPortDisplayMultiPageCarousel(display); }, 0x0B, item({1, 0, 5, 4}, 24)},
        {"logo", [&] { CAtpFrame::setPortDisplayLogo(display); }, 0x0C, item({1, 0, 6}, 24)},
        {"exclusive screen 5", [&] { CAtpFrame::setPortDisplayExclusiveLayer(display); }, 0x0D,
         item({1, 0, 0xF1, 0, 0, 0, 0, 5}, 24)},
        {"clear", [&] { CAtpFrame::clearPortLayers(display); }, 0x23, item({}, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        const auto packets = capture.packets();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets.front()[2], c.command);
        EXPECT_EQ(packets.front()[16], 1);
        EXPECT_EQ(Bytes(packets.front().begin() + 32, packets.front().end()), c.item);
    }

    // An input source: slot, board type, port type and port number; the card number is not sent.
    display->exclusiveDisplay().source = {0, 0x1002, 0x11, 7, 17, 3, 0};
    CAtpFrame::setPortDisplayExclusiveLayer(display);
    const auto packets = capture.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Bytes(packets.front().begin() + 32 + 8, packets.front().begin() + 32 + 16),
              (Bytes{1, 0, 0x02, 0x10, 0x11, 0, 17, 3}));
}

TEST_F(AtpCard, LayersCarryIdSourceBorderAndOnlyTheCurrentPosition)
{
    previewboard::SLayer layer;
    layer.layerSource = {0, 0x1002, 0x11, 7, 17, 3, 0};
    // The original position and zoom state get values of their own so that they would be noticed
    // in the packet; neither may appear there.
    layer.layerGeometry.layerCurrPosition = {1, 2, 3, 4};
    layer.layerGeometry.layerOriginalPosition = {9, 9, 9, 9};
    layer.layerGeometry.layerZoomState = 7;
    layer.layerBorder = {1, 10, 20, 30, 4};
    // Added with the larger id first, so that the ascending order checked further down cannot come
    // from the order of adding.
    ASSERT_TRUE(display->currLayersContainer().addIdData({0x30009, layer}));
    ASSERT_TRUE(display->currLayersContainer().addIdData({2, layer}));

    // Id 77 does not exist and is skipped without holding back the other layer. Of 0x30009 only
    // the low 16 bits go out, as 09 00.
    CAtpFrame::setPortMultiLayer(display, {0x30009, 77});
    auto packets = capture.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets.front()[2], 0x22);
    Bytes expected = {0xE0, 0, 0xC1, 0xB0, 0, 0, 0, 0, 0x09, 0, 0x02, 0x10, 0x11, 0, 17, 3, 1, 0, 2, 0, 3, 0, 4, 0};
    expected.resize(48, 0);
    // The border starts at byte 32 of the 48-byte item; the bytes between the position and the
    // border, and those after it, stay zero.
    expected[32] = 1;
    expected[33] = 10;
    expected[34] = 20;
    expected[35] = 30;
    expected[36] = 4;
    EXPECT_EQ(Bytes(packets.front().begin() + 32, packets.front().end()), expected);

    // All layers in ascending id order; ids none of which exists send nothing.
    CAtpFrame::setPortAllLayers(display);
    packets = capture.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets.front()[2], 0x21);
    EXPECT_EQ(packets.front()[16], 2);
    EXPECT_EQ(packets.front()[32 + 8], 2);
    EXPECT_EQ(packets.front()[32 + 48 + 8], 9);
    CAtpFrame::setPortMultiLayer(display, {5, 6});
    EXPECT_TRUE(capture.packets().empty());
}

TEST_F(AtpCard, DisplayModesOfOneOrAllPorts)
{
    // 0xFF selects all ports, and their items share one packet with a count of 2.
    CAtpFrame::sendDisplayMode(0xFF);
    auto packets = capture.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets.front()[2], 3);
    EXPECT_EQ(packets.front()[16], 2);
    // Mode items are 24 bytes long with the port at byte 4, so the second item's port is at 32 +
    // 24 + 4 = 60.
    EXPECT_EQ(packets.front()[32 + 24 + 4], 1);  // the second item is port 1
    CAtpFrame::sendDisplayMode(1);
    packets = capture.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets.front()[16], 1);
    // The card has no port 9, so there is no item and not even a bare header is sent.
    CAtpFrame::sendDisplayMode(9);
    EXPECT_TRUE(capture.packets().empty());
}

// Same base fixture but no preview board is put into service; the capture shows whether anything
// is queued regardless.
class AtpWithoutCard : public framekit::FrameModelTest {
protected:
    AtpCapture capture;
};

TEST_F(AtpWithoutCard, CardWideCommandsSendNothing)
{
    // A listed screen gives sendEchoName something to name, so its silence comes from the absent
    // card and not from an empty list.
    ASSERT_NE(screenkit::listedScreen(SScreenGroupId(1)), nullptr);
    CAtpFrame::sendPreviewLayout();
    CAtpFrame::sendEchoLayout(true);
    CAtpFrame::sendEchoLayout(false);
    CAtpFrame::sendDisplayMode(0xFF);
    CAtpFrame::sendEchoName();
    // One check covers all five calls, since nothing is taken in between.
    EXPECT_TRUE(capture.take().empty());
}

}  // namespace
