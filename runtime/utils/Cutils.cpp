/*
 * Looks up, kills, starts and stops processes by passing names to the platform layer, and holds
 * two independent helpers for file and text data.
 */
#include "runtime/utils/Cutils.h"

#include "platform/process/CProcessPlatform.h"
#include "platform/process/IInitServiceController.h"
#include "platform/process/IProcessControl.h"
#include "platform/web/CWebApplication.h"

#include <algorithm>
#include <fstream>

int Cutils::findProgramPid(const std::string& name)
{
    // The web application is a stand-in off the device: it answers for its own process.
    if (name == CWebApplication::kProcessName) {
        return CWebApplication::processId();
    }
    return CProcessPlatform::processControl()->findPidByName(name);
}

bool Cutils::killPorcess(const std::string& name)
{
    const int pid = findProgramPid(name);
    // A pid of 0 or below must not go further, since kill() takes such values as process groups.
    if (pid <= 0) {
        return false;
    }
    CProcessPlatform::processControl()->killProcess(pid);
    return true;
}

bool Cutils::stopProcess(const std::string& name)
{
    CProcessPlatform::initServices()->stopService(name);
    return true;
}

bool Cutils::startProcess(const std::string& name)
{
    CProcessPlatform::initServices()->startService(name);
    return true;
}

bool Cutils::isGzip(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char magic[2] = {};
    // A file that cannot be opened or holds fewer than two bytes fails here and counts as not
    // gzip.
    if (!file.read(reinterpret_cast<char*>(magic), sizeof magic)) {
        return false;
    }
    return magic[0] == 0x1F && magic[1] == 0x8B;
}

void Cutils::StringToByteGroup(std::uint8_t* buffer, std::size_t bufferLength, const std::string& text)
{
    if (buffer == nullptr) {
        return;
    }
    // "21 43 65 " has 9 characters and gives 3 bytes; without the last space, 8 / 3 gives 2.
    // Buffer bytes past `count` stay untouched.
    const std::size_t count = std::min(text.size() / 3, bufferLength);
    for (std::size_t i = 0; i < count; ++i) {
        // The low nibble of an ASCII digit is its value: '2' (0x32) and '1' (0x31) become 0x21.
        const auto high = static_cast<unsigned char>(text[3 * i]) & 0x0F;
        const auto low = static_cast<unsigned char>(text[3 * i + 1]) & 0x0F;
        buffer[i] = static_cast<std::uint8_t>(((high << 4) | low) & 0xFF);
    }
}
