/*
 * Keeps the list of mounted USB disks and passes the host's file requests to observers. A
 * detection pass joins three sources: the mount table gives the mounted volumes, blkid the UUID of
 * each disk, and sysfs the port a disk hangs on. refreshUDiskVct merges the result into
 * m_uDiskVct, and only a changed list is reported to the host. Requests come in through
 * UDiskFileToDevice or DeviceFileToUDisk, which fill one shared buffer and run the observers on
 * the caller's thread. Disks, request and command source each have their own mutex.
 */
#include "module/uDisk/CUDiskMng.h"
#include "platform/CEnvironment.h"

#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/uDisk/CDetect006f.h"
#include "module/uDisk/CDetect3fb1.h"
#include "module/uDisk/CUDiskBackUpFile.h"
#include "module/uDisk/CUDiskSimulator.h"
#include "module/uDisk/CUDiskUpgrade.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProgramOutput.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CPeriodicLog.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/CSingleton.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {
// blkid lines are matched by disk name, while the sysfs walk must end at the first partition. Both
// maps give the same key, which is what lets detectOnce join the two results.
const std::map<ESDFLODAR, std::string> kDiskNames = {{SDFLODAR_SDA, "sda"}, {SDFLODAR_SDB, "sdb"}};
const std::map<ESDFLODAR, std::string> kPartitionNames = {{SDFLODAR_SDA, "sda1"}, {SDFLODAR_SDB, "sdb1"}};
// The marks of the sysfs walk; the empty one stands for the target's host number.
const std::array<std::string, 6> kWalkMarks = {"host", "target", "", "block", "sd", "sd"};
// Lines of the mount table read per pass.
constexpr std::size_t kMaxMountLines = 4096;

std::string blkidProgram()
{
    // The environment variable replaces the default program when it is set and not empty.
    std::string configured = CEnvironment::text("VORA_BLKID");
    return !configured.empty() ? configured : std::string(CUDiskMng::kDefaultBlkid);
}

// A machine without blkid (a development host) is no fault: that is said once, at info level.
spdlog::level::level_enum missingOrError(const std::string& program)
{
    return CPeriodicLog::absent(program) ? spdlog::level::warn : spdlog::level::err;
}

// The group of `key="..."` in the line, or empty.
std::string blkidValue(const std::string& line, const std::string& tail, const std::string& key)
{
    // The part after the device name must hold the key before the costlier regex is built. A key
    // that isn't there gives an empty string, not an error.
    if (tail.find(key + "=\"") == std::string::npos) {
        return {};
    }
    const std::regex pattern(key + "=\"([^\"]*)\"");
    std::smatch match;
    if (std::regex_search(line, match, pattern) && match[1].matched) {
        return match[1].str();
    }
    return {};
}
}  // namespace

CUDiskMng::CUDiskMng()
    : m_cmdBuf(std::make_unique<uint8_t[]>(kCommandBufferSize)), m_lines(std::make_unique<CPeriodicLog>())
{
    std::fill_n(m_cmdBuf.get(), kCommandBufferSize, 0);
    // The buffer is ready before the observers are attached. Both get each request and sort out by
    // operation type which ones are theirs.
    AttachReceiver(CSingleton<CUDiskUpgrade>::getInstance(), ExecutionPriority_Normal);
    AttachReceiver(CSingleton<CUDiskBackUpFile>::getInstance(), ExecutionPriority_Normal);
}

CUDiskMng::~CUDiskMng()
{
    // The thread uses the members of this object, so it has to be gone before they are destroyed.
    deleteThread();
}

CSleepSeam& CUDiskMng::sleepSeam()
{
    // Created on first use and shared by all callers; ThreadRun takes its pause through it.
    static CSleepSeam seam;
    return seam;
}

void CUDiskMng::startUDiskDetectThread()
{
    startThread(true, ThreadOpt_NoWait);
}

void CUDiskMng::ThreadRun()
{
    // The pause comes before the work, so passes that fail or throw are spaced by a second too.
    sleepSeam()(std::chrono::milliseconds(1000));
    // An exception costs this pass only and doesn't leave the thread function.
    try {
        detectOnce();
    } catch (const std::exception& e) {
        spdlog::error("USB-disk detection pass failed: {}", e.what());
    }
}

