#pragma once

// Packages made by the tests: tar members of any name and kind (absolute, "..", links) written by
// hand and gzipped, zip files made by the zip tool, and firmware blocks that point at them inside a
// larger package file.
#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/base/upgrade/CPackageCommands.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/FileText.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace packagekit {

struct SMember {
    SMember(std::string n, std::string c, char t = '0', std::string link = {})
        : name(std::move(n)), content(std::move(c)), type(t), linkTarget(std::move(link))
    {
    }
    std::string name;
    std::string content;
    // '0' file, '2' symbolic link, '1' hard link, '5' folder.
    char type;
    std::string linkTarget;
};

inline void putOctal(std::vector<char>& header, std::size_t at, std::size_t width, unsigned long value)
{
    std::snprintf(header.data() + at, width, "%0*lo", static_cast<int>(width - 1), value);
}

// The gzipped tar of the members, as bytes.
inline std::string tarGz(const std::vector<SMember>& members, const std::filesystem::path& scratch)
{
    std::string tar;
    for (const SMember& m : members) {
        std::vector<char> header(512, '\0');
        std::memcpy(header.data(), m.name.data(), std::min<std::size_t>(m.name.size(), 99));
        putOctal(header, 100, 8, m.type == '5' ? 0755 : 0644);
        putOctal(header, 108, 8, 0);
        putOctal(header, 116, 8, 0);
        putOctal(header, 124, 12, m.type == '0' ? m.content.size() : 0);
        putOctal(header, 136, 12, 0);
        std::memset(header.data() + 148, ' ', 8);
        header[156] = m.type;
        std::memcpy(header.data() + 157, m.linkTarget.data(), std::min<std::size_t>(m.linkTarget.size(), 99));
        std::memcpy(header.data() + 257,
                    "ustar\0"
                    "00",
                    8);
        unsigned sum = 0;
        for (char c : header) {
            sum += static_cast<unsigned char>(c);
        }
        std::snprintf(header.data() + 148, 8, "%06o", sum);
        tar.append(header.data(), header.size());
        if (m.type == '0') {
            tar += m.content;
            tar.append((512 - m.content.size() % 512) % 512, '\0');
        }
    }
    tar.append(1024, '\0');
    const std::filesystem::path file = scratch / "made.tar.gz";
    gzFile gz = gzopen(file.c_str(), "wb");
    gzwrite(gz, tar.data(), static_cast<unsigned>(tar.size()));
    gzclose(gz);
    return filetext::readFile(file);
}

// The zip of a folder's content made by the zip tool (links kept as links), as bytes.
inline std::string zipOf(const std::filesystem::path& folder, const std::filesystem::path& scratch)
{
    const std::filesystem::path file = scratch / "made.zip";
    std::filesystem::remove(file);
    if (CPackageCommands::run({"zip", "-q", "-r", "-y", file.string(), "."}, folder.string()) != 0) {
        return {};
    }
    return filetext::readFile(file);
}

// A package file holding `data` between other bytes, and the block that names it.
inline tagSFirmwarePack blockIn(const std::filesystem::path& packageFile, const std::string& data)
{
    const std::string before(100, 'x');
    filetext::writeFile(packageFile, before + data + std::string(50, 'y'));
    tagSFirmwarePack pack;
    pack.filePath = packageFile.string();
    pack.dataStartOffset = static_cast<uint32_t>(before.size());
    pack.dataEndOffset = static_cast<uint32_t>(before.size() + data.size());
    pack.header.dataLen = static_cast<uint32_t>(data.size());
    return pack;
}

// A main program whose version trailer says it is for device `device`.
inline std::string mainProgram(uint8_t device, std::size_t bodySize = 200)
{
    std::string program(bodySize, 'p');
    std::string trailer(64, '\0');
    std::memcpy(trailer.data(), "ARM:", 4);
    trailer[5] = static_cast<char>(device);
    trailer[6] = 1;
    trailer[7] = 2;
    trailer[8] = 0;
    trailer[9] = 0;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 63; ++i) {
        sum += static_cast<unsigned char>(trailer[i]);
    }
    trailer[63] = static_cast<char>(sum & 0xFF);
    return program + trailer;
}

inline uint8_t supportedDevice()
{
    return static_cast<uint8_t>(CDifferenceTypeFactory::getInstance()->getSupportDevices().at(0));
}

// The percents an event reports while its progress thread runs, read at each of its waits.
class PercentsAtWaits {
public:
    explicit PercentsAtWaits(CFwUpgradeBase*& event)
    {
        CFwUpgradeBase::sleepSeam().set([this, &event](std::chrono::milliseconds /*ms*/) {
            std::lock_guard lock(m_mutex);
            if (event != nullptr) {
                m_seen.push_back(event->getUpgradePercent());
            }
        });
    }
    ~PercentsAtWaits() { CFwUpgradeBase::sleepSeam().set(nullptr); }
    std::vector<int> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_seen;
};

}  // namespace packagekit
