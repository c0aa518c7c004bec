/*
 * Reports the output-port areas of screens, one record per area, for answer 0x0035 and the older
 * 0x0031. In both, doDetect gets its areas from getOutputPortAreas and then lays out head and
 * records. The CDetect classes parse the host's request there and read the screens at that moment;
 * the CUpload classes return a snapshot that setOutputPortAreas must have stored beforehand. That
 * snapshot is guarded by m_mutex and handed out as a copy, so no lock is held while the answer is
 * written.
 */
#include "module/og/outPort/CDetect0035.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <typeinfo>

namespace {
CObjectFactory::Register1<CDetect0035> s_registerDetect0035("CDetect0035");
CObjectFactory::Register1<CUpload0035> s_registerUpload0035("CUpload0035");
// Registered at start-up like every other answer, so that a host can ask for 0x0031 before any
// command made its push twin.
CObjectFactory::Register1<Obsolete::CDetect0031> s_registerDetect0031("CDetect0031");
CObjectFactory::Register1<Obsolete::CUpload0031> s_registerUpload0031("CUpload0031");

// The count of sub-blocks lies at byte 18 and their length at byte 22; the sub-blocks start at
// byte 34. Only the first 12 bytes of each are used, and a longer one is stepped over by its
// stated length.
constexpr std::size_t kRequestOffset = 18;
constexpr std::size_t kSubBlocksOffset = 34;
constexpr std::size_t kSubBlockRead = 12;
// More records than the largest answer buffer holds are never written.
constexpr uint64_t kMaxRecords = (IDataToHost::kPushCapacity - CDetectOutputGroup::kHeadLength) / 36 + 1;

// Null means that the hub, the manager or the screen is absent, and callers need not tell these
// apart. The shared pointer keeps the screen alive while the caller reads it.
std::shared_ptr<COutputGroup> screenOf(SScreenGroupId id)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    return manager != nullptr ? manager->getOutputGroup(id) : nullptr;
}
}  // namespace

