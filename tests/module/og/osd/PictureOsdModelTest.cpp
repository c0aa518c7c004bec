// The picture line reader (runs along a cursor, whole-picture reads, BGR order) and the picture
// display model of a screen (ids, setters' results, its file with its spellings, the repairs done
// while loading, the storage sum).
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/osd/osdPicture/CPic2BuffSingleLine.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/picture/IAbsPictureHandle.h"
#include "support/TempRoot.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using paramtest::readFile;
using paramtest::writeFile;
using Ids = std::vector<unsigned>;
using Bytes = std::vector<uint8_t>;

// A picture whose pixel (x, y) is 0xFF000000 | (y << 16) | x, so every byte tells where it came from.
class CFakePicture : public IAbsPictureHandle {
public:
    CFakePicture(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}
    bool loadImage(const std::string&) override { return false; }
    bool loadImage(const void*, std::size_t) override { return false; }
    bool saveImage(const std::string&) const override { return false; }
    uint32_t GetPicPixelRGB(int x, int y) const override
    {
        // x fills the low 16 bits and so runs into the green byte beyond 255: pixel (300, 1) is
        // 0xFF01012C. Wide pictures therefore still give different values along a row.
        return 0xFF000000u | (static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x & 0xFFFF);
    }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    uint32_t getImageChannels() const override { return 4; }
    bool isDataVaild() const override { return m_width > 0 && m_height > 0; }
    std::shared_ptr<IAbsPictureHandle> ScaleProcess(const int32_t&, const int32_t&) const override { return {}; }
    std::shared_ptr<IAbsPictureHandle> ScaleProcess(double) const override { return {}; }
    std::shared_ptr<IAbsPictureHandle> TileProcess(const int32_t&, const int32_t&) const override { return {}; }
    std::shared_ptr<IAbsPictureHandle> proportionalStretching(const int32_t&, const int32_t&) const override
    {
        return {};
    }
    std::shared_ptr<IAbsPictureHandle> crop(const int32_t&, const int32_t&, const int32_t&,
                                            const int32_t&) const override
    {
        return {};
    }
    // The bulk reads refuse and the scaling calls return no picture, so pixels read from this fake
    // can only come from GetPicPixelRGB.
    bool MultiThreadingReadPicData(int, int, int, int, uint8_t*, int) const override { return false; }
    bool MultiThreadingReadPicData(int, int, uint8_t*, int) const override { return false; }

private:
    uint32_t m_width;
    uint32_t m_height;
};

// The cursor position where a run began and the number of pixels the reader really gave, which may
// be fewer than asked for.
struct SRun {
    uint32_t x;
    uint32_t y;
    uint32_t count;
};

// Every run a reader gives with `wanted` pixels asked each time, and the pixels' bytes in order.
std::vector<SRun> runsOf(CPic2BuffSingleLine& reader, uint32_t wanted, Bytes* bytes = nullptr)
{
    std::vector<SRun> runs;
    // The limit of 100 runs ends the loop if the cursor ever stops advancing; the tests then fail
    // on the number of runs instead of hanging.
    while (!reader.IsReadEnd(0) && runs.size() < 100) {
        // The position is noted before the read because the read moves the cursor. `count` goes in
        // as the number wanted and comes back as the number given.
        SRun run{reader.GetPixelOffsetX(), reader.GetPixelOffsetY(), wanted};
        // Three bytes per pixel. The 0xEE filling makes bytes the reader did not write stand out
        // in a comparison.
        Bytes buffer(3 * wanted, 0xEE);
        EXPECT_TRUE(reader.ReadPicDataLiner(run.count, buffer.data(), static_cast<uint32_t>(buffer.size())));
        if (bytes != nullptr) {
            // Only the given pixels are kept: with 4 asked and 2 given, 6 of the 12 bytes are
            // appended.
            bytes->insert(bytes->end(), buffer.begin(), buffer.begin() + 3 * run.count);
        }
        runs.push_back(run);
    }
    return runs;
}

