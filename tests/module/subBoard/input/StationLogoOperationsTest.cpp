// The station-logo operations on a recording FPGA output with an injected clock: what each
// operation sends and in which order, how long it waits, its progress, the running status of the
// source, the key of a text logo, and the limits and failures of a picture import.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/osd/COsdEvent.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CDetect008a.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoWorker.h"
#include "platform/CPlatformPaths.h"
#include "support/CapturedPushes.h"
#include "support/Eventually.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/og/osd/PictureTestFiles.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/input/StationLogoKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace logokit;
using picturefiles::writePng;
namespace fs = std::filesystem;

namespace {

// The tests build a station-logo event, run it with CStationLogoWorker and then read back what the
// recorders caught: the composites sent to the FPGA, the pushed objects, the waits and the stored
// settings. Most runs go through runOp, which returns after the operation ends, so the checks see
// its final state. Hooks on CStationLogoEvent replace sleeping, waiting for sent frames and, in
// one test, queueing. A progress thread works beside the operation, so the lists filled by the
// fixture's hooks are guarded by one mutex. Recorders add up within a test and must be cleared
// between operations that are compared one by one.
constexpr uint16_t kSequence = 0x2468;

class StationLogoOperations : public StationLogoTest {
protected:
    void SetUp() override
    {
        StationLogoTest::SetUp();
        // The requested duration is recorded but the thread really sleeps 1 ms, so a progress of
        // many seconds passes quickly. The lock is given back before that sleep, so that the
        // operation and its progress thread do not hold each other up.
        CStationLogoEvent::setSleepForTesting([this](std::chrono::milliseconds duration) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                sleeps.push_back(duration.count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // Here the operation would wait for its frames to leave. The hook notes the two numbers it
        // was called with and returns at once. It reads port 1, so statusWhileSending says nothing
        // about an operation on port 0.
        CStationLogoEvent::setWaitFrameSentForTesting([this](uint64_t, int step, int checks) {
            std::lock_guard<std::mutex> lock(mutex);
            waits.emplace_back(step, checks);
            // What the source's status is while the operation waits for the card.
            statusWhileSending.push_back(station(1).GetStationLogoStatus());
        });
        // A fixed hardware address takes the place of the machine's own, so the unique names do
        // not depend on where the test runs.
        COsdUniqueName::setHardwareAddressForTesting([] { return uint64_t(0); });
        upload = paramtest::testDir() + "/logoUpload";
        // Files of an earlier run are removed first. The import tests count on this: missing.png
        // must really be missing, and copy_file throws if over.png is already there.
        fs::remove_all(upload);
        fs::create_directories(upload);
    }
    // The hooks hold this fixture's pointer or a test's locals, so they are emptied before the
    // base class takes down the card. The queue hook is cleared as well, although SetUp does not
    // set it, because a test may have stopped before clearing its own.
    void TearDown() override
    {
        CStationLogoEvent::setSleepForTesting({});
        CStationLogoEvent::setWaitFrameSentForTesting({});
        CStationLogoEvent::setQueueForTesting({});
        COsdUniqueName::setHardwareAddressForTesting({});
        StationLogoTest::TearDown();
    }

    // Builds the address of one logo: the card by slot and board type, the port by video type 17
    // and index, then text or picture. The type 17 must match the one the ports were created with
    // in StationLogoTest.
    static tagSStationLogoVideoSourceInfo key(uint8_t port, uint8_t logoType)
    {
        tagSStationLogoVideoSourceInfo k;
        k.slot = kSlot;
        k.boardType = kBoard;
        k.videoType = 17;
        k.videoIdx = port;
        k.logoType = logoType;
        return k;
    }
    // Runs one operation on this thread as the worker runs it.
    std::shared_ptr<CStationLogoEvent> runOp(EStationLogoOp op, uint8_t port, uint8_t logoType,
                                             const CStationLogoEvent::SImportRequest* import = nullptr)
    {
        auto event = std::make_shared<CStationLogoEvent>(op, key(port, logoType), kSequence, tagSInterface{}, nullptr);
        // Import data is attached before processing starts, and just for the import operation; the
        // other callers leave the pointer null.
        if (import != nullptr) {
            event->setImportRequest(*import);
        }
        // This runs on the calling thread and comes back when the operation is over, or at once
        // when the source is busy and the event has to wait. No running mark is handed in, so the
        // event has to take its own.
        CStationLogoWorker().process(event);
        return event;
    }
    // Per composite: the command byte and, for parameter frames, the switch byte of its frames to
    // the card, in order ("P1" shown, "P0" hidden, "D" a data packet); "B" a frame to another board.
    std::vector<std::vector<std::string>> shapes() const
    {
        std::vector<std::vector<std::string>> all;
        for (const auto& composite : fpga.composites) {
            std::vector<std::string> one;
            for (const auto& wrapper : wrappersOf(composite)) {
                const Bytes f = lanFrame(*wrapper);
                // Bytes 1 and 2 hold the destination slot, low byte first. Frames to another board
                // are sorted out before bytes 16 and 34 are read, because those offsets have their
                // meaning here for frames to the card.
                if (u16(f, 1) != card->GetSlotToFPGA()) {
                    one.push_back("B");
                } else if (f[16] == 0x66) {
                    one.push_back(f[34] != 0 ? "P1" : "P0");
                } else {
                    one.push_back("D");
                }
            }
            all.push_back(one);
        }
        return all;
    }
    // The logo buffer of chip 0's data packets.
    Bytes sentLogo(std::size_t length) const
    {
        Bytes logo;
        for (const auto& composite : fpga.composites) {
            for (const auto& wrapper : wrappersOf(composite)) {
                const Bytes f = lanFrame(*wrapper);
                // The data packets go to both chips, so without the test of byte 7 the pixels
                // would be collected twice. The pixel bytes start at offset 54 and are joined in
                // sending order.
                if (u16(f, 1) == card->GetSlotToFPGA() && f[16] == 0x65 && f[7] == 0) {
                    logo.insert(logo.end(), f.begin() + 54, f.end());
                }
            }
        }
        // Cuts off what follows the logo in the last packet. Taking the smaller size means a
        // transfer that is too short is never filled up with zeros, so the callers' size checks
        // still catch it.
        logo.resize(std::min(logo.size(), length));
        return logo;
    }
    std::vector<std::string> flatNames() const
    {
        std::vector<std::string> all;
        for (const auto& call : pushes.names()) {
            all.insert(all.end(), call.begin(), call.end());
        }
        return all;
    }
    // The report pushes, call by call.
    std::vector<std::vector<std::string>> reports() const
    {
        std::vector<std::vector<std::string>> all;
        for (const auto& call : pushes.names()) {
            // A report is recognised by its four objects in one call. Pushes of another size, such
            // as those of the progress, are passed over, so a test can compare reports without
            // knowing how many progress steps came between.
            if (call.size() == 4) {
                all.push_back(call);
            }
        }
        return all;
    }
    // Reads the state kept in the device's basic data, not the pushed copies, so a test can check
    // what remains after the operation.
    tagSDeviceWorkProcessInfo workInfo(EDeviceWorkStatus status) const
    {
        tagSDeviceWorkProcessInfo info;
        device()->getDeviceSimulatorHelper()->getBasicData()->getDeviceWorkStatusInfo(status, info);
        return info;
    }
    // The status of the last import push, which reports the import as finished. A slow run may
    // push progress on the way as well.
    int lastImportStatus() const
    {
        std::shared_ptr<CUpload0078> last;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                // Each later import push replaces the earlier one, so progress pushed on the way
                // does not count.
                if (auto p = std::dynamic_pointer_cast<CUpload0078>(object)) {
                    last = p;
                }
            }
        }
        // No import push at all gives -1, which none of the expected results 0, 52 and 53 equals,
        // so the caller's comparison fails.
        if (!last) {
            return -1;
        }
        // Progress is in hundredths of a percent, so 10000 is 100 %. Each caller gets this check
        // along with the status, for failed imports too.
        EXPECT_EQ(uint16_t{last->getStatus().importProgress}, 10000);
        return last->getStatus().importStatus;
    }
    // Counts the requested sleeps of exactly 1000 ms, not time that really passed. It needs the
    // hooks' lock because the progress thread writes the same list.
    std::size_t secondsSlept() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<std::size_t>(std::count(sleeps.begin(), sleeps.end(), 1000));
    }

