/*
 * Copies one upgrade file from a USB disk into the device, checks it and lets an upgrade start
 * from it. updateUDiskFileInfo fills the name lists, then startSelection or SelectUpgradePath
 * claims the import work status and selectClaimed does the copy. A firmware package goes on to the
 * unpacker, which reports through setUnPackStatus, while an image is checked against the MD5 in
 * its name. setSelectItems and SystemImgUpgrade come last and refuse unless the unpack status is
 * 0. The work status keeps these jobs apart, m_mutex guards lists, table and command source, and
 * the progress flags are atomics, readable during a copy.
 */
#include "module/base/upgrade/CUpgradeFileProcess.h"

#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/CUpgradeManager.h"
#include "module/base/upgrade/detectAnswer/CDetect006d.h"
#include "module/base/upgrade/detectAnswer/CDetect006e.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {
// Group 1 is the MD5 text, group 2 the two characters after six digits: "_imgid00000135" gives
// "35". Since \w also accepts letters beyond f and the underscore, group 2 needs its own
// hexadecimal check before conversion.
const std::regex kImageNamePattern(R"(md5(\w{32})_imgid\d{6}(\w{2}))");

// May be null, so callers test it before use.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Takes the work status when neither an import/export nor an upgrade runs; logs the refusal.
bool takeWorkStatus(EDeviceWorkStatus status)
{
    CDeviceSimulatorHelper* helper = hub();
    if (helper == nullptr) {
        return false;
    }
    // Filled by the call below with the status that stood in the way; it only chooses the log
    // message.
    EDeviceWorkStatus busy = DeviceWorkStatus_FileImportExport;
    if (helper->testAndSetDeviceWorkStatus(
            status, {DeviceWorkStatus_FileImportExport, DeviceWorkStatus_FirmwareUpgrade}, &busy)) {
        return true;
    }
    if (busy == DeviceWorkStatus_FileImportExport) {
        spdlog::error("The device is undergoing import file operations");
    } else {
        spdlog::error("some chips is upgrading!!!");
    }
    return false;
}

// Every path that leaves after a successful takeWorkStatus has to come through here or hand the
// status on, otherwise later selections and upgrades are refused as busy.
void releaseWorkStatus(EDeviceWorkStatus status)
{
    if (CDeviceSimulatorHelper* helper = hub()) {
        helper->setDeviceWorkStatus(status, false);
    }
}

// `argv` must not be empty: its first element names the command in the failure message. Any status
// other than 0 counts as failure.
bool runCommand(const std::vector<std::string>& argv)
{
    const int status = CProcessPlatform::commandRunner()->run(argv);
    if (status != 0) {
        spdlog::error("{} failed with status {}", argv.front(), status);
        return false;
    }
    return true;
}
}  // namespace

// The callback keeps `this`, which stays valid because the class cannot be copied and owns the
// unpacker itself.
CUpgradeFileProcess::CUpgradeFileProcess()
    : m_unpacker(std::make_unique<CFwFileUnpack>([this](uint8_t status) { setUnPackStatus(status); }))
{
}

// Defined here, where CFwFileUnpack is a complete type; the unique_ptr could not delete it from
// the header's forward declaration.
CUpgradeFileProcess::~CUpgradeFileProcess() = default;

// The disk path, the file lists and the command source survive, so an index the host picked from
// the lists still means the same file afterwards.
void CUpgradeFileProcess::init()
{
    m_copyFlag = CopyFlag_None;
    m_unpackStatus = kNotUnpacked;
    m_typeError = 0;
    m_imageReady = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selected.clear();
    m_table.clear();
}

bool CUpgradeFileProcess::updateUDiskFileInfo(std::string path, std::vector<std::string> names, bool image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uDiskPath = std::move(path);
    m_fwFiles.clear();
    // Both lists are emptied before one is filled, so a disk offers either packages or images at a
    // time. Two image names leave m_fwFiles empty and set the exist flag to 1; an empty `names`
    // sets it to 0.
    m_imgFiles.clear();
    (image ? m_imgFiles : m_fwFiles) = std::move(names);
    m_upgradeFileExist = (!m_fwFiles.empty() || !m_imgFiles.empty()) ? 1 : 0;
    return true;
}

bool CUpgradeFileProcess::getIsUpgrading() const
{
    CUpgradeManager* manager = CCenterManager::getInstance()->getUpgradeManager();
    return manager != nullptr && manager->isUpgrading();
}

void CUpgradeFileProcess::setCmdSouce(uint16_t cmdId, const tagSInterface& iface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cmdId = cmdId;
    m_interface = iface;
}