TEST(PictureLineReader, RunsStopAtTheRowEndAndTheCursorWalksTheRows)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // (x, count) of the first row
    };
    // At 342 pixels a time, a row of 700 splits into 342, 342 and 16. A row of 684 is exactly two
    // runs, which shows that no empty third run follows.
    const Case cases[] = {
        {4, 2, {{0, 4}}},
        {700, 2, {{0, 342}, {342, 342}, {684, 16}}},
        {684, 1, {{0, 342}, {342, 342}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CPic2BuffSingleLine reader;
        ASSERT_TRUE(reader.LoadPicFile(std::make_shared<CFakePicture>(c.width, c.height)));
        const std::vector<SRun> runs = runsOf(reader, 342);
        ASSERT_EQ(runs.size(), c.runs.size() * c.height);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            // The expected runs are listed for one row and repeat for the others: the remainder
            // picks the run within the row and the quotient is the row number. With three runs a
            // row, run 4 is the second run of row 1.
            const auto& [x, count] = c.runs[i % c.runs.size()];
            EXPECT_EQ(runs[i].x, x) << i;
            EXPECT_EQ(runs[i].y, i / c.runs.size()) << i;
            EXPECT_EQ(runs[i].count, count) << i;
        }
        EXPECT_TRUE(reader.IsPixelReadEnd());
        // At the end the cursor stands at the start of the row after the last one, so y equals the
        // height and is no longer a row that can be read.
        EXPECT_EQ(reader.GetPixelOffsetX(), 0u);
        EXPECT_EQ(reader.GetPixelOffsetY(), c.height);
    }
}

// A picture file as a display shows it: its rows decoded as the cursor reaches them, stretched
// (each shown column the picture's column under its centre), in runs and whole alike.
TEST(PictureLineReader, ShownFileIsReadStretchedInRuns)
{
    TempRoot dir;
    const std::string path = (dir / "p.png").string();
    // (x, y) is red 10 x, green 20 y, blue 7.
    Bytes raw;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            raw.insert(raw.end(), {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), 7, 0xFF});
        }
    }
    // The simplified libpng interface needs the structure zeroed and its version set before use.
    // The zero row stride passed below means rows packed without gaps.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, raw.data(), 0, nullptr), 0);

    CPic2BuffSingleLine reader;
    // The numbers are the part taken, x 1, y 0, 3 wide and 2 high, followed by the shown size of 6
    // by 2.
    ASSERT_TRUE(reader.LoadShownPicture(path, 1, 0, 3, 2, 6, 2));  // columns 1-3 at twice their width
    EXPECT_EQ(reader.GetPicPixelWidth(), 6);
    Bytes bytes;
    const std::vector<SRun> runs = runsOf(reader, 4, &bytes);
    ASSERT_EQ(runs.size(), 4u) << "4 and 2 pixels a row";
    // Shown column 1 has its centre at 1.5, which is 0.75 in the part and so still its first
    // column. Each column thus appears twice, with red 10, 10, 20, 20, 30, 30 behind a blue of 7.
    const Bytes row0{7, 0, 10, 7, 0, 10, 7, 0, 20, 7, 0, 20, 7, 0, 30, 7, 0, 30};
    const Bytes row1{7, 20, 10, 7, 20, 10, 7, 20, 20, 7, 20, 20, 7, 20, 30, 7, 20, 30};
    Bytes expected = row0;
    expected.insert(expected.end(), row1.begin(), row1.end());
    EXPECT_EQ(bytes, expected);
    Bytes whole(expected.size());
    // The cursor is already at the end here, yet the whole read delivers both rows: it does not
    // depend on how far the runs have come.
    ASSERT_TRUE(reader.ReadPicData(whole.data(), static_cast<int64_t>(whole.size())));
    EXPECT_EQ(whole, expected);

    // The picture has columns 0 to 3, so a part starting at 4 lies just outside. After this
    // refused load, even a request for one pixel fails.
    EXPECT_FALSE(reader.LoadShownPicture(path, 4, 0, 1, 1, 1, 1)) << "a part outside the picture";
    uint32_t count = 1;
    Bytes one(3);
    EXPECT_FALSE(reader.ReadPicDataLiner(count, one.data(), 3)) << "nothing to read";
}

