/*
 * Turns a frame's buffer into hexadecimal text and logs it line by line through spdlog.
 */
#include "core/vprotocal/hta_frame/FrameHexLog.h"

#include "core/interface/SFrameWrapper.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstddef>
#include <string>

void logFrameHex(const SFrameWrapper* frame)
{
    // The level is tested first, so no text is formatted when debug is off.
    if (!spdlog::should_log(spdlog::level::debug) || frame == nullptr || frame->data == nullptr) {
        return;
    }
    constexpr std::size_t kLineLength = 16;
    for (std::size_t offset = 0, line = 0; offset < frame->bufferSize; offset += kLineLength, ++line) {
        std::string bytes;
        const std::size_t end = std::min<std::size_t>(offset + kLineLength, frame->bufferSize);
        for (std::size_t i = offset; i < end; ++i) {
            bytes += fmt::format(" {:02x}", frame->data[i]);
        }
        spdlog::debug(" 0x{:02x}: {}", line, bytes);
    }
}