// Returns both values from under one lock, so a command id is never paired with the interface of
// another command.
std::pair<uint16_t, tagSInterface> CUpgradeFileProcess::getCmdSouce() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_cmdId, m_interface};
}

std::vector<SRkUpgradeProcessor> CUpgradeFileProcess::getSelectedChips() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selected;
}

// Adds the chip when the table lacks it, otherwise overwrites its status.
void CUpgradeFileProcess::setUpgradeStatus(const SRkUpgradeProcessor& chip, tagSUpgradeProcess status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_table[chip] = status;
}

std::map<SRkUpgradeProcessor, tagSUpgradeProcess> CUpgradeFileProcess::getUpgrade() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_table;
}

void CUpgradeFileProcess::clearUpgradeStatus()
{
    {
        // The lock ends with this block because getCmdSouce takes the same non-recursive mutex;
        // calling it with the lock held would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_table.clear();
    }
    const auto [cmdId, from] = getCmdSouce();
    auto basic = std::make_shared<CUpload0060>("CUpload0060");
    auto status = std::make_shared<CUpload006d>();
    basic->setCmdIDAndInterface(cmdId, from);
    status->setCmdIDAndInterface(cmdId, from);
    IDataToHost::pushSharedPtrToHost({basic, status}, UploadMethod_Active);
}

bool CUpgradeFileProcess::getUDiskExitFlag() const
{
    CDeviceSimulatorHelper* helper = hub();
    CBasicData* basic = helper != nullptr ? helper->getBasicData() : nullptr;
    return basic != nullptr && (basic->getUDiskConnectInfo(USBID_1) || basic->getUDiskConnectInfo(USBID_2));
}

void CUpgradeFileProcess::pushFileInfo() const
{
    const auto [cmdId, from] = getCmdSouce();
    auto info = std::make_shared<CUpload006e>();
    info->setCmdIDAndInterface(cmdId, from);
    IDataToHost::pushSharedPtrToHost({info}, UploadMethod_Active);
}

// Refusals are tested from the outside in: work status, upgrade manager, package. Each refusal
// after the claim gives the status back. On acceptance it stays claimed, and CUpgradeManager
// clears it when the upgrade ends.
uint16_t CUpgradeFileProcess::setSelectItems(std::vector<SRkUpgradeProcessor> chips, uint16_t cmdId,
                                             const tagSInterface& iface)
{
    CUpgradeManager* manager = CCenterManager::getInstance()->getUpgradeManager();
    if (manager == nullptr || !takeWorkStatus(DeviceWorkStatus_FirmwareUpgrade)) {
        return kStartBusy;
    }
    // The manager can clear the work status a moment before its own running flag, so a successful
    // claim alone does not prove that it is idle.
    if (manager->isUpgrading()) {
        // The last upgrade's events are still being wound up.
        spdlog::error("some chips is upgrading!!!");
        releaseWorkStatus(DeviceWorkStatus_FirmwareUpgrade);
        return kStartBusy;
    }
    // Nothing is flashed from a package that has not passed its checks (CRC-32 first of all).
    if (m_unpackStatus.load() != 0) {
        spdlog::error(
            "setSelectItems: the upgrade package did not pass its checks (unpack status {}), nothing "
            "upgraded",
            m_unpackStatus.load());
        releaseWorkStatus(DeviceWorkStatus_FirmwareUpgrade);
        return kStartNoPackage;
    }
    {
        // Stored only after the last refusal, so a refused request leaves the earlier selection in
        // place.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_selected = chips;
    }
    // Must precede upgrade(), which passes the manager's stored command id and interface to the
    // events it creates.
    manager->setCmdSouce(cmdId, iface);
    manager->upgrade(CPlatformPaths::rootPath(kFirmwarePackagePath), chips, nullptr);
    return kStartAccepted;
}