TEST(PictureLineReader, PixelsAreBlueGreenRedWithoutAlpha)
{
    CPic2BuffSingleLine reader;
    ASSERT_TRUE(reader.LoadPicFile(std::make_shared<CFakePicture>(2, 2)));
    Bytes bytes;
    runsOf(reader, 342, &bytes);
    // (x, y) is blue x, green 0, red y.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1}));

    // Four pixels take 12 bytes and five are left over. Because the buffer starts as 0xEE, zeros
    // at its end prove that the reader cleared them.
    Bytes whole(3 * 4 + 5, 0xEE);
    ASSERT_TRUE(reader.ReadPicData(whole.data(), static_cast<int64_t>(whole.size())));
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 12), bytes) << "the whole read ignores the cursor";
    EXPECT_EQ(Bytes(whole.begin() + 12, whole.end()), Bytes(5, 0)) << "zeros behind the picture";
}

// A refused call has to be harmless: the cursor, the loaded picture and its width must be the same
// afterwards, so that a caller can go on with a proper buffer.
TEST(PictureLineReader, RefusalsLeaveTheCursorAndThePicture)
{
    CPic2BuffSingleLine reader;
    Bytes buffer(1026);
    uint32_t count = 342;
    EXPECT_FALSE(reader.ReadPicDataLiner(count, buffer.data(), 1026)) << "no picture yet";

    ASSERT_TRUE(reader.LoadPicFile(std::make_shared<CFakePicture>(700, 1)));
    // `count` is passed by reference, so it is set again and does not rely on what the refused
    // call left in it.
    count = 342;
    // 342 pixels need 1026 bytes. A buffer one byte short is refused outright; the reader does not
    // give a shorter run that would fit.
    EXPECT_FALSE(reader.ReadPicDataLiner(count, buffer.data(), 1025));
    EXPECT_FALSE(reader.ReadPicDataLiner(count, nullptr, 1026));
    EXPECT_EQ(reader.GetPixelOffsetX(), 0u);
    ASSERT_TRUE(reader.ReadPicDataLiner(count, buffer.data(), 1026));

    // The empty pointer is written with its full type so that the overload taking a picture is
    // chosen, not the one taking a path.
    EXPECT_FALSE(reader.LoadPicFile(std::shared_ptr<IAbsPictureHandle>()));
    EXPECT_EQ(reader.GetPixelOffsetX(), 342u) << "an empty handle changes nothing";
    EXPECT_EQ(reader.GetPicPixelWidth(), 700);
    EXPECT_FALSE(reader.IsReadEnd(2)) << "an unknown end mode";

    Bytes exact(3 * 700);
    // A row of 700 pixels is exactly 2100 bytes, the smallest buffer accepted. This read also
    // works with the cursor standing at 342.
    EXPECT_TRUE(reader.ReadPicData(exact.data(), 2100));
    EXPECT_FALSE(reader.ReadPicData(exact.data(), 2099));
    EXPECT_FALSE(reader.ReadPicData(nullptr, 2100));
    EXPECT_FALSE(reader.LoadPicFile("/nonexistent/picture.png"));
}

Ids idsOf(const std::vector<tagSOGOsdPicInfo>& osds)
{
    Ids ids;
    for (const auto& osd : osds) {
        ids.push_back(osd.osdAttr.id.getValue());
    }
    return ids;
}

// A record whose every saved field differs from its default.
tagSOGOsdPicInfo storedPicture(const std::string& name)
{
    // The id is not set here; add() supplies it. The rectangle ends at 650 by 380, well inside the
    // canvas of the fixture, since a display reaching beyond the canvas would be dropped on
    // loading.
    tagSOGOsdPicInfo info;
    tagSOGOsdAttrInfo& a = info.osdAttr;
    a.type = EOsdType_Picture;
    a.name = name;
    a.thumbnailPathToWeb = "/not/saved.png";
    a.enable = 1;
    a.posLock = 1;
    a.dispSelDef = 1;
    a.display = {10, 20, 640, 360};
    a.scroll = {1, 1, 7};
    a.transparency = 30;
    a.pictureSize = {640, 360};
    tagSOGOsdPicParam& p = info.picParam;
    p.srcFile_dir = "/src";
    p.thumbFile_dir = "/thumb";
    p.srcThumb_webDir = "/web/s";
    p.srcThumb_webName = "Sa.png";
    p.tailorThumb_webDir = "/web/t";
    p.tailorThumb_webName = "Ta.png";
    p.fileName = "a.png";
    p.srcPic = {1920, 1080};
    p.tailor = {1, 2, 300, 200};
    return info;
}

