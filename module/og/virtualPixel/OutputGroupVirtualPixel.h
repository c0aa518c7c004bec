#pragma once

// A screen's virtual-pixel setting, kept in ogVirtualPixel.json in the screen folder, with the
// rectangle and layout-table conversions the FPGA frames and the output cards use.

#include "module/base/types/SDRect.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// Status 0 is off; 1, 2 and 3 are the virtual-pixel modes.
struct tagSOGVirtualPixelInfo {
    static constexpr uint8_t kTraceMode = 0x01;
    static constexpr uint8_t kRowOffset = 0x10;
    static constexpr uint8_t kColumnOffset = 0x20;

    uint8_t status = 0;
    uint8_t flags = 0;
};

class COutputGroup;

class OutputGroupVirtualPixel : public IBaseStoreParam {
public:
    explicit OutputGroupVirtualPixel(COutputGroup* screen);
    // Back to off: a reset or revived screen must not convert its areas and layouts with the
    // setting of the screen it was before.
    void init();
    tagSOGVirtualPixelInfo GetVirtualPixelInfo() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_info;
    }
    // Only screens of type 1 take a virtual-pixel setting. False for a trace mode above 1, a status
    // above 3 or an unchanged setting.
    bool SetVirtualPixelStatusAndMode(uint8_t status, uint8_t traceMode);
    // Bit 0 of each value becomes the row and column offset bit; false when both equal the stored
    // bits (compared as whole values) or on another screen type.
    bool SetVirtualPixelOffset(uint8_t rowOffset, uint8_t colOffset);

    bool paramToJson(nlohmann::json& json) override;
    // Keys that are missing or not numbers keep their values; the screen type is not looked at.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // `rect` (port pixels) in the setting's virtual coordinates; unchanged with status 0, and with
    // `keepLarge` for an area too large to scale. An edge that is not the canvas origin grows by
    // one pixel outward unless the offset bit widens the far edge instead.
    static SCanvasRect calVirtualPixelNetArea(const tagSOGVirtualPixelInfo& info, const SCanvasRect& rect,
                                              bool keepLarge);
    // The same, but the near edge moves out only when the caller asks (extendX, extendY non-zero).
    static SCanvasRect calVirtualPixelNetArea_fix(const tagSOGVirtualPixelInfo& info, const SCanvasRect& rect,
                                                  bool keepLarge, int extendX, int extendY);
    // Converts in place the receiving-card entries of a layout (10 bytes each: big-endian x, y,
    // width, height, two bytes kept) from real to virtual pixels: at most the first 40 entries,
    // and only whole entries within `size`. `traceBit`, `columnBit` and `rowBit` are the flags'
    // trace-mode and column/row offset bits; a column (row) offset bit or an area not at the
    // canvas's left (top) edge widens the entry instead of moving it one pixel left (up).
    // False, nothing changed, for mode 0 or no data.
    static bool realToVirtualConnect(uint8_t mode, uint8_t traceBit, uint8_t columnBit, uint8_t rowBit, uint16_t areaX,
                                     uint16_t areaY, uint8_t* data, std::size_t size);

private:
    bool onSavedTypeScreen() const;

    COutputGroup* m_screen;
    mutable std::mutex m_mutex;
    tagSOGVirtualPixelInfo m_info;
};
