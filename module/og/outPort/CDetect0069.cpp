/*
 * Builds two answers to the host from the basic data: the net-port groups as a head with a varying
 * number of records, and the output EDID as one fixed block. Both doDetect methods look up the
 * basic data and the room they need first, and return 0 without writing when either is missing.
 * Otherwise they fill fields at fixed offsets and return the length. The upload twin is registered
 * beside them and reuses the EDID answer unchanged.
 */
#include "module/og/outPort/CDetect0069.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <algorithm>

namespace {
CObjectFactory::Register1<CDetect0069> s_registerDetect0069("CDetect0069");
CObjectFactory::Register1<CDetect006b> s_registerDetect006b("CDetect006b");
CObjectFactory::Register1<CUpload006b> s_registerUpload006b("CUpload006b");

constexpr uint32_t kMagic = 0xABABABAB;
constexpr std::size_t kHeadLength = 32;

CBasicData* basicData()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getBasicData() : nullptr;
}

// The bytes of a text field up to its first zero byte; the rest of the 32 bytes stay zero.
std::size_t textLength(const uint8_t* field, std::size_t size)
{
    return static_cast<std::size_t>(std::find(field, field + size, uint8_t{0}) - field);
}
}  // namespace

CDetect0069::CDetect0069(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0069::doDetect()
{
    CBasicData* data = basicData();
    if (data == nullptr || safeGetCastData(0, kHeadLength) == nullptr) {
        return 0;
    }
    tagSNetportGroups groups;
    data->GetNetPortGroups(groups);
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU32(8, kRecordLength);
    putU8(14, groups.enable);
    uint16_t records = 0;
    for (const tagSNetportGroupEntry& group : groups.groups) {
        const std::size_t o = kHeadLength + std::size_t(records) * kRecordLength;
        // A record is written whole or not at all: the first one needs a capacity of 32 + 72 = 104
        // bytes, and the loop ends at the first that does not fit.
        if (getCapacity() < o + kRecordLength) {
            break;
        }
        putU16(o, group.bright);
        const auto* name = reinterpret_cast<const uint8_t*>(group.name.m_data.data());
        // The two text fields close the record exactly: the name from byte 8, the content from
        // byte 40, and 40 + 32 = 72.
        putBytes(o + 8, name, textLength(name, group.name.m_data.size()));
        putBytes(o + 40, group.content, textLength(group.content, sizeof(group.content)));
        ++records;
    }
    // Count and length have to wait until the loop has shown how many records fit; sixteen groups
    // give 32 + 16 x 72 = 1184.
    putU16(12, records);
    const auto length = static_cast<uint32_t>(kHeadLength + std::size_t(records) * kRecordLength);
    putU16(6, static_cast<uint16_t>(length));
    return length;
}

CDetect006b::CDetect006b(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect006b::doDetect()
{
    CBasicData* data = basicData();
    // The EDID block starts at byte 46 and is the last field: 46 + 256 = 302.
    if (data == nullptr || safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    const tagSDeviceEDID edid = data->GetDeviceOutputEdid();
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU16(6, static_cast<uint16_t>(kLength));
    putU16(36, edid.freq);
    putU16(38, edid.width);
    putU16(40, edid.height);
    putU16(42, edid.flag);
    // The record's reserved word is not reported.
    putBytes(46, edid.data, sizeof(edid.data));
    return kLength;
}