    RecordingFpgaOutput fpga;
    CapturedPushes pushes;
    inputkit::CapturedSaves saves;
    // Mutable so that the const reader secondsSlept can lock it.
    mutable std::mutex mutex;
    std::vector<long> sleeps;
    std::vector<std::pair<int, int>> waits;
    std::vector<EStationLogoStatus> statusWhileSending;
    std::string upload;
};

// Both reports carry the same four objects, with the two pairs in opposite order. The tests
// compare whole lists, so a change of order fails them.
const std::vector<std::string> kTextReport{"CUpload0005", "CUpload0015", "CUpload0006", "CUpload002a"};
const std::vector<std::string> kPictureReport{"CUpload0006", "CUpload002a", "CUpload0005", "CUpload0015"};

}  // namespace

// Follows a full text update from the stored setting to the thumbnail: hide the logo, load its
// pixels, show it again. With the frames in one composite, the card gets no show command ahead of
// the pixels it belongs to.
TEST_F(StationLogoOperations, AShownTextIsHiddenLoadedAndShownWithinOneLogoBatch)
{
    station(1).SetStationLogoInfo(textLogo());
    const auto event = runOp(updateText, 1, StationLogo_Text);
    ASSERT_TRUE(event->isInitOk());

    ASSERT_EQ(fpga.composites.size(), 1u);
    std::vector<std::string> expected{"B", "P0", "P0"};
    const auto shape = shapes().front();
    // The number of packets is taken from the result, so this comparison checks the order alone.
    // The right number is checked separately, and a wrong size is not reported as a wrong order.
    const std::size_t packets = static_cast<std::size_t>(std::count(shape.begin(), shape.end(), "D"));
    EXPECT_GT(packets, 0u);
    expected.insert(expected.end(), packets, "D");
    expected.insert(expected.end(), {"P1", "P1", "B"});
    EXPECT_EQ(shape, expected);
    // 200 x 40 pixels of 4 bytes: 32000 bytes, 32 packets for each chip, and a pause of 16 ms.
    EXPECT_EQ(packets, 2u * 32);
    EXPECT_EQ(event->getSendPauseMs(), 16u);
    // A load waits once with the numbers 300 and 200, while operations that send parameters alone
    // use 30 and 20, as the table in the next test shows.
    EXPECT_EQ(waits, (std::vector<std::pair<int, int>>{{300, 200}}));
    // Nobody marked the source before this run, so the Running seen here was set by the event
    // itself, and the Idle below shows that it was given back.
    EXPECT_EQ(statusWhileSending, std::vector<EStationLogoStatus>{StationLogoStatus_Running});
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);

    EXPECT_EQ(reports(), std::vector<std::vector<std::string>>{kTextReport}) << "pushed by the progress thread";
    EXPECT_GE(secondsSlept(), 1u);
    const tagSDeviceWorkProcessInfo done = workInfo(DeviceWorkStatus_StationLogoOther);
    EXPECT_EQ(done.state, 0);
    EXPECT_EQ(done.progress, 10000);

    // The thumbnail is drawn and copied for the web pages.
    tagSStationLogoTextInfo stored;
    // The read returns false for a text logo that cannot be drawn, so this also proves that the
    // operation left a usable setting.
    ASSERT_TRUE(station(1).GetStationLogoInfo(stored));
    EXPECT_TRUE(fs::is_regular_file(stored.thumbnailPathRk)) << stored.thumbnailPathRk;
    EXPECT_TRUE(fs::is_regular_file(stored.thumbnailPathToWeb)) << stored.thumbnailPathToWeb;
    // The logo has custom-display bit 1 set, so 50 is a direct size. Storing it during the redraw
    // must not treat it as hundredths, which would turn 50 into 0.
    EXPECT_EQ(stored.textParam.fontSize, 50) << "redrawing keeps the font size";
    EXPECT_EQ(fs::path(stored.thumbnailPathRk).filename().string().rfind("text_", 0), 0u);
}

