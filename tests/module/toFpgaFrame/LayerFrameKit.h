#pragma once

// What the layer, scaler and fade frame tests share: a net-port card of a
// screen with the layer records its layer computation would leave, and a
// video exchange that answers with one marked frame per operation.
#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <string>
#include <vector>

namespace layerkit {

using framekit::Bytes;

using Row = std::vector<int>;

// The Lanczos table of `phases` rows of `taps`.
inline std::vector<Row> lanczos(int taps, int phases, int a, int bits)
{
    std::vector<Row> rows(static_cast<std::size_t>(phases), Row(static_cast<std::size_t>(taps), 0x7FFF));
    std::vector<int*> table;
    for (Row& row : rows) {
        table.push_back(row.data());
    }
    CArmToFpgaFrame::generate_lanczos_coefficients(table.data(), taps, phases, a, bits);
    return rows;
}

// The coefficient frame (0x19) of a net-port card of a screen.
inline Bytes coefficientFrame(uint16_t slot, uint8_t screenIdx)
{
    Bytes body(150, 0);
    body[0] = 0x19;
    body[6] = 16;
    body[8] = 4;
    body[10] = 1;
    body[11] = 1;
    body[12] = 10;
    std::size_t at = 22;
    for (const Row& row : lanczos(4, 16, 2, 10)) {
        for (int c : row) {
            body[at++] = static_cast<uint8_t>(c & 0xFF);
            body[at++] = static_cast<uint8_t>((c >> 8) & 0xFF);
        }
    }
    return framekit::frame(slot, 0x84, 1, screenIdx, 0, body);
}

// The marked frame of the fake exchange: command `mark` to the back board.
inline Bytes exchangeMark(uint8_t mark)
{
    return framekit::onWire(framekit::frame(0x00F1, 0xF1, 0, 0, 0, {mark, 0}));
}

constexpr uint8_t kMarkVideoExchange = 0xE1;
constexpr uint8_t kMarkComposition = 0xE2;
constexpr uint8_t kMarkInputOutput = 0xE3;

// Answers each board operation with its marked frame and records how it was called.
class MarkingVideoExchange : public CArmToFpgaViedoExchange {
public:
    MarkingVideoExchange() : CArmToFpgaViedoExchange(EDeviceID::Moraine, "CArmToFpgaViedoExchange") {}
    using CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex;
    using CArmToFpgaViedoExchange::setInputOutputExchange_ex;

    FrameList setInputOutputExchange_ex(const std::list<SBoard>& boards) override
    {
        calls.push_back("inputOutput " + keys(boards));
        return mark(kMarkInputOutput);
    }
    FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& boards) override
    {
        calls.push_back("composition " + keys(boards));
        return mark(kMarkComposition);
    }
    FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> screens) override
    {
        std::string text = "composition of screens";
        for (const auto& screen : screens) {
            text += " " + std::to_string(screen->getOutputGroupIdx().getValue());
        }
        calls.push_back(text);
        return {};
    }
    FrameList setVideoExchange_ex(const CframeIntervalMs& interval) override
    {
        calls.push_back("videoExchange " + std::to_string(interval.getValue()));
        return mark(kMarkVideoExchange);
    }

    std::vector<std::string> calls;

private:
    static std::string keys(const std::list<SBoard>& boards)
    {
        std::string text;
        for (const SBoard& key : boards) {
            text += (text.empty() ? "" : ",") + std::to_string(key.slot);
        }
        return text;
    }
    static FrameList mark(uint8_t command)
    {
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(0x00F1, Board_Back, 0, 2, command, 0);
        return {CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "exchange mark")};
    }
};

}  // namespace layerkit
