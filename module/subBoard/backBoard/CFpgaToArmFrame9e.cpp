/*
 * Rebuilds the back board's serdes parameter image from the pieces in which the FPGA sends it.
 * Pieces gather in m_frames in order of arrival, and the set is complete when their data lengths
 * add up to exactly kImageLength. The joined image then gets this device's own header values and a
 * new checksum before the back board takes it.
 */
#include "module/subBoard/backBoard/CFpgaToArmFrame9e.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/backBoard/CSerdesParamsImport.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CFpgaToArmFrame9e> s_register("CFpgaToArmFrame9e");

using Header = A2F::SBackBoardSerdesParamsHeader;

constexpr const char* kSourceName = "module/subBoard/backBoard/CFpgaToArmFrame9e";

// Low byte first: 0x34 0x12 reads as 0x1234. There is no bounds check here, so the frame size must
// be checked beforehand.
uint16_t u16At(const SFrameWrapper& frame, std::size_t at)
{
    return static_cast<uint16_t>(frame.data[at] | (frame.data[at + 1] << 8));
}
}  // namespace

CFpgaToArmFrame9e::CFpgaToArmFrame9e(std::string className) : CFpgaToArmBaseFrame(std::move(className)) {}

CFpgaToArmFrame9e::~CFpgaToArmFrame9e() = default;

bool CFpgaToArmFrame9e::dataLength(const SFrameWrapper& frame, std::size_t& length)
{
    // This size test has to come first: it keeps the subtraction from bufferSize below from
    // wrapping around.
    if (frame.data == nullptr || frame.bufferSize < kSubHeaderEnd) {
        return false;
    }
    const std::size_t subCommandLength = u16At(frame, kOffsetSubCommandLength);
    // A length below the sub-header would count negative data.
    if (subCommandLength > frame.bufferSize - kSubHeaderEnd || subCommandLength < kSubHeaderLength) {
        return false;
    }
    length = subCommandLength - kSubHeaderLength;
    return true;
}

// Discards the whole collection, since an image cannot be built with a piece missing. The line
// number passed in tells the log which check failed.
void CFpgaToArmFrame9e::drop(int line)
{
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, line);
    m_frames.clear();
}

void CFpgaToArmFrame9e::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    CFpgaToArmBaseFrame::setFrameWrapper(frame);
    if (!frame) {
        return;
    }
    spdlog::info("CFpgaToArmFrame9e::setFrameWrapper fw size{}", frame->bufferSize);
    if (frame->bufferSize < kMinPieceLength) {
        spdlog::error("CFpgaToArmFrame9e bufferSize error, fw->bufferSize = {}\n", frame->bufferSize);
        return;
    }
    // The pause counts from the last stored piece, not the first, so a long read survives while
    // each gap stays within kMaxPause.
    const auto now = std::chrono::steady_clock::now();
    // Pieces of a read that never completed must not be joined with those of a later one.
    if (!m_frames.empty() && now - m_lastPiece > kMaxPause) {
        spdlog::error("CFpgaToArmFrame9e {} pieces of an unfinished read dropped", m_frames.size());
        m_frames.clear();
    }
    // After this drop the new piece is still stored and begins the next collection.
    if (m_frames.size() >= kMaxPieces) {
        drop(__LINE__);
    }
    m_frames.push_back(std::move(frame));
    m_lastPiece = now;
}

bool CFpgaToArmFrame9e::isComplete()
{
    std::size_t sum = 0;
    for (const auto& frame : m_frames) {
        std::size_t length = 0;
        if (!dataLength(*frame, length)) {
            // A broken piece would hold every later read back: the collection starts again.
            drop(__LINE__);
            return false;
        }
        spdlog::info("CFpgaToArmFrame9e cmdType{} subCmdType{} pHeader->subCmdLen{}", frame->data[kOffsetCommand],
                     frame->data[kOffsetSubCommand], u16At(*frame, kOffsetSubCommandLength));
        sum += length;
    }
    // Further pieces can only add to the sum, so an overshoot never recovers; a sum that is too
    // small just waits for more.
    if (sum > kImageLength) {
        drop(__LINE__);
        return false;
    }
    return sum == kImageLength;
}

CBaseFrame::FrameList CFpgaToArmFrame9e::process()
{
    spdlog::info("CFpgaToArmFrame9e::process");
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    const auto boards =
        device != nullptr ? device->getSubBoardSimulators<CBackBoardSimulator*>(1) : std::list<CBackBoardSimulator*>{};
    if (boards.empty()) {
        return {};
    }
    std::vector<uint8_t> image;
    image.reserve(kImageLength);
    for (const auto& frame : m_frames) {
        std::size_t length = 0;
        if (!dataLength(*frame, length)) {
            return {};
        }
        image.insert(image.end(), frame->data.get() + kOffsetData, frame->data.get() + kOffsetData + length);
    }
    if (image.size() < Header::kSize) {
        return {};
    }
    image[Header::kOffsetPcbId] = static_cast<uint8_t>(CDifferenceTypeFactory::getInstance()->getBackActualPCBId_int());
    image[Header::kOffsetDeviceId] = static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson());
    image[Header::kOffsetBlockSize] = static_cast<uint8_t>(Header::SBlockData::kSize & 0xFF);
    image[Header::kOffsetBlockSize + 1] = static_cast<uint8_t>(Header::SBlockData::kSize >> 8);
    // Whole blocks in the image less one: an image five blocks long gives 4.
    image[Header::kOffsetBlockCount] = static_cast<uint8_t>(image.size() / Header::SBlockData::kSize - 1);
    // Computed only after the header bytes are replaced, so that it is taken from the new values.
    const uint32_t crc = Header::crcOf(image);
    for (std::size_t i = 0; i < 4; ++i) {
        // The checksum fills the last four bytes, low byte first: 0x11223344 ends the image as 44
        // 33 22 11.
        image[image.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    boards.front()->setSerdesParams(image);
    spdlog::info("CFpgaToArmFrame9e::process end{}", image.size());
    // Without this the next read's pieces would add to a full set and overshoot the length.
    m_frames.clear();
    return {};
}