// A fresh manager and screen 4 for each test. `model` is the screen's own picture model, while
// loadedFrom() makes a second one on the same screen, so a test can compare what was saved with
// what is read back.
class PictureOsdModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<COutputGroupManger>(nullptr, paramtest::testDir());
        screen = manager->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        // Loading checks each rectangle against this size, so the canvas must be set before a test
        // loads displays with a real extent.
        screen->getLayer()->SetOGCanvasSize({1920, 1080});
        model = screen->getOsdPic();
    }
    SOsdId add(tagSOGOsdPicInfo info = {})
    {
        // createNewOsdPicID only names a free id and reserves nothing; the id counts as taken once
        // createOsdPicParamm has stored a record under it. A negative value means that the list is
        // full.
        const int id = model->createNewOsdPicID();
        EXPECT_GE(id, 0);
        EXPECT_TRUE(model->createOsdPicParamm(SOsdId(static_cast<uint8_t>(id)), std::move(info)));
        return SOsdId(static_cast<uint8_t>(id));
    }
    std::unique_ptr<COutputGroupOsdPicture> loadedFrom(const json& file) const
    {
        // The file name has to match the one the model reads, odd capitals included, or a
        // case-sensitive file system would find nothing to load. Any earlier index of this screen
        // is overwritten.
        writeFile(screen->getSaveDir() + "/ogOsdPIc.json", file.dump());
        auto fresh = std::make_unique<COutputGroupOsdPicture>(screen.get());
        fresh->loadParam();
        return fresh;
    }

    // Members are destroyed from the last to the first, so the screen pointer is released before
    // its manager.
    std::unique_ptr<COutputGroupManger> manager;
    std::shared_ptr<COutputGroup> screen;
    COutputGroupOsdPicture* model = nullptr;
};

TEST_F(PictureOsdModel, IdsAreTheSmallestFreeAndNineAtMost)
{
    EXPECT_EQ(model->createNewOsdPicID(), 0) << "empty list";
    for (int i = 0; i < 4; ++i) {
        add();
    }
    ASSERT_TRUE(model->deleteOsdPicParam(SOsdId(2)));
    EXPECT_EQ(model->createNewOsdPicID(), 2) << "ids 0, 1 and 3 in use";
    // Creating with an id in use is refused and does not replace the stored record, so the list
    // below still has its three items.
    EXPECT_FALSE(model->createOsdPicParamm(SOsdId(1), {})) << "an id in use";
    EXPECT_EQ(idsOf(model->getOsds()), (Ids{0, 1, 3}));

    ASSERT_TRUE(model->deleteOsdPicParam(SOsdId(1)));
    SOsdId at;
    // After both deletions the list is 0, 3. Index 1 therefore means id 3, and index 2 is already
    // past the end.
    ASSERT_TRUE(model->tranOsdIdxToId(1, at));
    EXPECT_EQ(at.getValue(), 3) << "the order of the others is kept";
    EXPECT_FALSE(model->tranOsdIdxToId(2, at));
    EXPECT_FALSE(model->deleteOsdPicParam(SOsdId(1)));

    // The condition only asks for an id, and add() asks again and receives the same one. The loop
    // ends when nine items are stored and the call returns a negative number.
    while (model->createNewOsdPicID() >= 0) {
        add();
    }
    EXPECT_EQ(model->getOsds().size(), 9u);
}