// Returns true only when the disk list has changed; false covers both a failed step and an
// unchanged list. A step that fails leaves the known disks as they were, so a disk that was pulled
// out stays listed until a later pass gets through.
bool CUDiskMng::detectOnce()
{
    std::map<std::string, std::string> mounts;
    if (!refreshMountInfo(mounts)) {
        m_lines->log(spdlog::level::err, "vek mountInfo parsed failed!!!, uDisk cannot be recognized!!!");
        return false;
    }
    std::map<ESDFLODAR, SUDiskBlkID> ids;
    if (!getUdiskBlkID(ids)) {
        const std::string program = blkidProgram();
        m_lines->pathFailed(program, missingOrError(program),
                            "vek blkid parsed failed!!!, uDisk cannot be recognized!!!");
        return false;
    }
    std::map<EUSBID, ESDFLODAR> ports;
    if (!getUdiskMatchInfo(ports)) {
        m_lines->log(spdlog::level::err, "vek udisk sdname parsed failed!!!, uDisk cannot be recognized!!!");
        return false;
    }
    std::map<EUSBID, SUDiskBlkID> disks;
    // Joins port to identity through the disk. If sysfs puts sda on USBID_1 and blkid gives sda
    // the UUID 1234-ABCD, USBID_1 gets that UUID. A port whose disk blkid didn't list is left out.
    for (const auto& [port, disk] : ports) {
        const auto id = ids.find(disk);
        if (id != ids.end()) {
            disks[port] = id->second;
        }
    }
    if (!refreshUDiskVct(mounts, disks)) {
        return false;
    }
    for (const auto& [port, id] : disks) {
        spdlog::info("usbID {} : label {}, type {}, uuid {}", static_cast<int>(port), id.label, id.type, id.uuid);
    }
    // GetUDisk locks m_diskMutex, so this may run only after refreshUDiskVct has released it.
    const auto atPort = [this](EUSBID port) { return GetUDisk(port) != nullptr; };
    if (CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()) {
        if (CBasicData* basic = hub->getBasicData()) {
            basic->setUDiskConnectInfo(atPort(USBID_1) ? 1 : 0, USBID_1);
            basic->setUDiskConnectInfo(atPort(USBID_2) ? 1 : 0, USBID_2);
        }
    }
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    if (threads == nullptr || threads->getActiveUploadDataThread() == nullptr) {
        spdlog::error("startUDiskDetectThread : get CActiveUploadDataThread * is nullptr");
        // Still true, because the list has changed and the connection state is already stored;
        // only the pushes are dropped.
        return true;
    }
    // Seven uploads in one list: the 0060 one, then the three file types in each of the two list
    // layouts, as one answer carries a single type.
    IDataToHost::PushList pushes{std::make_shared<CUpload0060>("CUpload0060")};
    for (const EUDiskFileType type : {FILETYPE_UPGRADE_FW, FILETYPE_UPGRADE_ZIP, FILETYPE_BACKUP}) {
        auto list = std::make_shared<CUpload006f>("CUpload006f");
        list->setFileType(type);
        pushes.push_back(list);
    }
    for (const EUDiskFileType type : {FILETYPE_UPGRADE_FW, FILETYPE_UPGRADE_ZIP, FILETYPE_BACKUP}) {
        auto list = std::make_shared<CUpload3fb1>("CUpload3fb1");
        list->setFileType(type);
        pushes.push_back(list);
    }
    IDataToHost::pushSharedPtrToHost(pushes, UploadMethod_Active);
    return true;
}

// Maps each volume name to the first field of its mount line. An empty map is a valid result and
// means that no disk is mounted; false means the table couldn't be read or a mount is still in
// progress.
bool CUDiskMng::refreshMountInfo(std::map<std::string, std::string>& mounts)
{
    mounts.clear();
    const std::string path = CPlatformPaths::sysPath(kMountTable);
    std::ifstream table(path);
    if (!table) {
        m_lines->log(spdlog::level::err, "open file {} failed!!!", path);
        return false;
    }
    // The line must begin with the media path, so the mount source has to lie there. A line that
    // names the path only as its mount point passes the find below but not this pattern.
    static const std::regex pattern("^/mnt/media_rw/(.*) (.*) (.*) (.*) (.*) (.*)$", std::regex::ECMAScript);
    std::map<std::string, uint32_t> counts;
    std::string line;
    for (std::size_t read = 0; read < kMaxMountLines && std::getline(table, line); ++read) {
        if (line.find("mnt/media_rw") == std::string::npos) {
            continue;
        }
        std::smatch match;
        if (!std::regex_search(line, match, pattern)) {
            continue;
        }
        const std::string volume = match[1].matched ? match[1].str() : std::string();
        const std::string source = line.substr(0, line.find(' '));
        // The first line of a volume supplies its source; further ones only raise the count.
        auto [count, inserted] = counts.emplace(volume, 1);
        if (inserted) {
            mounts[volume] = source;
        } else {
            ++count->second;
        }
    }
    for (const auto& [volume, count] : counts) {
        // A volume counts as settled from its third line on. With one or two lines it is taken as
        // being mounted or unmounted, and the whole pass is given up, to be tried again later.
        if (count <= 2) {
            m_lines->log(spdlog::level::warn, "uDisk {} mount/unmount processing!!! times = {}", volume, count);
            return false;
        }
    }
    return true;
}

