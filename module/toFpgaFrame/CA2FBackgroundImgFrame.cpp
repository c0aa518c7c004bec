#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"

#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/COutputManager.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/picture/CSkiaPicture.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <future>
#include <mutex>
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

bool waitFrameSent(uint64_t key)
{
    CA2FBackgroundImgFrame::WaitFrameSent wait;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        wait = g_waitFrameSent;
    }
    if (wait) {
        return wait(key, CA2FBackgroundImgFrame::kWaitStepMs, CA2FBackgroundImgFrame::kWaitMaxChecks);
    }
    COutputManager* outputs = CCenterManager::getInstance()->getOutputManager();
    auto* lan = outputs != nullptr
                    ? dynamic_cast<CFpgaLanOutputThread*>(outputs->getOutputThread(FrameChannelType_ATF_LAN))
                    : nullptr;
    // Without a raw-link output thread nothing is queued to wait for.
    return lan == nullptr ||
           lan->waitFrameSent(key, CA2FBackgroundImgFrame::kWaitStepMs, CA2FBackgroundImgFrame::kWaitMaxChecks);
}

void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    ocf::putU32(cmd, offset, value);
}

CArmToFpgaFrame::FrameList batched(const std::list<SBoard>& boards, CArmToFpgaFrame::FrameList inner)
{
    CArmToFpgaFrame::FrameList frames = CArmToFpgaFrame::setBatchStart_ex(boards, BatchParamType_Osd);
    frames.splice(frames.end(), inner);
    frames.splice(frames.end(), CArmToFpgaFrame::setBatchEnd_ex(boards, BatchParamType_Osd));
    return frames;
}

CArmToFpgaFrame::FrameList batched(const std::shared_ptr<COutputGroup>& screen, CArmToFpgaFrame::FrameList inner)
{
    CArmToFpgaFrame::FrameList frames = CArmToFpgaFrame::setBatchStart_ex({screen}, BatchParamType_Osd);
    frames.splice(frames.end(), inner);
    frames.splice(frames.end(), CArmToFpgaFrame::setBatchEnd_ex({screen}, BatchParamType_Osd));
    return frames;
}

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
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommandParam, 0);
    for (COutputBoardSimulator* card : cards) {
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        if (screen == nullptr) {
            continue;
        }
        COutputGroupBackgroundImage& image = *screen->getImage();
        tagSOGImageInfo current;
        const bool hasPicture = image.getCurrentImageInfo(current);
        if (!hasPicture) {
            // A screen shows no background picture until a host imports one.
            spdlog::debug("tarvik CA2FBackgroundImgFrame::backgroundImageParam_ex return res");
        }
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
        cmd.putU8(34, static_cast<uint8_t>(shown | (noSignal << 1)));
        cmd.putU16(39, width);
        cmd.putU16(41, height);
        cmd.putU8(43, 8);
        putU32(cmd, 47, uint32_t(width) << 16);
        putU32(cmd, 51, uint32_t(height) << 16);
        putU32(cmd, 55, uint32_t(width) << 16);
        putU32(cmd, 59, uint32_t(height) << 16);
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, kParamText));
        for (const uint8_t chip : backChips) {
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

void CA2FBackgroundImgFrame::backgroundImageParam(const std::vector<std::shared_ptr<COutputGroup>>& screens,
                                                  int loading)
{
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            backgroundImageParam(screen->getOutputPort()->getOutputBoardKeys(), loading);
        }
    }
}

void CA2FBackgroundImgFrame::sendBackGroundImageParam(const std::list<SBoard>& boards)
{
    backgroundImageParam(boards, 0);
}

