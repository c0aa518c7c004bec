// Scaler parameters of the output cards and the Lanczos coefficients of their
// polyphase filters.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

namespace {
// Two kinds of frames are built for the output cards: one with the filter coefficients, and one
// per layer record with the scaler parameters. The variants that take screens collect each
// screen's card keys and call the variants that take cards. setScalerParam wraps its frames in a
// batch and sends them, deleteScalerParam sends empty scaler frames without a batch, and the _ex
// methods only build. A call counter in each scaler frame ties together the frames built by one
// call.
constexpr uint8_t kCommandCoefficient = 0x19;
constexpr uint8_t kCommandScaler = 0x1A;
constexpr uint16_t kCoefficientBodyLength = 150;
constexpr uint16_t kScalerBodyLength = 80;
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

// The filter every output card gets: 16 phases of 4 taps, window 2, 10 fraction bits.
constexpr int kTaps = 4;
constexpr int kPhases = 16;
constexpr int kWindow = 2;
constexpr int kFractionBits = 10;
// The 16 x 4 coefficients take two bytes each, 128 in all, and fill the body exactly from offset
// 22 to its end at 150. More taps or phases need a longer body.
constexpr std::size_t kCoefficientOffset = kBody + 22;

// Body offsets of the scaler frame.
constexpr std::size_t kScalerCounter = kBody + 2;
constexpr std::size_t kScalerRecordCount = kBody + 3;
constexpr std::size_t kScalerRecordIndex = kBody + 4;
constexpr std::size_t kScalerValid = kBody + 6;
constexpr std::size_t kScalerHasRecord = kBody + 7;
// The 80-byte body leaves 64 bytes for the record from here on.
constexpr std::size_t kScalerRecord = kBody + 16;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

std::list<COutputBoardSimulator*> outputBoards(const std::list<SBoard>& boards)
{
    return device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1);
}

// Reads the low byte first.
uint16_t u16At(const COutputBoardSimulator::LayerParamForFpga& record, std::size_t offset)
{
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

// A scaler frame without its record: header, counter and the record fields
// that an empty frame leaves zero.
tagSA2FCmdDeal scalerFrame(const COutputBoardSimulator& board, uint8_t screenIdx, uint8_t counter)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(board.GetSlot(), board.GetBoardType(), 0, kScalerBodyLength, kCommandScaler, 0, 1, true, screenIdx);
    cmd.putU8(kScalerCounter, counter);
    return cmd;
}

