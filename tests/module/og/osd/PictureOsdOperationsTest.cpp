// The picture display operations on a recording FPGA output with an injected clock, and the four
// host commands that start them: imports with their statuses and files, thumbnail sizes, refresh
// controls, enable progress, delete switching the layer off first, clear, and the refusals of the
// commands in their order.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CDetect008a.h"
#include "runtime/picture/CSkiaPicture.h"
#include "support/DeferredImportAnswers.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/og/osd/PictureTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace featurecmd;
using framekit::lanFrames;
using picturefiles::writePng;
using picturefiles::writeSparse;
namespace fs = std::filesystem;

namespace {

// The fixture creates this screen alone, so a request naming screen 9 finds none, and kScreen + 1
// stays free for the test that needs a second screen.
constexpr uint8_t kScreen = 4;

// Writes the low `width` bytes of `value`, lowest first, and drops the higher ones: 1920 (0x0780)
// at offset 1 with width 2 becomes 0x80 at byte 1 and 0x07 at byte 2.
void putLe(Bytes& bytes, std::size_t at, uint32_t value, int width)
{
    // Grows with zeros when the value does not fit and never shrinks, so a block of fixed size
    // keeps its length and an empty buffer ends exactly as long as the value.
    if (bytes.size() < at + static_cast<std::size_t>(width)) {
        bytes.resize(at + static_cast<std::size_t>(width), 0);
    }
    for (int i = 0; i < width; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The settings block: enable, crop, position lock, selection flag, display, opacity.
Bytes settingsBlock(uint8_t enable, tagSOGOsdRect tailor, tagSOGOsdRect display, uint8_t opacity)
{
    // The block is 36 bytes long, which both import forms and the whole change (0x14) embed
    // unchanged. The crop takes bytes 1 to 8, the display bytes 15 to 22 and the opacity the last
    // byte; what is not written here stays zero.
    Bytes block(36, 0);
    block[0] = enable;
    putLe(block, 1, tailor.x, 2);
    putLe(block, 3, tailor.y, 2);
    putLe(block, 5, tailor.width, 2);
    putLe(block, 7, tailor.height, 2);
    block[13] = 1;
    block[14] = 1;
    putLe(block, 15, display.x, 2);
    putLe(block, 17, display.y, 2);
    putLe(block, 19, display.width, 2);
    putLe(block, 21, display.height, 2);
    block[35] = opacity;
    return block;
}

// Builds the import with variable lengths: 16 head bytes ending in the name's length, the name,
// the folder's length, the folder, then the settings. With "p.png" the name takes bytes 16 to 20,
// the folder's length bytes 21 to 24, and the folder starts at 25. Names of any length fit, which
// the refusal of an overlong name needs.
Bytes newerImport(uint8_t screen, const std::string& name, const std::string& dir, const Bytes& settings)
{
    Bytes p(16, 0);
    p[0] = screen;
    putLe(p, 12, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    // Built in a buffer of its own because the place of this length depends on the name; putLe
    // turns the empty buffer into exactly four bytes.
    Bytes length;
    putLe(length, 0, static_cast<uint32_t>(dir.size()), 4);
    p.insert(p.end(), length.begin(), length.end());
    p.insert(p.end(), dir.begin(), dir.end());
    p.insert(p.end(), settings.begin(), settings.end());
    return p;
}

// Builds the import with fixed places: the name from byte 6, the folder from 44, the settings from
// 172 up to the end at 208. The caller must keep the name within 38 bytes and the folder within
// 128, since each field starts where the one before it must have ended; shorter texts are followed
// by zeros.
Bytes olderImport(uint8_t screen, const std::string& name, const std::string& dir, const Bytes& settings)
{
    Bytes p(208, 0);
    p[0] = screen;
    std::copy(name.begin(), name.end(), p.begin() + 6);
    std::copy(dir.begin(), dir.end(), p.begin() + 44);
    std::copy(settings.begin(), settings.end(), p.begin() + 172);
    return p;
}

// One screen on one card with a 1920 x 1080 canvas, and real waiting replaced by hooks. Tests
// either send a host request through command(), whose work may go on after the answer and needs
// waitIdle(), or run an operation() directly in their own thread.
class PictureOsdOperations : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        // The marks are static and outlast a fixture; one left by an earlier test would make the
        // commands here answer busy (13).
        COutputGroupOsd::clearOsdProcessorStatus();
        ASSERT_NE(backBoard(), nullptr);
        card = netportCard(4100, {{0, 0}});
        ASSERT_NE(card, nullptr);
        screen = newScreen(kScreen, 1);
        place(card, screen, {{0, 0, 1920, 1080}});
        // The canvas limits which display rectangles are accepted, so the tests of those limits
        // set it again to a size of their own.
        screen->getLayer()->SetOGCanvasSize({1920, 1080});
        model = screen->getOsdPic();
        // Files of an earlier test's displays of this screen.
        fs::remove_all(screen->getSaveDir() + "/osd/pic");
        // Whatever duration is asked for, the sleep lasts one millisecond. Loops that pace
        // themselves in seconds finish quickly, yet still give other threads a turn.
        const auto fast = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        COsdImageEvent::setSleepForTesting(fast);
        CProcessBase::setSleepForTesting(fast);
        // Nothing is waited for after a send; the tests that care about what happens at that
        // moment put their own function here.
        COsdImageEvent::setWaitFrameSentForTesting([](uint64_t, int, int) {});
        // A fixed hardware address keeps the test from depending on the machine it runs on.
        COsdUniqueName::setHardwareAddressForTesting([] { return uint64_t(0); });
        upload = paramtest::testDir() + "/upload";
        // The upload folder starts empty for each test, so a file exists there just when the test
        // has written it; the missing import relies on this.
        fs::remove_all(upload);
        fs::create_directories(upload);
    }
    void TearDown() override
    {
        // A command's operation may still be running on another thread and use the model and the
        // hooks, so it has to end before either is touched.
        waitIdle();
        // A screen made again would queue the deletion of pictures left here.
        model->setOsds({});
        // The hooks are static, and some tests install functions that capture their local
        // variables by reference. Leaving one in place would let a later test call into variables
        // that are gone.
        COsdImageEvent::setSleepForTesting({});
        CProcessBase::setSleepForTesting({});
        COsdImageEvent::setWaitFrameSentForTesting({});
        COsdUniqueName::setHardwareAddressForTesting({});
        COutputGroupOsd::clearOsdProcessorStatus();
        FeatureCommandTest::TearDown();
    }

    // The standard answer's (status, value) of one command.
    std::pair<int, int> command(uint16_t cmd, uint8_t sub, const Bytes& payload)
    {
        // The handler is looked up by its class name, made from the command and sub-command in
        // lower-case hex: 0x001c with 0x11 gives CHostToArmFrame001c11.
        char name[40];
        std::snprintf(name, sizeof(name), "CHostToArmFrame%04x%02x", cmd, sub);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        EXPECT_NE(handler, nullptr) << name;
        // EXPECT_NE records the failure but does not leave the function, so the null handler has
        // to be caught here before it is used.
        if (handler == nullptr) {
            return {-1, -1};
        }
        hostframe_test::SHostFrame request;
        request.cmd = cmd;
        request.sub = sub;
        request.flags = 0x04;
        request.encoding = 1;
        request.sn = kSequence;
        request.payload = payload;
        auto frame = hostframe_test::makeFrame(request.bytes());
        handler->setFrameWrapper(frame);
        auto answers = handler->process();
        if (answers.empty() && cmd == 0x001c) {
            // An import whose picture is checked on a worker answers when the check ends.
            if (auto later = deferred.next()) {
                answers.push_back(later);
            }
        }
        // Anything but exactly one answer gives (-1, -1). Tests of commands that answer nothing on
        // success expect this pair and then look at the model to see that the command was taken.
        if (answers.size() != 1) {
            return {-1, -1};
        }
        // The status is the 16-bit field at byte 20 and the value the 32-bit field at byte 16, so
        // the pair has them in the opposite order to the frame. For a successful import the value
        // is the id of the new display.
        const Bytes a = hostframe_test::frameBytes(*answers.front());
        return {hostframe_test::le16(a, 20), static_cast<int>(hostframe_test::le32(a, 16))};
    }
    // Until no picture operation holds the screen's mark.
    void waitIdle()
    {
        // The time limit turns an operation that never ends into a failed assertion below instead
        // of a test that hangs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A fatal assertion leaves just this helper; the calling test or TearDown goes on after
        // the failure is recorded.
        ASSERT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));
    }
    // Imports the 8 x 8 "p.png" of the upload folder whole, with `display`, by the newer (0x11) or
    // the older (0x05) request; the answer's status and id once the operation is over.
    std::pair<int, int> importWithDisplay(uint8_t sub, tagSOGOsdRect display)
    {
        // The display is left disabled and the crop is the whole 8 x 8 picture, so the display
        // rectangle is the one setting that can get the import refused. The caller must have
        // written p.png first.
        const Bytes settings = settingsBlock(0, {0, 0, 8, 8}, display, 0);
        const auto answer = command(0x001c, sub,
                                    sub == 0x11 ? newerImport(kScreen, "p.png", upload, settings)
                                                : olderImport(kScreen, "p.png", upload, settings));
        waitIdle();
        return answer;
    }
    std::pair<int, int> importNewer(const std::string& name, const Bytes& settings)
    {
        const auto answer = command(0x001c, 0x11, newerImport(kScreen, name, upload, settings));
        // The answer tells that the import was accepted, not how it ended. Waiting here lets the
        // caller look at the final status, the model and the files right away.
        waitIdle();
        return answer;
    }
    // The last 0x0078 pushed: its import status.
    int lastImportStatus() const
    {
        // Goes through all recorded pushes and keeps overwriting, so the last match wins. Pushes
        // of an earlier import count as well unless the caller forgets them first.
        std::shared_ptr<CUpload0078> last;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                if (auto p = std::dynamic_pointer_cast<CUpload0078>(object)) {
                    last = p;
                }
            }
        }
        // No such push means that no import operation reported; the table of failing imports uses
        // the same -1 for requests refused at once.
        if (last == nullptr) {
            return -1;
        }
        // The final report stands at full progress (10000) for failed imports too; the status
        // beside it tells success from failure.
        EXPECT_EQ(uint16_t{last->getStatus().importProgress}, 10000);
        return last->getStatus().importStatus;
    }
    // A picture display with a stored source picture, as an import leaves it.
    SOsdId stored(int enable, uint16_t width = 64, uint16_t height = 32)
    {
        // Source picture, crop and display all get the same size, so the crop covers the picture
        // and a test can change one of them and know which change caused the result.
        tagSOGOsdPicInfo info;
        info.osdAttr.type = EOsdType_Picture;
        info.osdAttr.enable = enable;
        info.osdAttr.display = {0, 0, width, height};
        info.picParam.fileName = "s.png";
        info.picParam.tailor = {0, 0, width, height};
        // A negative id means that none was free. Ids are handed out from the lowest free one, so
        // the first call on an empty model gives 0 and the next gives 1.
        const int id = model->createNewOsdPicID();
        EXPECT_GE(id, 0);
        EXPECT_TRUE(model->createOsdPicParamm(SOsdId(static_cast<uint8_t>(id)), info));
        const SOsdId made(static_cast<uint8_t>(id));
        // A real picture is written to the place the model names for this id, since operations on
        // the display later decode it from there.
        writePng(model->getStoreOsdSrcImgFilePath(made), width, height);
        EXPECT_TRUE(COsdImageEvent::drawThumbnailPic(model->getStoreOsdSrcImgFilePath(made),
                                                     model->getOsdSrcPicThumbnailFilePath(made)));
        return made;
    }
    std::shared_ptr<COsdImageEvent> operation(EOsdOp op, SOsdId id, SOsdPicRefreshCtrl refresh = {})
    {
        // The operation is built but not started. Callers run updateProcessInfo() themselves and
        // can check its effects as soon as it returns, without waitIdle(). The refresh flags are
        // the display size first and the crop second.
        return std::make_shared<COsdImageEvent>("", "", op, refresh, SScreenGroupId(kScreen), id,
                                                COsdImageEvent::OsdItems{}, kSequence, tagSInterface{}, nullptr);
    }
    // Per batch sent: whether it carried image packets, and the enable byte of its parameters. A
    // picture goes out in pieces, each ending with image packets; the batch ends with a piece
    // that does not.
    std::vector<std::pair<bool, int>> sentShapes() const
    {
        std::vector<std::pair<bool, int>> shapes;
        // Tells whether the last composite ended with an image packet and its batch therefore goes
        // on. Two pieces ending in 0x65 followed by one ending in 0x66 with enable byte 1 give the
        // single entry (true, 1).
        bool open = false;
        for (const auto& composite : out.composites) {
            if (!open) {
                // A new batch starts without image packets and with -1 for the enable byte, so a
                // batch that carried no parameters cannot be taken for one that switched the layer
                // off (0).
                shapes.emplace_back(false, -1);
            }
            const std::vector<Bytes> frames = lanFrames(wrappersOf(composite));
            for (const Bytes& f : frames) {
                // Byte 16 of a frame tells image packets (0x65) from parameters (0x66). One image
                // packet marks the whole batch, while the enable byte is taken from its last
                // parameters.
                shapes.back().first = shapes.back().first || f[16] == 0x65;
                if (f[16] == 0x66) {
                    shapes.back().second = f[34];
                }
            }
            // A composite without frames closes the batch as well; the empty check also guards the
            // call of back().
            open = !frames.empty() && frames.back()[16] == 0x65;
        }
        return shapes;
    }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
    COutputGroupOsdPicture* model = nullptr;
    std::string upload;
    // Catches import answers given after process() has returned; command() takes them from here.
    DeferredImportAnswers deferred;
};

