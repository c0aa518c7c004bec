// Run-time status records of the basic data: produced by one module, reported by another, never
// stored.
#include "module/base/simulator/CBasicData.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstring>

namespace {
// Looks up without inserting, which operator[] would do, and leaves value alone when the key is
// absent. The caller holds the mutex that guards the map.
template <typename Map, typename Value>
bool findEntry(const Map& map, uint8_t key, Value& value)
{
    const auto found = map.find(key);
    if (found == map.end()) {
        return false;
    }
    value = found->second;
    return true;
}

// Bit positions in m_realTimeChangeFlag, not masks: 11, 12 and 13 stand for 0x0800, 0x1000 and
// 0x2000.
constexpr unsigned kFrontInfoBit = 11;
constexpr unsigned kUDisk1Bit = 12;
constexpr unsigned kUDisk2Bit = 13;
}  // namespace

// Keeps one record per status; a later call for the same status overwrites the earlier one.
void CBasicData::setDeviceWorkStatusInfo(EDeviceWorkStatus status, tagSDeviceWorkProcessInfo info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_workStatus[status] = info;
}

bool CBasicData::getDeviceWorkStatusInfo(EDeviceWorkStatus status, tagSDeviceWorkProcessInfo& info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // False until a record has been set for this status, so a caller can tell "never reported"
    // from a record full of zeros.
    return findEntry(m_workStatus, status, info);
}

void CBasicData::setImageStatusInfo(SScreenGroupId screen, tagSImageProcessInfo info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_imageStatus[screen.getValue()] = info;
}

bool CBasicData::getImageStatusInfo(SScreenGroupId screen, tagSImageProcessInfo& info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return findEntry(m_imageStatus, screen.getValue(), info);
}

void CBasicData::setOsdStatusInfo(SScreenGroupId screen, tagSOsdProcessInfo info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_osdStatus[screen.getValue()] = info;
}

bool CBasicData::getOsdStatusInfo(SScreenGroupId screen, tagSOsdProcessInfo& info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return findEntry(m_osdStatus, screen.getValue(), info);
}

// The import and export status has its own mutex, so these calls do not wait for work done under
// m_dataMutex. Every access to m_importExportStatus has to use this one.
void CBasicData::resetImportExportStatus()
{
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    m_importExportStatus = tagSImportExportStatus{};
}

void CBasicData::setImportExportFileType(EFileImportExportType type)
{
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    m_importExportStatus.fileType = type;
}

void CBasicData::setExoprtFileType(EFileImportExportType type)
{
    // No lock here: the called method takes the mutex itself, and locking it twice in one thread
    // is not allowed for std::mutex.
    setImportExportFileType(type);
}

void CBasicData::setCopyStatusAndProcess(unsigned char status, unsigned short progress)
{
    // Status and progress change under one lock, so getImportExportStatus cannot return a new
    // status with an old progress.
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    m_importExportStatus.copyStatus = status;
    m_importExportStatus.copyProgress = progress;
}

void CBasicData::setExportCopyStatusAndProcess(unsigned char status, unsigned short progress)
{
    setCopyStatusAndProcess(status, progress);
}

void CBasicData::setImportStatusAndProcess(unsigned char status, unsigned short progress)
{
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    m_importExportStatus.importStatus = status;
    m_importExportStatus.importProgress = progress;
}

// Shares the bytes of specific with setImportStationLogoPicProcessInfo: the later call overwrites
// the earlier one, and nothing in these two methods records which layout is in place.
void CBasicData::setImportOsdPicSpecificInfo(SScreenGroupId screen, SOsdId osd)
{
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    m_importExportStatus.specific[0] = screen.getValue();
    m_importExportStatus.specific[1] = osd.getValue();
}

void CBasicData::setImportStationLogoPicProcessInfo(tagSStationLogoProgressInfo info)
{
    // The copy below fills specific exactly; if either side changes size, the build stops here
    // instead of the copy running past the end or leaving old bytes.
    static_assert(sizeof(info) == sizeof(m_importExportStatus.specific));
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    std::memcpy(m_importExportStatus.specific, &info, sizeof(info));
}

tagSImportExportStatus CBasicData::getImportExportStatus()
{
    std::lock_guard<std::mutex> lock(m_importExportMutex);
    return m_importExportStatus;
}

void CBasicData::setSignalSource(tagSSignalSource source)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_signalSource = source;
}

tagSSignalSource CBasicData::getSignalSource()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_signalSource;
}

void CBasicData::setStationLogo(tagSStationLogoVideoSourceInfo source)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_stationLogo = source;
}

tagSStationLogoVideoSourceInfo CBasicData::getStationLogoInfo()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_stationLogo;
}

// Stores the record and returns true only if it differs noticeably from the stored one; small
// jitter in the two rates is ignored. The comparison is with the last stored value, so slow drift
// still gets through: with 60.00 stored, 60.005 is dropped, but a following 60.02 is 0.02 away and
// is taken.
bool CBasicData::SetGenlockInfo(tagSGenlockInfo info)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const double rateDiff = std::fabs(static_cast<double>(info.frameRate) - static_cast<double>(m_genlock.frameRate));
    const double rate100Diff =
        std::fabs(static_cast<double>(info.frameRate100) - static_cast<double>(m_genlock.frameRate100));
    if (info.status == m_genlock.status && rateDiff <= 0.01 && rate100Diff <= 0.1 && info.hCount == m_genlock.hCount) {
        return false;
    }
    m_genlock = info;
    return true;
}

tagSGenlockInfo CBasicData::GetGenlockInfo()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_genlock;
}

uint16_t CBasicData::GetRealTimeChangeFlag()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_realTimeChangeFlag;
}

namespace {
// Clears the bit, then puts in the lowest bit of value; the other flags stay. Setting bit 12 in
// 0x0800 gives 0x1800. Only that lowest bit counts, so a value of 2 clears the flag. The caller
// holds m_dataMutex.
void setBit(uint16_t& flags, unsigned bit, int value)
{
    flags = static_cast<uint16_t>((flags & ~(1U << bit)) | ((static_cast<unsigned>(value) & 1U) << bit));
}
}  // namespace

void CBasicData::SetObtainFrontInfo(unsigned char obtained)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    setBit(m_realTimeChangeFlag, kFrontInfoBit, obtained);
}

void CBasicData::setUDiskConnectInfo(int connected, EUSBID usb)
{
    // Needed because the choice of bit below treats everything that is not USBID_1 as the second
    // disk.
    if (usb != USBID_1 && usb != USBID_2) {
        spdlog::error("usdbID {} is not exist", static_cast<int>(usb));
        return;
    }
    std::lock_guard<std::mutex> lock(m_dataMutex);
    setBit(m_realTimeChangeFlag, usb == USBID_1 ? kUDisk1Bit : kUDisk2Bit, connected);
}

bool CBasicData::getUDiskConnectInfo(EUSBID usb)
{
    if (usb != USBID_1 && usb != USBID_2) {
        spdlog::error("usdbID {} is not exist", static_cast<int>(usb));
        // An unknown id gives the same answer as a disk that is not connected; only the log tells
        // them apart.
        return false;
    }
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return ((m_realTimeChangeFlag >> (usb == USBID_1 ? kUDisk1Bit : kUDisk2Bit)) & 1U) != 0;
}

// Stores without comparing, so unlike SetGenlockInfo the result does not say whether anything
// changed.
bool CBasicData::SetAutoBright(tagSDeviceStatusAutoBright autoBright)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_autoBright = autoBright;
    return true;
}
