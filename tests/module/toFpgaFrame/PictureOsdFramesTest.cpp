// The picture display's frames: the parameter frame (fields, chip order with back-board copies,
// opacity, clips across cards, switched off) and the image packets (runs of 342 pixels, headers,
// blue-green-red payload, packet numbers, cards without a screen), and how a send hands them to the
// output: a card at a time, each piece waited for before the next is built.
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdPic.h"
#include "tests/module/og/osd/PictureTestFiles.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>

#include <numeric>
#include <tuple>

using namespace outputkit;
using framekit::lanFrames;
using picturefiles::writePng;

namespace {

uint32_t u16At(const Bytes& bytes, std::size_t at)
{
    return bytes.at(at) | (uint32_t(bytes.at(at + 1)) << 8);
}

class PictureOsdFrames : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
        card = netportCard(4100, {{0, 0}});
        ASSERT_NE(card, nullptr);
        screen = newScreen(4, 1);
        place(card, screen, {{0, 0, 1920, 1080}});
    }
    void TearDown() override
    {
        // A screen made again would queue the deletion of pictures left here.
        screen->getOsdPic()->setOsds({});
        OutputCardFrameTest::TearDown();
    }
    // A picture display of `width` x `height` shown 1:1 at (100, 50).
    SOsdId show(int enable, uint16_t width, uint16_t height, uint8_t transparency = 0)
    {
        tagSOGOsdPicInfo info;
        info.osdAttr.type = EOsdType_Picture;
        info.osdAttr.enable = enable;
        info.osdAttr.display = {100, 50, width, height};
        info.osdAttr.pictureSize = {width, height};
        info.osdAttr.transparency = transparency;
        info.picParam.fileName = "p.png";
        info.picParam.tailor = {0, 0, width, height};
        const SOsdId id(0);
        EXPECT_TRUE(screen->getOsdPic()->createOsdPicParamm(id, info));
        writePng(screen->getOsdPic()->getStoreOsdSrcImgFilePath(id), width, height);
        return id;
    }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(PictureOsdFrames, ParameterFrameCarriesThePictureAndItsBackBoardCopy)
{
    show(1, 400, 300, 50);
    const auto wrappers = CArmToFpgaFrameOsdPic::setOsdPicParam_ex({card->getBoardKey()}, 1);
    const std::vector<Bytes> frames = lanFrames(wrappers);
    ASSERT_EQ(frames.size(), 2u);
    const Bytes& f = frames[0];
    ASSERT_EQ(f.size(), 99u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{1, 0x04, 0x10, 0, 1, 4, 0x84, 0}));
    EXPECT_EQ(u16At(f, 14), 83u);
    EXPECT_EQ(f[16], 0x66);
    EXPECT_EQ(f[17], 0x02);
    EXPECT_EQ(f[34], 1);
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 39), u16At(f, 41), f[43]}), (std::vector<uint32_t>{400, 300, 8}));
    // Clip and display, each as x, width, y, height.
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 47), u16At(f, 49), u16At(f, 51), u16At(f, 53)}),
              (std::vector<uint32_t>{0, 400, 0, 300}));
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 55), u16At(f, 57), u16At(f, 59), u16At(f, 61)}),
              (std::vector<uint32_t>{100, 400, 50, 300}));
    EXPECT_EQ(wrappers.front()->interval.getValue(), 500u);

    const Bytes& copy = frames[1];
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 8), (Bytes{1, 0xF1, 0, 0, 1, 4, 0xF1, 0}));
    EXPECT_EQ(Bytes(copy.begin() + 8, copy.end()), Bytes(f.begin() + 8, f.end()));
    EXPECT_EQ(wrappers.back()->interval.getValue(), 0u);

    const Bytes off = lanFrames(CArmToFpgaFrameOsdPic::setOsdPicParam_ex({card->getBoardKey()}, 0)).at(0);
    EXPECT_EQ(off[34], 0) << "switched off whatever the display's enable";
    EXPECT_EQ(Bytes(off.begin() + 35, off.end()), Bytes(f.begin() + 35, f.end()));
}

