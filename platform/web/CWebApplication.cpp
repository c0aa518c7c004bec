/*
 * Looks up the web application's process and runs its backup script, for real when CMachineActions
 * is enabled and otherwise by playing the options on folders under the root. A played import takes
 * two calls: "-p" checks the import folder and copies it to the prepared folder, then "-i" copies
 * that over the live data and removes it. "-e" writes a fresh export, and the two reset options
 * empty tables of the live database. Played options give 0 for success and 1 for failure.
 */
#include "platform/web/CWebApplication.h"
#include "platform/CEnvironment.h"

#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/process/IProcessControl.h"
#include "platform/system/CMachineActions.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string under(const char* absolutePath)
{
    return CPlatformPaths::rootPath(absolutePath);
}

// Lets SqlitePtr close the connection on every early return. Statements and backups must be
// finished first, because sqlite3_close refuses a connection that still has some.
struct SSqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SSqliteCloser>;

SqlitePtr openDatabase(const fs::path& file, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        spdlog::error("CWebApplication: database {} cannot be opened: {}", file.string(),
                      db != nullptr ? sqlite3_errmsg(db) : "no memory");
        // SQLite usually hands back a handle even when opening fails. It is closed only after its
        // message has been logged; closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    return SqlitePtr(db);
}

bool exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        spdlog::error("CWebApplication: {} failed: {}", sql, error != nullptr ? error : "?");
        // The message was allocated by SQLite, so it must go back through sqlite3_free, which
        // accepts null.
        sqlite3_free(error);
        return false;
    }
    return true;
}

// The live database, made with the application's tables when it is missing.
SqlitePtr liveDatabase()
{
    const fs::path folder = under(CWebApplication::kDatabaseFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    SqlitePtr db = openDatabase(folder / CWebApplication::kDatabaseName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // IF NOT EXISTS leaves existing tables and their rows alone, so this can run at each opening.
    if (db && !exec(db.get(),
                    "CREATE TABLE IF NOT EXISTS users(name TEXT PRIMARY KEY, role TEXT);"
                    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT);")) {
        return nullptr;
    }
    return db;
}

// A whole, consistent copy of one database into another file.
bool copyDatabase(sqlite3* from, const fs::path& to)
{
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::remove(to, ec);
    SqlitePtr target = openDatabase(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!target) {
        return false;
    }
    // Copies pages through SQLite instead of copying the file, so committed changes still in a
    // write-ahead log are included.
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", from, "main");
    if (backup == nullptr) {
        return false;
    }
    // The -1 asks for all pages in one step, and any result but SQLITE_DONE means the copy is
    // incomplete. The backup is finished before target closes, for the reason given at
    // SSqliteCloser.
    const int step = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    return step == SQLITE_DONE;
}

bool databaseIsWhole(const fs::path& file)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return false;
    }
    // Without the create flag, a check cannot leave a new empty database behind.
    SqlitePtr db = openDatabase(file, SQLITE_OPEN_READONLY);
    if (!db) {
        return false;
    }
    sqlite3_stmt* check = nullptr;
    bool whole = false;
    // A sound database answers with a single row, "ok"; otherwise the rows describe problems. The
    // first row is therefore enough to decide.
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check;", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        whole = text != nullptr && std::strcmp(text, "ok") == 0;
    }
    // Has to happen before db is closed on return. It also accepts the null left by a failed
    // prepare.
    sqlite3_finalize(check);
    return whole;
}

// Files that exist only in the old folder disappear, since it is removed before the copy. Callers
// make sure `from` exists first. Each call resets ec, so the result is that of the copy alone.
bool replaceFolder(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to.parent_path(), ec);
    fs::copy(from, to, fs::copy_options::recursive, ec);
    return !ec;
}

}  // namespace

int CWebApplication::processId()
{
    if (CMachineActions::enabled()) {
        auto control = CProcessPlatform::processControl();
        return control != nullptr ? control->findPidByName(kProcessName) : -1;
    }
    if (CEnvironment::get("VORA_WEB_APP_RUNNING") == "0") {
        return -1;
    }
    // The caller's own pid stands in: a positive number that belongs to a running process.
    return static_cast<int>(::getpid());
}