TEST_F(StationLogoOperations, EachOperationSendsWhatItsLogoNeeds)
{
    struct Case {
        const char* name;
        EStationLogoOp op;
        uint8_t logoType;
        bool textShown;
        std::vector<std::vector<std::string>> shape;
        std::vector<std::pair<int, int>> waits;
        std::size_t reports;
    };
    // In these cases logoType 0 is the text logo. A hidden text gives four hide frames and no
    // data. A new position hides and shows the logo again without sending its pixels, so the card
    // keeps the loaded ones.
    const std::vector<Case> cases = {
        {"text off: parameters only, reported twice",
         updateText,
         0,
         false,
         {{"B", "P0", "P0", "P0", "P0", "B"}},
         {{30, 20}},
         2},
        {"position of the text", setTextParam, 0, true, {{"B", "P0", "P0", "P1", "P1", "B"}}, {{30, 20}}, 1},
        {"text switched off", closeText, 0, false, {{"B", "P0", "P0", "P0", "P0", "B"}}, {{30, 20}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders keep adding across operations. Without these three calls the second case
        // would also be compared with the frames, reports and waits of the first.
        fpga.composites.clear();
        pushes.clear();
        waits.clear();
        station(1).SetStationLogoInfo(textLogo(c.textShown ? 1 : 0));
        runOp(c.op, 1, c.logoType);
        EXPECT_EQ(shapes(), c.shape);
        EXPECT_EQ(waits, c.waits);
        // The hidden update reports twice: once from the operation and once when its progress
        // thread ends. The other two cases report once.
        EXPECT_EQ(reports().size(), c.reports);
        EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
    }
}

TEST_F(StationLogoOperations, ProgressClimbsBelow99AndEndsAt100)
{
    // A hidden text gives the slower count in steps of 11 %. The values before the end run 0,
    // 1100, 2200 and so on up to 8 x 1100 = 8800, and then the finished operation sets 10000.
    station(1).SetStationLogoInfo(textLogo(0));
    std::vector<uint16_t> seen;
    // The operation ends while the progress thread still counts: hold it in the pause until the
    // thread has pushed a step past 0 (a thread that starts late under a sanitizer pushed none).
    const auto stepped = [this] {
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                if (auto p = std::dynamic_pointer_cast<CUpload008a>(object); p && p->getProcessInfo().progress > 0) {
                    return true;
                }
            }
        }
        return false;
    };
    // This takes the place of the fixture's hook, so waits and statusWhileSending stay empty in
    // this test. The limit of 30 seconds keeps a progress thread that never counts from hanging
    // the run; the size check below then fails instead.
    CStationLogoEvent::setWaitFrameSentForTesting(
        [&](uint64_t, int, int) { eventually(stepped, std::chrono::seconds(30)); });
    runOp(updateText, 1, StationLogo_Text);
    for (const auto& call : pushes.objects()) {
        for (const auto& object : call) {
            if (auto p = std::dynamic_pointer_cast<CUpload008a>(object)) {
                EXPECT_EQ(p->getStatus(), DeviceWorkStatus_StationLogoOther);
                seen.push_back(p->getProcessInfo().progress);
            }
        }
    }
    // The smallest good run pushes three values: 0, one step and 10000. The accesses to front,
    // back and index 1 rely on this check.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen[1], 1100) << "9 steps of 11 % while the text is off";
    EXPECT_EQ(seen.back(), 10000);
    // The last value is left out because it is the 10000 of the finished operation. Each earlier
    // one must stay at or below the last counted step.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_LE(seen[i], 8800) << i;
    }
}

