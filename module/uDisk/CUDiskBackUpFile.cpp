#include "module/uDisk/CUDiskBackUpFile.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CStandInRequests.h"
#include "module/uDisk/CUDiskMng.h"

#include <string>

bool CUDiskBackUpFile::UDiskObserver()
{
    CUDiskMng* manager = CDeviceSimulator::getInstance()->getUDiskMng();
    const uint8_t* b = manager != nullptr ? manager->GetCmdBuff() : nullptr;
    if (b == nullptr) {
        return false;
    }
    const EUDiskOpType op = manager->GetUDiskOpType();
    if (op == UDISK_IMPORT_BACKUPFILE) {
        const std::size_t length = 24 + static_cast<std::size_t>(b[4] | (b[5] << 8));
        CStandInRequests::record("CUDiskBackUpFile UDiskFileToDevice operation " + std::to_string(b[3]) +
                                 ", fileType " + std::to_string(b[0]) + ", uDisk " + std::to_string(b[1]) +
                                 ", fileIdx " + std::to_string(b[2]) + ", " + std::to_string(length) + " bytes");
    } else if (op == UDISK_EXPORT_BACKUPFILE) {
        CStandInRequests::record("CUDiskBackUpFile DeviceFileToUDisk operation " + std::to_string(b[0]) + ", uDisk " +
                                 std::to_string(b[1]) + ", fileType " + std::to_string(b[2]) + ", 112 bytes");
    }
    return true;
}