CDetect0035::CDetect0035(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

// Turns each sub-block (screen id, first area, number of areas) into the matching slice of that
// screen's areas. Sub-blocks that select nothing leave no entry, so the result may be shorter than
// detectCnt, or empty.
std::vector<SScreenPortAreas> CDetect0035::getOutputPortAreas()
{
    std::vector<SScreenPortAreas> result;
    const SDetect* request = getDetectData();
    if (request == nullptr) {
        return result;
    }
    const uint32_t detectCnt = request->u32(kRequestOffset);
    const uint32_t subBlockLength = request->u32(kRequestOffset + 4);
    spdlog::info("tarvik CDetect0035::getOutputPortAreas() detectCnt{}", detectCnt);
    spdlog::info("CDetect0035::getOutputPortAreas pDetectOGOutputPort->detectCnt {}", detectCnt);
    // An excessive count is only logged; the loop below is bounded by the request's length and by
    // kMaxRecords instead.
    if (detectCnt > 1000000) {
        spdlog::error("CDetect0035::getOutputPortAreas detectCnt error cnt{}", detectCnt);
    }
    uint64_t taken = 0;
    // The 64-bit index keeps k * subBlockLength from wrapping, which would lead back into earlier
    // bytes. With length 20, sub-block 2 starts at 34 + 40 = 74.
    for (uint64_t k = 0; k < detectCnt; ++k) {
        // Sub-blocks are read only as far as the request holds them, whatever the count says.
        const uint64_t at = kSubBlocksOffset + k * subBlockLength;
        if (at >= request->length()) {
            break;
        }
        // Zero-filled because a short or cut sub-block may supply fewer than 12 bytes. With
        // subBlockLength 6, bytes 8 to 11 stay 0, so the count is 0 and nothing is picked.
        uint8_t block[kSubBlockRead] = {};
        const std::size_t length =
            std::min<std::size_t>({kSubBlockRead, subBlockLength, request->length() - static_cast<std::size_t>(at)});
        std::copy_n(request->data() + at, length, block);
        const SScreenGroupId id(block[0]);
        // Little-endian: bytes 02 01 00 00 give 258. The top byte is widened to unsigned before
        // the shift, as a value of 0x80 or more would otherwise reach the sign bit of an int.
        const uint32_t start = static_cast<uint32_t>(block[4] | (block[5] << 8) | (block[6] << 16)) |
                               (static_cast<uint32_t>(block[7]) << 24);
        uint32_t count = static_cast<uint32_t>(block[8] | (block[9] << 8) | (block[10] << 16)) |
                         (static_cast<uint32_t>(block[11]) << 24);
        const std::shared_ptr<COutputGroup> screen = screenOf(id);
        std::vector<copiedDataWrapper<tagSOutputPortArea>> picked;
        if (screen != nullptr) {
            const auto areas = screen->getOutputPort()->getOutputPortAreasWithId();
            if (count > areas.size()) {
                // A host may ask for more areas than a screen has: it gets those there are.
                spdlog::info("CDetect0035::getOutputPortAreas outputPortCnt error cnt{}", count);
                count = static_cast<uint32_t>(areas.size());
            }
            // The count was cut to the list size without regard to start, so the loop checks the
            // size again. For 4 areas, start 2 and count 10, count becomes 4 and areas 2 and 3 are
            // picked; a start of 4 or more picks none.
            if (uint64_t(start) + count <= 0xFFFFFFFFu) {
                for (uint64_t i = start; i < uint64_t(start) + count && i < areas.size(); ++i) {
                    picked.push_back(areas[static_cast<std::size_t>(i)]);
                }
            }
        }
        if (!picked.empty()) {
            taken += picked.size();
            result.emplace_back(id, std::move(picked));
        } else if (subBlockLength == 0) {
            // Every further sub-block is this one again.
            break;
        }
        // Also ends the loop when subBlockLength is 0 and the same sub-block keeps yielding areas.
        // The last slice is kept whole; doDetect cuts the list to the buffer.
        if (taken > kMaxRecords) {
            break;
        }
    }
    return result;
}

// Returns 0 only if the head does not fit. When records run out of room, the answer holds those
// already written, with matching count and length.
uint32_t CDetect0035::doDetect()
{
    const char* className = typeid(*this).name();
    spdlog::info("{}::doDetect start", getClassName());
    if (safeGetCastData(0, kHeadLength) == nullptr) {
        logRecordError("A2H::OG::OUTPUTPORT::SBlockHeader", 0);
        spdlog::error("{}::doDetect pOGOutputPortPosHeader == nullptr", className);
        return 0;
    }
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU32(8, kRecordLength);
    uint32_t records = 0;
    for (const auto& [id, areas] : getOutputPortAreas()) {
        // The screen may have gone since its areas were collected, above all with a stored
        // snapshot; its areas are then left out.
        if (screenOf(id) == nullptr) {
            continue;
        }
        // Rewritten for each screen, so with several screens the head ends up with the id of the
        // last one; each record carries its own id.
        putU8(15, id.getValue());
        for (const auto& entry : areas) {
            // The offset depends on records written so far, across all screens, so one screen's
            // records directly follow the previous one's.
            const std::size_t o = kHeadLength + std::size_t(records) * kRecordLength;
            if (safeGetCastData(o, kRecordLength) == nullptr) {
                logRecordError("A2H::OG::OUTPUTPORT::SPosSubBlock", o);
                break;
            }
            const tagSOutputPortArea& a = entry.data;
            putU8(o, id.getValue());
            putU32(o + 4, entry.id);
            putU16(o + 8, a.port.slot);
            putU8(o + 10, a.port.boardType);
            putU8(o + 12, a.port.videoType);
            putU8(o + 13, a.port.videoIdx);
            // The cast keeps the bit pattern, so a coordinate of -16 would go out as 0xFFFFFFF0.
            putU32(o + 20, static_cast<uint32_t>(a.rect.x));
            putU32(o + 24, static_cast<uint32_t>(a.rect.y));
            putU32(o + 28, a.rect.width);
            putU32(o + 32, a.rect.height);
            // Areas of zero width or height are kept out of the log only; their records are
            // written and counted.
            if (a.rect.width != 0 && a.rect.height != 0) {
                spdlog::info("tarvik CDetect0035::doDetect portArea.port.slot{} board{} videoIdx{} x{} y{} w{} h{}",
                             a.port.slot, a.port.boardType, a.port.videoIdx, a.rect.x, a.rect.y, a.rect.width,
                             a.rect.height);
            }
            ++records;
            putU32(20, records);
        }
    }
    const uint32_t length = static_cast<uint32_t>(kHeadLength + std::size_t(records) * kRecordLength);
    putU16(6, static_cast<uint16_t>(length));
    spdlog::info("{}::doDetect end answerLen:{} portCnt:{}", getClassName(), length, records);
    return length;
}

CUpload0035::CUpload0035(std::string className) : CDetect0035(std::move(className)) {}

CUpload0035::CUpload0035(uint16_t cmdId, const tagSInterface& from) : CDetect0035("CUpload0035")
{
    setCmdIDAndInterface(cmdId, from);
}

// Replaces the whole snapshot with this one screen. An unknown id leaves the previous snapshot in
// place. The areas are read before locking, so m_mutex is held just for the exchange.
void CUpload0035::setOutputPortAreas(const SScreenGroupId& id)
{
    spdlog::info("CUpload0035::setOutputPortAreas groupIdx:{} start", id.getValue());
    if (const std::shared_ptr<COutputGroup> screen = screenOf(id)) {
        auto areas = screen->getOutputPort()->getOutputPortAreasWithId();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_areas = {SScreenPortAreas(id, std::move(areas))};
    } else {
        spdlog::error("CUpload0035::setOutputPortAreas groupIdx:{} not find", id.getValue());
    }
    spdlog::info("CUpload0035::setOutputPortAreas groupIdx:{} end", id.getValue());
}

std::vector<SScreenPortAreas> CUpload0035::getOutputPortAreas()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [id, areas] : m_areas) {
        spdlog::info("CUpload0035::getOutputPortAreas groupIdx:{} size{}", id.getValue(), areas.size());
    }
    // The copy is made before the lock is released, so a later setOutputPortAreas cannot change
    // what the caller is iterating over.
    return m_areas;
}