TEST_F(StationLogoOperations, TextIsKeyedAgainstItsBackgroundOrItsWhiteOnBlackMask)
{
    tagSStationLogoTextInfo ordinary = textLogo();
    // The last number of a colour is its blue part, so this background is sent as blue 200, green
    // 0, red 0. White text on it differs in all three bytes.
    ordinary.textParam.bgColor = {8, 0, 0, 0, 200};
    station(1).SetStationLogoInfo(ordinary);
    runOp(updateText, 1, StationLogo_Text);
    const Bytes logo = sentLogo(200 * 40 * 4);
    ASSERT_EQ(logo.size(), 200u * 40 * 4);
    std::size_t background = 0;
    for (std::size_t i = 0; i < logo.size(); i += 4) {
        // A pixel is four bytes: key, blue, green, red. Key 0 is expected for an exact match with
        // the background and 1 for anything else, so the mixed pixels at the edge of a letter
        // count as text.
        const bool isBackground = logo[i + 1] == 200 && logo[i + 2] == 0 && logo[i + 3] == 0;
        EXPECT_EQ(logo[i], isBackground ? 0 : 1) << i;
        background += isBackground ? 1 : 0;
    }
    // Both bounds are needed: a blank logo would have 8000 background pixels and a completely
    // filled one none, and the loop above would accept either.
    EXPECT_GT(background, 0u);
    EXPECT_LT(background, 200u * 40);

    // Text in the background's own colour: the key comes from the mask, the colours from the text.
    fpga.composites.clear();
    tagSStationLogoTextInfo same = textLogo();
    // With one colour for text and background, comparing pixels with the background would give key
    // 0 everywhere and the text would vanish.
    same.textParam.fontColor = {8, 0, 0, 0, 200};
    same.textParam.bgColor = {8, 0, 0, 0, 200};
    station(1).SetStationLogoInfo(same);
    runOp(updateText, 1, StationLogo_Text);
    const Bytes masked = sentLogo(200 * 40 * 4);
    ASSERT_EQ(masked.size(), logo.size());
    std::size_t keyed = 0;
    for (std::size_t i = 0; i < masked.size(); i += 4) {
        EXPECT_EQ(masked[i + 1], 200) << i;
        // The key byte is 0 or 1, so the sum is the number of keyed pixels.
        keyed += masked[i];
    }
    EXPECT_GT(keyed, 0u) << "the letters are keyed although they have the background's colour";
    EXPECT_LT(keyed, 200u * 40);
}

