/*
 * Answers the host with a fixed 25-byte report of the file export record, read through
 * currentStatus() so that the push class can answer from the copy it took when it was built.
 */
#include "module/progress/CDetect0079.h"

#include "core/interface/CObjectFactory.h"
#include "module/progress/CDetect0078.h"

#include <utility>

namespace {
CObjectFactory::Register1<CDetect0079> s_registerDetect0079("CDetect0079");

constexpr uint32_t kMagic = 0xABABABAB;
// Counts the bytes from this field at offset 8 to the end, 25 - 8 = 17, so it changes together
// with kLength.
constexpr uint32_t kBodyLength = 17;
}  // namespace

CDetect0079::CDetect0079(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

tagSImportExportStatus CDetect0079::currentStatus() const
{
    return CDetect0078::storedStatus();
}

uint32_t CDetect0079::doDetect()
{
    const tagSImportExportStatus status = currentStatus();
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
    return kLength;
}

CUpload0079::CUpload0079(std::string className)
    : CDetect0079(std::move(className)), m_status(CDetect0078::storedStatus())
{
}
