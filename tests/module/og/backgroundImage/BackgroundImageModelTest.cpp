// A screen's background-picture model: ids, its file, the re-validation of every picture at load
// and the public thumbnail folder it rebuilds, and the changes the operations make.
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "runtime/utils/CMD5.h"
#include "support/FileText.h"
#include "support/ScreenTestKit.h"
#include "tests/module/og/backgroundImage/BackgroundImageKit.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs each test against the model of a real listed screen, so loads and deletes act on actual
// folders: the picture store under the screen's save directory and the public thumbnail directory.
// Both outlive a single test, so SetUp removes them first; otherwise pictures left by an earlier
// test could satisfy a file check. The helpers build list entries in the model's own form or as
// JSON, without touching the disk.
class BackgroundImageModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = screenkit::listedScreen(SScreenGroupId(3));
        ASSERT_NE(screen, nullptr);
        // With an empty save directory the path below would be "/bkg" at the root of the file
        // system, so the fatal check has to come before the removal.
        ASSERT_FALSE(screen->getSaveDir().empty());
        fs::remove_all(screen->getSaveDir() + "/bkg");
        fs::remove_all(model().getPublicThumbnailDir());
    }
    void TearDown() override { screenkit::screens()->ClearOutputGroupVector(); }

    COutputGroupBackgroundImage& model() { return *screen->getImage(); }
    // An empty `name` is replaced by one made from the id: image(4, 1) has mode 1 and the name
    // "p4". The digest is left empty.
    static tagSOGImageInfo image(uint8_t id, uint8_t mode = 0, const std::string& name = "")
    {
        return {id, mode, name.empty() ? "p" + std::to_string(id) : name, ""};
    }
    // The digest is deliberately a fixed wrong text, since a load works it out from the stored
    // file.
    static json entry(uint8_t id, uint8_t mode, const std::string& name)
    {
        return {{"image_id", id}, {"image_mode", mode}, {"image_name", name}, {"image_md5", "stale"}};
    }

    std::shared_ptr<COutputGroup> screen;
};

// Nine adds use up ids 0 to 8, so the next request yields -1. Deleting 4 opens the only gap, which
// shows that ids are reused rather than counted upwards.
TEST_F(BackgroundImageModel, NewIdsAreTheLowestFreeOfNine)
{
    EXPECT_EQ(model().createNewBackgroundImageId(), 0);
    for (uint8_t id = 0; id < 9; ++id) {
        model().addNewBackGroundImage(image(id));
    }
    EXPECT_EQ(model().createNewBackgroundImageId(), -1);
    EXPECT_TRUE(model().deleteImageById(4));
    EXPECT_EQ(model().createNewBackgroundImageId(), 4);
}

TEST_F(BackgroundImageModel, FileRoundTripKeepsEveryPictureWhoseFilesAreThere)
{
    // The store folders have to exist before the load, which drops an entry whose files are
    // missing.
    bkgkit::storePicture(model(), 2, "two");
    bkgkit::storePicture(model(), 7, "seven");
    model().setImageInfos(7, 1, 1, {image(7, 2, "Zweite"), image(2, 1, "first")});

    json file;
    ASSERT_TRUE(model().paramToJson(file));
    EXPECT_EQ(file["og_imageInfo"]["imageInfo"].size(), 2u);

    // The values set above are still in the model here; without this step a load that did nothing
    // could pass the checks below.
    model().init();
    ASSERT_TRUE(model().loadParamFromJson(file));
    const tagSOGBackGroundImageInfo info = model().GetBackGroundImageInfo();
    EXPECT_EQ(info.currentImageId, 7);
    EXPECT_EQ(info.isShow, 1);
    EXPECT_EQ(info.noSignalShow, 1);
    // The list keeps the order of the file, 7 before 2, and is not sorted by id. The check is
    // fatal because the lines below index both entries.
    ASSERT_EQ(info.getBkgIds(), (std::vector<uint16_t>{7, 2}));
    EXPECT_EQ(info.imageInfos[0].name, "Zweite");
    EXPECT_EQ(info.imageInfos[0].mode, 2);
    // The digest is that of the stored picture, whatever the file said.
    EXPECT_EQ(info.imageInfos[1].md5, CMD5::CalculateFileMd5(model().getStoreBkgImgDir(2) + "/src/srcImage", 1024));
    EXPECT_NE(info.imageInfos[1].md5, "stale");
    // The web pages' copies of the thumbnails are rebuilt.
    EXPECT_TRUE(fs::exists(model().getPublicThumbnailDir() + "/7/FULx7.webp"));
    EXPECT_TRUE(fs::exists(model().getPublicThumbnailDir() + "/2/TILx2.webp"));
}

