/*
 * Tells output cards whether and how large to show a background picture, and cuts that picture
 * into packets for them. Parameter frames and picture packets are built separately, and the
 * sending methods put them in order: parameters with the shown bit cleared, then the pixels, then
 * parameters with the real state. Pixels flow from a fitted picture through one cursor per card
 * into pieces, and a sink decides after each piece whether the next is made. A piece counts as
 * gone once the key of its last frame has left, so the waits pace the cutting. The only state kept
 * between calls is a replaceable wait function behind a mutex.
 */
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"

#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CFramePieces.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/picture/CFittedPicture.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace ocf = outputcardframes;

namespace {

constexpr std::size_t kBody = ocf::kBody;
constexpr const char* kParamText = "backgroundImageParam_ex";
constexpr const char* kDataText = "backgroundImageData_ex";
// Bytes of a packet in front of its pixels, counted from the first byte of the FPGA header.
constexpr uint16_t kPacketBodyHead = 38;

std::mutex g_seamMutex;
CA2FBackgroundImgFrame::WaitFrameSent g_waitFrameSent;  // guarded by g_seamMutex

// Returns true when the frame with this key has left, false when the checks ran out. The defaults
// multiply to 500 x 400 = 200000, and the piece waits use 50 x 4000, the same product with a step
// ten times shorter.
bool waitFrameSent(uint64_t key, int stepMs = CA2FBackgroundImgFrame::kWaitStepMs,
                   int maxChecks = CA2FBackgroundImgFrame::kWaitMaxChecks)
{
    // The function is copied under the lock and called after the lock is released, so a long wait
    // does not block setWaitFrameSentForTesting, and a replacement may call that setter itself
    // without deadlocking.
    CA2FBackgroundImgFrame::WaitFrameSent wait;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        wait = g_waitFrameSent;
    }
    if (wait) {
        return wait(key, stepMs, maxChecks);
    }
    COutputManager* outputs = CCenterManager::getInstance()->getOutputManager();
    // The cast gives null when the channel has no output thread or one of another type; the wait
    // then counts as successful and the senders carry on.
    auto* lan = outputs != nullptr
                    ? dynamic_cast<CFpgaLanOutputThread*>(outputs->getOutputThread(FrameChannelType_ATF_LAN))
                    : nullptr;
    // Without a raw-link output thread nothing is queued to wait for.
    return lan == nullptr || lan->waitFrameSent(key, stepMs, maxChecks);
}

void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    ocf::putU32(cmd, offset, value);
}

// Splicing moves the list nodes, so the order is start, inner frames, end, and nothing is copied.
// The inner list is taken by value because it is emptied here.
CArmToFpgaFrame::FrameList batched(const std::list<SBoard>& boards, CArmToFpgaFrame::FrameList inner)
{
    CArmToFpgaFrame::FrameList frames = CArmToFpgaFrame::setBatchStart_ex(boards, BatchParamType_Osd);
    frames.splice(frames.end(), inner);
    frames.splice(frames.end(), CArmToFpgaFrame::setBatchEnd_ex(boards, BatchParamType_Osd));
    return frames;
}

// The same bracket, addressed by screen instead of by a list of boards.
CArmToFpgaFrame::FrameList batched(const std::shared_ptr<COutputGroup>& screen, CArmToFpgaFrame::FrameList inner)
{
    CArmToFpgaFrame::FrameList frames = CArmToFpgaFrame::setBatchStart_ex({screen}, BatchParamType_Osd);
    frames.splice(frames.end(), inner);
    frames.splice(frames.end(), CArmToFpgaFrame::setBatchEnd_ex({screen}, BatchParamType_Osd));
    return frames;
}

// Null entries are dropped here, so builders may push the result of a failed wrap unchecked.
// Returns null instead of an empty serial frame, and callers test for that before sending. The
// given list is left as it was, so its last key can still be read afterwards.
std::shared_ptr<COutputSerialFrame> serialOf(const CArmToFpgaFrame::FrameList& frames)
{
    FrameWrapperList valid;
    for (const auto& frame : frames) {
        if (frame) {
            valid.push_back(frame);
        }
    }
    if (valid.empty()) {
        return nullptr;
    }
    auto serial = std::make_shared<COutputSerialFrame>(valid);
    serial->setCpFrameType(FrameCompositeType_NONE);
    return serial;
}

