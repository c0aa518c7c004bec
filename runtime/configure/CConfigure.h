#pragma once

#include "runtime/types/SIdentifierTypes.h"

#include <string>

// The device's directory layout: every directory the program reads or writes
// by a fixed name comes from here, under $VORA_ROOT when that is set. Most
// getters create their directory (with its parents) when it is missing and
// return the path whether or not that worked: a later file operation on it
// fails and reports. Nothing is kept, so any object and any thread will do.
class CConfigure {
public:
    // True when the path exists (of any type, a regular file included), else
    // whether the directory and its missing parents could be created.
    static bool createDirectorys(const std::string& path);
    static bool directoryIsExist(const std::string& path);

    // Log files of both programs.
    std::string getLogDir();
    // Working directory for imported upgrade files.
    std::string getUpgradeDIR();
    // Root of the JSON parameter files (both names give the same directory).
    std::string getProcessorZipParamPath();
    std::string getSaveProcessorParamPath();
    // Scratch space: /tmp when it exists, else /data/local/tmp; never created.
    std::string getProcessorTempPath();
    // Backup archives imported from a USB disk or the host, or uploaded through the web application.
    std::string getImportBackUpPath();
    std::string getImportWebBackUpPath();
    // Backup archives made for export.
    std::string getExportBackUpPath();
    // Upgrade files uploaded through the web application (with a trailing slash).
    std::string getImportUpgradePath();
    // Thumbnails of background images; mode 0755 when this call creates it.
    std::string getThumbnailPath();
    // On-screen-display thumbnails: the root, one screen's directory, one display's directory.
    std::string getOsdThumbnailToWebRootDir();
    std::string getOsdThumbnailToWebOGDir(SScreenGroupId screen);
    std::string getOsdThumbnailToWebDir(SScreenGroupId screen, SOsdId osd);
    // Fonts delivered with the web application (read only) and fonts uploaded by the user; never created.
    std::string getOsdBuiltInFontDirPath();
    std::string getOsdCustomFontDirPath();
};