TEST_F(StationLogoOperations, APictureIsSentAsKeyedPixelsAtItsOwnSize)
{
    const std::string file = upload + "/p.png";
    writePng(file, 4, 2);
    CStationLogoEvent::SImportRequest import;
    import.path = file;
    import.display = {3, 4, 100, 100};
    import.opacity = 30;
    import.isDefault = 0;
    // The picture must be switched on before the import. A picture that is off sends nothing, as
    // the end of this test shows, and there would be no pixels to compare.
    station(1).SetStationLogoSwitch(StationLogo_Picture, 1);
    runOp(importPic, 1, StationLogo_Picture, &import);
    EXPECT_EQ(lastImportStatus(), 0);

    tagSStationLogoPicInfo stored;
    ASSERT_TRUE(station(1).GetStationLogoInfo(stored));
    EXPECT_EQ(stored.fileName, "p.png");
    EXPECT_EQ(stored.picOpacity, 30);
    EXPECT_EQ(stored.isDefault, 0);
    EXPECT_EQ((std::vector<int>{stored.display.x, stored.display.y, stored.display.w, stored.display.h}),
              (std::vector<int>{3, 4, 4, 2}))
        << "the picture's own size";
    EXPECT_EQ(fs::path(stored.thumbnailPathRk).extension(), ".png");
    EXPECT_TRUE(fs::is_regular_file(stored.thumbnailPathRk));
    EXPECT_TRUE(fs::is_regular_file(stored.thumbnailPathToWeb));

    // 4 x 2 pixels of 4 bytes make 32 bytes, far less than a packet can carry, so the length given
    // here also cuts away the rest of the packet.
    const Bytes logo = sentLogo(4 * 2 * 4);
    ASSERT_EQ(logo.size(), 32u);
    for (std::size_t i = 0; i < 8; ++i) {
        // Pixels go row by row. Pixel 5 is x = 1, y = 1 and lies in bytes 20 to 23, which must be
        // 1, 1, 0x20, 1.
        const std::size_t x = i % 4;
        const std::size_t y = i / 4;
        EXPECT_EQ(Bytes(logo.begin() + static_cast<std::ptrdiff_t>(4 * i),
                        logo.begin() + static_cast<std::ptrdiff_t>(4 * i + 4)),
                  (Bytes{1, static_cast<uint8_t>(x), 0x20, static_cast<uint8_t>(y)}))
            << "key 1, then blue, green, red";
    }
    EXPECT_EQ(reports(), std::vector<std::vector<std::string>>{kPictureReport});
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);

    // Switched off, an update sends nothing but still reports and finishes its progress.
    station(1).SetStationLogoSwitch(StationLogo_Picture, 0);
    fpga.composites.clear();
    pushes.clear();
    runOp(updatePic, 1, StationLogo_Picture);
    EXPECT_TRUE(fpga.composites.empty());
    EXPECT_EQ(reports(), std::vector<std::vector<std::string>>{kPictureReport});
    EXPECT_EQ(workInfo(DeviceWorkStatus_StationLogoOther).progress, 10000);
}