TEST_F(PictureOsdModel, SettersReportWhetherTheyStored)
{
    const SOsdId id = add(storedPicture("a"));
    // storedPicture already holds 640 by 360, so this call finds nothing to change. setOrgPicSize
    // below behaves differently: it returns true whenever the item exists, so its result does not
    // tell whether the size is new.
    EXPECT_FALSE(model->setOsdPictureSize(id, 640, 360)) << "the stored size";
    EXPECT_TRUE(model->setOsdPictureSize(id, 641, 360));
    EXPECT_TRUE(model->setOrgPicSize(id, 1920, 1080)) << "stores even the stored size";
    EXPECT_FALSE(model->setOsdSrcPicThumbnailPath(id, "/web", "")) << "an empty name";
    EXPECT_TRUE(model->setOsdPicTailorSize(id, {0, 0, 5, 5}));
    EXPECT_FALSE(model->setOsdPicTailorSize(id, {0, 0, 5, 5}));
    EXPECT_FALSE(model->enableOsd(SOsdId(7), 1)) << "no such item";
    EXPECT_FALSE(model->setOrgPicSize(SOsdId(7), 1, 1));

    tagSOGOsdPicInfo info;
    ASSERT_TRUE(model->getOsdInfo(id, info));
    // The refused call with an empty name left the stored name as it was.
    EXPECT_EQ(info.picParam.srcThumb_webName, "Sa.png");
    tagSOGOsdPicInfo other = info;
    other.picParam.srcFile_dir = "/elsewhere";
    // setOsd compares before it stores, so a record that differs only in a store folder counts as
    // unchanged. Once the transparency differs as well, the same record is accepted.
    EXPECT_FALSE(model->setOsd(id, other)) << "the store folders take no part in equality";
    other.osdAttr.transparency = 99;
    EXPECT_TRUE(model->setOsd(id, other));

    // The stored record was enabled, so an empty result afterwards really comes from closing it.
    model->closeOSDPic();
    EXPECT_TRUE(model->getEnabledOsd(EOsdType_Picture).empty());
}

TEST_F(PictureOsdModel, FileRoundTripKeepsEveryFieldButTheAttributeThumbnail)
{
    add(storedPicture("a"));
    add(storedPicture("b"));
    json file;
    ASSERT_TRUE(model->paramToJson(file));
    // The keys, "stcPic" beside "srcPic" among them, are the file's format. Correcting a spelling
    // on one side would make existing files lose that value on loading.
    const json& first = file["osdPic_og"][0];
    EXPECT_EQ(first["osdPic_stcPic_height"], 1080);
    EXPECT_EQ(first["osdPic_srcPic_width"], 1920);
    EXPECT_EQ(first["osdPic_noTransparency"], 30);
    // The picture size is saved under the thumbnail keys, so this 640 is pictureSize and not the
    // width of the display rectangle, which has its own object.
    EXPECT_EQ(first["osdPic_thumbnail_width"], 640);
    EXPECT_EQ(first["osdPic_display"]["osdPic_display_height"], 360);
    EXPECT_EQ(first["osdPic_scroll"]["osdPic_scroll_speed"], 7);
    EXPECT_EQ(first["osdPic_thumbnailPath"], "");

    const auto fresh = loadedFrom(file);
    const auto loaded = fresh->getOsds();
    ASSERT_EQ(loaded.size(), 2u);
    tagSOGOsdPicInfo expected = storedPicture("b");
    // add() gave the second record id 1, and the web path of the attributes was saved as an empty
    // string, so both are adjusted before comparing.
    expected.osdAttr.id = SOsdId(1);
    expected.osdAttr.thumbnailPathToWeb.clear();
    EXPECT_TRUE(loaded[1].osdAttr == expected.osdAttr);
    EXPECT_TRUE(loaded[1].picParam == expected.picParam);
    // The folders need their own checks because the comparison above ignores them and would pass
    // even if they were lost.
    EXPECT_EQ(loaded[1].picParam.srcFile_dir, "/src");
    EXPECT_EQ(loaded[1].picParam.thumbFile_dir, "/thumb");

    json empty;
    // A model without items writes an empty list and not a missing key. The difference matters,
    // since a file without the list is refused on loading.
    COutputGroupOsdPicture(screen.get()).paramToJson(empty);
    EXPECT_EQ(empty, json::parse(R"({"osdPic_og":[]})"));
}

