// The background-picture operations: the import with its files, statuses and pushes, the apply with
// its progress, and the deletes; run on the test's thread with the clocks injected.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COsdEvent.h"
#include "module/progress/CDetect0078.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "runtime/picture/CSkiaPicture.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/og/backgroundImage/BackgroundImageKit.h"
#include "tests/module/og/osd/PictureTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace featurecmd;
namespace fs = std::filesystem;

class BackgroundImageProcess : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        backBoard();
        card = netportCard(3, {{0, 0}});
        screen = screenOf(2, {card});
        giveCanvas(card);
        ASSERT_TRUE(screen->getLayer()->SetOGCanvasSize({1366, 768}));
        fs::remove_all(screen->getSaveDir() + "/bkg");
        fs::remove_all(model().getPublicThumbnailDir());
        CProcessBase::setSleepForTesting(
            [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        CBackgroundImageProcess::setSleepForTesting([](std::chrono::milliseconds) {});
        CA2FBackgroundImgFrame::setWaitFrameSentForTesting([](uint64_t, int, int) { return true; });
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        forget();
    }
    void TearDown() override
    {
        CProcessBase::setSleepForTesting(nullptr);
        CBackgroundImageProcess::setSleepForTesting(nullptr);
        CA2FBackgroundImgFrame::setWaitFrameSentForTesting(nullptr);
        FeatureCommandTest::TearDown();
    }
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    COutputGroupBackgroundImage& model() { return *screen->getImage(); }

    // Imports `source` as picture `id` on this thread; the import status it left.
    uint8_t import(const std::string& source, uint8_t id = 0, uint8_t mode = 1)
    {
        CBackgroundImageProcess process(screen, mode, id, "Bild", source, kSequence, {}, nullptr);
        process.updateProcessInfo();
        return hub()->getBasicData()->getImportExportStatus().importStatus;
    }
    // The push calls, runs of import progress pushes taken as one.
    Names pushRuns() const
    {
        Names runs;
        for (const auto& call : pushes.names()) {
            if (runs.empty() || runs.back() != call || call != std::vector<std::string>{"CUpload0078"}) {
                runs.push_back(call);
            }
        }
        return runs;
    }
    std::string sourceFile(const std::string& name) const { return screen->getSaveDir() + "/" + name; }

    COutputBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(BackgroundImageProcess, ImportStoresThePictureItsThumbnailsAndTheListEntry)
{
    const std::string source = sourceFile("upload.jpg");
    bkgkit::writePicture(source, 120, 60);
    EXPECT_EQ(import(source, 3, 2), 0);

    const fs::path store = model().getStoreBkgImgDir(3);
    EXPECT_TRUE(fs::exists(store / "src" / "srcImage"));
    std::map<std::string, std::string> thumbnails;
    for (const auto& entry : fs::directory_iterator(store / "thumnail")) {
        const std::string name = entry.path().filename().string();
        thumbnails[name.substr(0, 3)] = name;
    }
    ASSERT_EQ(thumbnails.size(), 3u);
    for (const char* kind : {"FUL", "PRO", "TIL"}) {
        SCOPED_TRACE(kind);
        const std::string& name = thumbnails[kind];
        EXPECT_EQ(name.substr(name.size() - 5), ".webp");
        // Each is 800 wide at the canvas's aspect (1366 x 768: 449.78 cut to 449).
        CSkiaPicture picture;
        ASSERT_TRUE(picture.loadImage((store / "thumnail" / name).string()));
        EXPECT_EQ(picture.GetWidth(), 800u);
        EXPECT_EQ(picture.GetHeight(), 449u);
        EXPECT_TRUE(fs::exists(model().getPublicThumbnailDir() + "/3/" + name));
    }
    tagSOGImageInfo image;
    ASSERT_TRUE(model().getImageInfoById(3, image));
    EXPECT_EQ(image.mode, 2);
    EXPECT_EQ(image.name, "Bild");
    EXPECT_EQ(image.md5.size(), 32u);

    const tagSImportExportStatus status = hub()->getBasicData()->getImportExportStatus();
    EXPECT_EQ(status.fileType, 5);
    EXPECT_EQ(status.copyStatus, 0);
    // Copies of the packed progress fields: a reference to one could be misaligned.
    EXPECT_EQ(uint16_t{status.copyProgress}, 10000);
    EXPECT_EQ(uint16_t{status.importProgress}, 10000);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    EXPECT_EQ(pushRuns(), (Names{{"CUpload0078"}, {"CUpload0033", "CUpload003c", "CUpload06b9"}, {"CDetect0089"}}));
    EXPECT_FALSE(saved().empty());
}

TEST_F(BackgroundImageProcess, AFailedImportLeavesOnlyTheEmptyStoreFolder)
{
    const std::string picture = sourceFile("good.jpg");
    bkgkit::writePicture(picture, 16, 16);
    const std::string text = sourceFile("text.jpg");
    filetext::writeFile(text, "not a picture");
    const std::string tooLarge = sourceFile("large.jpg");
    std::ofstream(tooLarge, std::ios::binary).close();
    fs::resize_file(tooLarge, CBackgroundImageProcess::kMaxImportBytes + 1);  // sparse
    // A whole header and half a body: it reads as a picture until its rows are decoded.
    const std::string cut = sourceFile("cut.png");
    picturefiles::writePng(cut, 256, 256);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    const std::string limit = sourceFile("limit.jpg");
    std::ofstream(limit, std::ios::binary).close();
    fs::resize_file(limit, CBackgroundImageProcess::kMaxImportBytes);

    struct Case {
        const char* what;
        std::string source;
        uint8_t status;
        bool copied;
    };
    const Case cases[] = {
        {"missing", sourceFile("none.jpg"), 52, false},
        {"over 100 MiB", tooLarge, 53, false},
        // Exactly 100 MiB passes the size check; zeros are no picture.
        {"exactly 100 MiB", limit, 3, true},
        {"not a picture", text, 3, true},
        {"a body cut in half", cut, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        EXPECT_EQ(import(c.source, 0), c.status);
        EXPECT_TRUE(model().getBackgroundImageInfo().empty());
        const fs::path store = model().getStoreBkgImgDir(0);
        EXPECT_TRUE(fs::is_directory(store));
        EXPECT_TRUE(fs::is_empty(store));
        EXPECT_FALSE(fs::exists(model().getPublicThumbnailDir() + "/0"));
        EXPECT_EQ(hub()->getBasicData()->getImportExportStatus().copyStatus, c.copied ? 0 : 255);
        EXPECT_EQ(pushRuns(), (Names{{"CUpload0078"}, {"CDetect0089"}}));
        EXPECT_EQ(model().createNewBackgroundImageId(), 0);
        EXPECT_TRUE(fs::exists(c.source) || c.status == 52);
    }

    // The store folder cannot be made: the copy fails.
    fs::remove_all(model().getStoreBkgImgDir(0));
    filetext::writeFile(model().getStoreBkgImgDir(0), "in the way");
    EXPECT_EQ(import(picture, 0), 13);
}

TEST_F(BackgroundImageProcess, AnImportWhileTheDeviceImportsChangesNothing)
{
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    const std::string source = sourceFile("p.jpg");
    bkgkit::writePicture(source, 16, 16);
    hub()->getBasicData()->setImportStatusAndProcess(7, 1);
    EXPECT_EQ(import(source), 7);
    EXPECT_TRUE(model().getBackgroundImageInfo().empty());
    // No import progress at all; the monitoring figure is still pushed.
    EXPECT_EQ(pushes.names(), (Names{{"CDetect0089"}}));
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
}

// The imports of one round of the race test below; the hand-off sees them through these.
struct SImportRace {
    std::atomic<int> claimed{0};
    std::atomic<int> returned{0};
};
std::atomic<SImportRace*> s_importRace{nullptr};
thread_local bool t_importThread = false;
thread_local bool t_claimed = false;

// An import pushes its first progress (0x0078) right after it claimed the device's import status.
// That push is held until the other import of the round has returned or claimed too (1 s at most):
// the other one then always looks at the status while this one holds it.
void holdTheFirstProgress(const IDataToHost::PushList& objects, EUploadMethod)
{
    SImportRace* race = s_importRace.load();
    if (race == nullptr || !t_importThread || t_claimed || objects.empty() ||
        objects.front()->getClassName() != "CUpload0078") {
        return;
    }
    t_claimed = true;
    ++race->claimed;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (race->claimed.load() + race->returned.load() < 2 && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
}

// Two imports that start at the same moment on the worker pool: whichever claims the device's
// import status first runs; the other is refused and never copies into the store beside it.
TEST_F(BackgroundImageProcess, ImportsThatStartTogetherRunOneAtATime)
{
    IDataToHost::setUploadHandOffForTesting(&holdTheFirstProgress);
    bool bothRan = false;
    // A missing source ends each import at once, so many rounds stay cheap.
    const std::string missing = sourceFile("missing.jpg");
    for (int round = 0; round < 2000 && !bothRan; ++round) {
        SImportRace race;
        s_importRace = &race;
        std::atomic<int> ready{0};
        const auto run = [&] {
            t_importThread = true;
            CBackgroundImageProcess process(screen, 1, 0, "Bild", missing, kSequence, {}, nullptr);
            ++ready;
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            process.updateProcessInfo();
            ++race.returned;
        };
        std::thread first(run);
        std::thread second(run);
        first.join();
        second.join();
        s_importRace = nullptr;
        bothRan = race.claimed.load() > 1;
    }
    IDataToHost::setUploadHandOffForTesting(nullptr);
    EXPECT_FALSE(bothRan);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
}

TEST_F(BackgroundImageProcess, ThumbnailsKeepTheCanvasAspect)
{
    struct Case {
        uint16_t width;
        uint16_t height;
        int thumbnail;
    };
    for (const Case c : {Case{3840, 2160, 450}, Case{1920, 1200, 500}, Case{1366, 768, 449}}) {
        EXPECT_EQ(CBackgroundImageProcess::thumbnailHeight(c.width, c.height), c.thumbnail);
    }
}

TEST_F(BackgroundImageProcess, ApplyProgressRisesBy50AndEndsWithTheSendsResult)
{
    bkgkit::writePicture(model().getStoreBkgImgDir(1) + "/src/srcImage", 16, 16);
    model().setImageInfos(1, 0, 1, {{1, 0, "p", ""}});
    CBasicData* basic = hub()->getBasicData();
    std::vector<uint16_t> seen;
    std::atomic<int> sleeps{0};
    CBackgroundImageProcess::setSleepForTesting([&](std::chrono::milliseconds) {
        tagSImageProcessInfo info;
        basic->getImageStatusInfo(SScreenGroupId(2), info);
        seen.push_back(info.progress);
        ++sleeps;
    });
    struct Case {
        bool left;
        uint16_t state;
    };
    for (const Case c : {Case{true, 0}, Case{false, 258}}) {
        SCOPED_TRACE(c.state);
        seen.clear();
        sleeps = 0;
        // The frames leave once the progress has run for 200 seconds.
        CA2FBackgroundImgFrame::setWaitFrameSentForTesting([&](uint64_t, int, int) {
            while (sleeps < 200) {
                std::this_thread::yield();
            }
            return c.left;
        });
        CBackgroundImageProcess apply(screen, kSequence, {}, nullptr);
        apply.updateProcessInfo();
        ASSERT_GE(seen.size(), 200u);
        for (std::size_t k = 0; k < 200; ++k) {
            ASSERT_EQ(seen[k], std::min<std::size_t>(50 * k, 9900)) << k;
        }
        tagSImageProcessInfo last;
        ASSERT_TRUE(basic->getImageStatusInfo(SScreenGroupId(2), last));
        EXPECT_EQ(last.state, c.state);
        EXPECT_EQ(last.progress, 10000);
        EXPECT_EQ(last.info, 1);
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_BackgroundApply));
    }
}

// Two applies that start at the same moment on the worker pool: whichever claims the device's
// background status first sends; the other waits for its end and never sends beside it.
TEST_F(BackgroundImageProcess, AppliesThatStartTogetherSendOneAfterTheOther)
{
    // No picture file: each apply sends only its parameter frames, so many rounds stay cheap.
    model().setImageInfos(1, 0, 1, {{1, 0, "p", ""}});
    // The wait of an apply for the other one's end lasts until that end (at most 1 s); a second
    // of the progress lasts 0.1 ms, so that its pushes stay few.
    CBackgroundImageProcess::setSleepForTesting([this](std::chrono::milliseconds step) {
        if (step != std::chrono::milliseconds(500)) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (hub()->getDevicesWorkStatus(DeviceWorkStatus_BackgroundApply) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
    });
    std::atomic<int> sending{0};
    std::atomic<bool> overlapped{false};
    // A send lasts until the other apply could have joined it (0.2 ms) or has joined it.
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting([&](uint64_t, int, int) {
        ++sending;
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (!overlapped && std::chrono::steady_clock::now() < end) {
            overlapped = overlapped || sending.load() > 1;
            std::this_thread::yield();
        }
        --sending;
        return true;
    });
    for (int round = 0; round < 2000 && !overlapped; ++round) {
        std::atomic<int> ready{0};
        const auto apply = [&] {
            CBackgroundImageProcess process(screen, kSequence, {}, nullptr);
            ++ready;
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            process.updateProcessInfo();
        };
        std::thread first(apply);
        std::thread second(apply);
        first.join();
        second.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_BackgroundApply));
}

TEST_F(BackgroundImageProcess, DeletingTheShownPictureHidesItAndSendsTheChange)
{
    bkgkit::storePicture(model(), 1, "one");
    bkgkit::storePicture(model(), 2, "two");
    model().setImageInfos(2, 0, 1, {{1, 0, "a", ""}, {2, 0, "b", ""}});

    CBackgroundImageProcess(screen, uint8_t(1), kSequence, tagSInterface{}, nullptr).updateProcessInfo();
    EXPECT_TRUE(sends().empty());
    EXPECT_FALSE(fs::exists(model().getStoreBkgImgDir(1)));

    CBackgroundImageProcess(screen, uint8_t(2), kSequence, tagSInterface{}, nullptr).updateProcessInfo();
    EXPECT_EQ(sends(), (Kinds{{73}}));
    EXPECT_EQ(model().getImageIsShow(), 0);
    EXPECT_EQ(model().getCurrentImageId(), 2);
    EXPECT_TRUE(model().getBackgroundImageInfo().empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033"}, {"CDetect0089"}, {"CUpload0033"}, {"CDetect0089"}}));
}

TEST_F(BackgroundImageProcess, DeletingEveryPictureRemovesTheStoreButNotThePublicCopies)
{
    bkgkit::storePicture(model(), 4, "four");
    filetext::writeFile(model().getPublicThumbnailDir() + "/4/FULx.webp", "x");
    model().setImageInfos(4, 0, 1, {{4, 0, "a", ""}});
    CBackgroundImageProcess(screen, CBackgroundImageProcess::kEveryImage, kSequence, tagSInterface{}, nullptr)
        .updateProcessInfo();
    EXPECT_EQ(sends(), (Kinds{{72}}));
    EXPECT_FALSE(fs::exists(screen->getSaveDir() + "/bkg"));
    EXPECT_TRUE(fs::exists(model().getPublicThumbnailDir() + "/4/FULx.webp"));
    EXPECT_TRUE(model().getBackgroundImageInfo().empty());
    EXPECT_EQ(model().getImageIsShow(), 0);
}

// The halves of a thumbnail name's code, read back from base 62.
std::pair<uint64_t, uint64_t> codeHalves(const std::string& code)
{
    const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const auto value = [&digits](const std::string& text) {
        uint64_t v = 0;
        for (const char c : text) {
            v = v * 62 + digits.find(c);
        }
        return v;
    };
    const std::size_t dash = code.find('-');
    return {value(code.substr(0, dash)), value(code.substr(dash + 1))};
}

TEST(ThumbnailNames, TimeCodesCarryVersionOneAndRandomCodesVersionFour)
{
    COsdUniqueName::setHardwareAddressForTesting([] { return 0x112233445566ULL; });
    // Far beyond any real clock, so this thread's order takes it as it is.
    const uint64_t now = 0x00F0000000000000ULL;
    COsdUniqueName::setClockForTesting([now] { return now; });
    COsdUniqueName::setRandomForTesting([] { return ~0ULL; });

    const auto [ab, cd] = codeHalves(COsdUniqueName::nextVersion1());
    const uint64_t t = now + 0x01B21DD213814000ULL;
    EXPECT_EQ(ab >> 32, t & 0xFFFFFFFFULL);
    EXPECT_EQ(ab & 0xF000, 0x1000u) << "version 1";
    EXPECT_EQ(cd >> 62, 2u) << "variant 10";
    EXPECT_EQ(cd & 0xFFFFFFFFFFFFULL, 0x112233445566ULL);
    // The same clock value again on this thread: one more.
    const auto [next, nextLow] = codeHalves(COsdUniqueName::nextVersion1());
    EXPECT_EQ((next >> 32) - (ab >> 32), 1u);
    static_cast<void>(nextLow);

    const auto [r1, r2] = codeHalves(COsdUniqueName::random4());
    EXPECT_EQ(r1 & 0xF000, 0x4000u) << "version 4";
    EXPECT_EQ(r2 >> 62, 2u) << "variant 10";

    COsdUniqueName::setHardwareAddressForTesting(nullptr);
    COsdUniqueName::setClockForTesting(nullptr);
    COsdUniqueName::setRandomForTesting(nullptr);
}

}  // namespace