TEST_F(PictureOsdOperations, ThumbnailsKeepTheShapeWithinTheirLimits)
{
    using Size = std::pair<unsigned, unsigned>;
    // The sides keep their ratio: 1920 : 1080 equals 800 : 450. A very flat picture may be wider
    // than 800, as 2000 x 100 becomes 1280 x 64, and a small one is enlarged, 100 x 50 by eight.
    EXPECT_EQ(COsdImageEvent::thumbnailSize(1920, 1080), Size(800, 450));
    EXPECT_EQ(COsdImageEvent::thumbnailSize(2000, 100), Size(1280, 64));
    EXPECT_EQ(COsdImageEvent::thumbnailSize(100, 50), Size(800, 400));
    // A picture with an empty side has no ratio to keep and gives 0 x 0.
    EXPECT_EQ(COsdImageEvent::thumbnailSize(0, 50), Size(0, 0));
}

TEST_F(PictureOsdOperations, ImportStoresThePictureItsThumbnailsAndWebCopies)
{
    writePng(upload + "/logo.png", 1920, 1080);
    // The crop is the upper left quarter of the picture and the display has another size again, so
    // source, crop and display cannot be mistaken for each other in the checks.
    const auto answer = importNewer("logo.png", settingsBlock(1, {0, 0, 960, 540}, {10, 20, 480, 270}, 40));
    // Status 0 and id 0, the first id of an empty model.
    EXPECT_EQ(answer, std::make_pair(0, 0));
    EXPECT_EQ(lastImportStatus(), 0);

    tagSOGOsdPicInfo info;
    ASSERT_TRUE(model->getOsdInfo(SOsdId(0), info));
    EXPECT_EQ(info.osdAttr.name, "logo.png");
    EXPECT_EQ(info.osdAttr.transparency, 40) << "the opacity byte is kept as received";
    EXPECT_EQ(info.picParam.srcPic, (tagSOGOsdSize{1920, 1080}));
    EXPECT_EQ(info.picParam.fileName, "logo.png");
    EXPECT_TRUE(fs::is_regular_file(model->getStoreOsdSrcImgFilePath(SOsdId(0))));
    CSkiaPicture thumb;
    ASSERT_TRUE(thumb.loadImage(model->getOsdSrcPicThumbnailFilePath(SOsdId(0))));
    EXPECT_EQ(thumb.GetWidth(), 800u);
    EXPECT_EQ(thumb.GetHeight(), 450u);
    ASSERT_TRUE(thumb.loadImage(model->getOsdTailorPicThumbnailFilePath(SOsdId(0))));
    // The crop has the same 16 : 9 shape as the source, so its thumbnail comes to the same 800
    // columns.
    EXPECT_EQ(thumb.GetWidth(), 800u) << "the thumbnail of the 960 x 540 crop";
    EXPECT_EQ(info.picParam.srcThumb_webName[0], 'S');
    EXPECT_EQ(info.picParam.tailorThumb_webName[0], 'T');
    EXPECT_TRUE(fs::is_regular_file(info.picParam.srcThumb_webDir + "/" + info.picParam.srcThumb_webName));
    EXPECT_TRUE(fs::is_regular_file(info.picParam.tailorThumb_webDir + "/" + info.picParam.tailorThumb_webName));
    EXPECT_TRUE(out.composites.empty()) << "an import sends nothing to the cards, even enabled";
    EXPECT_GT(model->getOsdImageFileSize(), 0u);

    // Looks for one push that carries exactly these four lists in this order. Where it stands
    // among the progress pushes is left open.
    bool lists = false;
    for (const auto& names : pushes.names()) {
        lists = lists || names == std::vector<std::string>{"CUpload0033", "CUpload0042", "CUpload04b9", "CDetect0089"};
    }
    EXPECT_TRUE(lists);
    // The device's import status must be given back at the end.
    EXPECT_FALSE(device()->getDeviceSimulatorHelper()->getDevicesWorkStatus(DeviceWorkStatus_OsdPictureImport));

    // A refresh of the crop gives the web copies new names.
    const std::string before = info.picParam.tailorThumb_webName;
    // The crop is changed in the model directly, without a command, so the operation started next
    // is the one thing that can rename the web copy.
    ASSERT_TRUE(model->setOsdPicTailorSize(SOsdId(0), {0, 0, 100, 100}));
    operation(updateOsd, SOsdId(0), {0, 1})->updateProcessInfo();
    ASSERT_TRUE(model->getOsdInfo(SOsdId(0), info));
    EXPECT_NE(info.picParam.tailorThumb_webName, before);
}

