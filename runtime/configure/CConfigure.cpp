/*
 * Maps fixed directory names to paths under the root chosen by CPlatformPaths::rootPath. The
 * getters built on createdPath make the directory on the way and ignore a failure, the per-screen
 * and per-display ones extend their parent's path, and the font and scratch getters create
 * nothing. No object holds state, so a directory removed while the program runs is made again by
 * the next call of a getter that creates it.
 */
#include "runtime/configure/CConfigure.h"

#include "platform/CPlatformPaths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string createdPath(std::string_view absolutePath)
{
    std::string path = CPlatformPaths::rootPath(absolutePath);
    CConfigure::createDirectorys(path);
    return path;
}

}  // namespace

bool CConfigure::createDirectorys(const std::string& path)
{
    if (directoryIsExist(path)) {
        return true;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    // Another thread may have created it meanwhile: an existing directory is success.
    return fs::is_directory(path, ec);
}

bool CConfigure::directoryIsExist(const std::string& path)
{
    std::error_code ec;
    // An error while checking, such as a parent that may not be searched, also gives false rather
    // than an exception.
    return fs::exists(path, ec);
}

std::string CConfigure::getLogDir()
{
    return createdPath("/data/local/videoProcessor/logs");
}

std::string CConfigure::getUpgradeDIR()
{
    return createdPath("/data/local/videoProcessor/update");
}

std::string CConfigure::getProcessorZipParamPath()
{
    return createdPath("/data/local/videoProcessor/saveParam");
}

std::string CConfigure::getSaveProcessorParamPath()
{
    return getProcessorZipParamPath();
}

std::string CConfigure::getProcessorTempPath()
{
    std::string tmp = CPlatformPaths::rootPath("/tmp");
    if (directoryIsExist(tmp)) {
        return tmp;
    }
    return CPlatformPaths::rootPath("/data/local/tmp");
}

std::string CConfigure::getImportBackUpPath()
{
    return createdPath("/data/local/masterControl/backupData/import");
}

std::string CConfigure::getImportWebBackUpPath()
{
    return createdPath("/data/local/web/backupData/import");
}

std::string CConfigure::getExportBackUpPath()
{
    return createdPath("/data/local/masterControl/backupData/export");
}

std::string CConfigure::getImportUpgradePath()
{
    return createdPath("/data/local/web/upgrade/");
}

std::string CConfigure::getThumbnailPath()
{
    std::string path = CPlatformPaths::rootPath("/data/local/masterControl/thumbnail");
    if (!directoryIsExist(path)) {
        createDirectorys(path);
        std::error_code ec;
        // Creating a directory applies the process umask, so the mode is set explicitly. Only the
        // last directory gets it, and one that existed before keeps its own mode.
        fs::permissions(path, fs::perms(0755), fs::perm_options::replace, ec);
    }
    return path;
}

std::string CConfigure::getOsdThumbnailToWebRootDir()
{
    return createdPath("/data/local/masterControl/osd");
}

std::string CConfigure::getOsdThumbnailToWebOGDir(SScreenGroupId screen)
{
    std::string path = getOsdThumbnailToWebRootDir() + "/outputGroup" + std::to_string(screen.getValue());
    createDirectorys(path);
    return path;
}

std::string CConfigure::getOsdThumbnailToWebDir(SScreenGroupId screen, SOsdId osd)
{
    // For screen value 2 and display value 5 the path ends in "/osd/outputGroup2/id5"; the call
    // for the screen has already created the level above.
    std::string path = getOsdThumbnailToWebOGDir(screen) + "/id" + std::to_string(osd.getValue());
    createDirectorys(path);
    return path;
}

std::string CConfigure::getOsdBuiltInFontDirPath()
{
    return CPlatformPaths::rootPath("/system/web/jetty/webapps/ROOT/assets/fonts");
}

std::string CConfigure::getOsdCustomFontDirPath()
{
    return CPlatformPaths::rootPath("/data/local/web/fonts");
}
