// Input video frames: which input ports an input card forwards into the chassis.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FSetInputVideo.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace {
// Builds the frames that tell each chip of an input card which of its ports are on. Both public
// paths end alike: portWords turns a per-port test into one 0 or 1 word per index, and
// appendCardFrames wraps those words in a frame for each chip. They differ in how they choose
// cards and judge ports. The set path takes only requested cards found in some screen's layers,
// while the delete path takes every requested card it can resolve and keeps on the ports that a
// screen still shows. The _ex functions only return frames; deleteInputVideo also sends them.
constexpr uint8_t kCommandInputVideo = 0x32;
constexpr std::size_t kBodyPortCount = 4;

// Without a helper or a group manager the result is empty: setInputVideo_ex then builds no frames,
// and deleteInputVideo_ex switches every port off.
std::vector<std::shared_ptr<COutputGroup>> allScreens()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    return screens != nullptr ? screens->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
}

int64_t wallClockUs()
{
    // Used only for the cost logs. The system clock can be adjusted between two readings, so a
    // difference is not a reliable duration.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Port words of one card: word i belongs to the port whose index on the card
// is i, 0 where no port has that index. `logEveryIndex` logs the indexes
// without a port as well.
template <class WordOf>
std::vector<uint32_t> portWords(CInputBoardSimulator& board, const char* logText, bool logEveryIndex, WordOf wordOf)
{
    const auto count = static_cast<uint8_t>(board.getPortSimulators<CInputPortSimulator*>().size());
    std::vector<uint32_t> words(count, 0);
    for (uint8_t i = 0; i < count; ++i) {
        CInputPortSimulator* port = board.getPortSimulator<CInputPortSimulator*>(i);
        if (port != nullptr) {
            words[i] = wordOf(*port) ? 1 : 0;
        } else if (!logEveryIndex) {
            // Skips only the log line; the word for this index is already 0 from the vector's
            // construction.
            continue;
        }
        // The text is parsed at run time, so the compiler does not check it: each caller's text
        // needs placeholders for slot, board type, port index and word, in that order.
        spdlog::info(fmt::runtime(logText), board.GetSlot(), static_cast<int>(board.GetBoardType()), i, words[i]);
    }
    return words;
}

// One frame per chip of the card, identical but for the chip index.
void appendCardFrames(CArmToFpgaFrame::FrameList& frames, CInputBoardSimulator& board,
                      const std::vector<uint32_t>& words, const std::string& text)
{
    tagSA2FSetInputVideo video;
    video.header[0] = 1;
    video.header[tagSA2FCmdDeal::kOffsetSlot] = static_cast<uint8_t>(board.GetSlot() & 0xFF);
    video.header[tagSA2FCmdDeal::kOffsetSlot + 1] = static_cast<uint8_t>(board.GetSlot() >> 8);
    video.header[tagSA2FCmdDeal::kOffsetInterval] = 1;
    video.header[tagSA2FCmdDeal::kOffsetScreenFlag] = 1;
    video.header[tagSA2FCmdDeal::kOffsetBoardType] = static_cast<uint8_t>(board.GetBoardType());
    video.body[0] = kCommandInputVideo;
    video.body[kBodyPortCount] = static_cast<uint8_t>(words.size());
    video.ports = words;
    // The length can be taken before its own two bytes are filled in, because the header has a
    // fixed size. Four ports add 16 bytes to the body; a length of 300 (0x012C) is stored as 2C
    // 01.
    const auto bodyLength = static_cast<uint16_t>(video.toBuffer().size() - tagSA2FCmdDeal::kHeaderSize);
    video.header[tagSA2FCmdDeal::kOffsetBodyLength] = static_cast<uint8_t>(bodyLength & 0xFF);
    video.header[tagSA2FCmdDeal::kOffsetBodyLength + 1] = static_cast<uint8_t>(bodyLength >> 8);
    for (const auto& entry : board.GetPortWithChipIdx()) {
        video.header[tagSA2FCmdDeal::kOffsetChipIdx] = entry.first.getValue();
        // Serialized again on each pass because the chip index just written is part of the header.
        // A card without chip entries yields no frame.
        const std::vector<uint8_t> bytes = video.toBuffer();
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.slot = board.GetSlot();
        cmd.boardType = static_cast<uint8_t>(board.GetBoardType());
        cmd.interval = 1000;
        cmd.frameLength = static_cast<uint16_t>(bytes.size());
        std::memcpy(cmd.frame, bytes.data(), std::min(bytes.size(), tagSA2FCmdDeal::kMaxFrame));
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text));
    }
}
}  // namespace

