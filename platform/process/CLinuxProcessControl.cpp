#include "platform/process/CLinuxProcessControl.h"

#include "platform/CPlatformPaths.h"

#include <signal.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A /proc entry names a process when it is a plain decimal number.
bool parsePid(const std::string& text, int& pid)
{
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, pid);
    return ec == std::errc() && ptr == end && pid > 0;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kernel keeps at most 15 characters of a process name in "comm", so a
// longer program name is also compared with the file name of argv[0].
bool processHasName(const fs::path& procEntry, const std::string& name)
{
    std::string comm = readFile(procEntry / "comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    if (comm == name) {
        return true;
    }
    std::string cmdline = readFile(procEntry / "cmdline");
    std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    if (argv0.empty()) {
        return false;
    }
    return fs::path(argv0).filename().string() == name;
}

}  // namespace

int CLinuxProcessControl::findPidByName(const std::string& name)
{
    if (name.empty()) {
        return -1;
    }
    int found = -1;
    std::error_code ec;
    fs::directory_iterator it(CPlatformPaths::sysPath("/proc"), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        int pid = 0;
        if (!parsePid(it->path().filename().string(), pid)) {
            continue;
        }
        if ((found == -1 || pid < found) && processHasName(it->path(), name)) {
            found = pid;
        }
    }
    return found;
}

bool CLinuxProcessControl::killProcess(int pid)
{
    if (pid <= 0) {
        return false;
    }
    return ::kill(pid, SIGKILL) == 0;
}
