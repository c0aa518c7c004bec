/*
 * Checks the settings manager by itself and then together with the handler that watches its file.
 * The first group drives the manager directly: typed reads with defaults, reloads that depend on
 * the file's modification time, and saves. The second fixture builds on the first and adds fake
 * capture threads, so a setting can be followed from the file through the watcher to a log level
 * or a started thread. Those effects arrive some time after the write, so the tests poll for them
 * with waitFor.
 */
#include "ConfigParamTestSupport.h"
#include "runtime/config/CConfigParamFileHandler.h"
#include "runtime/config/CConfigParamManager.h"
#include "support/TempRoot.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace configtest;

namespace {

class ConfigParamManagerTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return m_root / "videoProcessor/paramConfig.json"; }
    // The manager is built before the file is written because its constructor creates the
    // videoProcessor folder.
    std::unique_ptr<CConfigParamManager> load(const std::string& content)
    {
        auto manager = std::make_unique<CConfigParamManager>(file().string());
        writeFile(file(), content);
        manager->loadParam();
        return manager;
    }

    TempRoot m_root;
};

TEST_F(ConfigParamManagerTest, ConstructorCreatesTheFolderAndStartsEmpty)
{
    CConfigParamManager manager(file().string());
    EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
    EXPECT_FALSE(manager.loadParam());
    // get() has no separate error result: a missing name comes back as this text. Callers that
    // need a fallback use getAs, which returns the default they pass.
    EXPECT_EQ(manager.get("spdlog_level"), "not find key:spdlog_level");
    EXPECT_EQ(manager.getAs<int>("spdlog_level", 2), 2);
    EXPECT_TRUE(manager.getAs<bool>("watch_fpga_interface_enable", true));
}

TEST_F(ConfigParamManagerTest, ASettingTheFileLacksIsItsDefaultWithoutAWarning)
{
    // Every status query reads the calibration intervals; a file without them is normal.
    CConfigParamManager manager(file().string());
    // Starts after the manager is built, so only the lines of the read below are counted.
    LogCapture log;
    EXPECT_EQ(manager.getAs<unsigned short>("calibrateDownInterval", 1000), 1000);
    EXPECT_EQ(log.count("warning"), 0u) << log.text();
    EXPECT_EQ(log.count("debug Key not found: calibrateDownInterval"), 1u) << log.text();
}

TEST_F(ConfigParamManagerTest, TypedReadsFallBackToTheirDefaults)
{
    auto manager = load(R"({"b_TRUE":"TRUE","b_1":"1","b_0":"0","b_false":"false","empty":"",)"
                        R"("i_12abc":"12abc","i_abc":"abc","i_neg":" -7","u_70000":"70000","u_150":"150"})");
    struct BoolCase {
        const char* name;
        bool defaultValue;
        bool expected;
    };
    // The defaults are chosen against the expected value where possible: "0" and "false" must win
    // over true, and "1" over false. TRUE in capitals does not read as true. Empty and absent
    // values both give the default.
    for (const BoolCase& c :
         {BoolCase{"b_TRUE", false, false}, BoolCase{"b_1", false, true}, BoolCase{"b_0", true, false},
          BoolCase{"b_false", true, false}, BoolCase{"empty", true, true}, BoolCase{"absent", true, true}}) {
        EXPECT_EQ(manager->getAs<bool>(c.name, c.defaultValue), c.expected) << c.name;
    }
    // Leading digits are enough for a number, so 12abc gives 12, and the space before -7 is
    // skipped. With no digits at all, as in abc, the default is returned.
    EXPECT_EQ(manager->getAs<int>("i_12abc", 2), 12);
    EXPECT_EQ(manager->getAs<int>("i_abc", 2), 2);
    EXPECT_EQ(manager->getAs<int>("i_neg", 2), -7);
    EXPECT_EQ(manager->getAs<int>("empty", 5), 5);
    // 70000 is above 65535, the largest unsigned short, and gives the default, not the wrapped
    // value 70000 - 65536 = 4464.
    EXPECT_EQ(manager->getAs<unsigned short>("u_70000", 1000), 1000);
    EXPECT_EQ(manager->getAs<unsigned short>("u_150", 1000), 150);
}

