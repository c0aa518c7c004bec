/*
 * Puts absolute paths under a directory taken from an environment variable, and reads variables as
 * numbers.
 */
#include "platform/CPlatformPaths.h"
#include "platform/CEnvironment.h"

#include <cerrno>
#include <cstdlib>

std::string CPlatformPaths::prefixed(const char* variable, std::string_view absolutePath)
{
    std::string result = CEnvironment::text(variable);
    if (result.empty() || absolutePath.empty() || absolutePath.front() != '/') {
        return std::string(absolutePath);
    }
    // The path brings its own slash: "/tmp/r//" and "/dev" give "/tmp/r/dev", and a prefix of "/"
    // changes nothing.
    while (!result.empty() && result.back() == '/') {
        result.pop_back();
    }
    result.append(absolutePath);
    return result;
}

std::string CPlatformPaths::rootPath(std::string_view absolutePath)
{
    return prefixed("VORA_ROOT", absolutePath);
}

std::string CPlatformPaths::sysPath(std::string_view absolutePath)
{
    return prefixed("VORA_SYS_ROOT", absolutePath);
}

std::optional<long> CPlatformPaths::envNumber(const char* name)
{
    const std::string setting = CEnvironment::text(name);
    if (setting.empty()) {
        return std::nullopt;
    }
    const char* text = setting.c_str();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // The whole text must be a number: "12x" stops early, "abc" at its start, and overflow shows
    // only in errno, hence the reset.
    if (errno != 0 || end == text || *end != '\0') {
        return std::nullopt;
    }
    return value;
}
