// The web application off the device: its process reported running unless a setting says
// otherwise, and its backup script's options played on its folders and its sqlite3 database.
#include "platform/web/CWebApplication.h"
#include "support/ScopedEnv.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs `sql` on the database file; the first column of the first row, or "" when there is none.
std::string query(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (value.empty() && sqlite3_column_text(statement, 0) != nullptr) {
                    value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

void execute(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

class WebApplication : public ::testing::Test {
protected:
    fs::path at(const char* absolute) const { return root.path() / std::string(absolute).substr(1); }
    fs::path database() const { return at(CWebApplication::kDatabaseFolder) / CWebApplication::kDatabaseName; }

    TempRoot root;
    ScopedEnv env{"VORA_ROOT", root.path().string()};
};

}  // namespace

TEST_F(WebApplication, ProcessRunsUnlessTheSettingSaysOtherwise)
{
    EXPECT_GT(CWebApplication::processId(), 0);
    ScopedEnv stopped("VORA_WEB_APP_RUNNING", std::string("0"));
    EXPECT_LE(CWebApplication::processId(), 0);
}

TEST_F(WebApplication, BackupScriptOptionsPlayOnTheFoldersAndTheDatabase)
{
    // A reset makes the database with its tables; keepuser keeps the users, restoreall does not.
    ASSERT_EQ(CWebApplication::runBackupScript({"-rkeepuser"}), 0);
    execute(database(), "INSERT INTO users VALUES('admin', 'owner'); INSERT INTO settings VALUES('lang', 'en');");
    ASSERT_EQ(CWebApplication::runBackupScript({"-rkeepuser"}), 0);
    EXPECT_EQ(query(database(), "SELECT name FROM users;"), "admin");
    EXPECT_EQ(query(database(), "SELECT value FROM settings;"), "");
    execute(database(), "INSERT INTO settings VALUES('lang', 'de');");

    fs::create_directories(at(CWebApplication::kFontsFolder));
    std::ofstream(at(CWebApplication::kFontsFolder) / "a.ttf") << "font";
    ASSERT_EQ(CWebApplication::runBackupScript({"-e", "databases_fonts"}), 0);
    const fs::path exported = at(CWebApplication::kExportFolder);
    EXPECT_EQ(query(exported / "databases" / CWebApplication::kDatabaseName, "SELECT value FROM settings;"), "de");
    EXPECT_TRUE(fs::exists(exported / "fonts" / "a.ttf"));

    ASSERT_EQ(CWebApplication::runBackupScript({"-rrestoreall"}), 0);
    EXPECT_EQ(query(database(), "SELECT name FROM users;"), "");

    // Nothing to import, or a damaged database: not prepared.
    const fs::path import = at(CWebApplication::kImportFolder);
    EXPECT_NE(CWebApplication::runBackupScript({"-p", "databases_fonts"}), 0);
    fs::create_directories(import / "databases");
    std::ofstream(import / "databases" / CWebApplication::kDatabaseName) << "not a database";
    EXPECT_NE(CWebApplication::runBackupScript({"-p", "databases"}), 0);
    EXPECT_NE(CWebApplication::runBackupScript({"-i", "databases_fonts"}), 0);

    // The export as import: prepared, then taken over.
    fs::remove_all(import);
    fs::copy(exported, import, fs::copy_options::recursive);
    ASSERT_EQ(CWebApplication::runBackupScript({"-p", "databases_fonts"}), 0);
    EXPECT_EQ(query(database(), "SELECT name FROM users;"), "") << "preparing changes nothing";
    ASSERT_EQ(CWebApplication::runBackupScript({"-i", "databases_fonts"}), 0);
    EXPECT_EQ(query(database(), "SELECT name FROM users;"), "admin");
    EXPECT_EQ(query(database(), "SELECT value FROM settings;"), "de");

    EXPECT_NE(CWebApplication::runBackupScript({"-x"}), 0);
}
