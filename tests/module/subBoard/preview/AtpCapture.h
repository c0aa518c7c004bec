/*
 * Catches the frames CAtpFrame hands to its test sink and lets a test read them as wrappers, raw
 * bytes, command bytes or readable names. Building an AtpCapture installs the sink, which appends
 * frames to a list under a mutex; destroying it removes the sink. The readers drain that one list:
 * commands() and names() go through packets(), and packets() goes through take(), so a frame is
 * seen by one call only. The free helpers at the end read little-endian fields out of packet
 * bytes.
 */
#pragma once

// The packets the preview card link queues, caught in place of the output queue.

#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/preview/CAtpFrame.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace previewkit {

class AtpCapture {
public:
    AtpCapture()
    {
        // The sink holds a raw this, so the object must stay where it was built; a copy would
        // clear the sink of the first on its own destruction, hence the deleted copies.
        CAtpFrame::setSinkForTesting([this](const std::shared_ptr<SFrameWrapper>& frame) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(frame);
        });
    }
    ~AtpCapture() { CAtpFrame::setSinkForTesting(nullptr); }
    AtpCapture(const AtpCapture&) = delete;
    AtpCapture& operator=(const AtpCapture&) = delete;

    // The wrappers since the last look.
    std::vector<std::shared_ptr<SFrameWrapper>> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped under the lock, so a frame that arrives later waits for the next look.
        return std::exchange(m_frames, {});
    }
    // The bytes of each packet since the last look.
    std::vector<std::vector<uint8_t>> packets()
    {
        std::vector<std::vector<uint8_t>> all;
        for (const auto& frame : take()) {
            all.emplace_back(frame->data.get(), frame->data.get() + frame->bufferSize);
        }
        return all;
    }
    // The command byte of each packet since the last look.
    std::vector<int> commands()
    {
        std::vector<int> all;
        for (const auto& bytes : packets()) {
            // -1 marks a packet too short to hold a command byte.
            all.push_back(bytes.size() > 2 ? bytes[2] : -1);
        }
        return all;
    }

    // Each command since the last look (its first packet), per port as "CAtpFrame::<operation> s<slot> p<port>", the
    // layer updates with " ids<a,b>"; the card-wide ones as "CAtpFrame::<operation>".
    std::vector<std::string> names()
    {
        std::vector<std::string> all;
        for (const auto& bytes : packets()) {
            // One name per command: its first packet.
            if (bytes.size() < 32 || bytes[14] != 0 || bytes[15] != 0) {
                continue;
            }
            const uint8_t command = bytes[2];
            std::string name = "CAtpFrame::" + operation(command);
            const bool perPort = command == 3 || (command >= 0x0A && command <= 0x0D) || command >= 0x21;
            if (perPort && bytes.size() >= 40 && command != 3) {
                name += " s" + std::to_string(u16(bytes, 32)) + " p" + std::to_string(bytes[36]);
            }
            // A mode packet can hold items of several ports; only a count of 1 in byte 16 lets the
            // name carry a port.
            if (command == 3 && bytes[16] == 1 && bytes.size() >= 40) {
                name += " s" + std::to_string(u16(bytes, 32)) + " p" + std::to_string(bytes[36]);
            }
            if (command == 0x22) {
                std::string ids;
                for (std::size_t at = 32; at + 48 <= bytes.size(); at += 48) {
                    // Only the low 16 bits of an id are read, so layer 0x30009 shows as 9.
                    ids += (ids.empty() ? "" : ",") + std::to_string(u16(bytes, at + 8));
                }
                name += " ids" + ids;
            }
            all.push_back(name);
        }
        return all;
    }

private:
    // No bounds check here: the caller must know that at + 1 is inside the packet.
    static uint16_t u16(const std::vector<uint8_t>& b, std::size_t at)
    {
        return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
    }
    static std::string operation(uint8_t command)
    {
        switch (command) {
            case 0x01: return "sendPreviewLayout";
            case 0x02: return "sendEchoLayout";
            case 0x03: return "setPortDisplayMode";
            case 0x04: return "sendEchoName";
            case 0x0A: return "setPortDisplayMultiPageNum";
            case 0x0B: return "setPortDisplayMultiPageCarousel";
            case 0x0C: return "setPortDisplayLogo";
            case 0x0D: return "setPortDisplayExclusiveLayer";
            case 0x21: return "setPortAllLayers";
            case 0x22: return "setPortMultiLayer";
            case 0x23: return "clearPortLayers";
            default: return "command" + std::to_string(command);
        }
    }

    std::mutex m_mutex;
    std::vector<std::shared_ptr<SFrameWrapper>> m_frames;
};

inline uint16_t u16At(const std::vector<uint8_t>& b, std::size_t at)
{
    // at() throws on a short packet, so a test fails instead of reading past the end.
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline uint32_t u32At(const std::vector<uint8_t>& b, std::size_t at)
{
    // Low half first: C0 05 00 00 gives 1472.
    return static_cast<uint32_t>(u16At(b, at)) | (static_cast<uint32_t>(u16At(b, at + 2)) << 16);
}

}  // namespace previewkit
