/*
 * Keeps one screen's virtual-pixel status and flag bits, and converts areas and layout entries
 * from real to virtual pixels. The setters, init and the loader change m_info under m_mutex, and
 * GetVirtualPixelInfo hands out a copy. The conversions are static and work on the setting the
 * caller passes, so they touch neither the lock nor the stored state. Rectangles and layout
 * entries share the factor table in factorsOf, but they differ in how the extra pixel is applied
 * afterwards.
 */
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {
// x' = x * hn / hd, y' = y * vn / vd.
struct SFactors {
    int32_t hn = 2;
    int32_t hd = 1;
    int32_t vn = 2;
    int32_t vd = 1;
};

// Status 2 turns 100 x 100 into 150 x 200, or 200 x 150 in trace mode; status 3 gives 75 x 100, or
// 100 x 75. Any other status doubles both ways, 0 included, so callers must deal with status 0
// before they get here.
SFactors factorsOf(const tagSOGVirtualPixelInfo& info)
{
    const bool trace = (info.flags & tagSOGVirtualPixelInfo::kTraceMode) != 0;
    switch (info.status) {
        case 2: return trace ? SFactors{2, 1, 3, 2} : SFactors{3, 2, 2, 1};
        case 3: return trace ? SFactors{1, 1, 3, 4} : SFactors{3, 4, 1, 1};
        default: return SFactors{};
    }
}

// Scales `rect`; false when `keepLarge` keeps an area at or above the limit as it is.
bool scale(const tagSOGVirtualPixelInfo& info, const SCanvasRect& rect, bool keepLarge, SCanvasRect& out)
{
    const SFactors f = factorsOf(info);
    // The limit is meant for the scaled area, so it is divided by the area factor. Doubling both
    // ways gives ratio 4 and limit 163840: 512 x 320 is kept as it is, 512 x 319 is scaled. `out`
    // is not written when the area is kept.
    const float ratio = static_cast<float>(f.hn * f.vn) / static_cast<float>(f.hd * f.vd);
    const auto limit = static_cast<uint32_t>(655360.0F / ratio);
    if (keepLarge && rect.width * rect.height >= limit) {
        return false;
    }
    // Multiplying before dividing keeps the fraction until the end: x = 5 at 3/2 gives 15 / 2 = 7,
    // where 5 / 2 * 3 would give 6.
    out.x = rect.x * f.hn / f.hd;
    out.width = rect.width * static_cast<uint32_t>(f.hn) / static_cast<uint32_t>(f.hd);
    out.y = rect.y * f.vn / f.vd;
    out.height = rect.height * static_cast<uint32_t>(f.vn) / static_cast<uint32_t>(f.vd);
    return true;
}

// Adds at most one pixel, and the far edge wins over the near one. Moving the near edge lowers pos
// and raises size together, which leaves the far edge where it was. At pos 0 there is no room to
// move, so the pixel ends up on the far side.
void widen(bool farEdge, bool nearEdge, int32_t& pos, uint32_t& size)
{
    if (farEdge) {
        ++size;
    } else if (nearEdge) {
        ++size;
        if (pos != 0) {
            --pos;
        }
    }
}
}  // namespace

OutputGroupVirtualPixel::OutputGroupVirtualPixel(COutputGroup* screen) : m_screen(screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/ogVirtualPixel.json";
    }
}

void OutputGroupVirtualPixel::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = tagSOGVirtualPixelInfo{};
}

bool OutputGroupVirtualPixel::onSavedTypeScreen() const
{
    return m_screen != nullptr && m_screen->GetOGScreenType() == OgScreenType_Saved;
}