// Searches from the back because the last entry may be null: for the keys 7, 8, null it gives 8. A
// list without a real frame gives 0.
uint64_t lastKey(const CArmToFpgaFrame::FrameList& frames)
{
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (*it) {
            return (*it)->frameKey;
        }
    }
    return 0;
}

}  // namespace

void CA2FBackgroundImgFrame::setWaitFrameSentForTesting(WaitFrameSent wait)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_waitFrameSent = std::move(wait);
}

// Builds the frames without sending them. For each card with a screen the list holds the card's
// own frame, followed by one copy for each back-board chip. Without a back board the result is
// empty, even for cards that were found.
CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageParam_ex(const std::list<SBoard>& boards,
                                                                                  int loading)
{
    FrameList frames;
    spdlog::debug("qmd2 backgroundImageParam_ex size is {}", boards.size());
    const std::list<COutputBoardSimulator*> cards = ocf::cardsOf<COutputBoardSimulator*>(boards);
    spdlog::debug("qmd2 tarvik CArmToFpgaFrame::backgroundImageParam_ex outBoards Size{}", cards.size());
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    // Asked once before the loop, since the chips that receive copies are the same for all cards
    // of this call.
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommandParam, 0);
    for (COutputBoardSimulator* card : cards) {
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        if (screen == nullptr) {
            continue;
        }
        COutputGroupBackgroundImage& image = *screen->getImage();
        tagSOGImageInfo current;
        // Having no picture does not skip the card: its frame still goes out with the shown bit
        // clear, and the no-signal bit is set as usual.
        const bool hasPicture = image.getCurrentImageInfo(current);
        if (!hasPicture) {
            // A screen shows no background picture until a host imports one.
            spdlog::debug("tarvik CA2FBackgroundImgFrame::backgroundImageParam_ex return res");
        }
        // All three conditions must hold. With loading 1 the bit is 0 whatever the screen says,
        // which keeps the picture hidden while its pixels are being replaced.
        const uint8_t shown = hasPicture && loading == 0 && image.getImageIsShow() != 0 ? 1 : 0;
        spdlog::info("tarvik CArmToFpgaFrame::backgroundImageParam_ex enbale {}", shown);
        const uint8_t noSignal = image.getNoSignalDisplay() != 0 ? 1 : 0;

        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kParamBody, kCommandParam,
                                          kSubCommand, true, screen->getOutputGroupIdx().getValue());
        cmd.putU8(tagSA2FCmdDeal::kOffsetInterval, 0);
        cmd.interval = 0;
        const SCanvasRect area = card->getCanvasSize();
        const auto width = static_cast<uint16_t>(area.width & 0xFFFF);
        const auto height = static_cast<uint16_t>(area.height & 0xFFFF);
        // Bit 0 is the shown flag and bit 1 the no-signal flag, independent of each other: shown
        // with no-signal display gives 3, and a hidden picture with no-signal display gives 2.
        cmd.putU8(34, static_cast<uint8_t>(shown | (noSignal << 1)));
        cmd.putU16(39, width);
        cmd.putU16(41, height);
        cmd.putU8(43, 8);
        // The size goes in the upper 16 bits with the lower 16 zero, so a width of 1920 is written
        // as 0x07800000. The cast to uint32_t comes first so that the shift is done unsigned; the
        // same pair is written twice.
        putU32(cmd, 47, uint32_t(width) << 16);
        putU32(cmd, 51, uint32_t(height) << 16);
        putU32(cmd, 55, uint32_t(width) << 16);
        putU32(cmd, 59, uint32_t(height) << 16);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, kParamText));
        for (const uint8_t chip : backChips) {
            // The copy keeps the card's payload and changes only the address, so every back-board
            // chip gets the same state and size as the card.
            tagSA2FCmdDeal copy = ocf::readdressed(cmd, ocf::kBackBoardSlot, Board_Back, chip);
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(copy, kParamText));
        }
    }
    return frames;
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageParam_ex(
    const std::shared_ptr<COutputGroup>& screen, int loading)
{
    if (screen == nullptr) {
        return {};
    }
    return backgroundImageParam_ex(screen->getOutputPort()->getOutputBoardKeys(), loading);
}

