// Frequency multiplication frames: the parameters (on or off, mode, multiple) and the areas
// (where each net port of a card starts in the sub-frame).
#include "core/interface/SFrameWrapper.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

#include <vector>

namespace ocf = outputcardframes;

namespace {
// Command byte of the parameter frames. It also picks the back board chips in setFreqMultParam_ex,
// which asks getChipIdxToFpga for this command.
constexpr uint8_t kCommandFreqMultParam = 0x35;
constexpr uint16_t kFreqMultParamBody = 16;
constexpr uint8_t kCommandFreqMultArea = 0x37;
// Bytes of an area body that come before the port entries, so entry 0 starts at body offset 15.
constexpr uint16_t kFreqMultAreaFixedBody = 15;
// One entry is two 16-bit values, the start x and then the start y.
constexpr uint16_t kFreqMultAreaEntryBytes = 4;
// What the header and the fixed part leave of a frame, in whole entries. The integer division
// drops a remainder too small for an entry, so 7 spare bytes would still count as one.
constexpr std::size_t kMaxFreqMultAreaEntries =
    (tagSA2FCmdDeal::kMaxFrame - tagSA2FCmdDeal::kHeaderSize - kFreqMultAreaFixedBody) / kFreqMultAreaEntryBytes;
// Area indexes from here to 254 name no sub-frame.
constexpr uint8_t kFirstInvalidAreaIndex = 11;
// 255 lies outside the range and is accepted like 0 to 10.
constexpr uint8_t kLastInvalidAreaIndex = 254;

// Both ends count as invalid: 10 and 255 pass, while 11 and 254 make the area methods return an
// empty list.
bool invalidAreaIndex(uint8_t index)
{
    return index >= kFirstInvalidAreaIndex && index <= kLastInvalidAreaIndex;
}

// The coordinate of a port area relative to an origin, or the area's own when it lies before it.
int32_t relativeOrOwn(int32_t position, int32_t origin)
{
    // The difference is taken in 64 bits so that it cannot wrap before its sign is tested.
    // Position 1920 with origin 640 gives 1280, but position 100 with origin 640 gives -540, so
    // 100 itself is returned.
    const int64_t relative = int64_t(position) - origin;
    return relative >= 0 ? static_cast<int32_t>(relative) : position;
}

// Appends the area frame of one net-port or fibre card shown on `screen`. `overScreens`: the
// caller named screens, not cards (the 3D positions then never come out negative, and empty
// areas are converted too).
void appendFreqMultArea(CArmToFpgaFrame::FrameList& frames, COutputBoardSimulator& card, COutputGroup& screen,
                        bool overScreens)
{
    // A port's place in this vector is also the number of its entry in the frame.
    const std::vector<CNetportSimulator*> ports = card.getPortSimulators<CNetportSimulator*>();
    // Tested before the length is narrowed to 16 bits and before an entry is written. A card with
    // too many ports gets no frame at all rather than a shortened one.
    if (ports.size() > kMaxFreqMultAreaEntries) {
        spdlog::error("CArmToFpgaFrame::setFreqMultArea_ex slot{} {} net ports do not fit a frame, not sent",
                      card.GetSlot(), ports.size());
        return;
    }
    // Four ports give 15 + 4 * 4 = 31 bytes. Ports without a screen are counted too, because their
    // entries keep their place.
    const auto bodyLength = static_cast<uint16_t>(kFreqMultAreaFixedBody + kFreqMultAreaEntryBytes * ports.size());
    tagSA2FCmdDeal cmd = ocf::request(card.GetSlotToFPGA(), card.GetBoardType(), 0, bodyLength, kCommandFreqMultArea, 0,
                                      true, screen.getOutputGroupIdx().getValue());
    const tagSOGVirtualPixelInfo virtualPixel = screen.getVirtualPixel()->GetVirtualPixelInfo();
    // Writes the start of port p: port 2 has x at body offset 15 + 8 = 23 and y at 25. The cast
    // keeps the low 16 bits, so a start of -10 goes out as 65526.
    auto putStart = [&](std::size_t p, int64_t x, int64_t y) {
        const std::size_t at = ocf::kBody + kFreqMultAreaFixedBody + kFreqMultAreaEntryBytes * p;
        cmd.putU16(at, static_cast<uint16_t>(x));
        cmd.putU16(at + 2, static_cast<uint16_t>(y));
    };
    // The two branches fill different parts of the fixed body: 3D sets byte 4, plain output sets
    // bytes 5 to 11 when the frequency multiplication has its frame enabled.
    if (screen.get3D()->is3DEnable()) {
        cmd.putU8(ocf::kBody + 4, 1);
        // Added to the mapped start of each port below, after the virtual pixel conversion and not
        // before it.
        const auto [dx, dy] = card.get3dRightEyeOffset();
        const SCanvasRect canvas = card.getCanvasSize();
        for (std::size_t p = 0; p < ports.size(); ++p) {
            // Skips the write but still uses up p, so the ports behind this one stay at their own
            // offsets.
            if (ports[p]->getOutputGroup() == nullptr) {
                continue;
            }
            const SCanvasRect area = ports[p]->GetFobOrNobOutputPortArea();
            SCanvasRect mapped;
            // With screens named, a port lying before the canvas keeps its own coordinate, and a 0
            // x 0 area goes through the conversion as well.
            if (overScreens) {
                const SCanvasRect relative{relativeOrOwn(area.x, canvas.x), relativeOrOwn(area.y, canvas.y), area.width,
                                           area.height};
                mapped = OutputGroupVirtualPixel::calVirtualPixelNetArea(virtualPixel, relative, true);
            } else if (area.width != 0 || area.height != 0) {
                // Plain subtraction here may give a negative start: x 100 on a canvas at 640
                // becomes -540. An area of 0 x 0 skips the conversion, so just the eye offset is
                // added to the rectangle as declared.
                const SCanvasRect relative{area.x - canvas.x, area.y - canvas.y, area.width, area.height};
                mapped = OutputGroupVirtualPixel::calVirtualPixelNetArea(virtualPixel, relative, true);
            }
            putStart(p, int64_t(mapped.x) + dx, int64_t(mapped.y) + dy);
        }
    } else {
        const tagSOGFreqMultInfo info = screen.getFreqMult()->GetFreqMultInfo();
        // Decides two things together: whether the content and colour bytes are written, and
        // whether the frame's coordinate shifts the port starts.
        const bool remapped = info.enableFrame != 0;
        if (remapped) {
            // One area frame describes one multiplied picture, the entry at index 0 of content,
            // rgb and coordinate.
            cmd.putU8(ocf::kBody + 5, info.content[0]);
            cmd.putU16(ocf::kBody + 6, info.rgb[0].r);
            cmd.putU16(ocf::kBody + 8, info.rgb[0].g);
            cmd.putU16(ocf::kBody + 10, info.rgb[0].b);
        }
        // Plain output measures from the left eye canvas, where the 3D branch uses the whole
        // canvas. overScreens makes no difference here, as relativeOrOwn is used either way.
        const SCanvasRect left = card.getLeftEyeCanvasSize();
        for (std::size_t p = 0; p < ports.size(); ++p) {
            if (ports[p]->getOutputGroup() == nullptr) {
                continue;
            }
            const SCanvasRect area = ports[p]->GetFobOrNobOutputPortArea();
            const SCanvasRect relative{relativeOrOwn(area.x, left.x), relativeOrOwn(area.y, left.y), area.width,
                                       area.height};
            const SCanvasRect mapped = OutputGroupVirtualPixel::calVirtualPixelNetArea(virtualPixel, relative, true);
            // The sums are made in 64 bits and cut to 16 bits only inside putStart.
            putStart(p, int64_t(mapped.x) + (remapped ? info.coordinate[0].x : 0),
                     int64_t(mapped.y) + (remapped ? info.coordinate[0].y : 0));
        }
    }
    frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setFreqMultArea_ex"));
}
}  // namespace