void CA2FBackgroundImgFrame::sendBackGroundImageParam(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    backgroundImageParam(screens, 0);
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::cutPackets(const IAbsPictureHandle& picture,
                                                                     const SCanvasRect& area, uint16_t slotToFpga,
                                                                     ESubBoardID boardType, uint8_t screenId)
{
    FrameList packets;
    const uint32_t channels = picture.getImageChannels();
    const uint32_t bytesPerPixel = channels == 0 ? 3 : channels;
    const uint32_t perPacket = 1026 / bytesPerPixel;
    uint32_t index = 0;
    for (uint32_t row = 0; row < area.height; ++row) {
        const int64_t y = int64_t(area.y) + row;
        for (uint32_t column = 0; column < area.width;) {
            const uint32_t count = std::min(perPacket, area.width - column);
            const uint32_t pixelBytes = count * 3;
            tagSA2FCmdDeal cmd =
                ocf::request(slotToFpga, boardType, 0, static_cast<uint16_t>(pixelBytes + kPacketBodyHead),
                             kCommandData, kSubCommand, true, screenId);
            cmd.putU8(tagSA2FCmdDeal::kOffsetInterval, 0);
            cmd.interval = kPacketIntervalUs;
            cmd.putU8(18, static_cast<uint8_t>(index & 0xFF));
            cmd.putU16(42, static_cast<uint16_t>(count));
            cmd.putU8(44, 8);
            cmd.putU16(46, static_cast<uint16_t>(column));
            cmd.putU16(48, static_cast<uint16_t>(row));
            putU32(cmd, 50, pixelBytes);
            uint8_t* out = cmd.frame + 54;
            const int64_t x0 = int64_t(area.x) + column;
            for (uint32_t i = 0; i < count; ++i) {
                // Outside the picture the handle reads 0: a card reaching past the canvas gets black.
                const uint32_t rgb = picture.GetPicPixelRGB(static_cast<int>(x0 + i), static_cast<int>(y));
                out[3 * i] = static_cast<uint8_t>(rgb & 0xFF);
                out[3 * i + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
                out[3 * i + 2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
            }
            auto wrapper = CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, kDataText);
            if (wrapper) {
                packets.push_back(std::move(wrapper));
            }
            column += count;
            ++index;
        }
    }
    return packets;
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageData_ex(
    const std::shared_ptr<IAbsPictureHandle>& picture, const SBoard& board)
{
    const std::list<COutputBoardSimulator*> cards = ocf::cardsOf<COutputBoardSimulator*>({board});
    COutputBoardSimulator* card = cards.empty() ? nullptr : cards.front();
    const std::shared_ptr<COutputGroup> screen = card != nullptr ? ocf::screenOrLast(*card) : nullptr;
    if (screen == nullptr) {
        spdlog::error("CA2FBackgroundImgFrame::backgroundImageData_ex return nullptr slot{} board{}", board.slot,
                      static_cast<int>(board.type));
        return {};
    }
    if (picture == nullptr) {
        return {};
    }
    spdlog::info("tarvik arm2fpga_set_logo_subtitle_data");
    return cutPackets(*picture, card->getCanvasSize(), card->GetSlotToFPGA(), card->GetBoardType(),
                      screen->getOutputGroupIdx().getValue());
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::interleave(std::vector<FrameList> lists)
{
    FrameList merged;
    bool taken = true;
    while (taken) {
        taken = false;
        for (FrameList& list : lists) {
            if (!list.empty()) {
                merged.push_back(std::move(list.front()));
                list.pop_front();
                taken = true;
            }
        }
    }
    return merged;
}

std::shared_ptr<IAbsPictureHandle> CA2FBackgroundImgFrame::fittedPicture(const COutputGroup& screen, bool* unreadable)
{
    COutputGroupBackgroundImage& image = *screen.getImage();
    tagSOGImageInfo current;
    if (image.getImageIsShow() == 0 || !image.getCurrentImageInfo(current)) {
        return nullptr;
    }
    auto decoded = std::make_shared<CSkiaPicture>();
    if (!decoded->loadImage(image.getStoreBkgImgDir(current.id) + "/src/srcImage")) {
        spdlog::error("read picture failed!");
        if (unreadable != nullptr) {
            *unreadable = true;
        }
        return nullptr;
    }
    const SOGCanvas canvas = screen.getLayer()->getCanvas();
    const auto width = static_cast<int32_t>(canvas.size.width);
    const auto height = static_cast<int32_t>(canvas.size.height);
    std::shared_ptr<IAbsPictureHandle> fitted;
    switch (current.mode) {
        case 0: fitted = decoded->ScaleProcess(width, height); break;
        case 1: fitted = decoded->TileProcess(width, height); break;
        case 2: fitted = decoded->proportionalStretching(width, height); break;
        default: return nullptr;
    }
    // A canvas larger than one picture may be (one loaded from a file, or made with a screen)
    // cannot be drawn: the apply ends as failed, not as sent.
    if (fitted != nullptr && !fitted->isDataVaild()) {
        spdlog::error(
            "background picture {} cannot be fitted to the canvas {} x {} of screen {}: a picture holds at "
            "most {} pixels, sides at most {}",
            current.id, width, height, screen.getOutputGroupIdx().getValue(), CRgbaBitmap::kMaxPixels,
            CRgbaBitmap::kMaxDimension);
        if (unreadable != nullptr) {
            *unreadable = true;
        }
        return nullptr;
    }
    return fitted;
}

CA2FBackgroundImgFrame::FrameList CA2FBackgroundImgFrame::backgroundImageData_ex(const std::list<SBoard>& boards,
                                                                                 bool* unreadable)
{
    spdlog::info("tarvik BackgroundImg file{} {}", "CA2FBackgroundImgFrame.cpp", __LINE__);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        spdlog::info("tarvik BackgroundImg slot{} board{} file{} {}", card->GetSlot(),
                     static_cast<int>(card->GetBoardType()), "CA2FBackgroundImgFrame.cpp", __LINE__);
        std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen != nullptr && std::find(screens.begin(), screens.end(), screen) == screens.end()) {
            screens.push_back(std::move(screen));
        }
    }
    std::vector<std::future<FrameList>> tasks;
    for (const auto& screen : screens) {
        const std::shared_ptr<IAbsPictureHandle> picture = fittedPicture(*screen, unreadable);
        if (picture == nullptr) {
            continue;
        }
        for (const SBoard& board : screen->getOutputPort()->getOutputBoardKeys()) {
            const bool listed = std::any_of(boards.begin(), boards.end(), [&](const SBoard& b) {
                return b.slot == board.slot && b.type == board.type;
            });
            if (!listed) {
                continue;
            }
            // One thread per card; nothing escapes the task but its result.
            tasks.push_back(std::async(std::launch::async, [picture, board]() -> FrameList {
                try {
                    return backgroundImageData_ex(picture, board);
                } catch (const std::exception& e) {
                    spdlog::error("backgroundImageData_ex slot{} failed: {}", board.slot, e.what());
                    return {};
                }
            }));
        }
    }
    std::vector<FrameList> lists;
    lists.reserve(tasks.size());
    for (auto& task : tasks) {
        lists.push_back(task.get());
    }
    return interleave(std::move(lists));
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
    const FrameList packets = backgroundImageData_ex(boards);
    if (packets.empty()) {
        return false;
    }
    CArmToFpgaFrame::sendParallelFrames(packets);
    waitFrameSent(lastKey(packets));
    return true;
}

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

uint16_t CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(
    const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    FrameList loading;
    for (const auto& screen : screens) {
        FrameList inner = backgroundImageParam_ex(screen, 1);
        loading.splice(loading.end(), batched(screen, std::move(inner)));
    }
    const std::shared_ptr<COutputSerialFrame> outer = serialOf(loading);
    if (outer == nullptr) {
        return kSendDone;
    }
    spdlog::info("sendBackGroundImageParamAndData: {} ", __LINE__);
    FrameList packets;
    bool unreadable = false;
    for (const auto& screen : screens) {
        packets.splice(packets.end(), backgroundImageData_ex(screen, &unreadable));
    }
    if (!packets.empty()) {
        outer->addOutputFrame(std::make_shared<COutputParallelFrame>(FrameWrapperList(packets.begin(), packets.end())));
        spdlog::info("sendBackGroundImageParamAndData: {} ", __LINE__);
    }
    FrameList finals;
    for (const auto& screen : screens) {
        FrameList inner = backgroundImageParam_ex(screen, 0);
        finals.splice(finals.end(), batched(screen, std::move(inner)));
    }
    if (const auto serial = serialOf(finals)) {
        outer->addOutputFrame(serial);
        spdlog::info("sendBackGroundImageParamAndData: {} ", __LINE__);
    }
    outer->setCpFrameType(FrameCompositeType_NONE);
    CArmToFpgaFrame::sendOutputFrame(outer);
    if (!waitFrameSent(lastKey(finals))) {
        return kSendTimedOut;
    }
    return unreadable ? kSendUnreadable : kSendDone;
}