namespace Obsolete {
CDetect0031::CDetect0031(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

// Reads three single bytes: screen id at 18, first place at 19, count at 20. Without a request all
// are 0, which selects no areas. The map key is the area's place in the screen's list. False means
// no such screen, but `screen` is set even then.
bool CDetect0031::getOutputPortAreas(SScreenGroupId& screen, std::map<uint16_t, tagSOutputPortArea>& areas)
{
    const SDetect* request = getDetectData();
    const uint8_t id = request != nullptr ? request->u8(kRequestOffset) : 0;
    const uint32_t start = request != nullptr ? request->u8(kRequestOffset + 1) : 0;
    const uint32_t count = request != nullptr ? request->u8(kRequestOffset + 2) : 0;
    screen = SScreenGroupId(id);
    const std::shared_ptr<COutputGroup> found = screenOf(screen);
    if (found == nullptr) {
        return false;
    }
    const std::vector<tagSOutputPortArea> all = found->getOutputPort()->getOutputPortAreas();
    // Bytes widened to 32 bits cannot wrap when added. With start 3, count 4 and 5 areas, end is 5
    // and places 3 and 4 are taken; a start at or past end takes none.
    const uint32_t end = std::min<uint32_t>({start + count, static_cast<uint32_t>(all.size()), kMaxQueriedPlace});
    for (uint32_t i = start; i < end; ++i) {
        areas[static_cast<uint16_t>(i)] = all[i];
    }
    return true;
}

uint32_t CDetect0031::doDetect()
{
    SScreenGroupId screen(0);
    std::map<uint16_t, tagSOutputPortArea> areas;
    // The result is not needed: for an unknown screen the map stays empty and the answer is a head
    // with count 0 and the requested id.
    getOutputPortAreas(screen, areas);
    const std::size_t length = CDetectOutputGroup::kHeadLength + areas.size() * kRecordLength;
    // All or nothing, unlike 0x0035: room for every area is required before the first byte is
    // written, even for areas that the 255-record cut later drops.
    if (getCapacity() < length || safeGetCastData(0, length) == nullptr) {
        return 0;
    }
    putU32(0, CDetectOutputGroup::kMagic);
    putU16(4, kAnswerId);
    putU32(8, kRecordLength);
    putU8(15, screen.getValue());
    spdlog::info("tarvik CArmToHostAnswer::detect31 outputPortAreas Size{} ", areas.size());
    std::size_t o = CDetectOutputGroup::kHeadLength;
    // The map iterates by ascending place. A stored snapshot starts at place 0 without gaps, so
    // its first 255 records have places 0 to 254, which fit the index byte.
    for (const auto& [index, a] : areas) {
        spdlog::info("tarvik portArea.port ogID{} slot {} board{} x{} y{} w{} h{}", screen.getValue(), a.port.slot,
                     a.port.boardType, a.rect.x, a.rect.y, a.rect.width, a.rect.height);
        putU8(o, screen.getValue());
        putU8(o + 1, static_cast<uint8_t>(index));
        putU16(o + 2, a.port.slot);
        putU8(o + 4, a.port.boardType);
        putU8(o + 6, a.port.videoType);
        putU8(o + 7, a.port.videoIdx);
        putU32(o + 8, static_cast<uint32_t>(a.rect.x));
        putU32(o + 12, static_cast<uint32_t>(a.rect.y));
        putU32(o + 16, a.rect.width);
        putU32(o + 20, a.rect.height);
        o += kRecordLength;
    }
    // The count byte is full at 255 records; the answer is then cut there, so that both agree.
    const std::size_t records = std::min<std::size_t>(areas.size(), 0xFF);
    putU8(12, static_cast<uint8_t>(records));
    const auto total = static_cast<uint32_t>(CDetectOutputGroup::kHeadLength + records * kRecordLength);
    putU16(6, static_cast<uint16_t>(total));
    return total;
}

CUpload0031::CUpload0031(std::string className) : CDetect0031(std::move(className)) {}

bool CUpload0031::setOutputPortAreas(const SScreenGroupId& id)
{
    const std::shared_ptr<COutputGroup> screen = screenOf(id);
    if (screen == nullptr) {
        return false;
    }
    const std::vector<tagSOutputPortArea> all = screen->getOutputPort()->getOutputPortAreas();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen = id;
    m_areas.clear();
    // Keys are 16 bits wide; without the limit, place 65536 would wrap to 0 and overwrite the
    // first area.
    for (std::size_t i = 0; i < all.size() && i <= 0xFFFF; ++i) {
        m_areas[static_cast<uint16_t>(i)] = all[i];
    }
    return true;
}

// Screen and areas are copied under one lock, so they belong to the same setOutputPortAreas call.
// The request is not consulted, and the result is true even if nothing was stored.
bool CUpload0031::getOutputPortAreas(SScreenGroupId& screen, std::map<uint16_t, tagSOutputPortArea>& areas)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    screen = m_screen;
    areas = m_areas;
    return true;
}
}  // namespace Obsolete
