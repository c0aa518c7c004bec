/*
 * Reports how far device work statuses have come, as a head followed by 20-byte entries.
 * doDetect() takes the statuses and the screen from two virtual getters and the records from three
 * virtual readers; the base class reads the query and the live basic data, while the push class
 * overrides these to answer from values stored by setUploadParam(). That call therefore has to
 * come before the push object is sent. One screen, the first that exists, serves the OSD and
 * background entries of an answer.
 */
#include "module/progress/CDetect008a.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect008a> s_registerDetect008a("CDetect008a");

constexpr uint32_t kMagic = 0xABABABAB;
// Payload offsets of the query's parameter block.
constexpr std::size_t kCountOffset = 18;
constexpr std::size_t kScreensOffset = 19;
constexpr std::size_t kStatusesOffset = 26;

// Work statuses whose entries carry details.
constexpr uint8_t kOsdStatus = 5;
constexpr uint8_t kSignalSourceStatus = DeviceWorkStatus_EdidSetting;
constexpr uint8_t kBackgroundStatus = DeviceWorkStatus_BackgroundApply;
constexpr uint8_t kOsdPictureStatus = DeviceWorkStatus_OsdPictureLoad;
constexpr uint8_t kStationLogoStatus = DeviceWorkStatus_StationLogoOther;

// Null while the simulator has no helper; the callers then report no record or a default source.
CBasicData* basicData()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getBasicData() : nullptr;
}

COutputGroupManger* screenManager()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getOgManager() : nullptr;
}
}  // namespace

