#pragma once

#include <string>
#include <vector>

// The device's web application, a program of its own beside the service: its process, its backup
// script and the folders both fill. On the device the process is looked up in the process table
// and the script runs as the superuser. Elsewhere the application is a stand-in: its process
// reports itself running (VORA_WEB_APP_RUNNING=0 says otherwise), and its script's options are
// played on its folders under the root, around a real sqlite3 database file.
class CWebApplication {
public:
    static constexpr const char* kProcessName = "ijetty";
    static constexpr const char* kWebRoot = "/system/web/jetty/webapps/ROOT";
    static constexpr const char* kBackupScript = "/system/web/jetty/webapps/ROOT/web2_backup.sh";
    // The application's own data: its database and its fonts.
    static constexpr const char* kDatabaseFolder = "/data/local/web/databases";
    static constexpr const char* kDatabaseName = "web.db";
    static constexpr const char* kFontsFolder = "/data/local/web/fonts";
    // Where "-e" exports, where "-p" looks for an import, and where "-p" leaves what "-i" takes over.
    static constexpr const char* kExportFolder = "/data/local/web/webBackup/export";
    static constexpr const char* kImportFolder = "/data/local/masterControl/webBackup/import";
    static constexpr const char* kPreparedFolder = "/data/local/web/webBackup/prepared";

    // Pid of the application's process, 0 or less when it is not running.
    static int processId();

    // Runs the backup script with one option (its argument words, e.g. {"-e", "databases_fonts"} or
    // {"-rkeepuser"}); the script's exit code, -1 when it could not run. Never through a shell
    // line: the words are handed over as they are.
    static int runBackupScript(const std::vector<std::string>& option);

private:
    static int playBackupScript(const std::vector<std::string>& option);
};
