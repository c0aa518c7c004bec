// The web application's link: where its backup material lives and how it moves there, and the text
// utility of the parameter files.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpProcessorParamFile.h"
#include "runtime/configure/CConfigure.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/support/FlushWatch.h"

#include <gtest/gtest.h>

using hostframe_test::LogCapture;
using paramtest::readFile;
using paramtest::writeFile;

namespace fs = std::filesystem;

TEST(TextUtility, SubstringBetweenTwoMarks)
{
    struct Case {
        const char* text;
        const char* start;
        const char* end;
        const char* expected;
    };
    // The end mark counts just behind the start mark, so "x]a[b]" gives "b", and the first one
    // found wins, so "<<v>>w>>" gives "v". An empty start mark begins at the front of the text, an
    // empty end mark takes the rest, and a missing mark gives an empty string.
    const Case cases[] = {
        {"x[ab]y", "[", "]", "ab"}, {"x[]y", "[", "]", ""},    {"x[ab", "[", "]", ""},   {"x[ab]y", "[", "", "ab]y"},
        {"x[ab]y", "{", "}", ""},   {"x]a[b]", "[", "]", "b"}, {"ab]cd", "", "]", "ab"}, {"<<v>>w>>", "<<", ">>", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COpProcessorParamFile::getSubstringBetween(c.text, c.start, c.end), c.expected)
            << c.text << " " << c.start << " " << c.end;
    }
}

namespace {

class WebLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old = fs::path(CConfigure().getSaveProcessorParamPath()) / "backup_sql";
        m_new = fs::path(hub()->getStoreDir()) / "backup_sql";
        // Both folders lie in directories outside the fixture, so they are removed before as well
        // as after each test.
        clean();
    }
    void TearDown() override { clean(); }
    void clean()
    {
        // With an error code, remove_all does not throw, so a folder that is not there is no
        // problem.
        std::error_code ec;
        fs::remove_all(m_old, ec);
        fs::remove_all(m_new, ec);
    }
    static CDeviceSimulatorHelper* hub() { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper(); }

    fs::path m_old;
    fs::path m_new;
};

}  // namespace

TEST_F(WebLinkTest, OldBackupFolderMovesIntoTheProductDirectoryReplacingWhatWasThere)
{
    writeFile(m_old / "web.db", "database");
    writeFile(m_old / "fonts" / "a.ttf", "font");
    writeFile(m_new / "stale.db", "stale");

    // The move happens in the constructor, so the files must be in place before the link is
    // created.
    CijettySimulator link(hub());
    EXPECT_EQ(link.getStoreDir(), m_new.string());
    EXPECT_FALSE(fs::exists(m_old));
    EXPECT_EQ(readFile(m_new / "web.db"), "database");
    EXPECT_EQ(readFile(m_new / "fonts" / "a.ttf"), "font");
    EXPECT_FALSE(fs::exists(m_new / "stale.db"));
    // It owns no file: saving writes nothing.
    EXPECT_EQ(link.saveParam(), "");
}

TEST_F(WebLinkTest, OldBackupFolderStaysWhenItsCopyFails)
{
    writeFile(m_old / "web.db", "database");
    // A file where the destination folder would go makes the copy fail.
    writeFile(m_new, "in the way");

    // The capture has to exist before the link, since the constructor itself logs the error.
    LogCapture log;
    CijettySimulator link(hub());
    EXPECT_EQ(readFile(m_old / "web.db"), "database");
    EXPECT_EQ(log.count(spdlog::level::err, "the old folder is kept"), 1u);
}

TEST_F(WebLinkTest, OldBackupFolderGoesOnlyOnceItsCopyIsOnTheDisk)
{
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
        // The first round leaves the new folder behind, so each round starts from empty places.
        clean();
        writeFile(m_old / "web.db", "database");
        LogCapture log;
        {
            // The watch must be active before the constructor copies. Its last argument names the
            // path whose flush is to fail; an empty path lets all of them succeed.
            CScopedFlushWatch flushes(m_new / "web.db", m_old, flushFails ? m_new : fs::path());
            CijettySimulator link(hub());
            EXPECT_TRUE(flushes.copyFlushedWhileOldThere());
        }
        EXPECT_EQ(readFile(m_new / "web.db"), "database");
        // After a failed flush both copies exist: the new one is readable, but the old one stays.
        EXPECT_EQ(fs::exists(m_old / "web.db"), flushFails);
        EXPECT_EQ(log.count(spdlog::level::err, "cannot be flushed, the old folder is kept"), flushFails ? 1u : 0u);
    }
}

TEST_F(WebLinkTest, NothingMovesWithoutAnOldFolder)
{
    // Existing content is replaced just when an old folder is there to move; here it must survive.
    writeFile(m_new / "web.db", "current");
    CijettySimulator link(hub());
    EXPECT_EQ(readFile(m_new / "web.db"), "current");
}
