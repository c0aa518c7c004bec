#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"

namespace {
// x' = x * hn / hd, y' = y * vn / vd.
struct SFactors {
    int32_t hn = 2;
    int32_t hd = 1;
    int32_t vn = 2;
    int32_t vd = 1;
};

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
    const float ratio = static_cast<float>(f.hn * f.vn) / static_cast<float>(f.hd * f.vd);
    const auto limit = static_cast<uint32_t>(655360.0F / ratio);
    if (keepLarge && rect.width * rect.height >= limit) {
        return false;
    }
    out.x = rect.x * f.hn / f.hd;
    out.width = rect.width * static_cast<uint32_t>(f.hn) / static_cast<uint32_t>(f.hd);
    out.y = rect.y * f.vn / f.vd;
    out.height = rect.height * static_cast<uint32_t>(f.vn) / static_cast<uint32_t>(f.vd);
    return true;
}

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
    widen((info.flags & tagSOGVirtualPixelInfo::kColumnOffset) != 0, extendX != 0, out.x, out.width);
    widen((info.flags & tagSOGVirtualPixelInfo::kRowOffset) != 0, extendY != 0, out.y, out.height);
    return out;
}