TEST_F(PictureOsdOperations, FailedImportsRemoveTheirEntryAndReportTheirStatus)
{
    writePng(upload + "/small.png", 40, 20);
    // A picture that decodes, padded behind its end past the operation's own limit.
    writePng(upload + "/big.png", 40, 20);
    // One byte over the limit. The bytes added behind the end of the PNG do not disturb its
    // decoding, so the size is the sole reason for the failure.
    fs::resize_file(upload + "/big.png", COsdImageEvent::kMaxImportFileSize + 1);
    // Exactly at the limit, so this file is not too large and fails because it is no picture.
    writeSparse(upload + "/limit.png", COsdImageEvent::kMaxImportFileSize);
    writePng(upload + "/huge.png", 4096, 4097);  // a few hundred KiB on disk, 64 MiB and a row decoded
    // An import can fail at two places: at once in the command's answer, or later in the status
    // the operation pushes. A case with status -1 expects the first, one with the default answer
    // (0, 0) the second.
    struct Case {
        const char* name;
        std::string file;
        Bytes settings;
        int status;  // of the operation; -1: none ran
        std::pair<int, int> answer = {0, 0};
    };
    const Case cases[] = {
        {"missing", "none.png", settingsBlock(0, {0, 0, 4, 4}, {0, 0, 4, 4}, 0), 52},
        {"over 20 MiB", "big.png", settingsBlock(0, {0, 0, 4, 4}, {0, 0, 4, 4}, 0), 53},
        // No picture: it cannot be decoded whole, and is refused before an entry is made.
        {"20 MiB of zeros", "limit.png", settingsBlock(0, {0, 0, 4, 4}, {0, 0, 4, 4}, 0), -1, {12, 0}},
        {"crop origin outside the picture", "small.png", settingsBlock(0, {50, 0, 4, 4}, {0, 0, 4, 4}, 0),
         COsdImageEvent::kStatusRefreshFailed},
        {"empty crop", "small.png", settingsBlock(0, {0, 0, 0, 4}, {0, 0, 4, 4}, 0),
         COsdImageEvent::kStatusRefreshFailed},
        // Its header tells: refused at once, as it could never be shown.
        {"decodes to more than one picture holds",
         "huge.png",
         settingsBlock(0, {0, 0, 4, 4}, {0, 0, 4, 4}, 0),
         -1,
         {12, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case in which no operation runs would find the status pushed by the case
        // before it.
        forget();
        EXPECT_EQ(importNewer(c.file, c.settings), c.answer)
            << "accepted when it decodes whole or is missing; the operation reports";
        EXPECT_EQ(lastImportStatus(), c.status);
        EXPECT_TRUE(model->getOsds().empty()) << "the entry goes again";
        // Each case would get id 0, as the one before it left the model empty, so the same folder
        // is checked each time.
        EXPECT_FALSE(fs::exists(screen->getSaveDir() + "/osd/pic/id0")) << "nor its folder";
        for (const auto& names : pushes.names()) {
            // The push of the lists after a successful import begins with CUpload0033, so its
            // first name is enough to recognise it.
            EXPECT_NE(names.front(), "CUpload0033") << "no list pushes";
        }
    }
}

TEST_F(PictureOsdOperations, ImportRefusalsComeInTheirOrder)
{
    writePng(upload + "/p.png", 8, 8);
    const Bytes settings = settingsBlock(0, {0, 0, 8, 8}, {0, 0, 8, 8}, 0);
    // Sent in the newer form because the older one has 38 bytes for the name.
    EXPECT_EQ(command(0x001c, 0x11, newerImport(kScreen, std::string(2049, 'n'), upload, settings)),
              std::make_pair(10, 0));
    // The name must be a plain file name. One with a folder part, or one that is itself a dot
    // name, could lead out of the upload folder and is refused like a bad parameter.
    for (const char* bad : {"../p.png", "a/p.png", "..", "."}) {
        EXPECT_EQ(command(0x001c, 0x11, newerImport(kScreen, bad, upload, settings)), std::make_pair(10, 0)) << bad;
    }
    EXPECT_EQ(command(0x001c, 0x05, olderImport(9, "p.png", upload, settings)), std::make_pair(10, 0));

    // Sets the screen's mark by hand, as a running text operation would; a picture import is
    // refused by a mark of the other type too.
    ASSERT_TRUE(COutputGroupOsd::addOsdProcessorStatus(SScreenGroupId(kScreen), EOsdType_Text));
    EXPECT_EQ(command(0x001c, 0x05, olderImport(kScreen, "p.png", upload, settings)), std::make_pair(13, 0))
        << "a text operation on the screen";
    // Must go before the next check, which expects the same status 13 but from the claim on the
    // device's single import.
    COutputGroupOsd::eraseOsdProcessorStatus(SScreenGroupId(kScreen), EOsdType_Text);

    ASSERT_TRUE(COsdImageEvent::claimImport());
    EXPECT_EQ(command(0x001c, 0x05, olderImport(kScreen, "p.png", upload, settings)), std::make_pair(13, 0))
        << "an import elsewhere in the device";
    COsdImageEvent::releaseImport();
    EXPECT_TRUE(model->getOsds().empty()) << "refusals leave the model";
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));

    // Ids 0 to 8 fill the screen: with nine pictures present the next import is refused for lack
    // of room (12).
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(model->createOsdPicParamm(SOsdId(static_cast<uint8_t>(i)), {}));
    }
    EXPECT_EQ(command(0x001c, 0x05, olderImport(kScreen, "p.png", upload, settings)), std::make_pair(12, 0));
    ASSERT_TRUE(model->deleteOsdPicParam(SOsdId(0)));
    EXPECT_EQ(command(0x001c, 0x05, olderImport(kScreen, "p.png", upload, settings)), std::make_pair(0, 0))
        << "the freed id 0 is taken again";
    waitIdle();
}