TEST_F(PictureOsdModel, LoadingSkipsBadElementsAndKeepsTheListOnABadFile)
{
    add(storedPicture("kept"));
    struct Case {
        const char* name;
        json file;
        bool loads;
    };
    const Case refused[] = {
        {"no list", json::object(), false},
        {"list is an object", json{{"osdPic_og", json::object()}}, false},
    };
    // The list is replaced only after the file has proved usable: after each refusal, item 0 from
    // before is still there.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model->loadParamFromJson(c.file), c.loads);
        EXPECT_EQ(idsOf(model->getOsds()), (Ids{0}));
    }

    // A wrong type has different effects. A number as fileName leaves that one field empty and
    // item 1 loads, while a number as osdPic_name or a text as osdPic_display costs the whole
    // item, here 2 and 3.
    const json file = {{"osdPic_og", json::array({
                                         json{{"osdPic_osdID", 1}, {"fileName", 5}},
                                         json{{"osdPic_osdID", 2}, {"osdPic_name", 7}},
                                         json{{"osdPic_osdID", 3}, {"osdPic_display", "wide"}},
                                         json{{"osdPic_osdID", 4}, {"osdPic_enable", 1}, {"osdPic_type", 1}},
                                         json{{"osdPic_osdID", 5}, {"osdPic_enable", 1}, {"osdPic_type", 1}},
                                         "not an element",
                                     })}};
    ASSERT_TRUE(model->loadParamFromJson(file));
    EXPECT_EQ(idsOf(model->getOsds()), (Ids{1, 4, 5})) << "the mistyped elements are skipped, the others load";
    tagSOGOsdPicInfo one;
    ASSERT_TRUE(model->getOsdInfo(SOsdId(1), one));
    EXPECT_EQ(one.picParam.fileName, "") << "a number where the file name stands is no name";
    // Items 4 and 5 both stay enabled after loading, so code that reads this list must be ready
    // for more than one.
    EXPECT_EQ(model->getEnabledOsd(EOsdType_Picture).size(), 2u) << "two enabled pictures are only logged";
}

// A display is shown at every start: one whose rectangle the canvas does not hold is left out of
// the list instead of being drawn at its size.
TEST_F(PictureOsdModel, LoadingSkipsADisplayBeyondTheCanvasOrOnePicture)
{
    screen->getLayer()->SetOGCanvasSize({1920, 1080});
    // Only id 2 is enabled, the one whose rectangle is far too large, so an empty list of enabled
    // pictures shows that it was left out.
    const auto element = [](int id, int x, int y, int width, int height) {
        return json{{"osdPic_osdID", id},
                    {"osdPic_type", 1},
                    {"osdPic_enable", id == 2 ? 1 : 0},
                    {"osdPic_display",
                     {{"osdPic_display_x", x},
                      {"osdPic_display_y", y},
                      {"osdPic_display_width", width},
                      {"osdPic_display_height", height}}}};
    };
    // The far edge may touch the canvas but not cross it. Item 1 ends at 1 + 1920 = 1921 and item
    // 4 at 1079 + 2 = 1081, so both go; item 3 ends at 1080 + 0 and stays.
    const json file = {{"osdPic_og", json::array({
                                         element(0, 0, 0, 1920, 1080),
                                         element(1, 1, 0, 1920, 1080),
                                         element(2, 0, 0, 16000, 16000),
                                         element(3, 0, 1080, 0, 0),
                                         element(4, 0, 1079, 1, 2),
                                     })}};
    ASSERT_TRUE(model->loadParamFromJson(file));
    EXPECT_EQ(idsOf(model->getOsds()), (Ids{0, 3})) << "the whole canvas and an empty rectangle at its edge load";
    EXPECT_TRUE(model->getEnabledOsd(EOsdType_Picture).empty()) << "the skipped display is not shown";

    // Inside a canvas of any size, a display's picture is still one bitmap of 16,777,216 pixels.
    screen->getLayer()->SetOGCanvasSize({16000, 16000});
    // 4096 by 4096 is exactly 16,777,216 pixels and loads. One more row makes 16,781,312, which is
    // refused although the canvas would hold it.
    const json large = {{"osdPic_og", json::array({
                                          element(0, 0, 0, 4096, 4096),
                                          element(1, 0, 0, 4096, 4097),
                                          element(2, 0, 0, 16000, 16000),
                                      })}};
    ASSERT_TRUE(model->loadParamFromJson(large));
    EXPECT_EQ(idsOf(model->getOsds()), (Ids{0})) << "exactly one picture's worth loads";
    EXPECT_TRUE(model->getEnabledOsd(EOsdType_Picture).empty());
}

