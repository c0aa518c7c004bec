#include "runtime/configure/CConfigure.h"

#include "platform/CPlatformPaths.h"

#include <filesystem>

bool CConfigure::createDirectorys(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        return true;
    }
    return std::filesystem::create_directories(path, ec) && !ec;
}

std::string CConfigure::getLogDir()
{
    std::string path = CPlatformPaths::rootPath("/data/local/videoProcessor/logs");
    createDirectorys(path);
    return path;
}