// Reads label, UUID and type for each sd device that blkid lists. For /dev/block/sda1:
// UUID="1234-ABCD" TYPE="vfat" the name is sda1, which contains sda, so the entry goes under
// SDFLODAR_SDA with an empty label.
bool CUDiskMng::getUdiskBlkID(std::map<ESDFLODAR, SUDiskBlkID>& ids)
{
    std::vector<std::string> lines;
    const std::string program = blkidProgram();
    if (!CProgramOutput::readLines({program}, lines)) {
        m_lines->pathFailed(program, missingOrError(program), "{} {} : vek failed to run blkid", __func__, __LINE__);
        return false;
    }
    ids.clear();
    static const std::regex device("^/dev/block/sd(.*):(.*)", std::regex::ECMAScript);
    for (const std::string& line : lines) {
        std::smatch match;
        if (!std::regex_search(line, match, device)) {
            continue;
        }
        const std::string tail = match[2].matched ? match[2].str() : std::string();
        SUDiskBlkID id;
        id.label = blkidValue(line, tail, "LABEL");
        id.uuid = blkidValue(line, tail, "UUID");
        id.type = blkidValue(line, tail, "TYPE");
        const std::string devicePath = line.substr(0, line.find(':'));
        const std::string name = std::filesystem::path(devicePath).filename().string();
        const auto disk = std::find_if(kDiskNames.begin(), kDiskNames.end(),
                                       [&](const auto& entry) { return name.find(entry.second) != std::string::npos; });
        if (disk == kDiskNames.end()) {
            // A device other than sda or sdb, such as sdc1, fails the whole call rather than just
            // its own line.
            m_lines->log(spdlog::level::err, "vek parse failed!!! {} matched failed", name);
            return false;
        }
        // Partitions of one disk share a key, so the last one listed stays.
        ids[disk->first] = id;
    }
    return true;
}

// Follows the sysfs directories of each port down to a partition, one mark per level: host0,
// target0:0:0, 0:0:0:0, block, sda, sda1.
bool CUDiskMng::getUdiskMatchInfo(std::map<EUSBID, ESDFLODAR>& ports)
{
    ports.clear();
    // Runs parallel to kPortDirs, so a port directory added there needs its id here at the same
    // position.
    const EUSBID portIds[] = {USBID_1, USBID_2};
    for (std::size_t p = 0; p < kPortDirs.size(); ++p) {
        std::string dir = CPlatformPaths::sysPath(kPortDirs[p]);
        if (!CFileHandler::FolderExist(dir)) {
            // No directory means that nothing is plugged in at this port, which is no failure.
            continue;
        }
        // Taken by value, because the empty mark is filled in below while the table is constant.
        for (std::string mark : kWalkMarks) {
            if (mark.empty()) {
                const std::size_t target = dir.find("target");
                if (target == std::string::npos) {
                    spdlog::error("dirPath {} is not find target", dir);
                    return false;
                }
                // The next level begins with the host number, which is cut from the path between
                // the word target and the first colon: target12:0:0 gives 12. At most 11
                // characters are taken.
                const std::size_t from = target + std::strlen("target");
                const std::size_t colon = dir.find(':', from);
                mark = dir.substr(
                    from, std::min<std::size_t>(colon == std::string::npos ? std::string::npos : colon - from, 11));
            }
            const std::vector<std::string> found = CFileHandler::getMatchingSubDirs(mark, dir);
            if (found.empty()) {
                spdlog::error("vek dirPath {} find mark {} failed!!!", dir, mark);
                // A directory tree that stops halfway fails both ports, so the caller never works
                // with half a port map.
                return false;
            }
            if (found.size() > 1) {
                spdlog::warn("vek dirPath {} find mark {} multiple results!!!", dir, mark);
            }
            // Of several matches the first is followed.
            dir = found.front();
        }
        const std::string name = std::filesystem::path(dir).filename().string();
        const auto disk = std::find_if(kPartitionNames.begin(), kPartitionNames.end(),
                                       [&](const auto& entry) { return name.find(entry.second) != std::string::npos; });
        if (disk == kPartitionNames.end()) {
            spdlog::error("{} {} : vek udisk id {} match {} failed!!!", __func__, __LINE__,
                          static_cast<int>(portIds[p]), name);
            return false;
        }
        ports[portIds[p]] = disk->first;
    }
    return true;
}