TEST_F(StationLogoOperations, AFailedImportChangesNothingAndSaysWhy)
{
    // A first picture in place.
    writePng(upload + "/first.png", 8, 8);
    CStationLogoEvent::SImportRequest first;
    first.path = upload + "/first.png";
    first.display = {0, 0, 8, 8};
    runOp(importPic, 0, StationLogo_Picture, &first);
    ASSERT_EQ(lastImportStatus(), 0);
    tagSStationLogoPicInfo before;
    // The complete stored record is kept for comparison, including the thumbnail paths, so a
    // failed import that altered any compared field is noticed.
    ASSERT_TRUE(station(0).GetStationLogoInfo(before));

    // The two pictures differ by one column, which puts the limit exactly between them: 512 x 512
    // is accepted and 513 x 512 refused.
    writePng(upload + "/wide.png", 513, 512);
    writePng(upload + "/square.png", 512, 512);
    std::ofstream(upload + "/junk.png") << "not a picture";
    // A small picture padded to exactly 1 MiB, and one byte more.
    writePng(upload + "/mib.png", 4, 4);
    // The copy is made before either file is resized, so both hold the same good picture. Bytes
    // added behind the end of a PNG do not spoil it, and the file size alone decides.
    fs::copy_file(upload + "/mib.png", upload + "/over.png");
    fs::resize_file(upload + "/mib.png", 1048576);
    fs::resize_file(upload + "/over.png", 1048577);
    struct Case {
        std::string file;
        int status;
    };
    // 52 stands for a file that is missing or no picture, 53 for one that is too large. The
    // refused files come first, so they are all held against first.png.
    const std::vector<Case> cases = {
        {"missing.png", 52}, {"junk.png", 52}, {"over.png", 53}, {"wide.png", 53}, {"mib.png", 0}, {"square.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        pushes.clear();
        CStationLogoEvent::SImportRequest import;
        import.path = upload + "/" + c.file;
        import.display = {1, 1, 8, 8};
        import.opacity = 9;
        runOp(importPic, 0, StationLogo_Picture, &import);
        EXPECT_EQ(lastImportStatus(), c.status);
        tagSStationLogoPicInfo after;
        station(0).GetStationLogoInfo(after);
        if (c.status != 0) {
            EXPECT_EQ(after, before) << "the settings stay";
            // An import may delete the old thumbnails only after the new picture was accepted.
            // Deleting them earlier would leave the unchanged settings pointing at nothing.
            EXPECT_TRUE(fs::is_regular_file(before.thumbnailPathRk)) << "the old files stay";
            EXPECT_TRUE(fs::is_regular_file(before.thumbnailPathToWeb));
        } else {
            EXPECT_EQ(after.fileName, c.file);
            EXPECT_FALSE(fs::exists(before.thumbnailPathRk)) << "the old files go";
            // The accepted picture becomes the one in place, so square.png is checked for removing
            // the files of mib.png.
            before = after;
        }
    }
}

TEST_F(StationLogoOperations, AnUnloadableSettingIsStillReportedAndEndsTheRunningStatus)
{
    ASSERT_TRUE(station(1).TryStartStationLogoWork()) << "the command's mark, handed to its operation";
    // No picture file: the picture logo cannot be loaded and is switched off.
    station(1).SetStationLogoSwitch(StationLogo_Picture, 1);
    auto event = std::make_shared<CStationLogoEvent>(updatePic, key(1, StationLogo_Picture), kSequence, tagSInterface{},
                                                     nullptr);
    // Tells the event that the mark taken above is its own. Without it the event would find the
    // source busy and wait for a holder that never finishes.
    event->setHoldsRunningMark(true);
    CStationLogoWorker().process(event);
    EXPECT_TRUE(fpga.composites.empty());
    EXPECT_EQ(reports(), std::vector<std::vector<std::string>>{kPictureReport});
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
    // Switching the logo off keeps later updates from trying the same missing file again, and the
    // mark must be freed on this path as on a successful one.
    EXPECT_EQ(station(1).GetStationLogoSwitch(StationLogo_Picture), 0);
}

TEST_F(StationLogoOperations, PowerOnSwitchesUnshownLogosOffWhileHotPlugLeavesThem)
{
    station(0).SetStationLogoInfo(textLogo());
    station(1).SetStationLogoInfo(textLogo(0));
    // A power-on event names no source, because it goes through the logos of the whole device. The
    // hot-plug event further down names one card by slot and board type.
    auto powerOn = std::make_shared<CStationLogoEvent>(devicePowerOn, 0, tagSInterface{}, nullptr);
    CStationLogoWorker().process(powerOn);
    // Port 0's text, then port 1's switch-off.
    const auto all = shapes();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::count(all[0].begin(), all[0].end(), "P1"), 2);
    EXPECT_GT(std::count(all[0].begin(), all[0].end(), "D"), 0);
    // Power-on sends hide frames for a logo that is off, so the card does not go on showing one.
    // The hot plug skips it, which leaves one composite instead of two.
    EXPECT_EQ(all[1], (std::vector<std::string>{"B", "P0", "P0", "P0", "P0", "B"}));

    fpga.composites.clear();
    auto plugged = std::make_shared<CStationLogoEvent>(boardHotPlug, kSlot, kBoard, 0, tagSInterface{}, nullptr);
    CStationLogoWorker().process(plugged);
    const auto again = shapes();
    ASSERT_EQ(again.size(), 1u) << "only the shown logo";
    EXPECT_EQ(std::count(again[0].begin(), again[0].end(), "P1"), 2);
}

