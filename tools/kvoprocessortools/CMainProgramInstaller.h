#pragma once

#include <string>

// Keeps the main program installed: restores a missing program file at start,
// and installs the update package that the main program leaves behind.
class CMainProgramInstaller {
public:
    static constexpr const char* kProgramName = "VoraService";
    static constexpr const char* kInstalled = "/system/bin/VoraService";
    static constexpr const char* kBackup = "/data/local/videoProcessor/VoraService.backup";
    static constexpr const char* kDataDir = "/data/local/videoProcessor";
    static constexpr const char* kPackage = "/data/local/videoProcessor/update.tar.gz";
    static constexpr const char* kUpdateDir = "/data/local/videoProcessor/update";
    static constexpr const char* kBootProperty = "sys.kvo.boot_VoraService";

    // At start: a missing program file is copied back from the backup, else
    // from the unpacked update folder. The root stays writable afterwards.
    static void restore();

    // "VoraService upgrade done": with the main program running and a package
    // waiting, the program is backed up, removed, stopped and the package
    // installed; without a package the program is only stopped. False when the
    // package was refused or did not install a program.
    static bool upgradeOnRequest();

    // Whether every member of the package unpacks inside the update folder:
    // none absolute, none with a ".." step, none a link. `reason` says why not.
    static bool packageIsSafe(const std::string& package, std::string& reason);

    // Converts the script's line ends to the Unix form in place.
    static bool convertLineEnds(const std::string& path);
};

// Installs a waiting package by its own script, then has the main program
// started through the boot property. False when a package was there and did
// not install a program.
bool runVoraService();