// Brings the disk list in line with the mounts, matching a volume's name against the UUID of a
// disk. Changes are made on a copy, and m_uDiskVct is replaced only at the end, so each early
// return leaves the list untouched.
bool CUDiskMng::refreshUDiskVct(std::map<std::string, std::string> mounts, std::map<EUSBID, SUDiskBlkID> disks)
{
    std::lock_guard<std::mutex> lock(m_diskMutex);
    std::vector<std::shared_ptr<CUDiskSimulator>> fresh = m_uDiskVct;
    for (const std::shared_ptr<CUDiskSimulator>& disk : m_uDiskVct) {
        const std::string& uuid = disk->GetBlkID().uuid;
        if (mounts.count(uuid) != 0) {
            continue;
        }
        spdlog::warn("uDisk removed : {}, ID {}", disk->GetUDiskPath(), static_cast<int>(disk->GetUDiskID()));
        // The loop runs over m_uDiskVct and the erase hits the copy, so the loop's iterators stay
        // valid.
        const auto gone =
            std::find_if(fresh.begin(), fresh.end(), [&](const auto& d) { return d->GetBlkID().uuid == uuid; });
        if (gone == fresh.end()) {
            spdlog::error("delete uDisk failed!!!");
        } else {
            fresh.erase(gone);
        }
    }
    for (const auto& [mountedVolume, source] : mounts) {
        // A named copy: the lambdas below may not capture a structured binding on every compiler.
        const auto& volume = mountedVolume;
        const bool known = std::any_of(m_uDiskVct.begin(), m_uDiskVct.end(),
                                       [&](const auto& d) { return d->GetBlkID().uuid == volume; });
        if (known) {
            // A known disk keeps its object, so pointers handed out earlier still refer to the
            // listed one.
            continue;
        }
        spdlog::warn("uDisk mount : {}", volume);
        const auto owner =
            std::find_if(disks.begin(), disks.end(), [&](const auto& entry) { return entry.second.uuid == volume; });
        // A mounted volume that has no port can't be listed. Removals found above are dropped with
        // it and are found again in the next pass.
        if (owner == disks.end()) {
            spdlog::error("{} {} : vek fatal error", __func__, __LINE__);
            return false;
        }
        fresh.push_back(std::make_shared<CUDiskSimulator>(owner->first, owner->second, source));
    }
    if (m_uDiskVct.size() >= 3) {
        spdlog::error("uDiskSize {} is out of deviec limit", m_uDiskVct.size());
        return false;
    }
    // Compares the pointers, not the contents: the lists are equal exactly when no disk was added
    // or removed. The false keeps detectOnce from pushing the same lists each second.
    if (fresh == m_uDiskVct) {
        return false;
    }
    m_uDiskVct = std::move(fresh);
    return true;
}

// Has to be called before the request is handed over, because observers fetch the source while
// they are being notified.
bool CUDiskMng::SetCmdSource(uint16_t cmdId, const tagSInterface& from)
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    m_cmdId = cmdId;
    m_interface = from;
    return true;
}

bool CUDiskMng::GetCmdSource(uint16_t& cmdId, tagSInterface& from) const
{
    // A mutex of its own lets an observer call this while the request mutex is held around it.
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    cmdId = m_cmdId;
    from = m_interface;
    return true;
}

uint16_t CUDiskMng::cmdSequence() const
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    return m_cmdId;
}

// Returns a copy of the full buffer, whatever the length of the last request. An observer must not
// call this during a notification: the request mutex is already held then, and locking it twice on
// one thread can hang.
std::vector<uint8_t> CUDiskMng::commandBuffer() const
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    return {m_cmdBuf.get(), m_cmdBuf.get() + kCommandBufferSize};
}

// The caller must hold m_requestMutex. The operation type is stored before the checks, so it
// changes even when the request is refused, but the buffer keeps its old content then.
bool CUDiskMng::takeRequest(const std::vector<uint8_t>& request, EUDiskOpType op, const char* refusal)
{
    m_opType = op;
    if (!m_cmdBuf) {
        spdlog::error("CUDiskMng m_cmdBuf is empty!!!");
        return false;
    }
    if (request.size() > kCommandBufferSize) {
        spdlog::error("{} : buffer is is less than input msg", refusal);
        return false;
    }
    // Clears what a longer request left behind: after 112 bytes of export, a 24-byte import would
    // otherwise be followed by old bytes.
    std::fill_n(m_cmdBuf.get(), kCommandBufferSize, 0);
    std::copy(request.begin(), request.end(), m_cmdBuf.get());
    return true;
}