// The boards of each screen's output cards, screen after screen; null entries skipped.
template <typename Build>
CArmToFpgaFrame::FrameList perScreen(const std::vector<std::shared_ptr<COutputGroup>>& screens, Build build)
{
    CArmToFpgaFrame::FrameList frames;
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            frames.splice(frames.end(), build(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    return frames;
}
}  // namespace

// Fills table[phase][tap] with integer weights. The caller owns the memory and must supply
// `phases` rows of `taps` ints; unusable arguments leave the table untouched. The limit of 30 bits
// keeps 1 << bits within an int.
void CArmToFpgaFrame::generate_lanczos_coefficients(int** table, int taps, int phases, int a, int bits)
{
    if (table == nullptr || taps <= 0 || phases <= 0 || a <= 0 || bits < 0 || bits > 30) {
        return;
    }
    std::vector<float> weights(static_cast<std::size_t>(taps));
    // An odd number of taps is rounded up to the next even one. With 4 taps and window 2 the step
    // is 4 / 4 = 1, and with 16 phases each phase shifts the taps by 1/16.
    const float step = static_cast<float>(2 * a) / static_cast<float>(taps + (taps & 1));
    const float sub = step / static_cast<float>(phases);
    const float scale = static_cast<float>(1 << bits);
    const auto window = static_cast<float>(a);
    for (int p = 0; p < phases; ++p) {
        const float offset = sub * static_cast<float>(p);
        float sum = 0.0F;
        for (int j = 0; j < taps; ++j) {
            // For 4 taps and window 2, phase 0 puts the taps at -1, 0, 1 and 2, and phase 8 at
            // -1.5, -0.5, 0.5 and 1.5.
            const float x = step * static_cast<float>(j + 1) - window - offset;
            float w = 0.0F;
            // The formula below would divide zero by zero here; 1 is its limit.
            if (x == 0.0F) {
                w = 1.0F;
            } else if (x > window || x < -window) {
                w = 0.0F;
            } else {
                // The constant is the filter's own 3.14159265, taken in double precision.
                const auto px = static_cast<float>(static_cast<double>(x) * 3.14159265);
                w = (std::sin(px) / px) * (std::sin(px / window) / (px / window));
            }
            weights[static_cast<std::size_t>(j)] = w;
            sum += w;
        }
        // The truncation error is carried along the row, so the row sums to 2^bits.
        float error = 0.0F;
        for (int j = 0; j < taps; ++j) {
            float& w = weights[static_cast<std::size_t>(j)];
            // Dividing by the sum gives every phase the same total gain. With 10 bits, phase 0
            // becomes 0, 1024, 0, 0 and phase 8 becomes -64, 576, 576, -64.
            w = sum != 0.0F ? w / sum : 0.0F;
            const float v = w * scale;
            // The cast cuts towards zero, and converting a value that is not finite would be
            // undefined. If two weights of 10.4 follow each other, the first gives 10 and carries
            // 0.4, and the second reaches 0.8, so it becomes 11 and carries -0.2.
            int q = std::isfinite(v) ? static_cast<int>(v) : 0;
            error += v - static_cast<float>(q);
            if (error < -0.5F) {
                q -= 1;
                error += 1.0F;
            } else if (error > 0.5F) {
                q += 1;
                error -= 1.0F;
            }
            table[p][j] = q;
        }
    }
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setTagCoefficient_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        // The frame names a screen, so a card without one gets no coefficients.
        if (screen == nullptr) {
            continue;
        }
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(board->GetSlotToFPGA(), board->GetBoardType(), 0, kCoefficientBodyLength, kCommandCoefficient, 0,
                      1, true, screen->getOutputGroupIdx().getValue());
        cmd.putU8(kBody + 6, kPhases);
        cmd.putU16(kBody + 8, kTaps);
        cmd.putU8(kBody + 10, 1);
        cmd.putU8(kBody + 11, 1);
        cmd.putU8(kBody + 12, kFractionBits);
        std::array<std::array<int, kTaps>, kPhases> table{};
        // The generator takes an array of row pointers, so each one is pointed at its row in the
        // fixed table.
        std::array<int*, kPhases> rows{};
        for (std::size_t p = 0; p < rows.size(); ++p) {
            rows[p] = table[p].data();
        }
        generate_lanczos_coefficients(rows.data(), kTaps, kPhases, kWindow, kFractionBits);
        std::size_t at = kCoefficientOffset;
        for (const auto& row : table) {
            for (int coefficient : row) {
                // Negative weights go out as 16-bit two's complement: -64 becomes 0xFFC0. The
                // order is tap by tap within a phase, so phase 8 starts at body offset 22 + 8 * 4
                // * 2 = 86.
                cmd.putU16(at, static_cast<uint16_t>(coefficient & 0xFFFF));
                at += 2;
            }
        }
        frames.push_back(sendSFrameWrapper_ex(cmd, "setTagCoefficient_ex"));
    }
    log("setTagCoefficient_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setTagCoefficient_ex(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    FrameList frames = perScreen(screens, [](const std::list<SBoard>& keys) { return setTagCoefficient_ex(keys); });
    log("setTagCoefficient_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setScalerParam_ex(const std::list<SBoard>& boards)
{
    static std::atomic<uint8_t> counterNumber{0};
    spdlog::info("{} 01", "setScalerParam_ex");
    // Taken once per call, so all frames of this call share the number; after 255 it starts again
    // at 0. The variant for screens calls this method for each screen, so there each screen has
    // its own number.
    const uint8_t counter = counterNumber.fetch_add(1);
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        // Must run before the records are read below, so that they reflect the current layers. It
        // also runs for cards that turn out to have no screen.
        board->updateScalerParam();
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        const uint8_t screenIdx = screen->getOutputGroupIdx().getValue();
        const std::vector<COutputBoardSimulator::LayerParamForFpga> records = board->getLayerParamsForFpga();
        // A card without layers still gets one frame, with the valid and has-record bytes left at
        // zero, the same form that deleteScalerParam_ex builds.
        if (records.empty()) {
            frames.push_back(sendSFrameWrapper_ex(scalerFrame(*board, screenIdx, counter), "setScalerParam_ex"));
            continue;
        }
        const std::size_t count = records.size() % 65536;
        for (std::size_t i = 0; i < count; ++i) {
            const COutputBoardSimulator::LayerParamForFpga& record = records[i];
            // The flag is stored in the byte just behind the record; it is not part of the copied
            // bytes and travels in a field of its own.
            const uint8_t valid = record[COutputBoardSimulator::kScalerRecordSize] & 0x01;
            tagSA2FCmdDeal cmd = scalerFrame(*board, screenIdx, counter);
            for (std::size_t b = 0; b < COutputBoardSimulator::kScalerRecordSize; ++b) {
                cmd.putU8(kScalerRecord + b, record[b]);
            }
            cmd.putU8(kScalerValid, valid);
            // This field is one byte wide, so 300 records are announced as 44; the index next to
            // it has 16 bits.
            cmd.putU8(kScalerRecordCount, static_cast<uint8_t>(records.size() % 256));
            cmd.putU16(kScalerRecordIndex, static_cast<uint16_t>(i));
            cmd.putU8(kScalerHasRecord, 1);
            // Output area width and height of the record.
            spdlog::info("tarvik test 4k CArmToFpgaFrame::setScalerParam_ex setScale{} {} layerValid{}",
                         u16At(record, 22), u16At(record, 26), valid);
            frames.push_back(sendSFrameWrapper_ex(cmd, "setScalerParam_ex"));
        }
    }
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setScalerParam_ex(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    spdlog::info("{} 01", "setScalerParam_ex");
    return perScreen(screens, [](const std::list<SBoard>& keys) { return setScalerParam_ex(keys); });
}

void CArmToFpgaFrame::setScalerParam(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    FrameList scalers = setScalerParam_ex(screens);
    // With no scaler frames, no empty batch is opened or closed.
    if (scalers.empty()) {
        return;
    }
    FrameList frames = setBatchStart_ex(screens, BatchParamType_Normal);
    frames.splice(frames.end(), scalers);
    frames.splice(frames.end(), setBatchEnd_ex(screens, BatchParamType_Normal));
    sendNormalComposistSerialFrames(frames);
}

// Counts its calls separately from setScalerParam_ex. A card without a screen is not skipped here:
// it gets its empty frame with screen index 0.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::deleteScalerParam_ex(const std::list<SBoard>& boards)
{
    static std::atomic<uint8_t> counterNumber{0};
    spdlog::info("{} 01", "deleteScalerParam_ex");
    const uint8_t counter = counterNumber.fetch_add(1);
    FrameList frames;
    for (COutputBoardSimulator* board : outputBoards(boards)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        const uint8_t screenIdx = screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0;
        frames.push_back(sendSFrameWrapper_ex(scalerFrame(*board, screenIdx, counter), "deleteScalerParam_ex"));
    }
    return frames;
}

void CArmToFpgaFrame::deleteScalerParam(const std::list<SBoard>& boards)
{
    sendNormalComposistSerialFrames(deleteScalerParam_ex(boards));
}
