// The parameter file format, damaged files, the two backup copies, and power cuts during a save.
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "runtime/paramStore/CParamFile.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <optional>
#include <regex>

namespace {

using namespace paramtest;
using nlohmann::json;

class ParamStoreTest : public ::testing::Test {
protected:
    void TearDown() override { CParamFile::setFaultHookForTesting(nullptr); }

    static std::string backupOf(const CTestParam& param)
    {
        CTestParam& object = const_cast<CTestParam&>(param);
        return CDualBackupParamStore(&object).getBackupDir();
    }
    static std::vector<std::string> damagedCopies(const fs::path& dir)
    {
        std::vector<std::string> copies;
        for (const std::string& name : namesIn(dir)) {
            if (name.ends_with(".error")) {
                copies.push_back(name);
            }
        }
        return copies;
    }
};

TEST_F(ParamStoreTest, WritesCompactSortedRawUtf8ThroughATemporaryFile)
{
    const std::string dir = testDir();
    CTestParam param(dir, "basicParam");
    param.value = json::parse(R"({"zeta":[1,2.5,-3],"alpha":{"b":"x y","a":"é"},"mid":0.1})");
    param.value["bad"] = std::string("ok\xff\xfe");  // as a host might send it: never stops a save

    EXPECT_EQ(param.saveParam(), dir + "/basicParam");
    EXPECT_EQ(readFile(param.getStorePath()),
              "{\"alpha\":{\"a\":\"é\",\"b\":\"x "
              "y\"},\"bad\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\",\"mid\":0.1,\"zeta\":[1,2.5,-3]}");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"basicParam"});  // no temporary file left

    // The first value of a file is what counts; the next save drops what followed it.
    writeFile(param.getStorePath(), R"({"a":1} trailing text)");
    ASSERT_TRUE(param.loadParam());
    EXPECT_EQ(param.loaded, json({{"a", 1}}));
    param.value = param.loaded;
    ASSERT_FALSE(param.saveParam().empty());
    EXPECT_EQ(readFile(param.getStorePath()), R"({"a":1})");

    // Without a path nothing is written.
    CTestParam pathless("", "");
    EXPECT_EQ(pathless.saveParam(), "");
}

TEST_F(ParamStoreTest, ADamagedFileIsMovedAsideOncePerContentAndNotLoaded)
{
    const std::string dir = testDir();
    CTestParam param(dir, "basicParam");
    const std::regex copyName("basicParam[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.error");
    // A file whose name only contains this one's is never taken for one of its copies, even with the
    // same contents.
    writeFile(dir + "/oldbasicParam00000000-0000-0000-0000-000000000000.error", "");

    struct Case {
        const char* content;
        std::size_t copiesAfter;
    };
    const Case cases[] = {
        {"", 1},          // empty
        {"", 1},          // the same damage again: only the newer copy stays
        {R"({"a":)", 2},  // other damaged contents: a copy of their own
        {"\x01garbage", 3},
    };
    for (const Case& c : cases) {
        writeFile(param.getStorePath(), c.content);
        EXPECT_FALSE(param.loadParam()) << c.content;
        EXPECT_EQ(param.loads, 0) << c.content;
        EXPECT_FALSE(fs::exists(param.getStorePath())) << c.content;
        const std::vector<std::string> copies = damagedCopies(dir);
        std::size_t own = 0;
        for (const std::string& name : copies) {
            own += std::regex_match(name, copyName) ? 1 : 0;
        }
        EXPECT_EQ(own, c.copiesAfter) << c.content;
        EXPECT_EQ(copies.size(), c.copiesAfter + 1) << c.content;
    }
    // Reading another file (an import, say) that is damaged moves that file, not the healthy own one.
    param.value = {{"kept", true}};
    ASSERT_FALSE(param.saveParam().empty());
    writeFile(dir + "/import.json", "{");
    EXPECT_FALSE(param.loadParamFromFile(dir + "/import.json"));
    EXPECT_EQ(readFile(param.getStorePath()), R"({"kept":true})");
    EXPECT_FALSE(fs::exists(dir + "/import.json"));
}