// Works in the order copy, sync, hash, rename, so `to` never names a half-written or unchecked
// file. On each failure the temporary file is removed and the old `to` is left untouched. An empty
// `expectedMd5` skips the hash.
uint8_t CUpgradeFileProcess::copyIntoPlace(const std::string& from, const std::string& to,
                                           const std::string& expectedMd5)
{
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    const std::string temporary = to + ".tmp";
    fs::remove(temporary, ec);
    // Trouble while preparing does not count by itself; if the folder is really unusable, the copy
    // below fails and reports it.
    ec.clear();
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    // Data is flushed before the rename, and a failed flush is treated like a failed copy.
    // io_error has no case of its own below and ends as CopyFlag_OtherError.
    if (!ec && !CFileHandler::SyncFile(temporary)) {
        ec = std::make_error_code(std::errc::io_error);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        switch (ec.value()) {
            case EFBIG: spdlog::error("file too large"); return CopyFlag_TooLarge;
            case ETIMEDOUT: spdlog::error("copy time out...."); return CopyFlag_TimedOut;
            case ENOSPC: spdlog::error("Insufficient storage space"); return CopyFlag_NoSpace;
            default: spdlog::error("device is busy"); return CopyFlag_OtherError;
        }
    }
    // The copy itself is checked too: an image is kept only when what landed here matches.
    if (!expectedMd5.empty()) {
        const std::string copied = CFileHandler::GetFileMd5(temporary);
        if (copied != expectedMd5) {
            spdlog::error("md5 check failed!, file md5:{}, calculate md5:{}", expectedMd5, copied);
            fs::remove(temporary, ec);
            return CopyFlag_CheckFailed;
        }
    }
    // The temporary file lies in the same folder, so the rename needs no second copy.
    if (!CFileHandler::Rename(temporary, to)) {
        spdlog::error("device is busy");
        fs::remove(temporary, ec);
        return CopyFlag_OtherError;
    }
    return CopyFlag_Copied;
}

// True means the selection was claimed and worked through, not that the copy succeeded; the
// outcome is in the copy flag and the unpack status. init() runs after the claim so that a refused
// call cannot wipe the state of a running one.
bool CUpgradeFileProcess::startSelection(uint16_t index, int kind, const std::function<void()>& prepare)
{
    if (!takeWorkStatus(DeviceWorkStatus_FileImportExport)) {
        return false;
    }
    init();
    if (prepare) {
        prepare();
    }
    selectClaimed(index, kind);
    return true;
}

void CUpgradeFileProcess::SelectUpgradePath(uint16_t index, int kind)
{
    {
        // A bad index is turned away before the work status is touched. The lock must be gone
        // before selectClaimed, which takes it again.
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<std::string>& list = kind == 0 ? m_fwFiles : m_imgFiles;
        if (index >= list.size()) {
            spdlog::error("select error item!");
            return;
        }
    }
    if (takeWorkStatus(DeviceWorkStatus_FileImportExport)) {
        selectClaimed(index, kind);
    }
}

// Runs the whole copy on the caller's thread and releases the work status on each way out. Hosts
// get a push at the start, with the flags reset, and another with the result.
void CUpgradeFileProcess::selectClaimed(uint16_t index, int kind)
{
    std::string name;
    std::string diskPath;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<std::string>& list = kind == 0 ? m_fwFiles : m_imgFiles;
        // Checked again under the lock, since the lists may have been replaced after
        // SelectUpgradePath looked.
        if (index >= list.size()) {
            spdlog::error("select error item!");
            releaseWorkStatus(DeviceWorkStatus_FileImportExport);
            return;
        }
        // Copied out so that the long file work runs without the mutex and getters are not held
        // up.
        name = list[index];
        diskPath = m_uDiskPath;
    }
    m_copyFlag = CopyFlag_None;
    m_unpackStatus = kNotUnpacked;
    m_imageReady = false;
    pushFileInfo();

    const std::string source = (fs::path(diskPath) / name).string();
    spdlog::info("upgradeFilePathInUDisk:{}", source);
    std::string destination;
    std::string expectedMd5;
    if (kind == 0) {
        destination = CPlatformPaths::rootPath(kFirmwarePackagePath);
    } else {
        spdlog::info("is zip file");
        std::smatch match;
        const bool named = std::regex_search(name, match, kImageNamePattern);
        bool passed = named;
        if (named) {
            const std::string digest = match[1].str();
            // Two word characters: not always hexadecimal digits.
            const std::string idText = match[2].str();
            const bool hex = std::all_of(idText.begin(), idText.end(), [](char c) { return std::isxdigit(c) != 0; });
            // std::stoul throws on text without a digit, so it runs only when both characters are
            // hexadecimal: "1f" becomes 31, while "_x" is refused below.
            const auto device = static_cast<EDeviceID>(hex ? std::stoul(idText, nullptr, 16) : 0);
            CDeviceSimulatorHelper* helper = hub();
            if (!hex || helper == nullptr || !helper->isSupportDevice(device)) {
                spdlog::error("Mirror file type does not match device");
                m_copyFlag = CopyFlag_CheckFailed;
                // Status 3 stands for an image of another device, 2 for a digest that does not
                // match.
                m_unpackStatus = 3;
                passed = false;
            } else {
                // The source is hashed while the old image still exists; the folder is cleared
                // only once the new file has passed.
                const std::string computed = CFileHandler::GetFileMd5(source);
                if (computed != digest) {
                    spdlog::error("md5 check failed!, file md5:{}, calculate md5:{}", digest, computed);
                    m_copyFlag = CopyFlag_CheckFailed;
                    m_unpackStatus = 2;
                    passed = false;
                }
            }
            expectedMd5 = digest;
        }
        spdlog::info("bCheckSuccess = {}", passed ? 1 : 0);
        if (!passed) {
            pushFileInfo();
            releaseWorkStatus(DeviceWorkStatus_FileImportExport);
            return;
        }
        destination = CPlatformPaths::rootPath(kSystemImagePath);
        CFileHandler::ClearFolder(CPlatformPaths::rootPath(kSystemImageFolder));
    }

    spdlog::info("U disk update file path is:{}, device path is:{}", source, destination);
    // `expectedMd5` is empty for a firmware package, whose contents are checked by the unpacker
    // instead.
    const uint8_t copied = copyIntoPlace(source, destination, expectedMd5);
    if (copied == CopyFlag_Copied) {
        m_copyFlag = CopyFlag_Copied;
        spdlog::info("copy file to devices success!");
        runCommand({"sync"});
        if (kind == 0) {
            // The unpacker sets the status for a package. An image has no unpack step, so the
            // other branch sets 0 itself.
            ParseUpgradeFile(destination);
        } else {
            m_unpackStatus = 0;
            m_imageReady = true;
        }
        for (int i = 0; i < 5; ++i) {
            spdlog::info("************copy success********************");
        }
    } else {
        m_copyFlag = copied;
        if (copied == CopyFlag_CheckFailed) {
            m_unpackStatus = 2;
        }
        spdlog::error("copy file to devices failed!");
    }
    pushFileInfo();
    releaseWorkStatus(DeviceWorkStatus_FileImportExport);
}