// Boards are built one by one so that each gets its own batch bracket, and a board that yields no
// frames gets no empty bracket. All brackets then leave in one serial frame, or nothing is sent
// when no board yielded any.
void CA2FBackgroundImgFrame::backgroundImageParam(const std::list<SBoard>& boards, int loading)
{
    FrameList frames;
    for (const SBoard& board : boards) {
        FrameList inner = backgroundImageParam_ex(std::list<SBoard>{board}, loading);
        if (!inner.empty()) {
            frames.splice(frames.end(), batched({board}, std::move(inner)));
        }
    }
    if (const auto serial = serialOf(frames)) {
        CArmToFpgaFrame::sendOutputFrame(serial);
    }
}

// Each screen's boards go out as a serial frame of their own; null screens are skipped.
void CA2FBackgroundImgFrame::backgroundImageParam(const std::vector<std::shared_ptr<COutputGroup>>& screens,
                                                  int loading)
{
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            backgroundImageParam(screen->getOutputPort()->getOutputBoardKeys(), loading);
        }
    }
}

// Loading 0 makes the shown bit follow the screen's present state, so this suits a change of
// visibility that needs no new pixels.
void CA2FBackgroundImgFrame::sendBackGroundImageParam(const std::list<SBoard>& boards)
{
    backgroundImageParam(boards, 0);
}

void CA2FBackgroundImgFrame::sendBackGroundImageParam(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    backgroundImageParam(screens, 0);
}

namespace {

// One card's packets, made one at a time: row by row of its part of the canvas, each packet at most
// kPixelsPerPacket pixels of one row.
class CBackgroundCardPackets {
public:
    CBackgroundCardPackets(std::shared_ptr<const CFittedPicture> picture, const SCanvasRect& area, uint16_t slotToFpga,
                           ESubBoardID boardType, uint8_t screenId)
        : m_picture(std::move(picture)), m_area(area), m_slot(slotToFpga), m_type(boardType), m_screenId(screenId)
    {
    }

    // The width test matters on its own: a card of zero width but some height would otherwise
    // yield one empty packet per row. A height of 0 is done at once.
    bool done() const { return m_row >= m_area.height || m_area.width == 0; }

    // The next packet (null when it could not be built; it still counts).
    std::shared_ptr<SFrameWrapper> next()
    {
        // Call only while done() is false. A row is cut into full packets and a remainder: a width
        // of 1920 gives five packets of 342 pixels at columns 0, 342, 684, 1026 and 1368, then one
        // of 210 at column 1710.
        const uint32_t count = std::min(CA2FBackgroundImgFrame::kPixelsPerPacket, m_area.width - m_column);
        const uint32_t pixelBytes = count * 3;
        // The length counts three bytes per pixel plus the packet's own head: a full packet has
        // 342 x 3 + 38 = 1064, and one of 210 pixels has 630 + 38 = 668.
        tagSA2FCmdDeal cmd =
            ocf::request(m_slot, m_type, 0, static_cast<uint16_t>(pixelBytes + kPacketBodyHead),
                         CA2FBackgroundImgFrame::kCommandData, CA2FBackgroundImgFrame::kSubCommand, true, m_screenId);
        // The interval byte inside the frame is 0, while the pacing value is kept beside it in the
        // command's own field.
        cmd.putU8(tagSA2FCmdDeal::kOffsetInterval, 0);
        cmd.interval = CA2FBackgroundImgFrame::kPacketIntervalUs;
        // Only the low byte of the running number fits, so it goes from 255 back to 0. The row and
        // column below are what place the pixels.
        cmd.putU8(18, static_cast<uint8_t>(m_index & 0xFF));
        cmd.putU16(42, static_cast<uint16_t>(count));
        cmd.putU8(44, 8);
        // The position is relative to the card, while the picture lookup below adds the card's
        // origin. For a card at x 1920, the packet at column 342 reads canvas column 2262 but
        // still says 342.
        cmd.putU16(46, static_cast<uint16_t>(m_column));
        cmd.putU16(48, static_cast<uint16_t>(m_row));
        putU32(cmd, 50, pixelBytes);
        // Outside the canvas the lookup gives black: a card reaching past it gets black there.
        m_picture->fillRowBgr(int64_t(m_area.x) + m_column, int64_t(m_area.y) + m_row, count, cmd.frame + 54);
        // The cursor moves on before the frame is wrapped, so a packet that comes back null cannot
        // make the callers' loops repeat it forever.
        m_column += count;
        ++m_index;
        if (m_column >= m_area.width) {
            m_column = 0;
            ++m_row;
        }
        return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, kDataText);
    }

private:
    // Shared by the cursors of all cards of one screen, so the fitted picture is freed when the
    // last of them goes.
    std::shared_ptr<const CFittedPicture> m_picture;
    SCanvasRect m_area;
    uint16_t m_slot;
    ESubBoardID m_type;
    uint8_t m_screenId;
    // Row and column of the next packet within the card's area. Between calls the column stays
    // below the width, because next() starts a new row as soon as the width is reached.
    uint32_t m_row = 0;
    uint32_t m_column = 0;
    uint32_t m_index = 0;
};

