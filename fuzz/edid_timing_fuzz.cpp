// Arbitrary EDID records, port facts and formats through the EDID generator
// and the timing calculators: no crash, no undefined behaviour, and every
// generated block sums to zero.
#include "core/edid/EDID.h"
#include "core/edid/videoTimingMatcher.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Hands out typed values from the front of the input; once the bytes run out, further values are
// all zero.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    template <typename T>
    T take()
    {
        T value{};
        // Testing at < size first keeps size - at from wrapping, since at moves on by the full
        // sizeof(T) and can pass the end. With 3 bytes left, an int32_t gets those 3 and a zero
        // last byte.
        const size_t n = at < size ? std::min(sizeof(T), size - at) : 0;
        std::memcpy(&value, data + at, n);
        at += sizeof(T);
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;

    FuzzInput in{data, size};
    // The order of the takes is the input's layout, so moving one changes what existing corpus
    // files mean.
    const auto record = in.take<tagSVibVideoEDID>();
    const auto portType = in.take<uint8_t>();
    const auto edidType = in.take<uint8_t>();
    const auto board = static_cast<ESubBoardID>(in.take<uint8_t>());
    const auto custom = in.take<uint8_t>();
    const bool simple = (in.take<uint8_t>() & 1) != 0;

    uint8_t edid[kEdidLength];
    if (!CalEDID(board, portType, in.take<uint8_t>(), edidType, &record, edid, custom, simple)) {
        __builtin_trap();
    }
    // Records with 2 in flag bits 12-13, such as 0x2000, skip the checksum test.
    if (((record.flag >> 12) & 0x3) != 2) {
        unsigned base = 0;
        unsigned extension = 0;
        for (size_t i = 0; i < 128; ++i) {
            base += edid[i];
            extension += edid[128 + i];
        }
        // Byte 126 is the EDID extension count; at zero, the second 128 bytes need not sum to
        // zero.
        if (base % 256 != 0 || (edid[126] != 0 && extension % 256 != 0)) {
            __builtin_trap();
        }
    }

    tagSBlankTiming timing;
    tagSBlankTiming_lcd precise;
    // The output type selects the overload, so both see the same input.
    CalVideoTiming(portType, 0, edidType, &record, &timing);
    CalVideoTiming(portType, 0, edidType, &record, &precise);

    const auto width = in.take<int32_t>();
    const auto height = in.take<int32_t>();
    // Raw bytes can make the rate NaN, infinite or negative.
    const auto rate = in.take<double>();
    const auto flags = in.take<uint8_t>();
    CalculateDetailTiming(width, height, rate, flags & 0x3, BitWidth_None, &timing);
    CalculateDetailTiming(width, height, rate, flags & 0x3, BitWidth_None, &precise);
    CalCVTtiming(width, height, rate, flags & 0x4, flags & 0x8, flags & 0x10, &timing);
    CalCVTtiming(width, height, rate, flags & 0x4, flags & 0x8, flags & 0x10, &precise);
    GetVICFromVideoTiming(width, height, static_cast<float>(rate));
    hasValidDecimal(rate);
    return 0;
}