int CWebApplication::runBackupScript(const std::vector<std::string>& option)
{
    if (!CMachineActions::enabled()) {
        return playBackupScript(option);
    }
    const std::string script = under(kBackupScript);
    CMachineActions::chmodAllRWX(script);
    std::vector<std::string> argv{"su", "root", "sh", script};
    // Each word stays an argument of its own: {"-e", "databases_fonts"} gives su, root, sh, the
    // script path, -e, databases_fonts.
    argv.insert(argv.end(), option.begin(), option.end());
    auto runner = CProcessPlatform::commandRunner();
    return runner != nullptr ? runner->run(argv) : -1;
}

int CWebApplication::playBackupScript(const std::vector<std::string>& option)
{
    // Missing words become empty strings, so an empty option matches no branch and ends in the
    // error at the bottom with 1.
    const std::string verb = option.empty() ? std::string() : option.front();
    const std::string what = option.size() > 1 ? option[1] : std::string();
    const bool withFonts = what == "databases_fonts";
    spdlog::info("CWebApplication: backup script {} {}", verb, what);
    std::error_code ec;
    if (verb == "-e" && withFonts) {
        SqlitePtr db = liveDatabase();
        const fs::path out = under(kExportFolder);
        fs::remove_all(out, ec);
        fs::create_directories(out, ec);
        if (!db || !copyDatabase(db.get(), out / "databases" / kDatabaseName)) {
            return 1;
        }
        // A missing fonts folder is no error; the export then holds just the database.
        if (fs::is_directory(under(kFontsFolder), ec) && !replaceFolder(under(kFontsFolder), out / "fonts")) {
            return 1;
        }
        return 0;
    }
    if (verb == "-p" && (withFonts || what == "databases")) {
        const fs::path in = under(kImportFolder);
        const fs::path prepared = under(kPreparedFolder);
        // Cleared before the import is checked, so a rejected import does not leave an older one
        // for "-i" to take over.
        fs::remove_all(prepared, ec);
        if (!databaseIsWhole(in / "databases" / kDatabaseName)) {
            spdlog::error("CWebApplication: no whole database to import in {}", in.string());
            return 1;
        }
        if (!replaceFolder(in / "databases", prepared / "databases")) {
            return 1;
        }
        if (withFonts && fs::is_directory(in / "fonts", ec) && !replaceFolder(in / "fonts", prepared / "fonts")) {
            return 1;
        }
        return 0;
    }
    if (verb == "-i" && withFonts) {
        const fs::path prepared = under(kPreparedFolder);
        if (!fs::is_directory(prepared / "databases", ec)) {
            spdlog::error("CWebApplication: nothing prepared to import");
            return 1;
        }
        bool taken = replaceFolder(prepared / "databases", under(kDatabaseFolder));
        if (fs::is_directory(prepared / "fonts", ec)) {
            // replaceFolder() stands before `taken` so that the fonts are copied even if the
            // database copy failed, while the earlier failure still decides the result.
            taken = replaceFolder(prepared / "fonts", under(kFontsFolder)) && taken;
        }
        // A second "-i" without a new "-p" finds nothing prepared and returns 1.
        fs::remove_all(prepared, ec);
        return taken ? 0 : 1;
    }
    if (verb == "-rkeepuser" || verb == "-rrestoreall") {
        SqlitePtr db = liveDatabase();
        if (!db) {
            return 1;
        }
        // Both options empty the settings; only "-rrestoreall" removes the users too. The tables
        // themselves stay.
        const char* reset = verb == "-rkeepuser" ? "DELETE FROM settings;" : "DELETE FROM settings; DELETE FROM users;";
        return exec(db.get(), reset) ? 0 : 1;
    }
    spdlog::error("CWebApplication: backup script option {} {} is not known", verb, what);
    return 1;
}