CDetect008a::CDetect008a(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<SScreenGroupId> CDetect008a::getOutputGroups()
{
    std::vector<SScreenGroupId> ids;
    const SDetect* query = getDetectData();
    COutputGroupManger* screens = screenManager();
    if (query == nullptr || screens == nullptr) {
        return ids;
    }
    // Two bounds hold, the cap of 93 and the bytes the query really has: a count byte of 200 is
    // cut to 93, and the loop ends sooner where the query does.
    const std::size_t count = std::min<std::size_t>(query->u8(kCountOffset), kMaxQueriedScreens);
    for (std::size_t i = 0; i < count && query->has(kScreensOffset + i, 1); ++i) {
        const SScreenGroupId id(query->u8(kScreensOffset + i));
        // Ids without an output group are dropped, so the result may be shorter than the count, or
        // empty.
        if (screens->getOutputGroup(id) != nullptr) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<EDeviceWorkStatus> CDetect008a::getDeviceOtherStatusInfos()
{
    std::vector<EDeviceWorkStatus> statuses;
    const SDetect* query = getDetectData();
    if (query == nullptr) {
        return statuses;
    }
    // The count is the host's word: only the statuses the request really carries are taken.
    const std::size_t count = query->u16(kCountOffset);
    // A status takes two bytes, of which the low one is kept: with a count of 2 the reads are at
    // 26 and 28, and a value of 0x0105 becomes status 5.
    for (std::size_t i = 0; i < count && query->has(kStatusesOffset + 2 * i, 2); ++i) {
        statuses.push_back(static_cast<EDeviceWorkStatus>(query->u16(kStatusesOffset + 2 * i) & 0xFF));
    }
    return statuses;
}

// Returning nullopt keeps a missing record apart from a record of zeros, so doDetect() can leave
// the state and progress of the entry unwritten.
std::optional<tagSDeviceWorkProcessInfo> CDetect008a::workStatusInfo(EDeviceWorkStatus status)
{
    tagSDeviceWorkProcessInfo info;
    CBasicData* basic = basicData();
    if (basic != nullptr && basic->getDeviceWorkStatusInfo(status, info)) {
        return info;
    }
    return std::nullopt;
}

std::optional<tagSOsdProcessInfo> CDetect008a::osdInfo(SScreenGroupId screen)
{
    tagSOsdProcessInfo info;
    CBasicData* basic = basicData();
    if (basic != nullptr && basic->getOsdStatusInfo(screen, info)) {
        return info;
    }
    return std::nullopt;
}

std::optional<tagSImageProcessInfo> CDetect008a::imageInfo(SScreenGroupId screen)
{
    tagSImageProcessInfo info;
    CBasicData* basic = basicData();
    if (basic != nullptr && basic->getImageStatusInfo(screen, info)) {
        return info;
    }
    return std::nullopt;
}

uint32_t CDetect008a::doDetect()
{
    if (getCapacity() < kHeadLength) {
        return 0;
    }
    const std::vector<EDeviceWorkStatus> statuses = getDeviceOtherStatusInfos();
    std::optional<SScreenGroupId> screen;
    if (COutputGroupManger* screens = screenManager()) {
        for (const SScreenGroupId& id : getOutputGroups()) {
            // Checked again because an override of getOutputGroups() may return ids unfiltered, as
            // the push class does with its stored screen.
            if (screens->getOutputGroup(id) != nullptr) {
                screen = id;
                break;
            }
        }
    }
    CBasicData* basic = basicData();

    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU32(8, kEntryLength);
    putU16(12, static_cast<uint16_t>(std::min<std::size_t>(statuses.size(), 0xFFFF)));
    uint32_t length = kHeadLength;
    for (const EDeviceWorkStatus status : statuses) {
        // The answer ends at the last whole entry the buffer holds.
        if (length + kEntryLength > getCapacity()) {
            // With room for 100 bytes, three entries end at 92 and a fourth would need 112, so the
            // loop stops at three.
            break;
        }
        const std::size_t o = length;
        // Advanced before the entry is filled, so an entry whose details fail below stays in the
        // answer with its status and, if known, its table progress.
        length += kEntryLength;
        putU8(o, status);
        if (const auto info = workStatusInfo(status)) {
            putU16(o + 4, info->state);
            putU16(o + 6, info->progress);
            spdlog::info("CDetect008a::doDetect {} processInfo{}", unsigned{info->state}, unsigned{info->progress});
        }
        const uint8_t value = status;
        if (value == kOsdStatus || value == kOsdPictureStatus || value == kBackgroundStatus) {
            if (!screen) {
                spdlog::error("outputGroup is empty!!!");
                // Leaves the whole loop, not just this entry: the statuses after it get no entry.
                break;
            }
            putU8(o + 8, screen->getValue());
            if (value == kBackgroundStatus) {
                const auto image = imageInfo(*screen);
                if (!image) {
                    spdlog::error("get image status Info failed!!!");
                    break;
                }
                // The image record's state and progress replace those the work-status table put
                // into the same bytes.
                putU16(o + 4, image->state);
                putU16(o + 6, image->progress);
                putU8(o + 9, image->info);
            } else {
                // Status 5 and the picture load share this record, whose state and progress
                // likewise overwrite the table's.
                const auto osd = osdInfo(*screen);
                if (!osd) {
                    spdlog::error("get osd status Info failed!!!");
                    break;
                }
                putU16(o + 4, osd->state);
                putU16(o + 6, osd->progress);
                putU8(o + 9, osd->osdId.getValue());
                putU8(o + 10, osd->info);
            }
        } else if (value == kSignalSourceStatus) {
            const tagSSignalSource source = basic != nullptr ? basic->getSignalSource() : tagSSignalSource{};
            putU16(o + 8, source.slot);
            putU8(o + 10, source.boardType);
            putU8(o + 11, source.boardIdx);
            putU8(o + 12, source.videoType);
            putU8(o + 13, source.videoIdx);
        } else if (value == kStationLogoStatus) {
            const tagSStationLogoVideoSourceInfo logo =
                basic != nullptr ? basic->getStationLogoInfo() : tagSStationLogoVideoSourceInfo{};
            putU16(o + 8, logo.slot);
            putU8(o + 10, logo.boardType);
            putU8(o + 11, logo.boardIdx);
            putU8(o + 12, logo.videoType);
            putU8(o + 13, logo.videoIdx);
            putU8(o + 14, logo.logoType);
        } else {
            // Nothing is taken back here: the entry keeps its status and table progress and merely
            // has no details.
            spdlog::warn("unrecognized device work status : {}", value);
        }
    }
    // Written last because the length is known only after the loop; with two entries it is 32 + 2
    // * 20 = 72.
    putU16(6, static_cast<uint16_t>(length));
    return length;
}

CUpload008a::CUpload008a(std::string className) : CDetect008a(std::move(className)) {}

// Takes the snapshot through the base readers, called by qualified name; an unqualified call would
// reach the overrides below and copy the stored values onto themselves. The OSD and image records
// are those of the screen held at this moment.
void CUpload008a::setUploadParam(EDeviceWorkStatus status)
{
    m_status = status;
    m_info = CDetect008a::workStatusInfo(status);
    m_osd = CDetect008a::osdInfo(m_screen);
    m_image = CDetect008a::imageInfo(m_screen);
}

void CUpload008a::setUploadParam(SScreenGroupId screen, EDeviceWorkStatus status)
{
    // Stored before the call, which reads m_screen to choose the OSD and image records.
    m_screen = screen;
    setUploadParam(status);
}

// The argument can be ignored: getDeviceOtherStatusInfos() gives doDetect() just the one stored
// status, to which this record belongs.
std::optional<tagSDeviceWorkProcessInfo> CUpload008a::workStatusInfo(EDeviceWorkStatus /*status*/)
{
    return m_info;
}

std::optional<tagSOsdProcessInfo> CUpload008a::osdInfo(SScreenGroupId /*screen*/)
{
    return m_osd;
}

std::optional<tagSImageProcessInfo> CUpload008a::imageInfo(SScreenGroupId /*screen*/)
{
    return m_image;
}