TEST_F(PictureOsdOperations, StorageBudgetTakesAFileAsLargeAsWhatRemains)
{
    const SOsdId filler = stored(0);
    const uint64_t taken = fs::file_size(model->getStoreOsdSrcImgFilePath(filler));
    // Pictures that decode (a PNG padded behind its end): one as large as what remains, one a byte
    // larger.
    writePng(upload + "/fits.png", 8, 8);
    // Ten bytes are added to the real size, so both files are a PNG with padding and differ by a
    // single byte in length.
    const std::uintmax_t size = fs::file_size(upload + "/fits.png") + 10;
    fs::resize_file(upload + "/fits.png", size);
    writePng(upload + "/over.png", 8, 8);
    fs::resize_file(upload + "/over.png", size + 1);
    // Fills the quota up to the wanted rest: taken + (quota - taken - size) leaves exactly `size`
    // bytes free. The file is sparse, so it counts at its full length without being written out.
    writeSparse(model->getStoreOsdSrcImgDir(filler) + "/filler.bin", CMonitoringData::kOsdPicQuota - taken - size);
    const Bytes settings = settingsBlock(0, {0, 0, 8, 8}, {0, 0, 8, 8}, 0);
    // The larger file has to come first. After the fitting one nothing remains, and its refusal
    // would no longer show that one byte made the difference.
    EXPECT_EQ(command(0x001c, 0x11, newerImport(kScreen, "over.png", upload, settings)), std::make_pair(12, 0));
    EXPECT_EQ(model->getOsds().size(), 1u);
    // The value is id 1, since the filler picture holds id 0.
    EXPECT_EQ(command(0x001c, 0x11, newerImport(kScreen, "fits.png", upload, settings)), std::make_pair(0, 1));
    waitIdle();
    // Exactly zero also shows that the thumbnails made by the import are not counted against the
    // quota.
    EXPECT_EQ(device()->getDeviceSimulatorHelper()->getMonitoringData()->getOsdPicRemainSize(), 0u)
        << "the import took what remained, the refused one nothing";
}

