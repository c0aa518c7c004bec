// The text display model of a screen (ids, nine per kind, setters' change results, the busy set)
// and its files (round trips, the older inline form, mistyped values, the web thumbnails).
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/configure/CConfigure.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using paramtest::readFile;
using paramtest::writeFile;
using Ids = std::vector<unsigned>;

// Ids come out in list order, so comparing with Ids also checks where a display stands and not
// just that it is there.
Ids idsOf(const std::vector<tagSOGOsdSubtitleInfo>& osds)
{
    Ids ids;
    for (const auto& osd : osds) {
        ids.push_back(osd.osdAttr.id.getValue());
    }
    return ids;
}

// A std::set is walked in sorted order, so the result does not depend on the order in which the
// ids went in.
Ids idsOf(const std::set<SOsdId>& set)
{
    Ids ids;
    for (const auto& id : set) {
        ids.push_back(id.getValue());
    }
    return ids;
}

// A record whose every saved field differs from its default.
tagSOGOsdSubtitleInfo storedOsd(const std::string& name)
{
    tagSOGOsdSubtitleInfo osd;
    osd.osdAttr.name = name;
    osd.osdAttr.enable = 1;
    osd.osdAttr.posLock = 1;
    osd.osdAttr.display = {10, 20, 640, 80};
    osd.osdAttr.scroll = {1, 1, 7};
    osd.osdAttr.transparency = 30;
    osd.textParam.textEffectFlag = 5;
    osd.textParam.faceName = "face.ttf";
    osd.textParam.fontSize = 80;
    osd.textParam.fontColor = {8, 1, 200, 100, 50};
    osd.textParam.backColor = {10, 2, 1, 2, 3};
    osd.textParam.textPictureEffectFlag = 0x0015;
    osd.textParam.customPictureSize = {300, 40};
    osd.textParam.spacing = 25;
    // The two escaped bytes form one UTF-8 letter, so a round trip must also bring a multi-byte
    // character back unchanged.
    osd.textParam.content = "caf\xC3\xA9";
    return osd;
}

// Each test gets its own manager and one screen, number 4, whose text model it drives. webDir()
// repeats that number, so the two must change together. `model` is a plain pointer obtained from
// the screen and is to be used only while `screen` is held.
class OsdModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The busy marks are static and outlive any model, so a mark left by an earlier test would
        // make a later addOsdProcessorStatus refuse. TearDown clears them once more for the tests
        // that follow.
        COutputGroupOsd::clearOsdProcessorStatus();
        manager = std::make_unique<COutputGroupManger>(nullptr, paramtest::testDir());
        screen = manager->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        model = screen->getOsd();
    }
    void TearDown() override { COutputGroupOsd::clearOsdProcessorStatus(); }

    // newOsd picks the id and hands it back through its second argument. The check is an EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value.
    SOsdId add(const tagSOGOsdSubtitleInfo& osd = {})
    {
        SOsdId id;
        EXPECT_TRUE(model->newOsd(osd, id));
        return id;
    }
    std::string webDir() const { return CConfigure().getOsdThumbnailToWebOGDir(SScreenGroupId(4)); }
    // A fresh model of the same screen folder, loaded as at start-up.
    std::unique_ptr<COutputGroupOsd> reloaded() const
    {
        // The second model is built on the same screen but fills its own list from disk, so it
        // shows what was really saved while `model` keeps its list in memory.
        auto fresh = std::make_unique<COutputGroupOsd>(screen.get());
        fresh->loadParam();
        return fresh;
    }

    std::unique_ptr<COutputGroupManger> manager;
    std::shared_ptr<COutputGroup> screen;
    COutputGroupOsd* model = nullptr;
};

