/*
 * Turns a USB-disk request, read in place from the manager's buffer, into calls on the upgrade
 * file selection. UDiskObserver() fetches the command source first, because the handlers pass it
 * on, and then branches on the operation. A load picks one file of one disk by index; an upgrade
 * request passes on no disk or file, so it builds on an earlier load. The handlers copy no request
 * bytes up front, so they must run while the manager is still serving that request.
 */
#include "module/uDisk/CUDiskUpgrade.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/uDisk/CUDiskMng.h"
#include "module/uDisk/CUDiskSimulator.h"
#include "platform/CPlatformPaths.h"

#include <spdlog/spdlog.h>

#include <vector>

namespace {
constexpr std::size_t kChipEntrySize = 6;
// The sub-message starts at byte 24 and has three bytes before its chip entries, hence 24 + 3 =
// 27.
constexpr std::size_t kChipCountOffset = 25;
constexpr std::size_t kChipEntriesOffset = 27;

CUDiskMng* manager()
{
    return CDeviceSimulator::getInstance()->getUDiskMng();
}

CUpgradeFileProcess* selection()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? &hub->getUpgradeFileProcess() : nullptr;
}

// The manager's request buffer, or null (logged).
const uint8_t* requestBuffer()
{
    CUDiskMng* mng = manager();
    const uint8_t* buffer = mng != nullptr ? mng->GetCmdBuff() : nullptr;
    if (buffer == nullptr) {
        spdlog::error("CUDiskBackUpFile UDiskObserver buff is empty");
    }
    return buffer;
}

uint16_t le16(const uint8_t* b, std::size_t at)
{
    // Built byte by byte, so any offset works whatever its alignment: 0x34, 0x12 gives 0x1234.
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
}  // namespace

bool CUDiskUpgrade::UDiskObserver()
{
    CUDiskMng* mng = manager();
    if (mng == nullptr) {
        return false;
    }
    const EUDiskOpType op = mng->GetUDiskOpType();
    mng->GetCmdSource(m_cmdId, m_interface);
    if (op == UDISK_UPGRADE_FILE) {
        spdlog::error("UDISK_UPGRADE_FILE");
        return upgradeFile();
    }
    if (op == UDISK_LOAD_UPGRADEFILE) {
        spdlog::error("UDISK_LOAD_UPGRADEFILE");
        return loadUpgradeFile();
    }
    // Other operations belong to other observers and are no failure here.
    return true;
}

bool CUDiskUpgrade::loadUpgradeFile()
{
    const uint8_t* buffer = requestBuffer();
    CUpgradeFileProcess* files = selection();
    if (buffer == nullptr || files == nullptr) {
        return false;
    }
    // The length at byte 4 covers the index (bytes 24 and 25) and the file type (byte 26).
    if (le16(buffer, 4) != 3) {
        spdlog::error("CUDiskUpgrade loadUpgradeFile : submsg len check error");
        return false;
    }
    const uint8_t fileType = buffer[0];
    const uint16_t index = le16(buffer, kSubMessageOffset);
    // File type and index each come twice and must agree. The index is 16 bits wide but its copy
    // only 8, so an index above 255 is refused; so is the backup type.
    if (buffer[26] != fileType || fileType > FILETYPE_UPGRADE_ZIP || index != buffer[2]) {
        spdlog::error("CUDiskUpgrade paramCheck failed!!!");
        return false;
    }
    const auto port = static_cast<EUSBID>(buffer[1]);
    const std::shared_ptr<CUDiskSimulator> disk = manager()->GetUDisk(port);
    if (disk == nullptr) {
        spdlog::error("find uDisk {} uDiskSimulator is null", static_cast<int>(port));
        return false;
    }
    const bool image = fileType == FILETYPE_UPGRADE_ZIP;
    std::vector<std::string> names = manager()->GetSingleUDiskFiles(port, static_cast<EUDiskFileType>(fileType));
    // A busy device refuses before the last selection (the package an upgrade may be reading, its
    // unpack status) is touched.
    const std::string diskPath = CPlatformPaths::rootPath(disk->GetUDiskPath());
    // The lambda captures locals by reference and moves the names out, so it may run only once and
    // only before this function returns.
    return files->startSelection(index, image ? 1 : 0, [&] {
        files->setCmdSouce(m_cmdId, m_interface);
        files->updateUDiskFileInfo(diskPath, std::move(names), image);
    });
}

// True means the file type was known; what the chosen handler returned is not passed on.
bool CUDiskUpgrade::upgradeFile()
{
    const uint8_t* buffer = requestBuffer();
    if (buffer == nullptr) {
        return false;
    }
    switch (buffer[0]) {
        case FILETYPE_UPGRADE_FW:
            spdlog::info("uDisk upgrade FILETYPE_UPGRADE_FW");
            upgradeFwFile();
            return true;
        case FILETYPE_UPGRADE_ZIP:
            spdlog::info("uDisk upgrade FILETYPE_UPGRADE_ZIP");
            upgradeZipFile();
            return true;
        default: break;
    }
    spdlog::error("wrong upgrade fileType {}", buffer[0]);
    return false;
}

bool CUDiskUpgrade::upgradeFwFile()
{
    spdlog::error("1111111111111111111111111111111");
    const uint8_t* buffer = requestBuffer();
    CUpgradeFileProcess* files = selection();
    if (buffer == nullptr || files == nullptr) {
        return false;
    }
    const uint8_t count = buffer[kChipCountOffset];
    // The count must agree with the length before entries are read: two chips need 3 + 6 * 2 = 15.
    // A count of zero passes with length 3 and selects an empty list.
    if (le16(buffer, 4) != 3 + kChipEntrySize * count) {
        spdlog::error("CUDiskUpgrade upgradeFwFile : submsg len check error");
        return false;
    }
    // At most 255 entries of 6 bytes from byte 27: always inside the 2048-byte buffer.
    std::vector<SRkUpgradeProcessor> chips;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* entry = buffer + kChipEntriesOffset + kChipEntrySize * i;
        SRkUpgradeProcessor chip;
        // Byte 3 of an entry is not read. Bytes 02 00 05 00 01 03 give slot 2, board type 5, chip
        // type 1 and index 3.
        chip.slot = le16(entry, 0);
        chip.boardType = static_cast<ESubBoardID>(entry[2]);
        chip.chipType = static_cast<EBoardChipType>(entry[4]);
        chip.sameTypeChipIdx = SSameTypeChipIdx(entry[5]);
        chips.push_back(chip);
    }
    files->setSelectItems(chips, m_cmdId, m_interface);
    return true;
}

bool CUDiskUpgrade::upgradeZipFile()
{
    CUpgradeFileProcess* files = selection();
    if (files == nullptr) {
        return false;
    }
    files->SystemImgUpgrade();
    return true;
}
