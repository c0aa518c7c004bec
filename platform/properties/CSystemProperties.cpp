/*
 * Stores each property as a file whose name is the property's own. Both set and get check the name
 * before it becomes part of a path: a slash is refused, so a name cannot lead into another folder.
 */
#include "platform/properties/CSystemProperties.h"

#include "platform/CPlatformPaths.h"
#include "platform/file/CAtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

bool CSystemProperties::isValidName(const std::string& name)
{
    if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) {
        return false;
    }
    for (const char c : name) {
        // Explicit ranges do not depend on the locale, and bytes outside ASCII are refused.
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '_' && c != '-' && c != ':' && c != '@') {
            return false;
        }
    }
    return true;
}

std::string CSystemProperties::directory()
{
    return CPlatformPaths::rootPath("/data/property");
}

bool CSystemProperties::set(const std::string& name, const std::string& value)
{
    if (!isValidName(name)) {
        return false;
    }
    const std::filesystem::path folder = directory();
    std::error_code ec;
    // This overload reports through ec instead of throwing, and an existing folder is no error.
    // The result returned comes from the write alone.
    std::filesystem::create_directories(folder, ec);

    return CAtomicFile::write((folder / name).string(), value);
}

std::optional<std::string> CSystemProperties::get(const std::string& name)
{
    if (!isValidName(name)) {
        return std::nullopt;
    }
    std::ifstream file(std::filesystem::path(directory()) / name, std::ios::binary);
    // An existing empty file gives an empty string, a missing one gives nothing.
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