TEST_F(OsdModel, NewDisplaysTakeTheSmallestFreeIdNineOfAKindAtMost)
{
    EXPECT_EQ(add().getValue(), 0);
    add();
    add();
    add();
    // This leaves 0, 1, 3. The next display takes 2 and goes to the end; deleting 0 and adding
    // again puts 0 last, which gives 1, 3, 2, 0. An id is reused, its old place in the list is
    // not.
    model->deleteOsd(SOsdId(2));
    EXPECT_EQ(add().getValue(), 2) << "ids 0, 1 and 3 in use";
    model->deleteOsd(SOsdId(0));
    EXPECT_EQ(add().getValue(), 0) << "a deleted id is used again";
    EXPECT_EQ(idsOf(model->getOsds()), (Ids{1, 3, 2, 0}));

    for (int i = 0; i < 5; ++i) {
        add();
    }
    ASSERT_EQ(model->getOsds().size(), 9u);
    // 77 is a marker: finding it unchanged after the refused call shows that newOsd leaves its
    // output argument alone when it fails.
    SOsdId id(77);
    EXPECT_FALSE(model->newOsd({}, id)) << "the tenth text display";
    EXPECT_EQ(id.getValue(), 77);
    EXPECT_EQ(model->getOsds().size(), 9u);

    // Records of another kind do not count against the text displays.
    std::vector<tagSOGOsdSubtitleInfo> pictures(9);
    for (uint8_t i = 0; i < 9; ++i) {
        pictures[i].osdAttr.id = SOsdId(i);
        pictures[i].osdAttr.type = EOsdType_Picture;
    }
    model->setOsds(pictures);
    EXPECT_FALSE(model->remindSubtitleSpace(EOsdType_Picture));
    EXPECT_TRUE(model->newOsd({}, id));
    // The limit of nine counts per kind, but ids are shared between kinds: the pictures hold 0 to
    // 8, so the first text display gets 9.
    EXPECT_EQ(id.getValue(), 9);
}

// The cases work on one display in table order, so each starts from the record the previous case
// left. A new case must set something the record does not hold by then, or its first call reports
// no change.
TEST_F(OsdModel, SettersReportWhetherAStoredValueChanged)
{
    const SOsdId id = add();
    using Setter = std::function<bool(COutputGroupOsd&, SOsdId)>;
    // The lambdas in the table capture these two records by reference, so they have to outlive the
    // loop that calls them.
    tagSOGOsdTextParam text;
    text.content = "x";
    tagSOGOsdTextParam reservedOnly;
    reservedOnly.reserved = 1;
    struct Case {
        const char* name;
        Setter set;
    };
    const Case cases[] = {
        {"enable", [](COutputGroupOsd& m, SOsdId i) { return m.enableOsd(i, 1); }},
        {"name", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdName(i, "n"); }},
        {"text", [&](COutputGroupOsd& m, SOsdId i) { return m.setOsdTextParam(i, text); }},
        {"reserved byte", [&](COutputGroupOsd& m, SOsdId i) { return m.setOsdTextParam(i, reservedOnly); }},
        {"position", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdDisplayPos(i, 5, 0); }},
        {"size", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdDisplaySize(i, 0, 9); }},
        {"quick area", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdDisplayQuickArea(i, 1, 2, 3, 4); }},
        {"scroll speed",
         [](COutputGroupOsd& m, SOsdId i) {
             return m.setOsdScroll(i, {0, 0, 6});
         }},
        {"position lock", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdPosLock(i, 1); }},
        {"picture size", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdPictureSize(i, 100, 20); }},
        {"thumbnail", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdThumbnailPathToWeb(i, "/t.png"); }},
        {"transparency", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdTransparency(i, 40); }},
        {"picture effect", [](COutputGroupOsd& m, SOsdId i) { return m.setOsdPictureEffect(i, 3); }},
    };
    // Each setter runs three times: the first call must store and return true, the repeat finds
    // its value already there, and id 200 finds no display. The records read around the first call
    // must differ, so a changed field also has to take part in the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagSOGOsdSubtitleInfo before;
        ASSERT_TRUE(model->getOsdInfo(id, before));
        EXPECT_TRUE(c.set(*model, id));
        tagSOGOsdSubtitleInfo after;
        ASSERT_TRUE(model->getOsdInfo(id, after));
        EXPECT_NE(after, before);
        EXPECT_FALSE(c.set(*model, id)) << "the same value again";
        EXPECT_FALSE(c.set(*model, SOsdId(200))) << "an id not in the list";
    }
    tagSOGOsdSubtitleInfo stored;
    ASSERT_TRUE(model->getOsdInfo(id, stored));
    EXPECT_EQ(stored.osdAttr.scroll, (tagSOGOsdScroll{0, 0, 6}));
    // The quick area case ran after position and size and replaced all four numbers, so nothing of
    // their 5, 0 and 0, 9 is left.
    EXPECT_EQ(stored.osdAttr.display, (tagSOGOsdRect{1, 2, 3, 4}));

    // The record was just read from the model, so writing it back changes nothing. With another id
    // inside, the same call finds the display by its old id and replaces the whole record, id
    // included.
    EXPECT_FALSE(model->setOsd(id, stored));
    stored.osdAttr.id = SOsdId(9);
    EXPECT_TRUE(model->setOsd(id, stored));
    EXPECT_EQ(idsOf(model->getOsds()), (Ids{9})) << "setOsd renames the display";
}