TEST_F(PictureOsdOperations, ChangeCommandsRefuseInOrderAndStartUpdates)
{
    const SOsdId id = stored(1, 64, 32);
    // Request for a new crop: screen, display id, then x, y, width and height as 16-bit values at
    // bytes 5, 7, 9 and 11.
    Bytes crop(13, 0);
    crop[0] = kScreen;
    crop[1] = id.getValue();
    putLe(crop, 5, 0, 2);
    putLe(crop, 9, 64, 2);
    putLe(crop, 11, 32, 2);
    EXPECT_EQ(command(0x1030, 0x13, crop), std::make_pair(0, 0));
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen))) << "the same rectangle: no work";
    EXPECT_TRUE(out.composites.empty());

    // Five head bytes and the 36-byte settings block make 41. Byte 2 is the display's type, 0 for
    // text and 1 for a picture.
    Bytes all(41, 0);
    all[0] = kScreen;
    all[1] = id.getValue();
    all[2] = 0;
    const Bytes block = settingsBlock(1, {0, 0, 64, 32}, {5, 5, 64, 32}, 0);
    std::copy(block.begin(), block.end(), all.begin() + 5);
    EXPECT_EQ(command(0x1030, 0x14, all), std::make_pair(10, 0)) << "a text type, though the picture exists";

    struct Case {
        const char* name;
        uint16_t cmd;
        uint8_t sub;
        Bytes payload;
        int status;
    };
    Bytes unknownScreen = crop;
    unknownScreen[0] = 9;
    Bytes unknownOsd = crop;
    unknownOsd[1] = 7;
    for (const Case& c :
         {Case{"screen", 0x1030, 0x13, unknownScreen, 10}, Case{"display", 0x1030, 0x13, unknownOsd, 10}}) {
        EXPECT_EQ(command(c.cmd, c.sub, c.payload), std::make_pair(c.status, 0)) << c.name;
    }
    ASSERT_TRUE(COutputGroupOsd::addOsdProcessorStatus(SScreenGroupId(kScreen), EOsdType_Text));
    // The request is wrong in two ways, busy screen and unknown display. Alone, the unknown
    // display gave 10 above, so 13 here proves which check runs first.
    EXPECT_EQ(command(0x1030, 0x13, unknownOsd), std::make_pair(13, 0)) << "busy comes before the display check";
    COutputGroupOsd::eraseOsdProcessorStatus(SScreenGroupId(kScreen), EOsdType_Text);

    // Only the position moved: both flags clear, so the enabled display gets its parameters alone.
    all[2] = 1;
    EXPECT_EQ(command(0x1030, 0x14, all), std::make_pair(0, 0));
    waitIdle();
    tagSOGOsdPicInfo info;
    ASSERT_TRUE(model->getOsdInfo(id, info));
    EXPECT_EQ(info.osdAttr.display, (tagSOGOsdRect{5, 5, 64, 32}));
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{false, 1}}));

    // sentShapes() reads all recorded composites, so the batch of the move has to be removed
    // before the next one is counted.
    out.composites.clear();
    // Halves the crop's width from 64 to 32. The picture's content changes with it, so image
    // packets go out together with the parameters.
    putLe(crop, 9, 32, 2);
    EXPECT_EQ(command(0x1030, 0x13, crop), std::make_pair(0, 0));
    waitIdle();
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{true, 1}})) << "a new crop sends the picture";
}

// A crop (0x13) or a whole change (0x14) whose drawing finds the device's drawing line full of other
// items' drawings is refused (13) before it changes the display: its stored record stays as it was,
// the screen is not left marked busy, and nothing is sent. Once the line has room, the same
// request is taken and drawn.
TEST_F(PictureOsdOperations, ChangeCommandsFindingTheDrawingLineFullAreRefusedAndChangeNothing)
{
    const SOsdId id = stored(1, 64, 32);
    Bytes crop(13, 0);
    crop[0] = kScreen;
    crop[1] = id.getValue();
    // The new crop differs from the stored 64 x 32 on purpose: an unchanged rectangle is answered
    // with success before any drawing is needed.
    putLe(crop, 9, 32, 2);
    putLe(crop, 11, 16, 2);
    Bytes all(41, 0);
    all[0] = kScreen;
    all[1] = id.getValue();
    all[2] = 1;
    const Bytes block = settingsBlock(1, {0, 0, 48, 24}, {7, 9, 48, 24}, 0);
    std::copy(block.begin(), block.end(), all.begin() + 5);
    struct SCase {
        const char* name;
        uint8_t sub;
        // The payloads are held by reference, so `crop` and `all` must outlive the loop over the
        // cases.
        const Bytes& payload;
    };
    for (const SCase& c : {SCase{"crop", 0x13, crop}, SCase{"whole change", 0x14, all}}) {
        SCOPED_TRACE(c.name);
        tagSOGOsdPicInfo before;
        ASSERT_TRUE(model->getOsdInfo(id, before));
        out.composites.clear();
        {
            // Other screens' drawings promised every place of the line.
            CDrawingBudget& budget = CDrawingBudget::instance();
            // Each element holds one place of the line and gives it back when destroyed. The
            // vector lives in the inner block, so the line has room again once that block ends.
            std::vector<CDrawingBudget::CPlace> others;
            // The running number makes each reservation a different item; together they fill the
            // line up to its limit.
            for (uint16_t other = 0; other < budget.maxWaiting(); ++other) {
                others.push_back(
                    budget.reserve(CDrawingBudget::item(CDrawingBudget::EItemKind::Background, 200, other, 0)));
                ASSERT_TRUE(others.back()) << other;
            }
            EXPECT_EQ(command(0x1030, c.sub, c.payload), std::make_pair(13, 0));
            tagSOGOsdPicInfo after;
            ASSERT_TRUE(model->getOsdInfo(id, after));
            EXPECT_EQ(after.picParam.tailor, before.picParam.tailor);
            EXPECT_EQ(after.osdAttr.display, before.osdAttr.display);
            EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen))) << "the mark given back";
            // All promised places belong to `others`, so the refused command has not kept one or
            // pushed one out.
            EXPECT_EQ(budget.promised(), budget.maxWaiting()) << "no place kept for the refused command";
        }
        EXPECT_TRUE(out.composites.empty()) << "nothing drawn";
        EXPECT_EQ(command(0x1030, c.sub, c.payload), std::make_pair(0, 0)) << "taken once the line has room";
        waitIdle();
        EXPECT_FALSE(out.composites.empty()) << "and drawn";
    }
    tagSOGOsdPicInfo changed;
    ASSERT_TRUE(model->getOsdInfo(id, changed));
    // The whole change is the last case, so its rectangle must be the one stored in the end.
    EXPECT_EQ(changed.osdAttr.display, (tagSOGOsdRect{7, 9, 48, 24}));
}