// Of the five entries only 0 is complete: 1 lacks its tile, 2 its full thumbnail, 3 its source
// copy and 4 its mode in the JSON.
TEST_F(BackgroundImageModel, LoadDropsPicturesWhoseFilesAreMissingAndStalePublicFolders)
{
    bkgkit::storePicture(model(), 0, "kept");
    bkgkit::storePicture(model(), 1, "no tile", {"FUL", "PRO"});
    bkgkit::storePicture(model(), 2, "no full", {"PRO", "TIL"});
    fs::create_directories(model().getStoreBkgImgDir(3) + "/thumnail");  // no source copy
    // No entry names id 5, so its public folder can only be a leftover.
    filetext::writeFile(model().getPublicThumbnailDir() + "/5/FULold.webp", "old");

    const json file = {{"og_imageInfo",
                        {{"current_image_id", 3},
                         {"image_is_show", 1},
                         {"no_signal_show", 0},
                         {"imageInfo",
                          {entry(0, 0, "a"),
                           entry(1, 0, "b"),
                           entry(2, 0, "c"),
                           entry(3, 0, "d"),
                           {{"image_id", 4}, {"image_name", "no mode"}}}}}}};
    // The capture has to be in place before the load, whose messages tell the reasons for the
    // drops apart; the id list alone would not.
    LogCapture log;
    ASSERT_TRUE(model().loadParamFromJson(file));

    EXPECT_EQ(model().GetBackGroundImageInfo().getBkgIds(), (std::vector<uint16_t>{0}));
    EXPECT_NE(log.text().find("tile not exist"), std::string::npos);
    EXPECT_NE(log.text().find("full not exist"), std::string::npos);
    EXPECT_NE(log.text().find("srcImage not exist"), std::string::npos);
    // The current id is kept although its picture is gone: nothing is current.
    EXPECT_EQ(model().getCurrentImageId(), 3);
    tagSOGImageInfo current;
    EXPECT_FALSE(model().getCurrentImageInfo(current));
    EXPECT_FALSE(fs::exists(model().getPublicThumbnailDir() + "/5"));
    EXPECT_FALSE(fs::exists(model().getPublicThumbnailDir() + "/1"));
    // A dropped picture's store folder stays on disk.
    EXPECT_TRUE(fs::exists(model().getStoreBkgImgDir(1) + "/src/srcImage"));
}

// A load fails only when the record is absent or null. Otherwise it succeeds, with an unusable
// current id read as 0 and unusable entries left out.
TEST_F(BackgroundImageModel, DamagedFilesLoadWhatTheyCan)
{
    struct Case {
        const char* what;
        json file;
        bool loaded;
        std::vector<uint16_t> ids;
        uint8_t current;
    };
    // Picture 1 has all its files, so where an entry for it is dropped, the cause is the entry
    // itself.
    bkgkit::storePicture(model(), 1, "one");
    const Case cases[] = {
        {"no record", {{"other", 1}}, false, {}, 0},
        {"null record", {{"og_imageInfo", nullptr}}, false, {}, 0},
        {"list not an array", {{"og_imageInfo", {{"current_image_id", 6}, {"imageInfo", "x"}}}}, true, {}, 6},
        // A value of the wrong type is taken as missing (logged), never thrown.
        {"current id a string",
         {{"og_imageInfo", {{"current_image_id", "6"}, {"imageInfo", {entry(1, 0, "one")}}}}},
         true,
         {1},
         0},
        {"picture id a string",
         {{"og_imageInfo", {{"imageInfo", {{{"image_id", "1"}, {"image_mode", 0}, {"image_name", "one"}}}}}}},
         true,
         {},
         0},
        {"name a number",
         {{"og_imageInfo", {{"imageInfo", {{{"image_id", 1}, {"image_mode", 0}, {"image_name", 5}}}}}}},
         true,
         {},
         0},
        {"id beyond eight", {{"og_imageInfo", {{"imageInfo", {entry(200, 0, "big")}}}}}, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from current id 9 and one picture, so an expected 0 and empty list show
        // that even a refused load discards the earlier state.
        model().setImageInfos(9, 1, 1, {image(1)});
        EXPECT_EQ(model().loadParamFromJson(c.file), c.loaded);
        EXPECT_EQ(model().GetBackGroundImageInfo().getBkgIds(), c.ids);
        EXPECT_EQ(model().getCurrentImageId(), c.current);
    }
}

TEST_F(BackgroundImageModel, ShownFlagModeAndDeletion)
{
    model().setImageInfos(0, 0, 0, {image(1), image(4, 1)});
    EXPECT_TRUE(model().setBackgroundImageFlagById(4, 1));
    // The same call again changes nothing and so returns false.
    EXPECT_FALSE(model().setBackgroundImageFlagById(4, 1));
    EXPECT_TRUE(model().checkImageIsShowById(4));
    EXPECT_FALSE(model().checkImageIsShowById(1));

    // Both refusals return false for different reasons: 4 already has mode 1, and 6 is not in the
    // list.
    EXPECT_FALSE(model().changeImageMode(4, 1));
    EXPECT_FALSE(model().changeImageMode(6, 2));
    EXPECT_TRUE(model().changeImageMode(4, 2));

    // Deleting an id the list does not hold still removes a folder of that id.
    fs::create_directories(model().getStoreBkgImgDir(6) + "/src");
    // The result tells whether the list held the id, not whether a folder was removed.
    EXPECT_FALSE(model().deleteImageById(6));
    EXPECT_FALSE(fs::exists(model().getStoreBkgImgDir(6)));

    model().clearImages();
    EXPECT_TRUE(model().getBackgroundImageInfo().empty());
    // Clearing empties the list but keeps the current id, 4 since the flag was set; without its
    // entry the picture no longer counts as shown.
    EXPECT_EQ(model().getCurrentImageId(), 4);
    EXPECT_FALSE(model().checkImageIsShowById(4));
}

// The sources give 1000 + 24 = 1024 bytes. The six thumbnails hold three bytes each, so counting
// them would give 1042. Folder 6 has no source and adds nothing.
TEST_F(BackgroundImageModel, FileSizeCountsOnlyTheSourceCopies)
{
    bkgkit::storePicture(model(), 0, std::string(1000, 'a'));
    bkgkit::storePicture(model(), 5, std::string(24, 'b'));
    fs::create_directories(model().getStoreBkgImgDir(6) + "/thumnail");
    EXPECT_EQ(model().getBackgroundImageFileSize(), 1024u);
}

}  // namespace