TEST_F(OsdModel, EnabledDisplaysListsAndPositions)
{
    add();
    add();
    add();
    // Display 2 is enabled before 0, yet the expected answer is 0, 2: the result does not follow
    // the order of enabling.
    model->enableOsd(SOsdId(2), 1);
    model->enableOsd(SOsdId(0), 1);
    EXPECT_EQ(idsOf(model->getEnabledOsd(EOsdType_Text)), (Ids{0, 2}));
    EXPECT_TRUE(model->getEnabledOsd(EOsdType_Picture).empty());
    SOsdId id;
    EXPECT_TRUE(model->tranOsdIdxToId(2, id));
    EXPECT_EQ(id.getValue(), 2);
    EXPECT_FALSE(model->tranOsdIdxToId(3, id));
    model->closeOSD();
    EXPECT_TRUE(model->getEnabledOsd(EOsdType_Text).empty());
}

TEST_F(OsdModel, BusyMarkIsOneTestAndSetPerScreenAndSurvivesNewModels)
{
    const SScreenGroupId one(1);
    // Screens 1 and 2 are never made here. The marks are kept by screen id alone, so no screen
    // object is needed to set or read one.
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(one));
    EXPECT_TRUE(COutputGroupOsd::addOsdProcessorStatus(one, EOsdType_Text));
    EXPECT_FALSE(COutputGroupOsd::addOsdProcessorStatus(one, EOsdType_Picture)) << "any second operation";
    EXPECT_TRUE(COutputGroupOsd::addOsdProcessorStatus(SScreenGroupId(2), EOsdType_Picture));
    // A screen made meanwhile leaves the marks of the others alone.
    COutputGroupOsd other(nullptr);
    EXPECT_TRUE(COutputGroupOsd::getOsdProcessorStatus(one));
    // The mark was set for text and is released as picture. Since the kind does not protect it, an
    // operation that was refused the mark must not release it, or it would free the screen for
    // others too early.
    COutputGroupOsd::eraseOsdProcessorStatus(one, EOsdType_Picture);
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(one)) << "the wrong kind still frees the screen";
    EXPECT_TRUE(COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId(2)));
}

TEST_F(OsdModel, DisplaysRoundTripThroughTheIndexAndTheirOwnFiles)
{
    tagSOGOsdSubtitleInfo first = storedOsd("first");
    tagSOGOsdSubtitleInfo second = storedOsd("second");
    std::vector<tagSOGOsdSubtitleInfo> osds{first, second};
    // The gap between 0 and 3 matters: an index that held list positions would read 0, 1 and fail
    // the comparison below.
    osds[0].osdAttr.id = SOsdId(0);
    osds[1].osdAttr.id = SOsdId(3);
    osds[1].osdAttr.pictureSize = {500, 60};  // never saved
    model->setOsds(osds);
    ASSERT_FALSE(screen->saveParam().empty());

    EXPECT_EQ(json::parse(readFile(screen->getSaveDir() + "/ogOsdSubtitle.json")),
              json::parse(R"({"og_osd_ids":[0,3]})"));
    EXPECT_TRUE(fs::exists(model->getOsdParamFilePath(SOsdId(0))));
    EXPECT_TRUE(fs::exists(model->getOsdParamFilePath(SOsdId(3))));

    const auto fresh = reloaded();
    std::vector<tagSOGOsdSubtitleInfo> expected = osds;
    expected[1].osdAttr.pictureSize = {};
    EXPECT_EQ(fresh->getOsds(), expected);
}