// Builds one body for each card and sends it to three kinds of receiver: the card itself, the
// chips of its port map, and the back board chips. A card with 4 map entries and 2 back board
// chips yields 1 + 4 + 2 = 7 frames. Without a back board the list is empty, for the cards as
// well.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFreqMultParam_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    CBackBoardSimulator* back = ocf::backBoard();
    if (back == nullptr) {
        return frames;
    }
    // Asked once, since the chip list depends on the command and not on the card.
    const std::vector<uint8_t> backChips = back->getChipIdxToFpga(kCommandFreqMultParam, 0);
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        if (screen == nullptr) {
            // A card that never had a screen (as on a fresh device) has no rate to send.
            spdlog::debug(
                "CArmToFpgaFrame::setFreqMultParam_ex pOutputBoard->getLastOutputGroup() nullptr slot{} board{}",
                card->GetSlot(), static_cast<int>(card->GetBoardType()));
            continue;
        }
        uint8_t multiple = 0;
        uint8_t modeByte = 0;
        uint8_t fixed3D = 0;
        uint8_t enable = 0;
        const tagSOG3DParam param3D = screen->get3D()->getOG3DParam();
        // Needs both the 3D switch and the left-right source format; 3D with another format
        // follows the screen's own setting below.
        if (screen->get3D()->getOG3DEnable() && param3D.sourceFormat == OG3DSourceFormat_LeftRight) {
            // 3D output shows each frame once per eye, whatever the screen's own setting.
            multiple = 1;
            modeByte = 0x81;
            fixed3D = 1;
        } else {
            const tagSOGFreqMultInfo info = screen->getFreqMult()->GetFreqMultInfo();
            // Mode 0 sends multiple 0, whatever multiple is stored.
            multiple = info.mode != 0 ? info.multiple : 0;
            // Bit 7 is the switch and the low four bits are the mode, so enabled with mode 2 gives
            // 0x82. The fixed 0x81 of the 3D case has the same layout: on, mode 1.
            modeByte = static_cast<uint8_t>((info.enable != 0 ? 0x80 : 0) | (info.mode & 0x0F));
            enable = info.enable;
        }
        spdlog::info("CArmToFpgaFrame::setFreqMultParam_ex pSetFreqMultParam->multiple {} freqMultInfo.enable{}",
                     multiple, enable);
        tagSA2FCmdDeal cmd = ocf::request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kFreqMultParamBody,
                                          kCommandFreqMultParam, 0, true, screen->getOutputGroupIdx().getValue());
        cmd.putU8(ocf::kBody + 8, multiple);
        cmd.putU8(ocf::kBody + 9, modeByte);
        cmd.putU8(ocf::kBody + 10, fixed3D);
        frames.push_back(sendSFrameWrapper_ex(cmd, "setFreqMultParam_ex"));
        // The body stays the same and just the address changes; the key of each map entry is the
        // chip index.
        for (const auto& entry : card->GetPortWithChipIdx()) {
            frames.push_back(sendSFrameWrapper_ex(
                ocf::readdressed(cmd, card->GetSlotToFPGA(), card->GetBoardType(), entry.first.getValue()),
                "setFreqMultParam_ex"));
        }
        // Repeated for each card, so the back board chips receive the values of every card that
        // has a screen, in card order.
        for (uint8_t chip : backChips) {
            frames.push_back(sendSFrameWrapper_ex(ocf::readdressed(cmd, ocf::kBackBoardSlot, Board_Back, chip),
                                                  "setFreqMultParam_ex"));
        }
    }
    log("setFreqMultParam_ex");
    return frames;
}