bool CUpgradeFileProcess::SystemImgUpgrade()
{
    // m_imageReady is needed besides the status, because an unpacked firmware package also leaves
    // status 0.
    if (!m_imageReady.load() || m_unpackStatus.load() != 0) {
        spdlog::error("SystemImgUpgrade: no copied system image passed its checks, nothing started");
        return false;
    }
    if (!takeWorkStatus(DeviceWorkStatus_FirmwareUpgrade)) {
        return false;
    }
    const std::string folder = CPlatformPaths::rootPath(kSystemImageFolder);
    CFileHandler::ChmodAnyoneRX(folder);
    bool started = runCommand({"pm", "enable", "android.rockchip.update.service"});
    // The && skips the start when enabling the service failed, and the result is false.
    started = started && runCommand({"am", "start", "-n", "android.rockchip.update.service/.UpdateAndRebootActivity",
                                     "--es", "android.rockchip.update.extra.IMAGE_PATH", kSystemImagePath});
    releaseWorkStatus(DeviceWorkStatus_FirmwareUpgrade);
    return started;
}

void CUpgradeFileProcess::ParseUpgradeFile(std::string path)
{
    // Reset first, so setSelectItems refuses until the unpacker reports 0 for this file.
    m_unpackStatus = kNotUnpacked;
    m_unpacker->unpackFw(path, false);
}

// Compares the sizes first, then blocks of 4096 bytes. Files of 5000 bytes take two rounds, 4096
// and 904; the short read sets end-of-file and ends the loop. Two empty files are equal, and a
// file that cannot be opened makes the result false.
bool CUpgradeFileProcess::compareUpgradeFile(std::string a, std::string b)
{
    spdlog::debug("compare file is same!!");
    std::ifstream first(a, std::ios::binary);
    if (!first) {
        spdlog::error("file1 is empty! {}", a);
        return false;
    }
    std::ifstream second(b, std::ios::binary);
    if (!second) {
        spdlog::error("file2 is empty! {}", b);
        return false;
    }
    const std::int64_t sizeA = CFileHandler::GetFileSize(a);
    const std::int64_t sizeB = CFileHandler::GetFileSize(b);
    if (sizeA != sizeB) {
        spdlog::warn("len not equal! str1{} str2{}", sizeA, sizeB);
        return false;
    }
    std::array<char, 4096> bufA{};
    std::array<char, 4096> bufB{};
    while (first && second) {
        first.read(bufA.data(), bufA.size());
        second.read(bufB.data(), bufB.size());
        const std::streamsize readA = first.gcount();
        const std::streamsize readB = second.gcount();
        if (readA != readB) {
            spdlog::error("readLen not equal!");
            return false;
        }
        // Only the bytes just read are compared, as the rest of the buffer still holds the
        // previous block.
        if (!std::equal(bufA.begin(), bufA.begin() + readA, bufB.begin())) {
            spdlog::error("file content not equal!");
            return false;
        }
    }
    return true;
}
