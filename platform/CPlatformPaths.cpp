#include "platform/CPlatformPaths.h"

#include <cerrno>
#include <cstdlib>

std::string CPlatformPaths::prefixed(const char* variable, std::string_view absolutePath)
{
    const char* root = std::getenv(variable);
    if (root == nullptr || *root == '\0' || absolutePath.empty() || absolutePath.front() != '/') {
        return std::string(absolutePath);
    }
    std::string result(root);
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
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        return std::nullopt;
    }
    return value;
}