// Runs the card version for each screen's boards and joins the lists in screen order. Null screens
// are skipped.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFreqMultParam_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setFreqMultParam_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    // Only the cards' frames: the back board's are dropped.
    fiterSFrameWrapperList(frames, SBoard{ocf::kBackBoardSlot, Board_Back});
    return frames;
}

// The index only decides whether anything is sent; an invalid one ends the call before a card is
// looked up.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFreqMultArea_ex(const std::list<SBoard>& boards, uint8_t index)
{
    FrameList frames;
    if (invalidAreaIndex(index)) {
        return frames;
    }
    for (CNetportOrFiberBoardSimulator* card : ocf::cardsOf<CNetportOrFiberBoardSimulator*>(boards)) {
        // Passing false selects the card rules of appendFreqMultArea: negative 3D starts are
        // possible and empty areas are not converted.
        if (const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card)) {
            appendFreqMultArea(frames, *card, *screen, false);
        }
    }
    return frames;
}

// Takes the screen from the caller's list instead of asking the card, so the frames carry the
// group index and the virtual pixel settings of the screen that was named.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFreqMultArea_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                                                               uint8_t index)
{
    FrameList frames;
    if (invalidAreaIndex(index)) {
        return frames;
    }
    for (const auto& screen : outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        for (CNetportOrFiberBoardSimulator* card :
             ocf::cardsOf<CNetportOrFiberBoardSimulator*>(screen->getOutputPort()->getOutputBoardKeys())) {
            appendFreqMultArea(frames, *card, *screen, true);
        }
    }
    return frames;
}