// A command's operation holds its source's mark while it waits in the pool. A resolution change
// of that source that comes meanwhile would redraw the logo folders the operation fills: it waits
// behind the operation and runs, with the mark handed on, when the operation ends. A hot plug and
// a power-on (a card's or the device's logos) send theirs and leave the mark to its holder, so that
// a second command is still refused (13).
TEST_F(StationLogoOperations, AnOperationThatFindsItsSourceBusyRunsAfterTheHolder)
{
    station(0).SetStationLogoInfo(textLogo());
    station(1).SetStationLogoInfo(textLogo());
    std::vector<std::shared_ptr<CStationLogoEvent>> queued;
    // Accepts each event without running it. The test decides when a queued event is processed and
    // can look at the source in between.
    CStationLogoEvent::setQueueForTesting([&](const std::shared_ptr<CStationLogoEvent>& event, EEventRunMode) {
        queued.push_back(event);
        return true;
    });
    ASSERT_TRUE(station(1).TryStartStationLogoWork()) << "the queued command's mark";
    auto command =
        std::make_shared<CStationLogoEvent>(updateText, key(1, StationLogo_Text), kSequence, tagSInterface{}, nullptr);
    command->setHoldsRunningMark(true);

    // The event returns without sending and is not queued either: it is kept with the source until
    // the holder of the mark ends.
    runOp(redrawText, 1, StationLogo_Text);
    EXPECT_TRUE(fpga.composites.empty()) << "the resolution change sent nothing yet";
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Running);
    CStationLogoWorker().process(
        std::make_shared<CStationLogoEvent>(boardHotPlug, kSlot, kBoard, 0, tagSInterface{}, nullptr));
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Running) << "after the hot plug";
    CStationLogoWorker().process(std::make_shared<CStationLogoEvent>(devicePowerOn, 0, tagSInterface{}, nullptr));
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Running) << "after the power-on";
    EXPECT_FALSE(station(1).TryStartStationLogoWork()) << "a second command";
    // Two shown logos from the hot plug and two from the power-on make four. The waiting redraw
    // has added none.
    EXPECT_EQ(fpga.composites.size(), 4u) << "the hot plug and the power-on sent their logos";

    // The command's operation ends: the waiting one is queued holding the mark, and runs.
    CStationLogoWorker().process(command);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->getOp(), redrawText);
    // The mark passes straight to the next event. If it were freed and taken again, a command
    // could slip in between and work on the same logo folders.
    EXPECT_TRUE(queued[0]->holdsRunningMark());
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Running) << "handed on, never idle between";
    EXPECT_FALSE(station(1).TryStartStationLogoWork()) << "a command between the two";
    // Clears what the hot plug, the power-on and the command recorded, so the checks below speak
    // of the handed-on event alone.
    fpga.composites.clear();
    statusWhileSending.clear();
    CStationLogoWorker().process(queued[0]);
    EXPECT_EQ(fpga.composites.size(), 1u);
    EXPECT_EQ(statusWhileSending, std::vector<EStationLogoStatus>{StationLogoStatus_Running});
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
    // The hook refers to the local list, so it is removed while that list still exists.
    CStationLogoEvent::setQueueForTesting({});

    // On an idle source the event takes the mark for its own work and gives it back.
    statusWhileSending.clear();
    runOp(redrawText, 1, StationLogo_Text);
    EXPECT_EQ(statusWhileSending, std::vector<EStationLogoStatus>{StationLogoStatus_Running});
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
}

