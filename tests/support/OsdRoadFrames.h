#pragma once

// The host frames the road tests of the on-screen displays (pictures, texts, backgrounds) send
// through the whole program, and what they read back. Each caller gives its own sequence number,
// so that the service's log tells the tests' commands apart.

#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace osdroad {

using Bytes = std::vector<uint8_t>;

// `text` behind its 4-byte length.
inline void putString(Bytes& bytes, const std::string& text)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 4, 0);
    lebytes::put(bytes, at, static_cast<uint32_t>(text.size()), 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A frame of `command`/`sub` whose texts are UTF-8, answer wanted.
inline Bytes utf8Frame(uint16_t command, uint8_t sub, uint16_t sn, const Bytes& payload)
{
    Bytes frame = pushframes::hostFrame(command, sub, sn, payload, netportroad::kAnswerWanted);
    frame[10] = 1;
    return frame;
}

// 0x001c/0x11: import `name` from `dir` into screen `id`, its crop of `width` x `height` shown at
// (0, 0) in `shownWidth` x `shownHeight`.
inline Bytes importPicture(uint8_t id, const std::string& name, const std::string& dir, uint16_t width, uint16_t height,
                           uint16_t shownWidth, uint16_t shownHeight, uint16_t sn)
{
    Bytes p(12, 0);
    p[0] = id;
    putString(p, name);
    putString(p, dir);
    Bytes settings(36, 0);
    lebytes::put(settings, 5, width, 2);
    lebytes::put(settings, 7, height, 2);
    lebytes::put(settings, 19, shownWidth, 2);
    lebytes::put(settings, 21, shownHeight, 2);
    p.insert(p.end(), settings.begin(), settings.end());
    return utf8Frame(0x001c, 0x11, sn, p);
}

// 0x001c/0x10: import `path` as screen `id`'s background picture `name`, stretched.
inline Bytes importBackground(uint8_t id, const std::string& name, const std::string& path, uint16_t sn)
{
    Bytes p(12, 0);
    p[0] = id;
    putString(p, name);
    putString(p, path);
    return utf8Frame(0x001c, 0x10, sn, p);
}

// 0x1073/0x00: the canvas of screen `id` (no answer); it empties the screen.
inline Bytes setCanvas(uint8_t id, uint32_t width, uint32_t height, uint16_t sn)
{
    Bytes p(9, 0);
    p[0] = id;
    lebytes::put(p, 1, width, 4);
    lebytes::put(p, 5, height, 4);
    return pushframes::hostFrame(0x1073, 0x00, sn, p);
}

// 0x1030/0x14: every setting of display `osd` of screen `id`: crop of `cropWidth` x `cropHeight`
// from (0, 0), shown at (0, 0) in `width` x `height`, switched on.
inline Bytes changeAll(uint8_t id, uint8_t osd, uint16_t width, uint16_t height, uint16_t cropWidth,
                       uint16_t cropHeight, uint16_t sn)
{
    Bytes p(41, 0);
    p[0] = id;
    p[1] = osd;
    p[2] = 1;
    p[5] = 1;
    lebytes::put(p, 10, cropWidth, 2);
    lebytes::put(p, 12, cropHeight, 2);
    lebytes::put(p, 24, width, 2);
    lebytes::put(p, 26, height, 2);
    return pushframes::hostFrame(0x1030, 0x14, sn, p, netportroad::kAnswerWanted);
}

// Answer `answerId` for display 0 of screen `id`, header taken off; empty when none came.
inline Bytes askDisplay(HostConnection& host, uint16_t answerId, uint8_t id, uint16_t sn)
{
    Bytes p(26, 0);
    lebytes::put(p, 6, answerId, 2);
    p[18] = id;
    lebytes::put(p, 22, 1, 2);
    if (!host.send(pushframes::hostFrame(0x0001, 0x00, sn, p))) {
        return {};
    }
    const Bytes frame = netportroad::receiveFrame(host);
    return frame.size() > 8 ? Bytes(frame.begin() + 8, frame.end()) : Bytes{};
}

// A `width` x `height` RGBA PNG at `path` (folders made), its red and green the column and row.
inline void writePng(const std::filesystem::path& path, int width, int height)
{
    std::filesystem::create_directories(path.parent_path());
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            raw.insert(raw.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x40, 0xFF});
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, raw.data(), 0, nullptr), 0);
}

}  // namespace osdroad