TEST_F(OsdModel, LoadingTakesTheFilesAsTheyAreWrittenAndSkipsWhatItCannotRead)
{
    const std::string dir = screen->getSaveDir();
    // Entry 1 loads its file, the text "2" and null give nothing, and 3.7 is cut to 3 and opens
    // the file for 3. With 5 lacking a file, two displays remain.
    writeFile(dir + "/ogOsdSubtitle.json", R"({"og_osd_ids":[1,"2",3.7,5,null]})");
    // Mistyped values keep their defaults; the rest of the record loads.
    writeFile(dir + "/osdSubtitle/osdSubtitle_id1.json",
              R"({"id":1,"name":7,"enable":1,"display":{"x":"9","width":300},
                  "textParam":{"fontSize":"big","content":"ok","fontColor":{"r":1}}})");
    // A file whose id differs from the listed one loads under its own id.
    writeFile(dir + "/osdSubtitle/osdSubtitle_id3.json", R"({"id":6})");
    // No file for 5: that display is left out.
    const auto fresh = reloaded();
    const std::vector<tagSOGOsdSubtitleInfo> osds = fresh->getOsds();
    ASSERT_EQ(idsOf(osds), (Ids{1, 6}));
    EXPECT_EQ(osds[0].osdAttr.name, "");
    EXPECT_EQ(osds[0].osdAttr.enable, 1);
    EXPECT_EQ(osds[0].osdAttr.display, (tagSOGOsdRect{0, 0, 300, 0}));
    EXPECT_EQ(osds[0].textParam.fontSize, 0);
    EXPECT_EQ(osds[0].textParam.content, "ok");
    // The r value is the third member. The two after it were not in the file and keep their
    // default of 255.
    EXPECT_EQ(osds[0].textParam.fontColor, (tagSOGOsdColor{0, 0, 1, 255, 255}));
    EXPECT_EQ(osds[1].textParam.fontColor, (tagSOGOsdColor{0, 0, 255, 255, 255})) << "no textParam: the defaults";
}

// The older index held the records inline; a record whose image folder has no thumbnail is dropped.
TEST_F(OsdModel, OlderInlineFormLoadsTheDisplaysThatHaveAThumbnail)
{
    const std::string dir = screen->getSaveDir();
    const std::string webPath = webDir() + "/id1/thumb_old.png";
    const json older = {{"og_osd", json::array({json{{"id", 1}, {"thumbnailPathToWeb", webPath}}})}};
    writeFile(dir + "/ogOsdSubtitle.json", older.dump());
    // The index does hold a record here, but its image folder has no thumb.png yet. Writing that
    // one file below is all that makes the same index load.
    EXPECT_TRUE(reloaded()->getOsds().empty());

    writeFile(model->getStoreOsdImgDir(SOsdId(1)) + "/thumb.png", "picture");
    const auto fresh = reloaded();
    EXPECT_EQ(idsOf(fresh->getOsds()), (Ids{1}));
    EXPECT_EQ(readFile(webPath), "picture");

    // The next save writes the new form.
    fresh->saveParam();
    // The save goes through `fresh` because the screen's own model never received this display.
    EXPECT_EQ(json::parse(readFile(dir + "/ogOsdSubtitle.json")), json::parse(R"({"og_osd_ids":[1]})"));
}

// Loading empties the screen's web folder and copies back each stored thumbnail, but only to a
// path inside that folder.
TEST_F(OsdModel, WebFolderIsRefilledWithTheStoredThumbnailsOnly)
{
    writeFile(webDir() + "/stale.png", "old");
    const std::string inside = webDir() + "/id0/thumb_a.png";
    const std::string escaping = webDir() + "/../../outside.png";
    std::vector<tagSOGOsdSubtitleInfo> osds(2);
    osds[0].osdAttr.id = SOsdId(0);
    osds[0].osdAttr.thumbnailPathToWeb = inside;
    osds[1].osdAttr.id = SOsdId(1);
    osds[1].osdAttr.thumbnailPathToWeb = escaping;
    model->setOsds(osds);
    writeFile(model->getStoreOsdImgDir(SOsdId(0)) + "/thumb.png", "zero");
    // Both displays have a stored thumbnail, so the web path is the only thing that can make their
    // results differ.
    writeFile(model->getStoreOsdImgDir(SOsdId(1)) + "/thumb.png", "one");
    ASSERT_FALSE(screen->saveParam().empty());

    const auto fresh = reloaded();
    // A refused path costs a display its copied thumbnail, not its place in the list.
    EXPECT_EQ(fresh->getOsds().size(), 2u);
    EXPECT_FALSE(fs::exists(webDir() + "/stale.png"));
    EXPECT_EQ(readFile(inside), "zero");
    // The path is resolved first because a check on the raw one, with its ".." steps, could fail
    // merely for a missing folder on the way and so pass without proving anything.
    EXPECT_FALSE(fs::exists(fs::weakly_canonical(escaping))) << "a path outside the web folder is not written";
}

}  // namespace