// Concatenates header, body and port words without padding. Each word goes out low byte first
// whatever the host's byte order, so an enabled port becomes 01 00 00 00.
std::vector<uint8_t> tagSA2FSetInputVideo::toBuffer() const
{
    std::vector<uint8_t> bytes(std::begin(header), std::end(header));
    bytes.insert(bytes.end(), std::begin(body), std::end(body));
    for (uint32_t word : ports) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    return bytes;
}

// Cards come out in the order the screens' layers name them, not in the order of `boards`. A
// requested card that no layer uses gets no frame.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputVideo_ex(const std::list<SBoard>& boards)
{
    const int64_t start = wallClockUs();
    const std::list<CInputBoardSimulator*> present =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardSimulator*>(boards, 1);
    std::vector<CInputBoardSimulator*> selected;
    for (const std::shared_ptr<COutputGroup>& screen : allScreens()) {
        for (CInputBoardSimulator* board : screen->getLayer()->getInputBoardsInLayer()) {
            const bool asked = std::find(present.begin(), present.end(), board) != present.end();
            // A card can feed several layers or screens; this check keeps it to one set of frames
            // per call.
            if (asked && std::find(selected.begin(), selected.end(), board) == selected.end()) {
                selected.push_back(board);
            }
        }
    }
    FrameList frames;
    for (CInputBoardSimulator* board : selected) {
        // A port's word is 1 only if it is both enabled and valid.
        const std::vector<uint32_t> words =
            portWords(*board, "CArmToFpgaFrame::setInputVideo_ex slot{} board{} portIdx{} enable{}", false,
                      [](CInputPortSimulator& port) { return port.getProtEnable() != 0 && port.getPortValid() != 0; });
        appendCardFrames(frames, *board, words, "setInputVideo_ex");
    }
    spdlog::info("CArmToFpgaFrame::setInputVideo_ex cost ms {} ", (wallClockUs() - start) / 1000);
    return frames;
}

// Runs the board-list overload once per screen and skips null entries. Duplicates are removed only
// within one run, so a card named by two screens gets its frames twice.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputVideo_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setInputVideo_ex(screen->getLayer()->getInputBoardKeysInLayerInfo()));
        }
    }
    return frames;
}

// Sends the ports' remaining state rather than switching everything off: a port still in some
// screen's layer keeps its valid state, and the others get 0. Unlike the set path, it does not
// look at the port's enable setting.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::deleteInputVideo_ex(const std::list<SBoard>& boards)
{
    const int64_t start = wallClockUs();
    std::vector<CInputBoardSimulator*> cards;
    std::map<const CInputPortSimulator*, bool> shown;
    for (const SBoard& key : boards) {
        auto* board =
            CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(key.slot, key.type, 1);
        // Skips keys that resolve to no card, and repeated keys, which would otherwise produce the
        // card's frames twice.
        if (board == nullptr || std::find(cards.begin(), cards.end(), board) != cards.end()) {
            continue;
        }
        cards.push_back(board);
        for (CInputPortSimulator* port : board->getPortSimulators<CInputPortSimulator*>()) {
            // Every port starts as not shown, so one that no screen uses ends up with word 0.
            shown[port] = false;
        }
    }
    const std::vector<std::shared_ptr<COutputGroup>> screens = allScreens();
    for (auto& [port, flag] : shown) {
        for (const std::shared_ptr<COutputGroup>& screen : screens) {
            if (screen->getLayer()->isInputPortInLayer(port)) {
                // Several screens may show the port; each match writes the same validity, so the
                // order of screens does not matter.
                flag = port->getPortValid() != 0;
            }
        }
    }
    FrameList frames;
    for (CInputBoardSimulator* board : cards) {
        const std::vector<uint32_t> words =
            portWords(*board, "CArmToFpgaFrame::deleteInputVideo_ex slot{} board{} portIdx{} enable{}", true,
                      [&shown](CInputPortSimulator& port) {
                          // A port missing from the map counts as off. Using find keeps the lookup
                          // from adding an entry.
                          const auto found = shown.find(&port);
                          return found != shown.end() && found->second;
                      });
        appendCardFrames(frames, *board, words, "deleteInputVideo_ex");
    }
    spdlog::info("CArmToFpgaFrame::deleteInputVideo_ex cost ms {} ", (wallClockUs() - start) / 1000);
    return frames;
}

// Builds the frames and hands them on for sending as one list.
void CArmToFpgaFrame::deleteInputVideo(const std::list<SBoard>& boards)
{
    sendNormalComposistSerialFrames(deleteInputVideo_ex(boards));
}