TEST_F(ConfigParamManagerTest, NonStringValuesMakeTheFileUnreadableAndKeepMemory)
{
    // Only strings are accepted as values. The bare number 4 makes the load fail, so the read
    // finds nothing and returns its default 2.
    auto manager = load(R"({"spdlog_level":4})");
    EXPECT_EQ(manager->getAs<int>("spdlog_level", 2), 2);

    writeFile(file(), R"({"spdlog_level":"3","other":"kept"})");
    // Moved an hour ahead so the time surely differs from that of the first write; get() then
    // reloads on its own, without a call to loadParam.
    std::filesystem::last_write_time(file(), std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(manager->get("spdlog_level"), "3");

    // Three ways to be unusable: no object at the top, a value that is not a string, and text that
    // is not JSON. After each one the "3" of the last good load is still in memory.
    for (const char* broken : {R"(["not an object"])", R"({"spdlog_level":true})", "{broken"}) {
        writeFile(file(), broken);
        std::filesystem::last_write_time(file(), std::filesystem::last_write_time(file()) + std::chrono::hours(2));
        EXPECT_FALSE(manager->loadParam()) << broken;
        EXPECT_EQ(manager->get("spdlog_level"), "3") << broken;
    }
}

TEST_F(ConfigParamManagerTest, ReloadsOnlyWhenTheModificationTimeChanges)
{
    auto manager = load(R"({"spdlog_level":"3"})");
    // The time the manager has seen with its load. Putting it back after the next write hides that
    // write from the manager.
    const auto loadedTime = std::filesystem::last_write_time(file());

    // Same time, other content: not read again.
    writeFile(file(), R"({"spdlog_level":"5"})");
    std::filesystem::last_write_time(file(), loadedTime);
    EXPECT_EQ(manager->get("spdlog_level"), "3");

    // New time: read again, and names missing from the file disappear.
    writeFile(file(), R"({"tcpdump_enable":"true"})");
    std::filesystem::last_write_time(file(), loadedTime + std::chrono::seconds(1));
    EXPECT_EQ(manager->get("tcpdump_enable"), "true");
    EXPECT_EQ(manager->get("spdlog_level"), "not find key:spdlog_level");
}

TEST_F(ConfigParamManagerTest, SetSavesCompactlyAndOnlyOnChange)
{
    auto manager = load(R"({"spdlog_level":"3","kept":"x"})");
    const auto before = std::filesystem::last_write_time(file());
    // Setting the value already held reports success but does not write, so neither the text nor
    // the modification time moves.
    EXPECT_TRUE(manager->set("spdlog_level", "3"));
    EXPECT_EQ(readFile(file()), R"({"spdlog_level":"3","kept":"x"})");
    EXPECT_EQ(std::filesystem::last_write_time(file()), before);

    EXPECT_TRUE(manager->set("tcpdump_enable", "true"));
    const auto saved = nlohmann::json::parse(readFile(file()));
    EXPECT_EQ(saved, nlohmann::json({{"spdlog_level", "3"}, {"kept", "x"}, {"tcpdump_enable", "true"}}));
    // None of the names and values here contains a space, so one found in the file could only come
    // from formatting.
    EXPECT_EQ(readFile(file()).find(' '), std::string::npos);
    // The save went through a temporary file that is gone: the folder holds the settings file only.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"paramConfig.json"});
    EXPECT_EQ(manager->get("tcpdump_enable"), "true");
}

// The file watcher may reload the file (still holding the old values) after a
// setting changed in memory and before that change reached the file.
TEST_F(ConfigParamManagerTest, AReloadBetweenASetAndItsSaveDoesNotUndoTheSet)
{
    // Slips the stale reload in at the critical point: set() has changed memory and calls the
    // virtual saveParam, which first loads the old "50" and then saves. The race is thus played
    // the same way on each run, without threads or waiting.
    class ReloadBeforeSave : public CConfigParamManager {
    public:
        using CConfigParamManager::CConfigParamManager;
        std::string saveParam() override
        {
            loadParamFromJson(nlohmann::json::parse(R"({"calibrateDownInterval":"50"})"));
            return CConfigParamManager::saveParam();
        }
    };
    ReloadBeforeSave manager(file().string());
    std::ofstream(file()) << R"({"calibrateDownInterval":"50"})";
    ASSERT_TRUE(manager.loadParam());
    EXPECT_TRUE(manager.set("calibrateDownInterval", "101"));
    EXPECT_EQ(manager.get("calibrateDownInterval"), "101");
    // Memory and file are both checked, because a "50" taken over by the reload would also have
    // been written out by the save.
    EXPECT_EQ(nlohmann::json::parse(readFile(file()))["calibrateDownInterval"], "101");
    // Once saved, the file is taken again.
    EXPECT_TRUE(manager.loadParamFromJson(nlohmann::json::parse(R"({"calibrateDownInterval":"7"})")));
    EXPECT_EQ(manager.getAs<unsigned short>("calibrateDownInterval", 0), 7);
}

TEST_F(ConfigParamManagerTest, AppendLastCharKeepsContentAndCreatesNothing)
{
    CConfigParamManager manager(file().string());
    // A missing file stays missing, an empty one gets a newline, and a filled one keeps its text.
    // The call still matters for a filled file: the handler tests below use it to wake the
    // watcher.
    manager.appendLastCharToFile(file().string());
    EXPECT_FALSE(std::filesystem::exists(file()));

    writeFile(file(), "");
    manager.appendLastCharToFile(file().string());
    EXPECT_EQ(readFile(file()), "\n");

    writeFile(file(), R"({"a":"b"})");
    manager.appendLastCharToFile(file().string());
    EXPECT_EQ(readFile(file()), R"({"a":"b"})");
    // An empty path must simply return; the test fails here only if the call throws.
    manager.appendLastCharToFile("");
}

// The handler with the three callbacks against fake capture threads.
class ConfigParamFileHandlerTest : public ConfigParamManagerTest {
protected:
    void SetUp() override { m_savedLevel = spdlog::default_logger()->level(); }
    void TearDown() override
    {
        // The handler ends before the level is restored; in the other order a late callback could
        // change it again.
        m_handler.reset();
        spdlog::set_level(m_savedLevel);
    }

    // Tests set m_manager before they call this. The settings function looks the pointer up anew
    // at each call, so it gives whatever manager the fixture holds then.
    void startHandler()
    {
        SConfigParamContext context;
        context.settings = [this] { return m_manager.get(); };
        context.powerOnCaptureThread = [this] { return &m_powerOn; };
        context.dmesgCaptureThread = [this] { return &m_dmesg; };
        m_handler = std::make_unique<CConfigParamFileHandler>(file().string(), context);
    }

    std::unique_ptr<CConfigParamManager> m_manager;
    FakeCaptureThread m_powerOn;
    FakeCaptureThread m_dmesg;
    // Declared after the manager and the fake threads that its callbacks reach, so it is also
    // destroyed before them.
    std::unique_ptr<CConfigParamFileHandler> m_handler;
    spdlog::level::level_enum m_savedLevel = spdlog::level::info;
};

TEST_F(ConfigParamFileHandlerTest, StartUpTouchAppliesTheFileOnce)
{
    m_manager = load(R"({"spdlog_level":"4","tcpdump_enable":"true","dmessage_enable":"false"})");
    // Starting from info, the level err can only come from the setting: 4 is err on spdlog's
    // scale, which counts trace as 0.
    spdlog::set_level(spdlog::level::info);
    startHandler();
    m_manager->appendLastCharToFile(file().string());

    EXPECT_TRUE(waitFor([] { return spdlog::default_logger()->level() == spdlog::level::err; }));
    EXPECT_TRUE(waitFor([this] { return m_powerOn.started(); }));
    // There is no event to wait for when nothing should start, so this comes after the other two
    // effects have been seen.
    EXPECT_FALSE(m_dmesg.started());
}

// A logger made as the program's default one: its sink stays at info unless the setting moves it.
TEST_F(ConfigParamFileHandlerTest, DebugLevelReachesTheSinksMadeAtInfo)
{
    std::ostringstream lines;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    // Level and message only, without a time, so the whole output can be compared as one text at
    // the end.
    sink->set_pattern("%l %v");
    sink->set_level(spdlog::level::info);
    auto probe = std::make_shared<spdlog::logger>("settings-level-probe", sink);
    probe->set_level(spdlog::level::info);
    // Registration puts the logger among those that spdlog::set_level changes; an unregistered one
    // would keep its level.
    spdlog::register_logger(probe);

    m_manager = load(R"({"spdlog_level":"1"})");
    startHandler();
    m_manager->appendLastCharToFile(file().string());
    EXPECT_TRUE(waitFor([&] { return probe->level() == spdlog::level::debug; }));
    // A line must pass the level of the logger and that of the sink. The debug line appears only
    // if both moved, while the trace line lies below debug and must be held back.
    probe->debug("probe debug line");
    probe->trace("probe trace line");

    // Back to warning: the logger holds info lines back again.
    m_manager->set("spdlog_level", "3");
    EXPECT_TRUE(waitFor([&] { return probe->level() == spdlog::level::warn; }));
    probe->info("probe info line");
    probe->warn("probe warning line");
    // The registry is global, but the stream behind this sink ends with the test, so the logger
    // must not stay registered.
    spdlog::drop("settings-level-probe");

    EXPECT_EQ(lines.str(), "debug probe debug line\nwarning probe warning line\n");
}

TEST_F(ConfigParamFileHandlerTest, MissingFileIsWatchedOnceASaveCreatesIt)
{
    // Every save replaces the file, which ends the kernel's watch of it: not a failure to warn of.
    LogCapture log;
    // Built without load(), which would write the file that has to be missing here.
    m_manager = std::make_unique<CConfigParamManager>(file().string());
    EXPECT_FALSE(m_manager->loadParam());
    spdlog::set_level(spdlog::level::info);
    startHandler();
    // A fresh device has no settings file yet: that the watch waits for it is no error.
    EXPECT_EQ(log.count("info addWatchFile error"), 1U) << log.text();
    EXPECT_EQ(log.count("error addWatchFile error"), 0U) << log.text();

    // The first save creates the file. Here "1" switches the capture on, just as "true" does for
    // tcpdump_enable below.
    m_manager->set("dmessage_enable", "1");
    EXPECT_TRUE(waitFor([this] { return m_dmesg.started(); }));

    // Each later save replaces the file; the watch follows the new file.
    m_manager->set("spdlog_level", "3");
    EXPECT_TRUE(waitFor([] { return spdlog::default_logger()->level() == spdlog::level::warn; }));
    m_manager->set("dmessage_enable", "false");
    EXPECT_TRUE(waitFor([this] { return !m_dmesg.started(); }));
    m_manager->set("tcpdump_enable", "true");
    EXPECT_TRUE(waitFor([this] { return m_powerOn.started(); }));

    // An edit in place by hand reaches memory before the callbacks run.
    std::string content = readFile(file());
    // The 18 characters are the old name and value with quotes and colon. The new text is equally
    // long, so writing from the start covers the old content exactly and leaves no tail.
    content.replace(content.find(R"("spdlog_level":"3")"), 18, R"("spdlog_level":"1")");
    {
        // Opening for reading and writing does not truncate or replace the file, unlike a save, so
        // the watch on it stays in place.
        std::fstream edit(file(), std::ios::in | std::ios::out | std::ios::binary);
        edit << content;
    }
    EXPECT_TRUE(waitFor([] { return spdlog::default_logger()->level() == spdlog::level::debug; }));

    // Without the file tcpdump_enable no longer holds, so the running capture has to stop.
    std::filesystem::remove(file());
    EXPECT_TRUE(waitFor([this] { return !m_powerOn.started(); }));
    // The kernel has already dropped the watches of files that were replaced or removed; removing
    // such a watch once more would fail and be logged.
    EXPECT_EQ(log.count("rm_watch failed"), 0u) << log.text();
}

}  // namespace
