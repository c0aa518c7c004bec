/*
 * Builds the 0x003c answer, a run of fixed-size records for background pictures of one screen.
 * doDetect writes the head, asks the virtual getOutputGroupsImageInfo for the screen and ids,
 * fills a record per picture found and finally puts total length and count into the head. A query
 * reads the ids from its request; a push takes them from CBackgroundImageAnswerIds, so
 * setBkgParamIds has to run before the push. The static helpers of that class also serve the
 * 0x06b9 answer.
 */
#include "module/og/backgroundImage/CDetect003c.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "runtime/configure/CConfigure.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <typeinfo>

namespace fs = std::filesystem;

namespace {
CObjectFactory::Register1<Obsolete::CDetect003c> s_registerDetect003c("CDetect003c");
CObjectFactory::Register1<Obsolete::CUpload003c> s_registerUpload003c("CUpload003c");

// With these widths the fields of a record stay apart: the name takes bytes 28 to 59, the folder
// 72 to 199, and the three file names start at 200, 232 and 264, the last ending at 295 of 304.
constexpr std::size_t kNameWidth = 32;
constexpr std::size_t kFolderWidth = 128;
}  // namespace

void CBackgroundImageAnswerIds::setBkgParamIds(const std::shared_ptr<COutputGroup>& screen,
                                               const std::vector<uint8_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen = screen;
    m_ids = ids;
}

void CBackgroundImageAnswerIds::setBkgParamIds(const std::shared_ptr<COutputGroup>& screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen = screen;
    // A null screen has no pictures to list; doDetect then gets no screen and writes no record.
    if (screen == nullptr) {
        return;
    }
    for (const uint16_t id : screen->getImage()->GetBackGroundImageInfo().getBkgIds()) {
        m_ids.push_back(static_cast<uint8_t>(id));
    }
}

std::shared_ptr<COutputGroup> CBackgroundImageAnswerIds::pushedIds(std::vector<uint8_t>& ids) const
{
    // One lock covers both copies, so the ids handed out belong to the screen returned. The
    // caller's list is overwritten here, while the query form appends to it.
    std::lock_guard<std::mutex> lock(m_mutex);
    ids = m_ids;
    return m_screen;
}

std::string CBackgroundImageAnswerIds::thumbnailFolder(uint8_t screenId, uint8_t imageId)
{
    return CConfigure().getThumbnailPath() + "/" + std::to_string(screenId) + "/" + std::to_string(imageId);
}

std::vector<std::string> CBackgroundImageAnswerIds::filesOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms report failure instead of throwing: a folder that is missing or cannot
    // be opened gives an empty list, and an error midway ends the walk with the names found so
    // far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            names.push_back(it->path().filename().string());
        }
    }
    // Directory order is unspecified; sorting makes the answer repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

uint8_t CBackgroundImageAnswerIds::shownFlag(const COutputGroup& screen, uint8_t imageId)
{
    const tagSOGBackGroundImageInfo info = screen.getImage()->GetBackGroundImageInfo();
    // With picture 4 current and isShow 1, id 4 gives 1 and id 5 gives 0; with isShow 0 both give
    // 0.
    return info.currentImageId == imageId && info.isShow != 0 ? static_cast<uint8_t>(info.isShow) : 0;
}

namespace Obsolete {

CDetect003c::CDetect003c(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

std::shared_ptr<COutputGroup> CDetect003c::getOutputGroupsImageInfo(std::vector<uint8_t>& ids)
{
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return nullptr;
    }
    // The count is at byte 22 and the 16-bit ids follow from byte 24, so two ids lie at 24 and 26.
    // Only the low byte is kept: 0x0105 becomes 5.
    const uint16_t count = request->u16(22);
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back(static_cast<uint8_t>(request->u16(24 + 2 * i) & 0xFF));
    }
    return ScreenCommand::liveScreen(SScreenGroupId(request->u8(18)));
}

uint32_t CDetect003c::doDetect()
{
    spdlog::info("CDetect003c::doDetect {}", typeid(*this).name());
    if (!writeHead(kAnswerId, kRecordSize)) {
        return 0;
    }
    std::vector<uint8_t> ids;
    const std::shared_ptr<COutputGroup> screen = getOutputGroupsImageInfo(ids);
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    // Without a screen the answer is still sent as a head with count 0.
    if (screen != nullptr) {
        const uint8_t screenId = screen->getOutputGroupIdx().getValue();
        const COutputGroupBackgroundImage& model = *screen->getImage();
        for (const uint8_t id : ids) {
            tagSOGImageInfo image;
            // An id the screen does not hold takes no space, so the count can be lower than the
            // number of ids asked for.
            if (!model.getImageInfoById(id, image)) {
                continue;
            }
            // The count is one byte and the buffer is bounded: the answer ends at the last whole
            // record, so the count and the length always describe what was written.
            if (count == UINT8_MAX || getCapacity() < o + kRecordSize) {
                break;
            }
            uint8_t* record = safeGetCastData(o, kRecordSize);
            std::memset(record, 0, kRecordSize);
            record[0] = screenId;
            putU8(15, screenId);
            record[1] = id;
            record[8] = CBackgroundImageAnswerIds::shownFlag(*screen, id);
            record[9] = image.mode;
            spdlog::info("tarvik CDetect003c::doDetect() mode {}", image.mode);
            // A name of 32 bytes or more fills the field without a closing zero; a shorter one is
            // followed by zeros from the memset above.
            std::memcpy(record + 28, image.name.data(), std::min(kNameWidth, image.name.size()));
            spdlog::info("tarvik detect3c() imageInfo.name {}", image.name);
            const std::string folder = CBackgroundImageAnswerIds::thumbnailFolder(screenId, id);
            std::memcpy(record + 72, folder.data(), std::min(kFolderWidth, folder.size()));
            spdlog::info("tarvik detect3c() {} {}", typeid(*this).name(), folder.substr(0, kFolderWidth));
            for (const std::string& file : CBackgroundImageAnswerIds::filesOf(folder)) {
                if (file.size() < 3) {
                    continue;
                }
                const std::string prefix = file.substr(0, 3);
                std::size_t slot = 0;
                if (prefix == "FUL") {
                    slot = 200;
                } else if (prefix == "TIL") {
                    slot = 232;
                } else if (prefix == "PRO") {
                    slot = 264;
                } else {
                    continue;
                }
                // Names arrive sorted, so of two files with one prefix the later wins. Clearing
                // the slot first keeps the tail of a longer earlier name from showing behind it.
                std::memset(record + slot, 0, kNameWidth);
                std::memcpy(record + slot, file.data(), std::min(kNameWidth, file.size()));
                spdlog::info("tarvik detect3c() {}", file);
            }
            o += kRecordSize;
            ++count;
        }
    }
    // The length is known only now: with three records it is kHeadLength + 912.
    putU16(6, static_cast<uint16_t>(o));
    putU8(12, count);
    return static_cast<uint32_t>(o);
}

}  // namespace Obsolete
