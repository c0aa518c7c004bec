#pragma once

// What the chassis simulator's cards received, in the form whole-program tests compare it.
#include "sim/CChassisSimulator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chassisframes {

using Bytes = std::vector<uint8_t>;

// A batch frame for "no screen" as the back board receives it: the 16-byte header (slot 0x00F1,
// interval 1 ms, board type 0xF1, chip 0), the body (command, sub-command 0, batch type), the
// whole padded to the 32 bytes of the shortest frame, whose length field then reads 16.
inline Bytes noScreenBatch(uint8_t command, uint8_t type = 0)
{
    Bytes bytes(32, 0);
    bytes[0] = 1;
    bytes[1] = 0xF1;
    bytes[3] = 1;
    bytes[6] = 0xF1;
    bytes[14] = 16;
    bytes[16] = command;
    bytes[18] = type;
    return bytes;
}

// The frames the cards got from the `from`-th on, apart from the board-information requests,
// without the link header.
inline std::vector<Bytes> framesBesidesBoardInfo(CChassisSimulator& sim, std::size_t from = 0)
{
    std::vector<Bytes> frames;
    const auto all = sim.peer().frames();
    for (std::size_t i = from; i < all.size(); ++i) {
        const auto& bytes = all[i].bytes;
        if (!CChassisSimulator::isBoardInfoRequest(bytes) && bytes.size() >= CFpgaLinkPeer::kHeaderSize) {
            frames.emplace_back(bytes.begin() + CFpgaLinkPeer::kHeaderSize, bytes.end());
        }
    }
    return frames;
}

// Takes out of `frames` the input sources' station-logo restore that follows the power-on sequence:
// the kind-4 batch brackets to the back board (one for "no screen", else one per screen) and the
// logo parameter frames (0x66) to the input cards inside them. Returns what it took, in order.
inline std::vector<Bytes> takeStationLogoRestore(std::vector<Bytes>& frames)
{
    std::vector<Bytes> taken;
    for (auto f = frames.begin(); f != frames.end();) {
        const Bytes& b = *f;
        const bool backBoard = b.size() > 18 && b[6] == 0xF1;
        const bool logoBracket = backBoard && (b[16] == 0x48 || b[16] == 0x49) && b[18] == 4;
        const bool inputCardLogo = b.size() > 16 && b[16] == 0x66 && b[6] != 0xF1 && b[6] != 0x84;
        if (logoBracket || inputCardLogo) {
            taken.push_back(std::move(*f));
            f = frames.erase(f);
        } else {
            ++f;
        }
    }
    return taken;
}

// Whether `b` is a frame of the preview card's sampling: command 0x95, or the echo switch (0x71)
// to the preview card.
inline bool isPreviewSampling(const Bytes& b)
{
    return b.size() > 16 && (b[16] == 0x95 || (b[16] == 0x71 && b[6] == 0xC1));
}

// Whether `b` is a fan control or heart-beat frame (command 0x20): the fan boards get one every
// second or two, whatever else the chassis is doing.
inline bool isFanFrame(const Bytes& b)
{
    return b.size() > 16 && b[16] == 0x20;
}

// Takes out of `frames` the traffic that runs beside every sequence: the preview card's sampling,
// the fans' frames, and the batch brackets (0x48 ... 0x49 to the back board) that held only such
// frames. Returns what it took, in order.
inline std::vector<Bytes> takeBackgroundTraffic(std::vector<Bytes>& frames)
{
    const auto bracket = [](const Bytes& b, uint8_t command) {
        return b.size() > 16 && b[6] == 0xF1 && b[16] == command;
    };
    std::vector<bool> drop(frames.size(), false);
    const auto background = [](const Bytes& b) { return isPreviewSampling(b) || isFanFrame(b); };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (background(frames[i])) {
            drop[i] = true;
            continue;
        }
        if (!bracket(frames[i], 0x48)) {
            continue;
        }
        std::size_t j = i + 1;
        while (j < frames.size() && background(frames[j])) {
            ++j;
        }
        if (j > i + 1 && j < frames.size() && bracket(frames[j], 0x49)) {
            drop[i] = true;
            drop[j] = true;
        }
    }
    std::vector<Bytes> kept;
    std::vector<Bytes> taken;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        (drop[i] ? taken : kept).push_back(std::move(frames[i]));
    }
    frames = std::move(kept);
    return taken;
}

// "slot/card/chip/command" of each frame, one per line: what a failed sequence check shows.
inline std::string headsText(const std::vector<Bytes>& frames)
{
    std::string text;
    for (const Bytes& b : frames) {
        if (b.size() <= 16) {
            text += "short frame\n";
            continue;
        }
        text += std::to_string(b[1] | (b[2] << 8)) + "/" + std::to_string(b[6]) + "/" + std::to_string(b[7]) + "/" +
                std::to_string(b[16]) + "\n";
    }
    return text;
}

}  // namespace chassisframes

namespace chassisframes {

// Takes out of `frames` the start-up traffic beside the cards' parameters: the back board's filler
// frames (command 0 to chip 1) ahead of the power-on sequence and the front light's frame (slot
// 0x00F0, board type 0xFC) at the end of start-up. Returns how many it took.
inline std::size_t dropStartupTraffic(std::vector<Bytes>& frames)
{
    const auto before = frames.size();
    std::erase_if(frames, [](const Bytes& b) {
        const bool filler = b.size() >= 16 + 1402 && b[6] == 0xF1 && b[7] == 1 && b[16] == 0;
        const bool frontLight = b.size() > 16 && b[1] == 0xF0 && b[2] == 0x00 && b[6] == 0xFC;
        return filler || frontLight;
    });
    return before - frames.size();
}

}  // namespace chassisframes
