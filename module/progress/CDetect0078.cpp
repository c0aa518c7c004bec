/*
 * Builds the fixed 45-byte import progress answer. doDetect takes its record from the virtual
 * currentStatus, so the same layout code serves the live answer and the push, which carries its
 * own copy.
 */
#include "module/progress/CDetect0078.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CDetect0078> s_registerDetect0078("CDetect0078");

constexpr uint32_t kMagic = 0xABABABAB;
// Counts from offset 8 to the end, this length field included: 45 - 8 = 37.
constexpr uint32_t kBodyLength = 37;
// The kinds whose record carries details.
constexpr uint8_t kFileTypeOsdPicture = 6;
constexpr uint8_t kFileTypeStationLogo = 8;
}  // namespace

// Without a hub or basic data a default record is returned.
tagSImportExportStatus CDetect0078::storedStatus()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub != nullptr && hub->getBasicData() != nullptr) {
        return hub->getBasicData()->getImportExportStatus();
    }
    return {};
}

CDetect0078::CDetect0078(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

tagSImportExportStatus CDetect0078::currentStatus() const
{
    return storedStatus();
}

uint32_t CDetect0078::doDetect()
{
    const tagSImportExportStatus status = currentStatus();
    // No room for the whole answer: a length of 0 is returned and nothing is written.
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU16(6, kLength);
    putU32(8, kBodyLength);
    putU8(20, status.fileType);
    putU16(21, status.copyStatus);
    putU16(23, status.copyProgress);
    putU16(29, status.importStatus);
    putU16(31, status.importProgress);
    if (status.fileType == kFileTypeStationLogo) {
        // The details start at 33 of 45, so specific must not grow beyond 12 bytes.
        putBytes(33, status.specific, sizeof(status.specific));
    } else if (status.fileType == kFileTypeOsdPicture) {
        putBytes(33, status.specific, 2);
    }
    spdlog::info("tarvik CDetect0078::doDetect {} {} {} {} importFilePercent{}", unsigned{status.fileType},
                 unsigned{status.copyStatus}, unsigned{status.copyProgress}, unsigned{status.importStatus},
                 unsigned{status.importProgress});
    return kLength;
}

// Copies through the static storedStatus, because currentStatus would return m_status itself
// before it is initialised.
CUpload0078::CUpload0078(std::string className) : CDetect0078(std::move(className)), m_status(storedStatus())
{
    spdlog::info("CUpload0078::CUpload0078 addr{}", static_cast<const void*>(this));
}