// The packets of the card `board` of a screen showing `picture`; nothing when the card has no screen.
std::optional<CBackgroundCardPackets> backgroundPacketsOf(const std::shared_ptr<const CFittedPicture>& picture,
                                                          const SBoard& board)
{
    const std::list<COutputBoardSimulator*> cards = ocf::cardsOf<COutputBoardSimulator*>({board});
    COutputBoardSimulator* card = cards.empty() ? nullptr : cards.front();
    const std::shared_ptr<COutputGroup> screen = card != nullptr ? ocf::screenOrLast(*card) : nullptr;
    // The missing screen is tested before the missing picture, so it is logged as an error, while
    // a null picture gives nothing silently.
    if (screen == nullptr) {
        spdlog::error("CA2FBackgroundImgFrame::backgroundImageData_ex return nullptr slot{} board{}", board.slot,
                      static_cast<int>(board.type));
        return std::nullopt;
    }
    if (picture == nullptr) {
        return std::nullopt;
    }
    spdlog::info("tarvik arm2fpga_set_logo_subtitle_data");
    return CBackgroundCardPackets(picture, card->getCanvasSize(), card->GetSlotToFPGA(), card->GetBoardType(),
                                  screen->getOutputGroupIdx().getValue());
}

// A picture that outlives nothing: the cursor of a caller's picture holds it without owning it.
std::shared_ptr<const CFittedPicture> borrowedPicture(const CFittedPicture& picture)
{
    // The empty deleter means the pointer never frees the picture, so the caller's object must
    // outlive every cursor made from it. The callers here keep to that by cutting all packets
    // before they return.
    return std::shared_ptr<const CFittedPicture>(&picture, [](const CFittedPicture*) {});
}