TEST_F(ParamStoreTest, SavesAlternateBetweenTheTwoBackupCopiesInTheMirrorTree)
{
    const std::string dir = testDir();
    CTestParam param(dir, "basicParam");
    const std::string backup = backupOf(param);
    ASSERT_EQ(backup, saveRoot() + "Backup" + dir.substr(saveRoot().size()) + "/basicParam");

    for (int i = 1; i <= 3; ++i) {
        param.value = {{"save", i}};
        EXPECT_EQ(CDualBackupParamStore(&param).saveParam(), param.getStorePath());
    }
    EXPECT_EQ(readFile(param.getStorePath()), R"({"save":3})");
    // First "_backup1", then "_backup", then the older one again.
    EXPECT_EQ(readFile(backup + "_backup1"), R"({"save":3})");
    EXPECT_EQ(readFile(backup + "_backup"), R"({"save":2})");

    // Copies that an earlier layout kept beside the primary go.
    writeFile(param.getStorePath() + "_backup", "{}");
    ASSERT_FALSE(CDualBackupParamStore(&param).saveParam().empty());
    EXPECT_FALSE(fs::exists(param.getStorePath() + "_backup"));

    // A failed save refreshes no copy.
    param.failSave = true;
    EXPECT_EQ(CDualBackupParamStore(&param).saveParam(), "");
    EXPECT_EQ(readFile(backup + "_backup"), R"({"save":3})");
    EXPECT_EQ(readFile(backup + "_backup1"), R"({"save":3})");
}

TEST_F(ParamStoreTest, AFileOutsideTheSaveRootKeepsBothCopiesBesideItself)
{
    const std::string dir = fs::path(saveRoot()).parent_path().string() + "/outsideTest";
    fs::remove_all(dir);
    CTestParam param(dir, "paramConfig.json");
    EXPECT_EQ(backupOf(param), param.getStorePath());
    for (int i = 1; i <= 2; ++i) {
        param.value = {{"save", i}};
        ASSERT_FALSE(CDualBackupParamStore(&param).saveParam().empty());
    }
    EXPECT_EQ(readFile(param.getStorePath() + "_backup1"), R"({"save":1})");
    EXPECT_EQ(readFile(param.getStorePath() + "_backup"), R"({"save":2})");
}

