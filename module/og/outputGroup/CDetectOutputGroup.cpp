/*
 * Holds the steps that per-screen answers share: reading the queried ids, resolving them to
 * screens, writing the common head and looping over fixed-size records. writeHead() has to succeed
 * before records are placed, and the length and count follow when the loop is done. The push side
 * keeps its own screen list, guarded by a mutex, in place of the one in a request.
 */
#include "module/og/outputGroup/CDetectOutputGroup.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/log/CLog.h"

#include <algorithm>
#include <typeinfo>

namespace {
constexpr std::size_t kScreenCountOffset = 18;
}

// Byte 18 holds the count and the ids follow from byte 19, so a count of 2 reads bytes 19 and 20.
// The count is capped at kMaxQueriedScreens, and a missing request gives an empty list.
std::vector<SScreenGroupId> CDetectOutputGroup::getOutputGroups()
{
    std::vector<SScreenGroupId> ids;
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return ids;
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(request->u8(kScreenCountOffset), kMaxQueriedScreens); ++i) {
        ids.emplace_back(request->u8(kScreenCountOffset + 1 + i));
    }
    return ids;
}

std::vector<std::shared_ptr<COutputGroup>> CDetectOutputGroup::targetScreens()
{
    COutputGroupManger* manager = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    if (manager == nullptr) {
        return {};
    }
    // getOutputGroups() is virtual, so a push class can name its own screens here. Callers test
    // each returned pointer for null.
    return manager->getVectorOutputGroup(getOutputGroups());
}

// Writes nothing if the head does not fit. Bytes 6 and 12, the total length and count, are left to
// the caller because they are not known yet.
bool CDetectOutputGroup::writeHead(uint16_t answerId, uint32_t recordSize)
{
    if (safeGetCastData(0, kHeadLength) == nullptr) {
        logRecordError("head", 0);
        return false;
    }
    putU32(0, kMagic);
    putU16(4, answerId);
    putU32(8, recordSize);
    return true;
}

// putRecord receives the record's start offset and must stay within recordSize bytes of it, as
// space is checked for that much and the next record begins there.
uint32_t CDetectOutputGroup::writeScreenRecords(uint16_t answerId, uint32_t recordSize,
                                                const std::function<void(std::size_t, COutputGroup&)>& putRecord)
{
    if (!writeHead(answerId, recordSize)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (screen == nullptr) {
            continue;
        }
        // The count travels in one byte, so the loop stops at 255 records before it could wrap to
        // 0.
        if (count == UINT8_MAX || getCapacity() < o + recordSize) {
            break;
        }
        putRecord(o, *screen);
        o += recordSize;
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

void CDetectOutputGroup::logRecordError(const char* recordType, std::size_t offset) const
{
    CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}", recordType,
                    typeid(*this).name(), offset, getCapacity());
}

void CUploadOutputGrpoup::setOutputGroups(const std::vector<SScreenGroupId>& screens)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screens = screens;
}

// Returns a copy made under the lock, so the caller can walk it while setOutputGroups() replaces
// the list.
std::vector<SScreenGroupId> CUploadOutputGrpoup::_getOutputGroups() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screens;
}
