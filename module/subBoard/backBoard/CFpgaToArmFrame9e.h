#pragma once

#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

struct SFrameWrapper;

// The back board's flash answers (FPGA command 0x9E). A read-back comes as several pieces that are
// collected here in order until they hold the whole 2560-byte image, which is then joined, stamped
// with this processor's device id and back-board PCB id and a fresh CRC, and stored on the back
// board. (The verdict of an import's flash check is no 0x9E answer: the board reports it in its
// board information, see CSerdesFlashCheck.)
//
// Piece layout: 16 command, 17 sub-command, 58-59 sub-command length (an 8-byte sub-header plus
// the data), 68.. the data.
class CFpgaToArmFrame9e : public CFpgaToArmBaseFrame {
public:
    static constexpr std::size_t kImageLength = 2560;
    static constexpr std::size_t kMinPieceLength = 316;
    static constexpr std::size_t kOffsetCommand = 16;
    static constexpr std::size_t kOffsetSubCommand = 17;
    static constexpr std::size_t kOffsetSubCommandLength = 58;
    static constexpr std::size_t kSubHeaderEnd = 60;
    static constexpr std::size_t kSubHeaderLength = 8;
    static constexpr std::size_t kOffsetData = 68;
    // Bounds on what the collection keeps: pieces, and how long a collection may rest between two.
    static constexpr std::size_t kMaxPieces = 64;
    static constexpr std::chrono::seconds kMaxPause{2};

    explicit CFpgaToArmFrame9e(std::string className);
    ~CFpgaToArmFrame9e() override;

    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    bool isComplete() override;
    FrameList process() override;

    std::size_t collected() const { return m_frames.size(); }

private:
    // The data bytes a piece carries, or false when it is not usable.
    static bool dataLength(const SFrameWrapper& frame, std::size_t& length);
    void drop(int line);

    std::list<std::shared_ptr<SFrameWrapper>> m_frames;
    std::chrono::steady_clock::time_point m_lastPiece;
};