// Every command that sets a picture display's rectangle refuses one the canvas does not hold
// (status 12, resource exceeded) and changes nothing; a rectangle that fills the canvas exactly is
// taken.
TEST_F(PictureOsdOperations, RectanglesBeyondTheCanvasAreRefusedWhereTheyAreSet)
{
    screen->getLayer()->SetOGCanvasSize({800, 600});
    writePng(upload + "/p.png", 8, 8);
    const auto import = [this](uint8_t sub, tagSOGOsdRect display) { return importWithDisplay(sub, display); };
    // Each refused rectangle passes the canvas by one: 0 + 801 columns, 1 + 800 columns, 1 + 600
    // rows. Both import forms are tried.
    EXPECT_EQ(import(0x11, {0, 0, 801, 600}), std::make_pair(12, 0)) << "one column too wide";
    EXPECT_EQ(import(0x05, {1, 0, 800, 600}), std::make_pair(12, 0)) << "the right edge at 801";
    EXPECT_EQ(import(0x11, {0, 1, 800, 600}), std::make_pair(12, 0)) << "the bottom edge at 601";
    EXPECT_TRUE(model->getOsds().empty()) << "no display was made";
    EXPECT_FALSE(device()->getDeviceSimulatorHelper()->getDevicesWorkStatus(DeviceWorkStatus_OsdPictureImport));
    EXPECT_EQ(import(0x11, {0, 0, 800, 600}), std::make_pair(0, 0)) << "the whole canvas";
    // Frees the imported display so that the changes below work on the stored 64 x 32 one alone.
    ASSERT_TRUE(model->deleteOsdPicParam(SOsdId(0)));

    const SOsdId id = stored(1, 64, 32);
    forget();
    out.composites.clear();
    // Sends all settings (0x14) with the stored crop, so the display rectangle is the one thing
    // that can be refused.
    const auto changeAll = [&](tagSOGOsdRect display) {
        Bytes all(41, 0);
        all[0] = kScreen;
        all[1] = id.getValue();
        all[2] = 1;
        const Bytes block = settingsBlock(1, {0, 0, 64, 32}, display, 0);
        std::copy(block.begin(), block.end(), all.begin() + 5);
        const auto answer = command(0x1030, 0x14, all);
        waitIdle();
        return answer;
    };
    // Sets position and size together (0x15) without the rest of the settings.
    const auto quickArea = [&](tagSOGOsdRect rect) {
        Bytes p(13, 0);
        p[0] = kScreen;
        p[1] = id.getValue();
        p[2] = 1;
        putLe(p, 5, rect.x, 2);
        putLe(p, 7, rect.y, 2);
        putLe(p, 9, rect.width, 2);
        putLe(p, 11, rect.height, 2);
        const auto answer = command(0x1030, 0x15, p);
        waitIdle();
        return answer;
    };
    // Sends a position alone (0x04). The size the command has to check against the canvas comes
    // from the stored display.
    const auto move = [&](uint16_t x, uint16_t y) {
        Bytes p(9, 0);
        p[0] = kScreen;
        p[1] = id.getValue();
        p[2] = 1;
        putLe(p, 5, x, 2);
        putLe(p, 7, y, 2);
        const auto answer = command(0x1030, 0x04, p);
        waitIdle();
        return answer;
    };
    const auto display = [&] {
        tagSOGOsdPicInfo info;
        EXPECT_TRUE(model->getOsdInfo(id, info));
        return info.osdAttr.display;
    };
    const std::pair<int, int> refused(12, 0);
    EXPECT_EQ(changeAll({0, 0, 16000, 16000}), refused);
    EXPECT_EQ(quickArea({0, 0, 800, 601}), refused);
    // 65535 + 1 is 65536, which would be 0 in 16 bits and appear to lie inside the canvas.
    EXPECT_EQ(quickArea({65535, 0, 1, 1}), refused) << "the sum is not cut to 16 bits";
    EXPECT_EQ(move(737, 0), refused) << "the stored 64 columns then end at 801";
    // 569 + 32 stored rows end at 601, one below the canvas.
    EXPECT_EQ(move(0, 569), refused);
    EXPECT_EQ(display(), (tagSOGOsdRect{0, 0, 64, 32})) << "refusals change nothing";
    EXPECT_TRUE(out.composites.empty()) << "and start no operation";
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));

    // 736 + 64 = 800 and 568 + 32 = 600: the lower right corner touches the canvas's edges and is
    // still inside.
    EXPECT_EQ(changeAll({736, 568, 64, 32}), std::make_pair(0, 0));
    EXPECT_EQ(display(), (tagSOGOsdRect{736, 568, 64, 32}));
    const std::pair<int, int> noAnswer(-1, -1);  // the picture paths of these two answer nothing
    EXPECT_EQ(quickArea({0, 0, 800, 600}), noAnswer);
    EXPECT_EQ(display(), (tagSOGOsdRect{0, 0, 800, 600}));
    // The display has to be small again before the move, as at the full 800 x 600 any position but
    // (0, 0) would be refused.
    EXPECT_EQ(quickArea({0, 0, 64, 32}), noAnswer);
    EXPECT_EQ(move(736, 568), noAnswer);
    EXPECT_EQ(display(), (tagSOGOsdRect{736, 568, 64, 32}));
}