// The result tells whether the request was taken, not whether an observer succeeded. The lock is
// held until the observers return, so a second request waits for the first.
bool CUDiskMng::UDiskFileToDevice(const std::vector<uint8_t>& request)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    // The operation is at byte 3 here; a request of three bytes or fewer counts as UDISK_OP_NONE.
    const auto op = static_cast<EUDiskOpType>(request.size() > 3 ? request[3] : uint8_t{UDISK_OP_NONE});
    if (!takeRequest(request, op, "UDiskFileToDevice")) {
        return false;
    }
    notifyAllReceiver();
    return true;
}

bool CUDiskMng::DeviceFileToUDisk(const std::vector<uint8_t>& request)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    // In this direction the operation is the first byte, and an empty request counts as
    // UDISK_OP_NONE.
    const auto op = static_cast<EUDiskOpType>(!request.empty() ? request[0] : uint8_t{UDISK_OP_NONE});
    if (!takeRequest(request, op, "DeviceFileToUDisk")) {
        return false;
    }
    spdlog::info("dev to uDisk start");
    notifyAllReceiver();
    return true;
}

// Calls the observers in order of priority, 0 first and 2 last, on the current thread. What they
// return is ignored, so a failing one doesn't stop the rest.
bool CUDiskMng::notifyAllReceiver()
{
    spdlog::info("notifyAllReceiver");
    const Receivers receivers = copyReceivers();
    std::array<std::vector<IUDiskObserver*>, 3> byPriority;
    for (const auto& [priority, observer] : receivers) {
        // Sorting is finished before the first call, so a priority out of range means that no
        // observer runs at all.
        if (priority < 0 || priority > 2) {
            spdlog::error("CUDiskMng notify failed!!!");
            return false;
        }
        byPriority[static_cast<std::size_t>(priority)].push_back(observer);
    }
    for (const std::vector<IUDiskObserver*>& observers : byPriority) {
        for (IUDiskObserver* observer : observers) {
            if (observer != nullptr) {
                observer->UDiskObserver();
            }
        }
    }
    return true;
}

std::vector<std::shared_ptr<CUDiskSimulator>> CUDiskMng::getUDisks() const
{
    std::lock_guard<std::mutex> lock(m_diskMutex);
    // The copy shares ownership, so a caller can go on using a disk that a detection pass removes
    // meanwhile.
    return m_uDiskVct;
}

std::vector<std::string> CUDiskMng::filesOf(const CUDiskSimulator& disk, EUDiskFileType type)
{
    switch (type) {
        case FILETYPE_UPGRADE_FW: return disk.GetAllUpgradeFwNames();
        case FILETYPE_UPGRADE_ZIP: return disk.GetAllUpgradeImgNames();
        case FILETYPE_BACKUP: return disk.GetAllBackUpFileNames();
    }
    // Reached by a value outside the enumerators, which can come from a cast host byte.
    return {};
}

std::map<EUSBID, std::vector<std::string>> CUDiskMng::GetAllUDiskFiles(EUDiskFileType type)
{
    std::map<EUSBID, std::vector<std::string>> files;
    // An unknown type gives an empty map, whereas a disk without matching files still has its port
    // in the map, with an empty list.
    if (type > FILETYPE_BACKUP) {
        return files;
    }
    for (const std::shared_ptr<CUDiskSimulator>& disk : getUDisks()) {
        // If two disks report the same port, the first one listed supplies the files.
        if (files.count(disk->GetUDiskID()) == 0) {
            files[disk->GetUDiskID()] = filesOf(*disk, type);
        }
    }
    return files;
}

std::vector<std::string> CUDiskMng::GetSingleUDiskFiles(EUSBID port, EUDiskFileType type)
{
    std::shared_ptr<CUDiskSimulator> last;
    for (const std::shared_ptr<CUDiskSimulator>& disk : getUDisks()) {
        if (disk->GetUDiskID() == port) {
            // Here the last disk listed at the port supplies the files.
            last = disk;
        }
    }
    if (last == nullptr || type > FILETYPE_BACKUP) {
        return {};
    }
    return filesOf(*last, type);
}

// Gives the first disk at the port, or nullptr when there is none, which callers have to check.
// The lock is released before the search, as getUDisks returns a copy.
std::shared_ptr<CUDiskSimulator> CUDiskMng::GetUDisk(EUSBID port)
{
    for (const std::shared_ptr<CUDiskSimulator>& disk : getUDisks()) {
        if (disk->GetUDiskID() == port) {
            return disk;
        }
    }
    return nullptr;
}
