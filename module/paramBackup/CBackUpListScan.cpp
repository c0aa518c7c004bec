/*
 * Supplies what the two backup list answers have in common: a walk over the backup root that sorts
 * the archives into an automatic and a manual table, and the writer of the shared header. An
 * answer writes the header first and gives up when there is no room for it, then scans the root
 * and appends its own entries. The two functions share no state: the schedule comes from the
 * backup manager, the archives from the disk as it is at the time of the call.
 */
#include "module/paramBackup/CBackUpListScan.h"

#include "core/interface/CAbsDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"

#include <spdlog/spdlog.h>

#include <sys/stat.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Log formats of one answer. They reach spdlog through fmt::runtime, so the compiler does not
// check them: a changed text must keep exactly one {} placeholder.
struct STexts {
    const char* folder;
    const char* noMatch;
    const char* manual;
    const char* automatic;
    const char* otherFolder;
};

constexpr STexts kOld{"tarvik CArmToHostAnswer::detect84() fs::is_directory(path) filename:{}",
                      "tarvik CArmToHostAnswer::detect84() std::regex_search failed filename {}",
                      "tarvik CDetect0084::doDetect() MANUAL filename {}",
                      "tarvik CDetect0084::doDetect() AUTO filename {}",
                      "tarvik CDetect0084::doDetect() 1111 std::regex_search failed filename {}"};
constexpr STexts kNew{"tarvik CDetect32b1 fs::is_directory(path) filename:{}",
                      "tarvik CDetect32b1 std::regex_search failed filename {}",
                      "tarvik CDetect32b1 MANUAL filename {}", "tarvik CDetect32b1 AUTO filename {}",
                      "tarvik CDetect32b1 std::regex_search failed filename {}"};

}  // namespace

SBackUpLists scanBackUpLists(const std::string& root, EBackUpListAnswer answer)
{
    const STexts& texts = answer == EBackUpListAnswer::Old0084 ? kOld : kNew;
    SBackUpLists lists;
    std::error_code ec;
    // Errors land in ec instead of being thrown: a missing root gives two empty tables, and an
    // error part way ends the walk with what was found so far.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // The continue only skips the folder as an entry; the iterator still descends into it.
        if (it->is_directory(typeError)) {
            spdlog::info(fmt::runtime(texts.folder), it->path().string());
            continue;
        }
        const std::string fileName = it->path().filename().string();
        const std::optional<COpBackUpFile::SBackUpFileName> parsed = COpBackUpFile::parseBackUpFileName(fileName);
        if (!parsed) {
            spdlog::warn(fmt::runtime(texts.noMatch), fileName);
            continue;
        }
        struct stat info {};
        // A file that is gone by now is left out rather than listed without a time.
        if (::stat(it->path().c_str(), &info) != 0) {
            continue;
        }
        SBackUpListEntry entry{parsed->name, {}};
        const std::time_t accessed = info.st_atime;
        localtime_r(&accessed, &entry.time);
        // Just the direct parent folder decides: x/autoBackup/a_idx1.zip is listed as automatic,
        // while autoBackup/x/a_idx1.zip ends in the warning below.
        const std::string folder = it->path().parent_path().filename().string();
        if (folder == "manualBackup") {
            spdlog::info(fmt::runtime(texts.manual), entry.name);
            lists.manual[parsed->index] = entry;
        } else if (folder == "autoBackup") {
            spdlog::info(fmt::runtime(texts.automatic), entry.name);
            lists.automatic[parsed->index] = entry;
        } else {
            spdlog::warn(fmt::runtime(texts.otherFolder), folder);
        }
    }
    return lists;
}

bool writeBackUpListHeader(CAbsDetect& detect, uint16_t answerId, uint32_t entrySize)
{
    // Room for the full 24 bytes is tested before the first put, so a buffer that is too short
    // gets no partial header.
    if (detect.safeGetCastData(0, 24) == nullptr) {
        return false;
    }
    detect.putU32(0, 0xABABABAB);
    detect.putU16(4, answerId);
    detect.putU32(8, entrySize);
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CParamBackUpManger* manager = hub != nullptr ? hub->getParamBackUpManger() : nullptr;
    // Without a manager the header still counts as written: the schedule bytes are not set here,
    // and the answers then go out with no entries.
    if (manager == nullptr) {
        return true;
    }
    const tagSDataBackUpTime time = manager->getBackUpTime();
    const std::tm next = manager->getNextAutoBackUpTime();
    const std::time_t now = manager->now();
    std::tm today{};
    localtime_r(&now, &today);
    detect.putU8(16, manager->getBackUpPower());
    detect.putU8(17, manager->getBackUpFreq());
    detect.putU8(18, time.hour);
    detect.putU8(19, time.minute);
    detect.putU8(20, time.second);
    // A plain difference of the two day numbers, as the hosts read it.
    detect.putU8(21, static_cast<uint8_t>(next.tm_mday - today.tm_mday));
    detect.putU8(22, time.hour);
    return true;
}