// A canvas takes any size, but a display's picture is one bitmap of at most 16,777,216 pixels: a
// larger rectangle inside the canvas is refused where it is set (status 12) and changes nothing,
// so that no command answers success for a picture that could never be shown.
TEST_F(PictureOsdOperations, DisplaysLargerThanOnePictureAreRefusedWhereTheyAreSet)
{
    // Large enough to hold a 16000 x 16000 display, so that refusal comes from the limit on one
    // picture's pixels.
    screen->getLayer()->SetOGCanvasSize({16000, 16000});
    writePng(upload + "/p.png", 8, 8);
    const std::pair<int, int> refused(12, 0);
    const auto import = [this](uint8_t sub, tagSOGOsdRect display) { return importWithDisplay(sub, display); };
    EXPECT_EQ(import(0x11, {0, 0, 16000, 16000}), refused);
    // 4096 x 4097 is 16,781,312 pixels, 4096 over the limit.
    EXPECT_EQ(import(0x05, {0, 0, 4096, 4097}), refused) << "one row more than one picture holds";
    EXPECT_TRUE(model->getOsds().empty()) << "no display was made";
    EXPECT_FALSE(device()->getDeviceSimulatorHelper()->getDevicesWorkStatus(DeviceWorkStatus_OsdPictureImport));

    const SOsdId id = stored(0, 64, 32);  // switched off: the update at the end draws nothing
    forget();
    out.composites.clear();
    // Builds the payload each sub-command expects from one rectangle: the whole settings for 0x14,
    // width and height alone in 9 bytes for 0x05, and position and size for the others.
    const auto rect = [&](uint8_t sub, tagSOGOsdRect r) {
        Bytes p(13, 0);
        p[0] = kScreen;
        p[1] = id.getValue();
        p[2] = 1;
        if (sub == 0x14) {
            const Bytes block = settingsBlock(0, {0, 0, 64, 32}, r, 0);
            p.resize(41, 0);
            std::copy(block.begin(), block.end(), p.begin() + 5);
        } else if (sub == 0x05) {
            putLe(p, 5, r.width, 2);
            putLe(p, 7, r.height, 2);
            p.resize(9);
        } else {
            putLe(p, 5, r.x, 2);
            putLe(p, 7, r.y, 2);
            putLe(p, 9, r.width, 2);
            putLe(p, 11, r.height, 2);
        }
        const auto answer = command(0x1030, sub, p);
        waitIdle();
        return answer;
    };
    EXPECT_EQ(rect(0x14, {0, 0, 16000, 16000}), refused) << "all settings";
    EXPECT_EQ(rect(0x14, {0, 0, 4097, 4096}), refused) << "all settings, one column more";
    EXPECT_EQ(rect(0x05, {0, 0, 16000, 16000}), refused) << "display size";
    EXPECT_EQ(rect(0x05, {0, 0, 16384, 1025}), refused) << "display size, one row more";
    EXPECT_EQ(rect(0x15, {0, 0, 16000, 16000}), refused) << "quick area";
    tagSOGOsdPicInfo info;
    ASSERT_TRUE(model->getOsdInfo(id, info));
    EXPECT_EQ(info.osdAttr.display, (tagSOGOsdRect{0, 0, 64, 32})) << "refusals change nothing";
    EXPECT_TRUE(out.composites.empty()) << "and start no operation";
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));

    // 4096 x 4096 is exactly 16,777,216, so the limit itself is still accepted.
    EXPECT_EQ(rect(0x14, {0, 0, 4096, 4096}), std::make_pair(0, 0)) << "exactly one picture's worth";
    ASSERT_TRUE(model->getOsdInfo(id, info));
    EXPECT_EQ(info.osdAttr.display, (tagSOGOsdRect{0, 0, 4096, 4096}));
}

// The canvas changed under a stored display: switching it on, updating it and the start-up send
// draw nothing rather than a picture of the rectangle's size.
TEST_F(PictureOsdOperations, OperationsDrawNoPictureBeyondTheCanvas)
{
    const SOsdId id = stored(1, 64, 32);
    // One column narrower than the stored display. The canvas is set directly, so the stored
    // rectangle stays as it is and now reaches outside.
    screen->getLayer()->SetOGCanvasSize({63, 32});
    forget();
    operation(updateOsd, id, {1, 0})->updateProcessInfo();
    EXPECT_TRUE(out.composites.empty()) << "update";
    operation(enableOsd, id)->updateProcessInfo();
    EXPECT_TRUE(out.composites.empty()) << "enable";
    // Power-on handles the screen's displays as a whole; the id passed here does not pick one.
    operation(powerOnOsd, SOsdId(0))->updateProcessInfo();
    EXPECT_TRUE(out.composites.empty()) << "power-on";
    tagSOGOsdPicInfo info;
    ASSERT_TRUE(model->getOsdInfo(id, info));
    // The size of the drawn picture is still zero, so none was prepared and then merely held back
    // from sending.
    EXPECT_EQ(info.osdAttr.pictureSize, (tagSOGOsdSize{0, 0})) << "no picture was made";

    screen->getLayer()->SetOGCanvasSize({64, 32});
    operation(updateOsd, id, {1, 0})->updateProcessInfo();
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{true, 1}})) << "the canvas holds it again";
}

TEST_F(PictureOsdOperations, UpdateOfADisabledDisplaySendsNothing)
{
    const SOsdId id = stored(0);
    operation(updateOsd, id, {1, 1})->updateProcessInfo();
    EXPECT_TRUE(out.composites.empty());
    tagSOGOsdPicInfo info;
    ASSERT_TRUE(model->getOsdInfo(id, info));
    // stored() leaves this name empty, so a name here must come from the operation.
    EXPECT_FALSE(info.picParam.tailorThumb_webName.empty()) << "its thumbnails are refreshed";
}

TEST_F(PictureOsdOperations, SwitchingOnReportsProgressSwitchingOffDoesNot)
{
    const SOsdId id = stored(1);
    CBasicData* basic = device()->getDeviceSimulatorHelper()->getBasicData();
    // Progress is reported on one thread while another waits for the frames, and both hooks use
    // `seen`.
    std::mutex seenMutex;
    std::vector<int> seen;  // the progress stored at each report, read at its one-second sleep
    // Returns without sleeping, so the reports follow each other as fast as they can. The stored
    // progress is read here because each report is followed by one sleep.
    COsdImageEvent::setSleepForTesting([&](std::chrono::milliseconds) {
        tagSOsdProcessInfo osd;
        basic->getOsdStatusInfo(SScreenGroupId(kScreen), osd);
        std::lock_guard lock(seenMutex);
        seen.push_back(osd.progress);
    });
    // The cards take their time: 32 seconds pass while the batch goes out.
    COsdImageEvent::setWaitFrameSentForTesting([&](uint64_t, int, int) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(seenMutex);
                if (seen.size() >= 32) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    operation(enableOsd, id)->updateProcessInfo();
    {
        std::lock_guard lock(seenMutex);
        ASSERT_GE(seen.size(), 32u);
        // Each report adds 333 until the 30th reaches 9990. It stays there, as 10000 is kept for
        // the end of the operation.
        EXPECT_EQ(seen[0], 333) << "the first report at once";
        EXPECT_EQ(seen[1], 666);
        EXPECT_EQ(seen[29], 9990);
        EXPECT_EQ(seen[31], 9990) << "held from the 30th report on";
    }
    int reports = 0;
    for (const auto& call : pushes.objects()) {
        if (auto p = std::dynamic_pointer_cast<CUpload008a>(call.front())) {
            EXPECT_EQ(p->getStatus(), DeviceWorkStatus_OsdPictureLoad);
            ++reports;
        }
    }
    // At least 32 reports were seen by the sleep hook, and the final one with the full progress
    // follows without being among them.
    EXPECT_GE(reports, 33) << "every report and the final one";
    tagSOsdProcessInfo last;
    ASSERT_TRUE(basic->getOsdStatusInfo(SScreenGroupId(kScreen), last));
    EXPECT_EQ(last.state, 0);
    EXPECT_EQ(last.progress, 10000);
    EXPECT_EQ(last.info, EOsdType_Picture);
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{true, 1}}));
    EXPECT_EQ(pushes.names().back(), (std::vector<std::string>{"CUpload0042", "CUpload04b9"}));

    forget();
    // The same operation switches on and off; it follows the enable flag in the model, which
    // therefore has to be set first. The wait hook is still installed but returns at once, since
    // `seen` already has its 32 entries.
    model->enableOsd(id, 0);
    operation(enableOsd, id)->updateProcessInfo();
    for (const auto& names : pushes.names()) {
        EXPECT_NE(names.front(), "CUpload008a");
    }
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{false, 0}}));
}