TEST_F(PictureOsdModel, LoadingRepairsThumbnailsOnlyInsideThePictureFolders)
{
    const SOsdId id(0);
    const std::string thumbs = model->getOsdPicThumbnailDir(id);
    writeFile(thumbs + "/srcOsdThumbnail.png", "source");
    writeFile(thumbs + "/tailorOsdThumbnail.png", "crop");
    writeFile(model->getOsdPicTailorFilePath(id), "old crop");
    writeFile(model->getOsdPicZoomFilePath(id), "old zoom");
    const std::string web = COsdImageEvent::getOsdPicThumbnailToWebDirPath(SScreenGroupId(4), id);
    // The web folder is removed first, so the files found in it later can only have been written
    // by the load.
    fs::remove_all(web);

    tagSOGOsdPicInfo good;
    good.picParam.thumbFile_dir = thumbs;
    good.picParam.srcThumb_webDir = web;
    good.picParam.srcThumb_webName = "S1.png";
    good.picParam.tailorThumb_webDir = web;
    good.picParam.tailorThumb_webName = "T1.png";
    // The copy keeps the same source folder, so its thumbnails do exist and only the destinations
    // are wrong.
    tagSOGOsdPicInfo escaping = good;
    escaping.osdAttr.id = SOsdId(1);
    // There are two ways out of the folder: the source thumbnail through its directory, the crop
    // through ".." in its file name. Both parts of a destination have to be checked.
    escaping.picParam.srcThumb_webDir = web + "/../../../../escaped";
    escaping.picParam.tailorThumb_webName = "../T2.png";
    model->setOsds({good, escaping});
    json file;
    model->paramToJson(file);

    const auto fresh = loadedFrom(file);
    EXPECT_EQ(fresh->getOsds().size(), 2u);
    // The stored source thumbnail goes to the web name S1.png and the stored crop to T1.png; the
    // different contents would reveal a mix-up.
    EXPECT_EQ(readFile(web + "/S1.png"), "source");
    EXPECT_EQ(readFile(web + "/T1.png"), "crop");
    // Loading also deletes the cropped and zoomed picture files left from before, so nothing may
    // rely on them after a start.
    EXPECT_FALSE(fs::exists(model->getOsdPicTailorFilePath(id)));
    EXPECT_FALSE(fs::exists(model->getOsdPicZoomFilePath(id)));
    // The ".." steps are resolved before looking, so a missing folder along the raw path cannot
    // hide a file that was written.
    EXPECT_FALSE(fs::exists(fs::weakly_canonical(web + "/../../../../escaped")));
    EXPECT_FALSE(fs::exists(fs::weakly_canonical(web + "/../T2.png")));
}

TEST_F(PictureOsdModel, StorageCountsTheSourceFoldersOfTheListedItems)
{
    const SOsdId a = add();
    const SOsdId b = add();
    writeFile(model->getStoreOsdSrcImgDir(a) + "/a.png", std::string(100, 'a'));
    // The sizes are chosen so that a wrong sum shows its cause: 100 + 20 is right, an extra 1000
    // would be the thumbnail, and an extra 7 the folder of id 8, which is not in the list.
    writeFile(model->getStoreOsdSrcImgDir(b) + "/b.png", std::string(20, 'b'));
    writeFile(model->getOsdSrcPicThumbnailFilePath(b), std::string(1000, 't'));
    writeFile(model->getStoreOsdSrcImgDir(SOsdId(8)) + "/unlisted.png", std::string(7, 'u'));
    // The result tells whether the sum changed. The first call finds 120 bytes, and the second
    // finds the same and returns false, so false does not mean that counting failed.
    EXPECT_TRUE(model->updateOsdImageFileSize());
    EXPECT_EQ(model->getOsdImageFileSize(), 120u) << "thumbnails and unlisted folders do not count";
    EXPECT_FALSE(model->updateOsdImageFileSize());
}

}  // namespace