// Takes its own cursor and runs it to the end; packets that could not be built are left out of the
// list.
CA2FBackgroundImgFrame::FrameList allPacketsOf(CBackgroundCardPackets packets)
{
    CA2FBackgroundImgFrame::FrameList frames;
    while (!packets.done()) {
        if (auto frame = packets.next()) {
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

}  // namespace

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::cutPackets(const CFittedPicture& picture,
                                                                     const SCanvasRect& area, uint16_t slotToFpga,
                                                                     ESubBoardID boardType, uint8_t screenId)
{
    return allPacketsOf(CBackgroundCardPackets(borrowedPicture(picture), area, slotToFpga, boardType, screenId));
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageData_ex(const CFittedPicture& picture,
                                                                                 const SBoard& board)
{
    std::optional<CBackgroundCardPackets> packets = backgroundPacketsOf(borrowedPicture(picture), board);
    return packets ? allPacketsOf(std::move(*packets)) : FrameList{};
}

// Null has two meanings, told apart by `unreadable`. A picture that is hidden, absent or of an
// unknown mode leaves the flag alone; one that should be visible but cannot be fitted or opened
// sets it. The flag is never cleared here, so callers start it at false and can collect failures
// over several screens.
std::shared_ptr<const CFittedPicture> CA2FBackgroundImgFrame::fittedPicture(const COutputGroup& screen,
                                                                            bool* unreadable)
{
    COutputGroupBackgroundImage& image = *screen.getImage();
    tagSOGImageInfo current;
    if (image.getImageIsShow() == 0 || !image.getCurrentImageInfo(current)) {
        return nullptr;
    }
    if (current.mode > CFittedPicture::Letterboxed) {
        return nullptr;
    }
    const SOGCanvas canvas = screen.getLayer()->getCanvas();
    const auto width = static_cast<int32_t>(canvas.size.width);
    const auto height = static_cast<int32_t>(canvas.size.height);
    const auto failed = [unreadable] {
        if (unreadable != nullptr) {
            *unreadable = true;
        }
        return nullptr;
    };
    // A canvas larger than one picture may be (one loaded from a file, or made with a screen) is
    // not shown: the apply ends as failed, not as sent.
    if (!CRgbaBitmap::validSize(width, height)) {
        spdlog::error(
            "background picture {} cannot be fitted to the canvas {} x {} of screen {}: a picture holds at "
            "most {} pixels, sides at most {}",
            current.id, width, height, screen.getOutputGroupIdx().getValue(), CRgbaBitmap::kMaxPixels,
            CRgbaBitmap::kMaxDimension);
        return failed();
    }
    auto fitted = std::make_shared<CFittedPicture>();
    if (!fitted->open(image.getStoreBkgImgDir(current.id) + "/src/srcImage", current.mode, width, height)) {
        spdlog::error("read picture failed!");
        return failed();
    }
    return fitted;
}

// Works in two steps: it first collects the distinct screens behind the listed cards, then fits
// each screen's picture once and shares it among that screen's cards. A screen without a usable
// picture is skipped and the others go on.
bool CA2FBackgroundImgFrame::backgroundImageData_ex(const std::list<SBoard>& boards, const PieceSink& sink,
                                                    bool* unreadable)
{
    spdlog::info("tarvik BackgroundImg file{} {}", "CA2FBackgroundImgFrame.cpp", __LINE__);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        spdlog::info("tarvik BackgroundImg slot{} board{} file{} {}", card->GetSlot(),
                     static_cast<int>(card->GetBoardType()), "CA2FBackgroundImgFrame.cpp", __LINE__);
        std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // Several listed cards may belong to one screen. Without this check its picture would be
        // fitted and sent once per card.
        if (screen != nullptr && std::find(screens.begin(), screens.end(), screen) == screens.end()) {
            screens.push_back(std::move(screen));
        }
    }
    // One screen's picture at a time: its cards' packets in turn, then the next screen's.
    bool going = true;
    // Remembers a refusal by the sink. Once `going` is false, any piece still handed over, such as
    // the one from the closing flush, is dropped and never reaches the sink.
    const CFramePieces::Sink guarded = [&](FrameList piece) {
        if (going) {
            going = sink(std::move(piece));
        }
    };
    for (const auto& screen : screens) {
        if (!going) {
            break;
        }
        std::shared_ptr<const CFittedPicture> picture = fittedPicture(*screen, unreadable);
        if (picture == nullptr) {
            continue;
        }
        std::vector<CBackgroundCardPackets> cards;
        for (const SBoard& board : screen->getOutputPort()->getOutputBoardKeys()) {
            // A screen may span cards the caller did not list; these get no packets. Slot and type
            // must both match.
            const bool listed = std::any_of(boards.begin(), boards.end(), [&](const SBoard& b) {
                return b.slot == board.slot && b.type == board.type;
            });
            if (listed) {
                if (std::optional<CBackgroundCardPackets> packets = backgroundPacketsOf(picture, board)) {
                    cards.push_back(std::move(*packets));
                }
            }
        }
        picture.reset();  // the cards' cursors hold it until their last packet
        CFramePieces pieces(kPieceBytes, guarded);
        bool left = true;
        // Each pass takes one packet from every unfinished card: with three packets for A and one
        // for B the order is A1, B1, A2, A3. A pass that finds all cards done leaves `left` false
        // and ends the loop.
        while (left && going) {
            left = false;
            for (CBackgroundCardPackets& card : cards) {
                if (!card.done()) {
                    pieces.add(card.next());
                    left = true;
                }
            }
        }
        // Hands over the remainder that did not fill a piece. The collector is made anew for each
        // screen, so a piece never mixes two screens.
        pieces.flush();
    }
    return going;
}

// The sink accepts everything, so this holds all packets in memory at once, unlike the form that
// takes a sink.
CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageData_ex(const std::list<SBoard>& boards,
                                                                                 bool* unreadable)
{
    FrameList frames;
    backgroundImageData_ex(
        boards,
        [&frames](FrameList piece) {
            frames.splice(frames.end(), piece);
            return true;
        },
        unreadable);
    return frames;
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageData_ex(
    const std::shared_ptr<COutputGroup>& screen, bool* unreadable)
{
    if (screen == nullptr) {
        return {};
    }
    return backgroundImageData_ex(screen->getOutputPort()->getOutputBoardKeys(), unreadable);
}

bool CA2FBackgroundImgFrame::backgroundImageData(const std::list<SBoard>& boards)
{
    bool any = false;
    // The sink returns the result of the wait, so a piece that did not leave in time stops the
    // cutting of further packets.
    backgroundImageData_ex(boards, [&any](FrameList piece) {
        any = true;
        CArmToFpgaFrame::sendParallelFrames(piece);
        return waitFrameSent(lastKey(piece), kPieceWaitStepMs, kPieceWaitMaxChecks);
    });
    return any;
}

// Each card finishes its whole sequence before the next one starts. A card without packets gets no
// second parameter frame and so keeps the cleared shown bit of the first.
void CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(const std::list<SBoard>& boards)
{
    for (const SBoard& board : boards) {
        const std::list<SBoard> one{board};
        backgroundImageParam(one, 1);
        if (backgroundImageData(one)) {
            backgroundImageParam(one, 0);
        }
    }
}

// Handles all screens as one sequence: every card is hidden first, then all pictures are sent, and
// only then are the cards switched to their real state.
uint16_t CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(
    const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    FrameList loading;
    for (const auto& screen : screens) {
        FrameList inner = backgroundImageParam_ex(screen, 1);
        loading.splice(loading.end(), batched(screen, std::move(inner)));
    }
    // The loading parameters go out in front of the first piece of packets, or of the final
    // parameters when there are no packets.
    std::shared_ptr<COutputSerialFrame> pending = serialOf(loading);
    // No loading frame at all means there is no card to address, which counts as done.
    if (pending == nullptr) {
        return kSendDone;
    }
    spdlog::info("sendBackGroundImageParamAndData: {} ", __LINE__);
    const auto send = [](const std::shared_ptr<COutputSerialFrame>& frame) {
        frame->setCpFrameType(FrameCompositeType_NONE);
        CArmToFpgaFrame::sendOutputFrame(frame);
    };
    bool unreadable = false;
    bool timedOut = false;
    const PieceSink sendPiece = [&](FrameList piece) {
        auto parallel = std::make_shared<COutputParallelFrame>(FrameWrapperList(piece.begin(), piece.end()));
        // Moving out of `pending` leaves it null, so only the first piece carries the loading
        // parameters and later pieces start a serial frame of their own. The null also tells the
        // end of the method that they have already gone.
        std::shared_ptr<COutputSerialFrame> frame = std::move(pending);
        if (frame != nullptr) {
            frame->addOutputFrame(parallel);
        } else {
            frame = std::make_shared<COutputSerialFrame>(OutputFrameList{parallel});
        }
        send(frame);
        // Each piece is on the wire before the next is made.
        timedOut = !waitFrameSent(lastKey(piece), kPieceWaitStepMs, kPieceWaitMaxChecks);
        return !timedOut;
    };
    for (const auto& screen : screens) {
        // A false result here means that a piece timed out, and the remaining screens are then not
        // started. A picture that cannot be read does not stop the loop.
        if (screen != nullptr &&
            !backgroundImageData_ex(screen->getOutputPort()->getOutputBoardKeys(), sendPiece, &unreadable)) {
            break;
        }
    }
    // Leaving here keeps the cards on the loading parameters, with the shown bit clear.
    if (timedOut) {
        spdlog::error("sendBackGroundImageParamAndData: a piece of packets did not leave; no final parameters");
        return kSendTimedOut;
    }
    // Built only now, after the pictures, so these frames carry the screens' state as it is at
    // this moment.
    FrameList finals;
    for (const auto& screen : screens) {
        FrameList inner = backgroundImageParam_ex(screen, 0);
        finals.splice(finals.end(), batched(screen, std::move(inner)));
    }
    std::shared_ptr<COutputSerialFrame> last = serialOf(finals);
    // Still set only when no piece was sent. The loading and final parameters then share one
    // serial frame, loading first, so the final state is the one that stays.
    if (pending != nullptr) {
        if (last != nullptr) {
            pending->addOutputFrame(last);
        }
        last = pending;
    }
    if (last != nullptr) {
        send(last);
        spdlog::info("sendBackGroundImageParamAndData: {} ", __LINE__);
    }
    if (!waitFrameSent(lastKey(finals))) {
        return kSendTimedOut;
    }
    // An unreadable picture is reported only after everything else has left; a timeout in the wait
    // above takes precedence over it.
    return unreadable ? kSendUnreadable : kSendDone;
}