TEST_F(PictureOsdFrames, TransparencyGivesTheFlagsAndTheOpacity)
{
    struct Case {
        uint8_t transparency;
        uint8_t flag;
        uint8_t opacity;
    };
    for (const Case& c : {Case{0, 0, 0x80}, Case{50, 1, 0x40}, Case{100, 1, 0x00}, Case{25, 1, 0x60}}) {
        SCOPED_TRACE(int(c.transparency));
        screen->getOsdPic()->setOsds({});
        show(1, 4, 4, c.transparency);
        const Bytes f = lanFrames(CArmToFpgaFrameOsdPic::setOsdPicParam_ex({card->getBoardKey()}, 1)).at(0);
        EXPECT_EQ(f[36], c.flag);
        EXPECT_EQ(f[91], c.flag);
        EXPECT_EQ(f[92], c.opacity);
    }
}

TEST_F(PictureOsdFrames, ClipIsThePartOfThePictureOnTheCardsCanvas)
{
    struct Case {
        SCanvasRect canvas;
        tagSOGOsdRect display;
        std::vector<uint32_t> clip;  // x, width, y, height
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {100, 50, 400, 300}, {0, 400, 0, 300}},
        {{1920, 0, 1920, 1080}, {1800, 100, 400, 200}, {120, 280, 0, 200}},
        // A canvas the display misses shows none of the picture rather than a wrapped size.
        {{0, 0, 100, 100}, {500, 500, 50, 50}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        place(card, screen, {c.canvas});
        screen->getOsdPic()->setOsds({});
        tagSOGOsdPicInfo info;
        info.osdAttr.type = EOsdType_Picture;
        info.osdAttr.enable = 1;
        info.osdAttr.display = c.display;
        info.osdAttr.pictureSize = {c.display.width, c.display.height};
        ASSERT_TRUE(screen->getOsdPic()->createOsdPicParamm(SOsdId(0), info));
        const Bytes f = lanFrames(CArmToFpgaFrameOsdPic::setOsdPicParam_ex({card->getBoardKey()}, 1)).at(0);
        EXPECT_EQ((std::vector<uint32_t>{u16At(f, 47), u16At(f, 49), u16At(f, 51), u16At(f, 53)}), c.clip)
            << c.display.x;
    }
}

TEST_F(PictureOsdFrames, ACardWhoseScreenShowsNoPictureGetsTheLayerOff)
{
    tagSOGOsdPicInfo hidden;
    hidden.osdAttr.type = EOsdType_Picture;
    hidden.osdAttr.display = {1, 2, 3, 4};
    hidden.osdAttr.pictureSize = {3, 4};
    ASSERT_TRUE(screen->getOsdPic()->createOsdPicParamm(SOsdId(0), hidden));
    const std::vector<Bytes> frames = lanFrames(CArmToFpgaFrameOsdPic::setOsdPicParam_ex({card->getBoardKey()}, 1));
    ASSERT_EQ(frames.size(), 2u);
    for (const Bytes& f : frames) {
        EXPECT_EQ(f[34], 0);
        EXPECT_EQ((std::vector<uint32_t>{u16At(f, 39), u16At(f, 41), u16At(f, 57), u16At(f, 61)}),
                  (std::vector<uint32_t>{0, 0, 0, 0}))
            << "the default record: all sizes 0";
    }
}