TEST_F(ParamStoreTest, TheNewestValidCopyRestoresAMissingOrDamagedPrimary)
{
    // Primary state, then each backup: content (nullopt: missing) and its age in seconds.
    struct Copy {
        std::optional<std::string> content;
        int age = 0;
    };
    struct Case {
        const char* name;
        Copy primary;
        Copy backup0;
        Copy backup1;
        std::optional<json> loaded;  // nullopt: the load fails
        bool corrupted;              // "Primary param file corrupted" is said
        bool failed;                 // "All backup recovery attempts failed" is said
        bool errors;                 // any line at error level: a file that is there and does not read
    };
    const Case cases[] = {
        {"valid primary",
         {R"({"v":"p"})"},
         {R"({"v":0})", 5},
         {R"({"v":1})", 1},
         json{{"v", "p"}},
         false,
         false,
         false},
        {"missing, newer _backup1", {}, {R"({"v":0})", 5}, {R"({"v":1})", 1}, json{{"v", 1}}, false, false, false},
        {"missing, newer _backup", {}, {R"({"v":0})", 1}, {R"({"v":1})", 5}, json{{"v", 0}}, false, false, false},
        {"half-written, newer copy damaged",
         {R"({"v":)"},
         {R"({"v":0})", 5},
         {R"({"v)", 1},
         json{{"v", 0}},
         true,
         false,
         true},
        {"damaged, only _backup1", {"\x01"}, {}, {R"({"v":1})", 3}, json{{"v", 1}}, true, false, true},
        {"same time: _backup", {}, {R"({"v":0})", 2}, {R"({"v":1})", 2}, json{{"v", 0}}, false, false, false},
        // Never saved: the defaults stay, and nothing is an error.
        {"first start", {}, {}, {}, std::nullopt, false, false, false},
        {"missing, both copies damaged", {}, {"{"}, {"["}, std::nullopt, false, true, true},
        {"nothing valid", {"{"}, {"["}, {""}, std::nullopt, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testDir();
        CTestParam param(dir, "basicParam");
        const std::string backup = backupOf(param);
        const auto base = fs::file_time_type::clock::now();
        const auto place = [&](const std::string& path, const Copy& copy) {
            if (copy.content) {
                writeFile(path, *copy.content);
                fs::last_write_time(path, base - std::chrono::seconds(copy.age));
            }
        };
        place(param.getStorePath(), c.primary);
        place(backup + "_backup", c.backup0);
        place(backup + "_backup1", c.backup1);

        LogCapture log;
        const bool loaded = CDualBackupParamStore(&param).loadParam();
        EXPECT_EQ(loaded, c.loaded.has_value());
        if (c.loaded) {
            EXPECT_EQ(param.loaded, *c.loaded);
            EXPECT_EQ(json::parse(readFile(param.getStorePath())), *c.loaded);
        } else {
            EXPECT_EQ(param.loads, 0);
            EXPECT_TRUE(param.loaded.is_null());
        }
        EXPECT_EQ(log.count("Primary param file corrupted, attempting backups: " + param.getStorePath()),
                  c.corrupted ? 1u : 0u)
            << log.text();
        EXPECT_EQ(log.count("All backup recovery attempts failed for " + param.getStorePath()), c.failed ? 1u : 0u)
            << log.text();
        EXPECT_EQ(log.atLevel(spdlog::level::err) != 0, c.errors) << log.text();
        // A damaged primary is kept aside for diagnosis, never left to be taken for a valid one.
        const bool primaryDamaged = c.primary.content && !json::accept(*c.primary.content);
        EXPECT_EQ(damagedCopies(dir).size(), primaryDamaged ? 1u : 0u);
    }
}

// A file not saved yet leaves the defaults and is no fault; one that is there and does not read is.
// The owner learns which from the store, for the plain load and for the load with backup copies.
TEST_F(ParamStoreTest, AStoreTellsAFileNotSavedYetFromOneThatDoesNotRead)
{
    using ELoad = IBaseStoreParam::ELoadResult;
    enum class EAt { Nothing, Valid, Damaged, Folder };
    struct Case {
        const char* name;
        bool withBackups;  // through CDualBackupParamStore, else the object's own load
        EAt primary;
        EAt copies;  // both backup copies
        ELoad result;
        bool errors;  // any line at error level
    };
    const Case cases[] = {
        {"own load, never saved", false, EAt::Nothing, EAt::Nothing, ELoad::Missing, false},
        {"own load, valid", false, EAt::Valid, EAt::Nothing, ELoad::Loaded, false},
        {"own load, damaged", false, EAt::Damaged, EAt::Nothing, ELoad::Failed, true},
        {"own load, a folder in its place", false, EAt::Folder, EAt::Nothing, ELoad::Failed, true},
        {"with backups, never saved", true, EAt::Nothing, EAt::Nothing, ELoad::Missing, false},
        {"with backups, valid", true, EAt::Valid, EAt::Nothing, ELoad::Loaded, false},
        {"with backups, restored", true, EAt::Nothing, EAt::Valid, ELoad::Loaded, false},
        {"with backups, copies damaged", true, EAt::Nothing, EAt::Damaged, ELoad::Failed, true},
        {"with backups, copies are folders", true, EAt::Nothing, EAt::Folder, ELoad::Failed, true},
        {"with backups, a folder in its place", true, EAt::Folder, EAt::Nothing, ELoad::Failed, true},
        {"with backups, all damaged", true, EAt::Damaged, EAt::Damaged, ELoad::Failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testDir();
        CTestParam param(dir, "basicParam");
        const std::string backup = backupOf(param);
        const auto place = [](const std::string& path, EAt at) {
            if (at == EAt::Valid) {
                writeFile(path, R"({"v":1})");
            } else if (at == EAt::Damaged) {
                writeFile(path, R"({"v")");
            } else if (at == EAt::Folder) {
                fs::create_directories(path);
            }
        };
        place(param.getStorePath(), c.primary);
        place(backup + "_backup", c.copies);
        place(backup + "_backup1", c.copies);

        LogCapture log;
        bool loaded = false;
        ELoad result = ELoad::Failed;
        if (c.withBackups) {
            CDualBackupParamStore store(&param);
            loaded = store.loadParam();
            result = store.lastLoadResult();
        } else {
            loaded = param.loadParam();
            result = param.lastLoadResult();
        }
        EXPECT_EQ(loaded, c.result == ELoad::Loaded);
        EXPECT_EQ(result, c.result);
        const json expected = c.result == ELoad::Loaded ? json{{"v", 1}} : json();
        EXPECT_EQ(param.loaded, expected) << param.loaded.dump();
        EXPECT_EQ(log.atLevel(spdlog::level::err) != 0, c.errors) << log.text();
        if (!c.withBackups) {
            // The line stays; only a file that is there and cannot be taken makes it an error.
            const std::string line = "cant loadParamFromFile path" + param.getStorePath() + " class";
            EXPECT_EQ(log.count(line), c.primary == EAt::Nothing || c.primary == EAt::Folder ? 1u : 0u) << log.text();
        }
    }
}

// A power cut at each step of a save: the file as it was, or the new one, is found at the next
// start; at every moment at least one valid copy of the last saved state exists.
TEST_F(ParamStoreTest, APowerCutAtAnyStepOfASaveLosesNothing)
{
    struct Case {
        const char* name;
        CParamFile::EStep step;
        bool inBackup;         // the cut hits the backup copy instead of the primary
        const char* expected;  // what the next start loads
    };
    const Case cases[] = {
        {"primary temporary file", CParamFile::EStep::TempData, false, R"({"v":2})"},
        {"primary rename", CParamFile::EStep::Rename, false, R"({"v":2})"},
        {"backup temporary file", CParamFile::EStep::TempData, true, R"({"v":3})"},
        {"backup rename", CParamFile::EStep::Rename, true, R"({"v":3})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testDir();
        std::string backup;
        {
            CTestParam param(dir, "basicParam");
            backup = backupOf(param);
            for (int v = 1; v <= 2; ++v) {
                param.value = {{"v", v}};
                ASSERT_FALSE(CDualBackupParamStore(&param).saveParam().empty());
            }
            // The third save overwrites the older copy, "_backup1".
            const std::string cutPath = c.inBackup ? backup + "_backup1" : param.getStorePath();
            CParamFile::setFaultHookForTesting(
                [&](CParamFile::EStep step, const std::string& path) { return step == c.step && path == cutPath; });
            param.value = {{"v", 3}};
            const std::string saved = CDualBackupParamStore(&param).saveParam();
            EXPECT_EQ(saved.empty(), !c.inBackup);
            CParamFile::setFaultHookForTesting(nullptr);
        }
        // Every copy that exists is whole: the primary and both backups.
        for (const std::string& path : {dir + "/basicParam", backup + "_backup", backup + "_backup1"}) {
            EXPECT_TRUE(json::accept(readFile(path))) << path;
        }
        // Next start.
        CTestParam restarted(dir, "basicParam");
        ASSERT_TRUE(CDualBackupParamStore(&restarted).loadParam());
        EXPECT_EQ(restarted.loaded, json::parse(c.expected));
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{"basicParam"});  // the cut write's leftovers are gone

        // Should the primary now be lost as well, the newest backup still holds a saved state.
        writeFile(dir + "/basicParam", "");
        CTestParam again(dir, "basicParam");
        ASSERT_TRUE(CDualBackupParamStore(&again).loadParam());
        EXPECT_EQ(again.loaded, json::parse(R"({"v":2})"));
    }
}

// The probe of a path that failed tells what a write would meet, without writing: a folder made
// on the way is no obstacle, a folder at the path or a file where a folder should be is.
TEST_F(ParamStoreTest, TheProbeOfAPathSaysWhetherAWriteCanGetThrough)
{
    const std::string dir = testDir();
    writeFile(dir + "/existing", "{}");
    writeFile(dir + "/aFile", "x");
    fs::create_directories(dir + "/aFolder/inside");
    struct Case {
        const char* path;
        bool writable;
    };
    for (const Case c : {Case{"/existing", true}, Case{"/new", true}, Case{"/missing/folders/new", true},
                         Case{"/aFolder", false}, Case{"/aFile/new", false}, Case{"/aFile/missing/new", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CParamFile::canWrite(dir + c.path), c.writable);
        // What the probe says is what a write meets.
        EXPECT_EQ(CParamFile::writeWhole(dir + c.path, "{}"), c.writable);
    }
}

// A write whose folder cannot be made fails with the folder's own cause, not with the missing
// folder its file then meets: the save thread tells a blocked write (no room, no inode, a quota, a
// read-only file system, a file in the way) from a passing one by that cause.
TEST_F(ParamStoreTest, AFolderThatCannotBeMadeFailsWithItsOwnCause)
{
    const std::string dir = testDir();
    writeFile(dir + "/aFile", "x");
    CParamFile::CFailureScope failures;
    EXPECT_FALSE(CParamFile::writeWhole(dir + "/aFile/missing/new", "{}"));
    ASSERT_EQ(failures.failures().size(), 1u);
    const CParamFile::SFailure& failure = failures.failures().front();
    EXPECT_EQ(failure.path, dir + "/aFile/missing/new");
    EXPECT_EQ(failure.error, ENOTDIR);
    EXPECT_EQ(failure.bytes, 2u);
    EXPECT_NE(failure.reason.find("cannot make the folder " + dir + "/aFile/missing"), std::string::npos)
        << failure.reason;
}

}  // namespace