// An update of a hidden text reports before its progress thread ends (and reports again at that
// end): the source stays marked until the whole operation is over.
TEST_F(StationLogoOperations, AHiddenTextUpdateHoldsTheMarkUntilItsProgressEnds)
{
    station(1).SetStationLogoInfo(textLogo(0));
    ASSERT_TRUE(station(1).TryStartStationLogoWork());
    auto event =
        std::make_shared<CStationLogoEvent>(updateText, key(1, StationLogo_Text), kSequence, tagSInterface{}, nullptr);
    event->setHoldsRunningMark(true);
    // Atomic, because this thread sets it while the progress thread reads it.
    std::atomic<bool> secondsGoOn{false};
    // Sleeps of one second are the progress steps. Holding them keeps the operation running for as
    // long as the test needs, while shorter pauses return at once. The 30 seconds are a limit in
    // case the flag is never set.
    CStationLogoEvent::setSleepForTesting([&](std::chrono::milliseconds duration) {
        if (duration == std::chrono::seconds(1)) {
            eventually([&] { return secondsGoOn.load(); }, std::chrono::seconds(30));
        }
    });
    // The operation needs its own thread, since processing does not return until the held progress
    // has ended.
    std::thread worker([&] { CStationLogoWorker().process(event); });
    // The result is kept and checked after the join. A failed ASSERT here would leave the test
    // with a running thread, and destroying that ends the whole program.
    const bool reported = eventually([&] { return !reports().empty(); });
    // Time for a mark freed by that first report to show.
    eventually([&] { return station(1).GetStationLogoStatus() == StationLogoStatus_Idle; },
               std::chrono::milliseconds(200));
    // Tries what a second command would do. A status read alone would not show that the mark is
    // really refused.
    const bool secondCommand = station(1).TryStartStationLogoWork();
    secondsGoOn = true;
    worker.join();
    EXPECT_TRUE(reported);
    EXPECT_FALSE(secondCommand) << "a command while the operation still runs";
    EXPECT_EQ(reports().size(), 2u);
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
}