TEST_F(PictureOsdFrames, ImageRowsGoInRunsOf342PixelsBlueGreenRed)
{
    const SOsdId id = show(1, 700, 2);
    const auto wrappers = CArmToFpgaFrameOsdPic::sendOsdImageData_ex(screen, id);
    const std::vector<Bytes> packets = lanFrames(wrappers);
    ASSERT_EQ(packets.size(), 6u);
    const uint32_t xs[] = {0, 342, 684};
    const uint32_t counts[] = {342, 342, 16};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& p = packets[i];
        const uint32_t n = counts[i % 3];
        ASSERT_EQ(p.size(), 54 + 3 * n);
        EXPECT_EQ(u16At(p, 1), card->GetSlot());
        EXPECT_EQ((Bytes{p[0], p[3], p[4], p[5], p[7]}), (Bytes{1, 0, 1, 4, 0}));
        EXPECT_EQ(u16At(p, 14), 3 * n + 38);
        EXPECT_EQ((Bytes{p[16], p[17], p[18]}), (Bytes{0x65, 0x02, static_cast<uint8_t>(i)}));
        EXPECT_EQ(u16At(p, 42), n);
        EXPECT_EQ(p[44], 8);
        EXPECT_EQ(u16At(p, 46), xs[i % 3]);
        EXPECT_EQ(u16At(p, 48), i / 3);
        EXPECT_EQ(u16At(p, 50) | (u16At(p, 52) << 16), 3 * n);
        // The first pixel: blue = its column, green 0x20, red = its row.
        EXPECT_EQ((Bytes{p[54], p[55], p[56]}), (Bytes{static_cast<uint8_t>(xs[i % 3]), 0x20, uint8_t(i / 3)}));
        EXPECT_EQ(wrappers.front()->interval.getValue(), 100u);
    }
    EXPECT_EQ(lanFrames(CArmToFpgaFrameOsdPic::sendOsdImageData_ex(screen, SOsdId(5))).size(), 0u)
        << "an unknown display has no file";
}

TEST_F(PictureOsdFrames, PacketNumbersWrapAndCardsWithoutAScreenGetNone)
{
    const SOsdId id = show(1, 1, 257);
    auto* idle = netportCard(4102, {{0, 0}});
    ASSERT_NE(idle, nullptr);
    const std::vector<Bytes> packets =
        lanFrames(CArmToFpgaFrameOsdPic::sendOsdImageData_ex({card->getBoardKey(), idle->getBoardKey()}, id));
    ASSERT_EQ(packets.size(), 257u) << "one packet a row, none for the card without a screen";
    EXPECT_EQ(packets[255][18], 255);
    EXPECT_EQ(packets[256][18], 0);
}

// Image packets as the wire shows them behind the raw header: (slot, packet number, x, y).
using PacketId = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
std::vector<PacketId> imagePackets(const std::vector<Bytes>& frames)
{
    std::vector<PacketId> ids;
    for (const Bytes& f : frames) {
        if (f.size() > 49 && f[16] == 0x65 && f[17] == 0x02) {
            ids.emplace_back(u16At(f, 1), f[18], u16At(f, 46), u16At(f, 48));
        }
    }
    return ids;
}

// What a send hands to the output: per composite, its frames and the key waited for after it.
struct SSentPieces {
    std::vector<std::vector<Bytes>> pieces;
    std::vector<std::size_t> queuedAtWait;  // composites queued when each wait began
    std::vector<bool> waitedForLast;        // each wait was for the last frame of its composite
};

SSentPieces sendPicture(RecordingFpgaOutput& out, const std::shared_ptr<COutputGroup>& screen, SOsdId id)
{
    SSentPieces sent;
    COsdImageEvent::setWaitFrameSentForTesting([&](uint64_t key, int, int) {
        sent.queuedAtWait.push_back(out.composites.size());
        sent.waitedForLast.push_back(!out.composites.empty() &&
                                     wrappersOf(out.composites.back()).back()->frameKey == key);
    });
    COsdImageEvent operation("", "", enableOsd, {}, screen->getOutputGroupIdx(), id, {}, 0, tagSInterface{}, nullptr);
    operation.send(screen->getOutputGroupIdx(), id, 1);
    COsdImageEvent::setWaitFrameSentForTesting({});
    for (const auto& composite : out.composites) {
        sent.pieces.push_back(lanFrames(wrappersOf(composite)));
    }
    return sent;
}

// The batch as the list builders give it: start, parameters, image packets, parameters, end.
std::vector<Bytes> wholeBatch(const std::shared_ptr<COutputGroup>& screen, SOsdId id)
{
    const std::vector<std::shared_ptr<COutputGroup>> screens{screen};
    CArmToFpgaFrame::FrameList all = CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Osd);
    all.splice(all.end(), CArmToFpgaFrameOsdParam::setOsdParam_ex(screens));
    all.splice(all.end(), CArmToFpgaFrameOsdPic::sendOsdImageData_ex(screen, id));
    all.splice(all.end(), CArmToFpgaFrameOsdParam::setOsdParam_ex(screens));
    all.splice(all.end(), CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_Osd));
    all.remove(nullptr);
    return lanFrames(all);
}