// A subtitle being switched on on another screen holds the device's load status; a picture
// display's switch and update on this screen still reach the cards and the hosts (the commands
// have already changed and saved the model), and leave that status to the subtitle.
TEST_F(PictureOsdOperations, ASubtitleSwitchedOnElsewhereStopsNoPictureWork)
{
    const SOsdId id = stored(1);
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    ASSERT_NE(newScreen(kScreen + 1, 1), nullptr);
    COsdEvent subtitle(enableOsd, SScreenGroupId(kScreen + 1), SOsdId(0), {}, 0, tagSInterface{}, nullptr);
    subtitle.setHoldsBusyMark(false);
    // Takes the device's load status as a running subtitle would and stops there. The status stays
    // held until afterRun() below, and the picture operations run in between.
    subtitle.prevRun();
    ASSERT_TRUE(hub->getDevicesWorkStatus(DeviceWorkStatus_OsdPictureLoad));
    const auto lastPush = [this] {
        const auto all = pushes.names();
        // An operation that pushed nothing gives an empty list and a readable mismatch, where
        // back() on an empty vector would be undefined.
        return all.empty() ? std::vector<std::string>{} : all.back();
    };

    operation(enableOsd, id)->updateProcessInfo();
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{true, 1}}));
    EXPECT_EQ(lastPush(), (std::vector<std::string>{"CUpload0042", "CUpload04b9"}));
    forget();
    operation(updateOsd, id, {1, 0})->updateProcessInfo();
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{true, 1}})) << "a new display size sends the picture";
    EXPECT_EQ(lastPush(), (std::vector<std::string>{"CUpload0042", "CUpload04b9"}));
    // The picture operations must not clear a status they did not take.
    EXPECT_TRUE(hub->getDevicesWorkStatus(DeviceWorkStatus_OsdPictureLoad)) << "the subtitle still switches on";

    subtitle.afterRun();
    EXPECT_FALSE(hub->getDevicesWorkStatus(DeviceWorkStatus_OsdPictureLoad));
}

TEST_F(PictureOsdOperations, DeleteSwitchesTheLayerOffBeforeTheFilesGo)
{
    const SOsdId id = stored(1);
    // The parent folder is the display's own, so the check covers its thumbnails along with the
    // source picture.
    const std::string folder = fs::path(model->getStoreOsdSrcImgDir(id)).parent_path().string();
    const std::string web = COsdImageEvent::getOsdPicThumbnailToWebDirPath(SScreenGroupId(kScreen), id);
    // Stays false if the operation never waits for its frames, so a deletion that skips the wait
    // fails the test too.
    bool filesThereWhenSent = false;
    COsdImageEvent::setWaitFrameSentForTesting(
        [&](uint64_t, int, int) { filesThereWhenSent = fs::exists(folder) && fs::exists(web); });
    operation(deleteOsd, id)->updateProcessInfo();
    EXPECT_TRUE(filesThereWhenSent);
    // Parameters with the enable byte 0 and no picture: the layer goes off.
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{false, 0}}));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(web));
    EXPECT_TRUE(model->getOsds().empty());
    EXPECT_EQ(pushes.names().front(), (std::vector<std::string>{"CUpload0033", "CDetect0089"}));
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(kScreen)));
}

TEST_F(PictureOsdOperations, ClearDeletesTheItemsPresentAtTheClear)
{
    const SOsdId shown = stored(1);
    const SOsdId hidden = stored(0);
    // The paths are taken while both displays still exist, because the clear empties the model at
    // once and the folders go later.
    const std::string shownFolder = fs::path(model->getStoreOsdSrcImgDir(shown)).parent_path().string();
    const std::string hiddenFolder = fs::path(model->getStoreOsdSrcImgDir(hidden)).parent_path().string();
    model->clearOsdPicAllParam();
    EXPECT_TRUE(model->getOsds().empty()) << "emptied at once";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The files are deleted by an operation that runs after the clear has returned, so the folders
    // themselves are watched, with a limit against waiting forever.
    while ((fs::exists(shownFolder) || fs::exists(hiddenFolder)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waitIdle();
    EXPECT_FALSE(fs::exists(shownFolder));
    EXPECT_FALSE(fs::exists(hiddenFolder));
    // Two displays are deleted but one batch goes out, since the hidden one has no layer to switch
    // off.
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{false, 0}})) << "the shown one's layer goes off";

    forget();
    model->clearOsdPicAllParam();
    // There is no event to wait for when nothing should happen; the short pause gives a wrongly
    // started operation time to push.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(pushes.names().empty()) << "nothing to clear starts no operation";

    // An id made again before the queued deletion runs keeps its new picture.
    const SOsdId again = stored(0);
    const auto late = operation(deleteAllOsd, again);
    // Stands for a deletion queued before the clear whose id has since been given to a new
    // picture. Id 5 names no display at all. The operation must check the model when it runs, and
    // leave an id that is in use again alone.
    late->setDeleteAllItems({{again, true}, {SOsdId(5), false}});
    late->updateProcessInfo();
    EXPECT_EQ(model->getOsds().size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(model->getStoreOsdSrcImgFilePath(again)));
}

TEST_F(PictureOsdOperations, PowerOnSendsTheEnabledPictureWithoutMarkSaveOrPush)
{
    // The disabled display comes first and gets id 0, the id passed to the operation, yet the
    // picture sent is that of the enabled display with id 1.
    stored(0);
    stored(1);
    forget();
    operation(powerOnOsd, SOsdId(0))->updateProcessInfo();
    EXPECT_EQ(sentShapes(), (std::vector<std::pair<bool, int>>{{true, 1}}));
    // Start-up shows what is already stored: nothing in the model changes, so there is nothing to
    // save or to tell the hosts.
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(pushes.names().empty());
}

}  // namespace