// False also covers a setting equal to the stored one, which lets the command handler stop before
// it sends and saves. The offset bits take no part in the comparison and are carried over.
bool OutputGroupVirtualPixel::SetVirtualPixelStatusAndMode(uint8_t status, uint8_t traceMode)
{
    if (traceMode >= 2 || status > 3 || !onSavedTypeScreen()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t traceBit = traceMode != 0 ? tagSOGVirtualPixelInfo::kTraceMode : 0;
    if (m_info.status == status && (m_info.flags & tagSOGVirtualPixelInfo::kTraceMode) == traceBit) {
        return false;
    }
    m_info.status = status;
    m_info.flags = static_cast<uint8_t>((m_info.flags & ~tagSOGVirtualPixelInfo::kTraceMode) | traceBit);
    return true;
}

bool OutputGroupVirtualPixel::SetVirtualPixelOffset(uint8_t rowOffset, uint8_t colOffset)
{
    if (!onSavedTypeScreen()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t rowBit = (m_info.flags & tagSOGVirtualPixelInfo::kRowOffset) != 0 ? 1 : 0;
    const uint8_t colBit = (m_info.flags & tagSOGVirtualPixelInfo::kColumnOffset) != 0 ? 1 : 0;
    if (rowBit == rowOffset && colBit == colOffset) {
        return false;
    }
    // Both offset bits are cleared first so that a 0 can switch one off; the trace bit stays as it
    // was.
    uint8_t flags = m_info.flags & ~(tagSOGVirtualPixelInfo::kRowOffset | tagSOGVirtualPixelInfo::kColumnOffset);
    flags |= (rowOffset & 1) != 0 ? tagSOGVirtualPixelInfo::kRowOffset : 0;
    flags |= (colOffset & 1) != 0 ? tagSOGVirtualPixelInfo::kColumnOffset : 0;
    m_info.flags = flags;
    return true;
}

bool OutputGroupVirtualPixel::paramToJson(nlohmann::json& json)
{
    // One copy taken under the lock keeps status and flags from the same setting while the JSON is
    // built without holding it.
    const tagSOGVirtualPixelInfo info = GetVirtualPixelInfo();
    const auto bit = [&info](uint8_t mask) { return (info.flags & mask) != 0 ? 1 : 0; };
    json["og_virtual_pixel"] = {
        {"og_virtual_pixel_status", info.status},
        {"og_virtual_pixel_traceMode", bit(tagSOGVirtualPixelInfo::kTraceMode)},
        {"og_virtual_pixel_colOffset", bit(tagSOGVirtualPixelInfo::kColumnOffset)},
        {"og_virtual_pixel_rowOffset", bit(tagSOGVirtualPixelInfo::kRowOffset)},
    };
    return true;
}

bool OutputGroupVirtualPixel::loadParamFromJson(const nlohmann::json& json)
{
    const auto root = json.is_object() ? json.find("og_virtual_pixel") : json.end();
    if (!json.is_object() || root == json.end()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    // A section that is present but not an object counts as loaded and changes nothing; only a
    // missing one fails.
    if (!root->is_object()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    uint8_t value = 0;
    // Leaves its result in the shared `value`, which belongs to this key only right after a true
    // return.
    const auto number = [&root, &value](const char* key) {
        const auto found = root->find(key);
        return found != root->end() && jsonToByte(*found, value);
    };
    if (number("og_virtual_pixel_status")) {
        m_info.status = value;
    }
    // An odd number sets the bit and an even one clears it; without a usable number the bit keeps
    // its state.
    const auto takeBit = [this, &number, &value](const char* key, uint8_t mask) {
        if (number(key)) {
            m_info.flags = static_cast<uint8_t>((m_info.flags & ~mask) | ((value & 1) != 0 ? mask : 0));
        }
    };
    takeBit("og_virtual_pixel_traceMode", tagSOGVirtualPixelInfo::kTraceMode);
    takeBit("og_virtual_pixel_colOffset", tagSOGVirtualPixelInfo::kColumnOffset);
    takeBit("og_virtual_pixel_rowOffset", tagSOGVirtualPixelInfo::kRowOffset);
    return true;
}

SCanvasRect OutputGroupVirtualPixel::calVirtualPixelNetArea(const tagSOGVirtualPixelInfo& info, const SCanvasRect& rect,
                                                            bool keepLarge)
{
    SCanvasRect out;
    if (info.status == 0 || !scale(info, rect, keepLarge, out)) {
        return rect;
    }
    // The near edge moves out only where it is not the origin.
    const bool moveX = out.x != 0;
    const bool moveY = out.y != 0;
    // Status 1 turns x 10, width 100 into 20 and 200. With the column offset bit that becomes 20
    // and 201, without it 19 and 201. At x 0 without the bit the width stays 200.
    widen((info.flags & tagSOGVirtualPixelInfo::kColumnOffset) != 0, moveX, out.x, out.width);
    widen((info.flags & tagSOGVirtualPixelInfo::kRowOffset) != 0, moveY, out.y, out.height);
    return out;
}

SCanvasRect OutputGroupVirtualPixel::calVirtualPixelNetArea_fix(const tagSOGVirtualPixelInfo& info,
                                                                const SCanvasRect& rect, bool keepLarge, int extendX,
                                                                int extendY)
{
    SCanvasRect out;
    if (info.status == 0 || !scale(info, rect, keepLarge, out)) {
        return rect;
    }
    // The caller's wish replaces the origin test, so an area at 0 can be extended too; widen then
    // only raises the size.
    widen((info.flags & tagSOGVirtualPixelInfo::kColumnOffset) != 0, extendX != 0, out.x, out.width);
    widen((info.flags & tagSOGVirtualPixelInfo::kRowOffset) != 0, extendY != 0, out.y, out.height);
    return out;
}

namespace {
constexpr std::size_t kConnectEntrySize = 10;
constexpr std::size_t kConnectEntriesConverted = 40;

uint16_t readBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void writeBe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

// The entry fields are 16 bits wide; a scaled value keeps its low 16 bits.
uint16_t scaled(uint16_t value, int32_t numerator, int32_t denominator)
{
    return static_cast<uint16_t>(value * numerator / denominator);
}

// A trace bit other than 0 or 1 falls back to doubling both ways.
SFactors connectFactors(uint8_t mode, uint8_t traceBit)
{
    if (traceBit > 1 && (mode == 2 || mode == 3)) {
        return SFactors{};
    }
    // A temporary setting with just the status and the trace bit is all factorsOf reads, so both
    // conversions use one table.
    tagSOGVirtualPixelInfo info;
    info.status = mode;
    info.flags = traceBit == 1 ? tagSOGVirtualPixelInfo::kTraceMode : 0;
    return factorsOf(info);
}

// Either the entry grows by one pixel, or (not at the origin) it starts one pixel earlier.
void widenConnect(bool grow, uint16_t& pos, uint16_t& size)
{
    if (grow) {
        ++size;
    } else if (pos != 0) {
        --pos;
    }
}
}  // namespace

bool OutputGroupVirtualPixel::realToVirtualConnect(uint8_t mode, uint8_t traceBit, uint8_t columnBit, uint8_t rowBit,
                                                   uint16_t areaX, uint16_t areaY, uint8_t* data, std::size_t size)
{
    if (mode == 0 || data == nullptr) {
        return false;
    }
    const SFactors f = connectFactors(mode, traceBit);
    // The division drops a part entry at the end: 25 bytes hold 2 entries. Entries after the
    // fortieth stay in real pixels.
    const std::size_t entries = std::min(size / kConnectEntrySize, kConnectEntriesConverted);
    for (std::size_t i = 0; i < entries; ++i) {
        uint8_t* entry = data + i * kConnectEntrySize;
        uint16_t x = scaled(readBe16(entry), f.hn, f.hd);
        uint16_t y = scaled(readBe16(entry + 2), f.vn, f.vd);
        uint16_t w = scaled(readBe16(entry + 4), f.hn, f.hd);
        uint16_t h = scaled(readBe16(entry + 6), f.vn, f.vd);
        // In mode 1 an entry with x 128, width 128 scales to 256 and 256. A column bit or a
        // non-zero areaX makes it 256 and 257; otherwise it becomes 255 and 256.
        widenConnect(columnBit != 0 || areaX != 0, x, w);
        widenConnect(rowBit != 0 || areaY != 0, y, h);
        writeBe16(entry, x);
        writeBe16(entry + 2, y);
        writeBe16(entry + 4, w);
        writeBe16(entry + 6, h);
    }
    return true;
}