std::vector<Bytes> piecesJoined(const std::vector<std::vector<Bytes>>& pieces)
{
    std::vector<Bytes> all;
    for (const auto& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// Sending holds one card's packets at a time: batch start and parameters go with the first card's
// packets, the second card's go alone, the parameters and the batch end last; every piece is on
// the wire (waited for) before the next is queued, and the wire sees the batch's frames unchanged.
TEST_F(PictureOsdFrames, SendingHandsThePictureToTheOutputOneCardAtATime)
{
    auto* second = netportCard(4102, {{0, 0}});
    ASSERT_NE(second, nullptr);
    place(second, screen, {{1920, 0, 1920, 1080}});
    const SOsdId id = show(1, 700, 2);
    const uint32_t first = card->GetSlot();
    const uint32_t other = second->GetSlot();
    const SSentPieces sent = sendPicture(out, screen, id);
    ASSERT_EQ(sent.pieces.size(), 3u);
    EXPECT_EQ(sent.queuedAtWait, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(sent.waitedForLast, (std::vector<bool>{true, true, true}));

    // Each row in runs of 342: x 0, 342, 684; packet numbers from 0 on each card.
    const auto rowsOf = [](uint32_t slot) {
        return std::vector<PacketId>{{slot, 0, 0, 0}, {slot, 1, 342, 0}, {slot, 2, 684, 0},
                                     {slot, 3, 0, 1}, {slot, 4, 342, 1}, {slot, 5, 684, 1}};
    };
    EXPECT_EQ(imagePackets(sent.pieces[0]), rowsOf(first));
    EXPECT_NE(sent.pieces[0].front()[16], 0x65) << "the batch start comes first";
    EXPECT_EQ(sent.pieces[0].back()[16], 0x65) << "the piece ends with the card's last packet";
    EXPECT_EQ(imagePackets(sent.pieces[1]), rowsOf(other));
    EXPECT_EQ(sent.pieces[1].size(), 6u) << "the second card's packets alone";
    EXPECT_TRUE(imagePackets(sent.pieces[2]).empty());
    EXPECT_FALSE(sent.pieces[2].empty()) << "parameters and batch end";
    EXPECT_EQ(piecesJoined(sent.pieces), wholeBatch(screen, id));
}

// One card's packets beyond a few MiB are cut into several pieces, in order, never mixing cards.
TEST_F(PictureOsdFrames, SendingCutsALargeCardIntoPieces)
{
    const SOsdId id = show(1, 342, 6000);  // a packet a row: 6000 packets of over 1 KiB
    const SSentPieces sent = sendPicture(out, screen, id);
    ASSERT_GE(sent.pieces.size(), 3u) << "the card's packets in two pieces at least, then the end";
    std::vector<std::size_t> queued(sent.pieces.size());
    std::iota(queued.begin(), queued.end(), 1);
    EXPECT_EQ(sent.queuedAtWait, queued);
    for (std::size_t i = 0; i + 1 < sent.pieces.size(); ++i) {
        const std::size_t packets = imagePackets(sent.pieces[i]).size();
        EXPECT_GT(packets, 0u) << i;
        EXPECT_LT(packets, 6000u) << i;
    }
    EXPECT_EQ(piecesJoined(sent.pieces), wholeBatch(screen, id));
}

class PictureOsdFramesWithoutBackBoard : public OutputCardFrameTest {};

TEST_F(PictureOsdFramesWithoutBackBoard, NoParameterFramesAtAll)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    place(card, newScreen(4, 1), {{0, 0, 1920, 1080}});
    EXPECT_TRUE(CArmToFpgaFrameOsdPic::setOsdPicParam_ex({card->getBoardKey()}, 1).empty());
}

}  // namespace
