#include "platform/properties/CSystemProperties.h"

#include "platform/CPlatformPaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

bool writeAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool CSystemProperties::isValidName(const std::string& name)
{
    if (name.empty() || name.front() == '.' || name.find("..") != std::string::npos) {
        return false;
    }
    for (const char c : name) {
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
    std::filesystem::create_directories(folder, ec);

    const std::filesystem::path target = folder / name;
    std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, value) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> CSystemProperties::get(const std::string& name)
{
    if (!isValidName(name)) {
        return std::nullopt;
    }
    std::ifstream file(std::filesystem::path(directory()) / name, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
