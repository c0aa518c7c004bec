// The station-logo frames for an input card of two chips, the text canvas of a logo, and the four
// station-logo answers with their push bundle.
#include "core/interface/CObjectFactory.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoAnswers.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoParamCalculation.h"
#include "module/subBoard/IO/input/stationLogo/CUploadStation.h"
#include "module/subBoard/IO/input/stationLogo/StationLogoAFframeProcess.h"
#include "runtime/picture/CSkia.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/StationLogoKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace logokit;
using framekit::lanFrames;
using hostframe_test::LogCapture;

namespace {

using Frames = StationLogoAFframeProcess::FrameList;

std::vector<Bytes> framesOf(const Frames& frames)
{
    return lanFrames(frames);
}

// The bytes are cut to what was really written into the buffer, while length is the number
// doDetect returned. They are kept apart so that a test can compare the reported length with the
// length field inside the answer.
struct SAnswer {
    Bytes bytes;
    uint32_t length = 0;
};

// Runs one answer object over a request for the given cards. The request holds the number of cards
// at byte 18 and, from byte 22 on, four bytes per card: slot low byte, slot high byte, board type,
// and one byte left at zero. The second card therefore starts at byte 26.
SAnswer fill(CAbsDetect& detect, std::size_t capacity, const std::vector<SBoard>& cards)
{
    Bytes record(8234, 0);
    record[18] = static_cast<uint8_t>(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        record[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        record[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        record[24 + 4 * i] = cards[i].type;
    }
    SDetect view(record.data(), record.size());
    detect.setDetectData(&view);
    // The buffer starts as 0xEE instead of zero, so a check for a zero byte passes only if the
    // answer wrote that zero itself.
    Bytes buffer(capacity, 0xEE);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    SAnswer answer;
    answer.length = detect.doDetect();
    // Both pointers refer to locals of this function, but the answer object belongs to the caller
    // and lives on. They are taken back before the locals go away.
    detect.setAnswerData(nullptr, 0);
    detect.setDetectData(nullptr);
    // The smaller of the two sizes keeps the resize from growing the buffer if the reported length
    // is larger than the capacity.
    buffer.resize(std::min<std::size_t>(answer.length, capacity));
    answer.bytes = buffer;
    return answer;
}

// Creates the answer by its factory name and runs it. ASSERT_NE cannot be used in a function that
// returns a value, so an unknown name is reported as a failure and yields an empty answer of
// length 0.
SAnswer detect(const std::string& name, const std::vector<SBoard>& cards, std::size_t capacity = 65000)
{
    auto answer = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
    EXPECT_NE(answer, nullptr) << name;
    return answer ? fill(*answer, capacity, cards) : SAnswer{};
}

class StationLogoFrames : public StationLogoTest {};

}  // namespace

TEST(StationLogoFrameWords, TransparencyWordsCarryTheTransparencyInTwelveBits)
{
    struct Case {
        uint8_t opacity;
        uint16_t word;
    };
    // The expected words fit (100 - opacity) * 1023 / 100, cut to a whole number, shifted left by
    // three, with 3 in the low bits. Opacity 1 gives 1012, and 1012 * 8 + 3 is 0x1FA3; opacity 50
    // gives 511 and so 0x0FFB. Opacity 1 also shows that the result is cut and not rounded, since
    // 1012.77 would round to 1013.
    for (const Case& c : {Case{100, 0x0003}, Case{50, 0x0FFB}, Case{0, 0x1FFB}, Case{1, 0x1FA3}}) {
        EXPECT_EQ(StationLogoAFframeProcess::transparencyWord(c.opacity), c.word) << int(c.opacity);
    }
}

TEST_F(StationLogoFrames, TheTextParameterFrameReachesEveryChipWithItsFields)
{
    // The logo has to be stored on the port first: the frame call receives only slot, board, port
    // and logo type, not the logo itself.
    station(1).SetStationLogoInfo(textLogo());
    const std::vector<Bytes> shown =
        framesOf(StationLogoAFframeProcess::setStationLogoParam(kSlot, kBoard, 1, StationLogo_Text, false));
    ASSERT_EQ(shown.size(), 2u);
    for (std::size_t chip = 0; chip < 2; ++chip) {
        const Bytes& f = shown[chip];
        // Stops before the fixed offsets below are read. 99 is also 16 + 83, the 83 being the
        // length field at byte 14, which counts the bytes behind itself.
        ASSERT_GE(f.size(), 99u);
        EXPECT_EQ(f[0], 1);
        EXPECT_EQ(u16(f, 1), card->GetSlotToFPGA());
        EXPECT_EQ(f[3], 0);
        EXPECT_EQ(f[6], kBoard);
        EXPECT_EQ(f[7], chip) << "one frame per chip of the card";
        EXPECT_EQ(u16(f, 14), 83);
        EXPECT_EQ(f[16], 0x66);
        EXPECT_EQ(f[17], 0x04);
        EXPECT_EQ(f[34], 1);
        EXPECT_EQ(f[35], 1);
        EXPECT_EQ(f[36], 1);
        EXPECT_EQ(f[43], 8);
        // The frame alternates position and size: 10 with 200, then 20 with 40. The text answer
        // gives the same four numbers as 200, 40, 10, 20, so the two layouts must not be mixed up.
        EXPECT_EQ((std::vector<int>{u16(f, 55), u16(f, 57), u16(f, 59), u16(f, 61)}),
                  (std::vector<int>{10, 200, 20, 40}));
        EXPECT_EQ(f[67], 8);
        EXPECT_EQ(f[68], 20) << "10 x the font colour's gray byte";
        EXPECT_EQ((std::vector<int>{u16(f, 69), u16(f, 71), u16(f, 73)}), (std::vector<int>{255, 255, 255}));
        EXPECT_EQ(f[75], 8);
        // 30 is binary 11110, so the expression is simply 30. The opaque case further down gives
        // 29, binary 11101: the two flags swap and the higher bits stay.
        EXPECT_EQ(f[76], (30 | 2) & ~1) << "background opacity 50: bit 1 set, bit 0 clear";
        // These are the words for opacity 100 and opacity 50, as in the transparency test above.
        // The second one belongs to the background.
        EXPECT_EQ(u16(f, 91), 0x0003);
        EXPECT_EQ(u16(f, 93), 0x0FFB);
    }
    // Only the last argument differs from the first call. The stored logo is still marked as
    // shown, so the argument alone must clear byte 34.
    const std::vector<Bytes> hidden =
        framesOf(StationLogoAFframeProcess::setStationLogoParam(kSlot, kBoard, 1, StationLogo_Text, true));
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden[0][34], 0) << "hidden while the pixels load";

    tagSStationLogoTextInfo opaque = textLogo();
    opaque.textParam.background_Opacity = 100;
    station(1).SetStationLogoInfo(opaque);
    const Bytes f =
        framesOf(StationLogoAFframeProcess::setStationLogoParam(kSlot, kBoard, 1, StationLogo_Text, false)).front();
    EXPECT_EQ(f[76], (30 | 1) & ~2) << "a fully opaque background: bit 0 set, bit 1 clear";
}

TEST_F(StationLogoFrames, ThePictureParameterFrameUsesThePictureOpacityTwice)
{
    tagSStationLogoPicInfo picture;
    picture.isShow = 1;
    picture.display = {5, 6, 64, 32};
    picture.picOpacity = 50;
    station(0).SetStationLogoInfo(picture);
    const std::vector<Bytes> frames =
        framesOf(StationLogoAFframeProcess::setStationLogoParam(kSlot, kBoard, 0, StationLogo_Picture, false));
    ASSERT_EQ(frames.size(), 2u);
    const Bytes& f = frames[0];
    EXPECT_EQ(f[34], 1);
    EXPECT_EQ(f[35], 0);
    EXPECT_EQ(f[43], 8);
    EXPECT_EQ(f[68], 1);
    EXPECT_EQ(f[75], 0);
    // Both low bits are set for a picture, while a text logo sets exactly one of them depending on
    // its background.
    EXPECT_EQ(f[76], 3);
    EXPECT_EQ(u16(f, 69), 0);
    // A picture has a single opacity, so its word goes into both places where a text logo carries
    // two separate ones.
    EXPECT_EQ(u16(f, 91), 0x0FFB);
    EXPECT_EQ(u16(f, 93), 0x0FFB);
}

TEST_F(StationLogoFrames, DataIsCutIntoPacketsOf1024BytesCountedPerChip)
{
    station(0).SetStationLogoInfo(textLogo());
    // 2049 is two full packets of 1024 plus one byte, which forces a third packet that is almost
    // all padding.
    Bytes logo(2049);
    for (std::size_t i = 0; i < logo.size(); ++i) {
        logo[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    const std::vector<Bytes> frames = framesOf(StationLogoAFframeProcess::setStationLogoData(
        kSlot, kBoard, 0, logo.data(), static_cast<uint32_t>(logo.size()), StationLogo_Text));
    ASSERT_EQ(frames.size(), 6u) << "three packets for each of the two chips";
    // All packets of chip 0 come first, then those of chip 1, and the packet number starts again
    // at 0. Frame 4 is chip 1, packet 1, and carries logo bytes 1024 to 2047.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes& f = frames[i];
        // 54 bytes before the payload plus 1024 bytes of payload. The length field below is 1062,
        // which is 1078 less the 16 bytes up to and including that field.
        ASSERT_EQ(f.size(), 1078u);
        EXPECT_EQ(f[3], 1);
        EXPECT_EQ(f[7], i / 3);
        EXPECT_EQ(u16(f, 14), 1062);
        EXPECT_EQ(f[16], 0x65);
        EXPECT_EQ(f[18], 0) << "port index";
        EXPECT_EQ(u16(f, 42), 256);
        EXPECT_EQ(f[44], 8);
        EXPECT_EQ(f[45], 1);
        EXPECT_EQ(u32(f, 46), i % 3);
        // The size field stays at 1024 even for the last packet, which holds one logo byte. The
        // receiver cannot learn the real end of the data from it.
        EXPECT_EQ(u32(f, 50), 1024u);
        const std::size_t from = (i % 3) * 1024;
        const std::size_t size = std::min<std::size_t>(1024, logo.size() - from);
        EXPECT_EQ(Bytes(f.begin() + 54, f.begin() + 54 + static_cast<std::ptrdiff_t>(size)),
                  Bytes(logo.begin() + static_cast<std::ptrdiff_t>(from),
                        logo.begin() + static_cast<std::ptrdiff_t>(from + size)));
        // The unused rest of the payload is zero: nothing in the first two packets, 1023 bytes in
        // the third.
        EXPECT_EQ(Bytes(f.begin() + 54 + static_cast<std::ptrdiff_t>(size), f.end()), Bytes(1024 - size, 0));
    }

    // Empty data gives no frames at all, not one empty packet. An unknown port or card also ends
    // in an empty list, so callers need no separate error value.
    EXPECT_TRUE(
        StationLogoAFframeProcess::setStationLogoData(kSlot, kBoard, 0, logo.data(), 0, StationLogo_Text).empty());
    EXPECT_TRUE(StationLogoAFframeProcess::setStationLogoParam(kSlot, kBoard, 7, StationLogo_Text, false).empty())
        << "no such port";
    EXPECT_TRUE(StationLogoAFframeProcess::setStationLogoParam(kSlot + 1, kBoard, 0, StationLogo_Text, false).empty())
        << "no such card";
}

// ---- canvas

TEST(StationLogoCanvas, TextSizeIsRoundedFromThePercentOfTheDisplayHeight)
{
    // Both results fit three quarters of the percent share. 50 percent of 100 is 50, which gives
    // 37.5 and is rounded up to 38; 50 percent of 40 is 20, which gives exactly 15.
    tagSStationLogoTextInfo info = textLogo();
    info.display.h = 100;
    info.textParam.fontSize = 50;
    EXPECT_EQ(CStationLogoParamCalculation::textSize(info), 38);
    info.display.h = 40;
    EXPECT_EQ(CStationLogoParamCalculation::textSize(info), 15);
}

TEST(StationLogoCanvas, TheCardCanvasStaysWithinItsLimitsAndThePreviewOnlyWithinSaneOnes)
{
    struct Case {
        const char* name;
        uint16_t width;
        uint32_t maxWidth;
        bool preview;
        int expectedWidth;
        std::size_t errors;
    };
    // A card canvas is held at the smaller of 512 and the card's own maximum. Reaching the limit
    // already logs an error: 512 of 512 keeps its width but counts one. The preview may go past
    // both values and logs nothing.
    const std::vector<Case> cases = {
        {"within", 300, 512, false, 300, 0},
        {"over the limit", 600, 512, false, 512, 1},
        {"at the limit", 512, 512, false, 512, 1},
        {"small card", 300, 256, false, 256, 1},
        {"preview is not held at 512", 600, 512, true, 600, 0},
    };
    for (const Case& c : cases) {
        tagSStationLogoTextInfo info = textLogo();
        info.display = {0, 0, c.width, 100};
        info.textParam.textContent = "A";
        info.maxCanvasWidth = c.maxWidth;
        auto renderer = std::make_shared<CSkia>();
        // A new capture for each case, created before the call, so the error count belongs to this
        // case alone.
        LogCapture log;
        CStationLogoParamCalculation::setParamToGraphicsProcessor(info, renderer, c.preview);
        int width = 0;
        int height = 0;
        renderer->getCanvasSize(width, height);
        EXPECT_EQ(width, c.expectedWidth) << c.name;
        EXPECT_EQ(height, 100) << c.name;
        EXPECT_EQ(log.count(spdlog::level::err, "canvas width"), c.errors) << c.name;
    }
}

TEST(StationLogoCanvas, WidthFollowsTheTextOrTheDisplayAndSpreadTextSharesTheRest)
{
    tagSStationLogoTextInfo info = textLogo();
    info.textParam.textContent = "ABCDE";
    info.textParam.customDisplay = 0x02;  // the width follows the text
    info.textParam.characterSpacing = 0;
    auto plain = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(info, plain, false);
    int width = 0;
    int height = 0;
    plain->getCanvasSize(width, height);
    // The text is measured on the same renderer with spacing 0, after the canvas size has been
    // read. This gives a reference width for the checks below, and the canvas width is that value
    // cut to whole pixels.
    plain->configPaint();
    plain->setSpacingSize(0);
    const float textWidth = plain->getTextsWidth();
    EXPECT_EQ(width, static_cast<int>(textWidth));

    // Spread over a display 40 pixels wider than the text: 10 pixels between each of 5 characters.
    info.textParam.customDisplay = 0x03;
    info.textParam.align = CStationLogoParamCalculation::kAlignSpread;
    // The display width must be a whole number, so the spare room is only about 40 pixels, up to
    // half a pixel off. Shared among four gaps this moves the spacing by at most 0.125, hence the
    // wide tolerance around 10 and the narrow one for the exact formula.
    info.display.w = static_cast<uint16_t>(std::lround(textWidth) + 40);
    auto spread = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(info, spread, false);
    EXPECT_NEAR(spread->getSpacingSize(), (static_cast<float>(info.display.w) - textWidth) / 4.0F, 1e-3);
    EXPECT_NEAR(spread->getSpacingSize(), 10.0F, 0.5F);

    // The preview takes the text width when the text is wider than the display.
    info.textParam.align = 0;
    info.display.w = 10;
    auto preview = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(info, preview, true);
    preview->getCanvasSize(width, height);
    EXPECT_EQ(width, static_cast<int>(textWidth));

    // One character spread has no gap to share.
    info.textParam.textContent = "A";
    info.textParam.align = CStationLogoParamCalculation::kAlignSpread;
    info.display.w = 300;
    auto single = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(info, single, false);
    // The spread formula divides by the number of characters less one, which is zero here. The
    // spacing must stay exactly 0 and not become infinite.
    EXPECT_EQ(single->getSpacingSize(), 0.0F);
}

TEST(StationLogoCanvas, ThumbnailKeepsTheShapeAboutAHundredPixelsHigh)
{
    tagSStationLogoTextInfo info = textLogo();
    info.display = {0, 0, 400, 300};
    // 300 is brought down to 100, and 400 * 100 / 300 is 133.3, cut to 133. The second logo is
    // only 40 high and is left alone: small logos are not enlarged.
    const tagSStationLogoTextInfo small = CStationLogoParamCalculation::calThumbnailParam(info, 400, 300);
    EXPECT_EQ(small.display.w, 133);
    EXPECT_EQ(small.display.h, 100);
    info.display = {0, 0, 200, 40};
    const tagSStationLogoTextInfo kept = CStationLogoParamCalculation::calThumbnailParam(info, 200, 40);
    EXPECT_EQ(kept.display.w, 200);
    EXPECT_EQ(kept.display.h, 40);
}

// ---- answers

TEST_F(StationLogoFrames, TheTextAnswersCarryEachPortsLogo)
{
    tagSStationLogoTextInfo info = textLogo();
    info.textParam.customDisplay = 0x01;  // font size in hundredths: stored divided by 100
    info.textParam.fontSize = 5000;
    // Longer than the 100-byte text field of the fixed answer, so the same logo shows the cut
    // there and the full text in the variable one.
    info.textParam.textContent = std::string(120, 'x');
    station(1).SetStationLogoInfo(info);
    const SBoard key{kSlot, kBoard};

    const SAnswer fixed = detect("CDetect0005", {key});
    // A 32-byte header and one 610-byte item for each of the two ports, also for the port this
    // test did not set. Port 1 is therefore the second item.
    ASSERT_EQ(fixed.length, 32u + 2 * 610);
    EXPECT_EQ(u32(fixed.bytes, 0), 0xABABABABu);
    EXPECT_EQ(u16(fixed.bytes, 4), 5);
    EXPECT_EQ(u16(fixed.bytes, 6), fixed.length);
    EXPECT_EQ(u32(fixed.bytes, 8), 610u);
    EXPECT_EQ(u16(fixed.bytes, 12), 2);
    const std::size_t item = 32 + 610;
    EXPECT_EQ(u16(fixed.bytes, item), kSlot);
    EXPECT_EQ(fixed.bytes[item + 2], kBoard);
    EXPECT_EQ(fixed.bytes[item + 5], 1);
    EXPECT_EQ(fixed.bytes[item + 10], 1);
    EXPECT_EQ((std::vector<int>{u16(fixed.bytes, item + 11), u16(fixed.bytes, item + 13), u16(fixed.bytes, item + 15),
                                u16(fixed.bytes, item + 17)}),
              (std::vector<int>{200, 40, 10, 20}));
    EXPECT_EQ(std::string(fixed.bytes.begin() + item + 32, fixed.bytes.begin() + item + 46), "DejaVuSans.ttf");
    EXPECT_EQ(u16(fixed.bytes, item + 96), 5000) << "stored 50, answered in hundredths";
    EXPECT_EQ(u16(fixed.bytes, item + 100), 255);
    EXPECT_EQ(Bytes(fixed.bytes.begin() + item + 126, fixed.bytes.begin() + item + 226), Bytes(100, 'x'));
    EXPECT_EQ(fixed.bytes[item + 226], 0) << "the text is cut to its 100-byte field";

    const SAnswer variable = detect("CDetect0015", {key});
    // The id inside the answer is 5 here too, although the factory name ends in 0015. The receiver
    // cannot tell the two layouts apart by this id.
    EXPECT_EQ(u16(variable.bytes, 4), 5);
    EXPECT_EQ(u16(variable.bytes, 6), variable.length);
    EXPECT_EQ(u16(variable.bytes, 8), 2);
    // Items vary in size, so each begins with its own length, and the next item is found by adding
    // it. The first one starts right behind the 28-byte header.
    const uint32_t first = u32(variable.bytes, 28);
    tagSStationLogoTextInfo port0;
    station(0).GetStationLogoInfo(port0);
    // An item is 40 bytes, the font name, 162 bytes, the text, 4 bytes and the thumbnail path.
    // Everything behind the font name shifts with the length of that name.
    EXPECT_EQ(first, 40u + port0.textParam.font.size() + 162 + port0.textParam.textContent.size() + 4 +
                         port0.thumbnailPathToWeb.size());
    const std::size_t second = 28 + first;
    const uint32_t secondLength = u32(variable.bytes, second);
    EXPECT_EQ(second + secondLength, variable.length);
    EXPECT_EQ(u32(variable.bytes, second + 36), 14u);
    // Skips the 40 leading bytes and the 14 characters of the font name, whose length was checked
    // just above.
    const std::size_t block = second + 40 + 14;
    EXPECT_EQ(u16(variable.bytes, block), 5000);
    EXPECT_EQ(u32(variable.bytes, block + 158), 120u) << "the whole text";
    EXPECT_EQ(Bytes(variable.bytes.begin() + static_cast<std::ptrdiff_t>(block + 162),
                    variable.bytes.begin() + static_cast<std::ptrdiff_t>(block + 282)),
              Bytes(120, 'x'));

    tagSStationLogoTextInfo direct = info;
    // With 0x02 in place of 0x01 the font size is neither divided when stored nor multiplied when
    // answered, so 50 comes back as 50.
    direct.textParam.customDisplay = 0x02;
    direct.textParam.fontSize = 50;
    station(1).SetStationLogoInfo(direct);
    EXPECT_EQ(u16(detect("CDetect0005", {key}).bytes, item + 96), 50) << "given directly: as stored";
}

TEST_F(StationLogoFrames, ThePictureAnswersCarryNameAndPathWithTheirLengths)
{
    tagSStationLogoPicInfo picture;
    picture.isShow = 1;
    picture.display = {1, 2, 64, 32};
    picture.picOpacity = 70;
    picture.isDefault = 0;
    picture.fileName = "0123456789";
    station(0).SetStationLogoInfo(picture);
    const SBoard key{kSlot, kBoard};

    const SAnswer fixed = detect("CDetect0006", {key});
    ASSERT_EQ(fixed.length, 32u + 2 * 358);
    EXPECT_EQ(u16(fixed.bytes, 4), 6);
    EXPECT_EQ(fixed.bytes[32 + 10], 1);
    EXPECT_EQ(fixed.bytes[32 + 26], 0);
    EXPECT_EQ(fixed.bytes[32 + 27], 70);
    EXPECT_EQ(std::string(fixed.bytes.begin() + 32 + 28, fixed.bytes.begin() + 32 + 38), "0123456789");

    const SAnswer variable = detect("CDetect002a", {key});
    EXPECT_EQ(u16(variable.bytes, 4), 0x2a);
    EXPECT_EQ(u16(variable.bytes, 12), 2);
    // The item length leaves out the four bytes of the path length behind the name. An item
    // therefore takes 64 bytes for a length of 60, and a reader that steps by the length alone
    // would land four bytes short.
    EXPECT_EQ(u32(variable.bytes, 32), 60u) << "50 + a 10-byte name + no path";
    EXPECT_EQ(u32(variable.bytes, 32 + 46), 10u);
    EXPECT_EQ(u32(variable.bytes, 32 + 60), 0u) << "the path length behind the name";
    // Header, the 64 bytes of port 0, and 54 for port 1, which has neither name nor path: 50 + 4.
    EXPECT_EQ(variable.length, 32u + 64 + 54);

    // A buffer that holds the first item but not the second: only the whole item is counted.
    const SAnswer cut = detect("CDetect002a", {key}, 32 + 64 + 20);
    // After header and first item 20 bytes are left, too few for the 54 of the second. Total
    // length and item count must both be set from what was written, not from the number of ports.
    EXPECT_EQ(cut.length, 32u + 64);
    EXPECT_EQ(u16(cut.bytes, 6), 32 + 64);
    EXPECT_EQ(u16(cut.bytes, 12), 1);
}

TEST_F(StationLogoFrames, AnswersWithoutCardsAreHeadersAlone)
{
    // The header of CDetect0015 is four bytes shorter than the other three.
    for (const auto& [name, length] : std::vector<std::pair<std::string, uint32_t>>{
             {"CDetect0005", 32}, {"CDetect0006", 32}, {"CDetect0015", 28}, {"CDetect002a", 32}}) {
        const SAnswer a = detect(name, {});
        EXPECT_EQ(a.length, length) << name;
    }
    // A text item that does not fit is left out whole; the count says so.
    const uint32_t item = u32(detect("CDetect0015", {{kSlot, kBoard}}).bytes, 28);
    // Leaves 100 bytes for the second item, whose fixed parts alone take 40 + 162 + 4 = 206, so it
    // cannot fit whatever its strings are.
    const SAnswer cut = detect("CDetect0015", {{kSlot, kBoard}}, 28 + item + 100);
    EXPECT_EQ(u16(cut.bytes, 8), 1);
    EXPECT_EQ(u16(cut.bytes, 6), cut.length);
    EXPECT_EQ(cut.length, 28u + item);
}

TEST_F(StationLogoFrames, ThePushBundleGivesThreeAnswersForEveryCard)
{
    // A second input card in the next slot, so that the bundle has to repeat its answers for more
    // than one card.
    auto* second = putInService<CInputBoardSimulator>(kSlot + 1, kBoard, BoardSet_Input);
    ASSERT_NE(second, nullptr);
    CUploadStation bundle;
    const CBaseFrame::FrameList frames = bundle.fillFrame(true);
    std::vector<int> ids;
    for (const auto& frame : frames) {
        const Bytes bytes = hostframe_test::frameBytes(*frame);
        // The answer sits behind 32 bytes of frame, and its id is at byte 4 of the answer.
        ids.push_back(u16(bytes, 32 + 4));
    }
    // Every board of the device (the input cards among them), in the device's order.
    std::vector<int> expected;
    // Only the number of boards is taken from the device; each adds the ids 5, 6 and 0x2a in that
    // order. Comparing the whole list also catches answers grouped by kind instead of by board.
    for (std::size_t i = 0; i < device()->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1).size(); ++i) {
        expected.insert(expected.end(), {5, 6, 0x2a});
    }
    // Three boards or more, so an empty device cannot make the comparison below pass with two
    // empty lists.
    EXPECT_GE(expected.size(), 9u);
    EXPECT_EQ(ids, expected);
}
