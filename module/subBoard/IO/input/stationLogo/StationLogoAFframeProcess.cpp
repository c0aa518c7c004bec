/*
 * Turns a source's logo settings and logo pixels into command frames for the FPGAs of its input
 * card. Both builders first look up the card, port and source, start from a common header and
 * produce frames for each chip of the card. Parameter frames read position, colours and opacity
 * from the source's station object at call time, so settings must be stored before the call. Data
 * frames cut the caller's buffer into numbered packets. When the lookup fails, the result is an
 * empty list.
 */
#include "module/subBoard/IO/input/stationLogo/StationLogoAFframeProcess.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {

void putU32(tagSA2FCmdDeal& cmd, std::size_t at, uint32_t value)
{
    // The low word goes first: 0x00012345 is stored as 0x2345 at the offset and 0x0001 two bytes
    // later.
    cmd.putU16(at, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(at + 2, static_cast<uint16_t>(value >> 16));
}

// Header as both frames start it; the output descriptor carries no address of its own, the FPGA
// header does.
tagSA2FCmdDeal started(const CInputBoardSimulator& card, uint8_t chip, uint16_t body, uint8_t command,
                       uint8_t intervalMs)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(card.GetSlotToFPGA(), card.GetBoardType(), chip, body, command,
                  StationLogoAFframeProcess::kSubCommand, intervalMs);
    cmd.slot = 0;
    cmd.boardType = 0;
    cmd.chipIdx = 0;
    cmd.interval = StationLogoAFframeProcess::kIntervalUs;
    return cmd;
}

std::vector<uint8_t> chipsOf(CInputBoardSimulator& card)
{
    // Callers build frames per entry of this list, so a card without chip entries yields no frames
    // at all.
    std::vector<uint8_t> chips;
    for (const auto& [chip, ports] : card.GetPortWithChipIdx()) {
        chips.push_back(chip.getValue());
    }
    return chips;
}

void putColor(tagSA2FCmdDeal& cmd, std::size_t at, const tagSStationLogoColor& color)
{
    cmd.putU16(at, color.r);
    cmd.putU16(at + 2, color.g);
    cmd.putU16(at + 4, color.b);
}

}  // namespace

uint16_t StationLogoAFframeProcess::transparencyWord(uint8_t opacity)
{
    // Meant for opacity 0 to 100, inverted and scaled to 0 to 1023, then shifted above three low
    // bits that hold 3. Opacity 100 gives 3, 50 gives 511 and so 4091, and 0 gives 8187.
    const int transparency = 100 - static_cast<int>(opacity);
    const int value = (transparency * 1023) / 100;
    return static_cast<uint16_t>(((static_cast<unsigned>(value) & 0xFFFU) << 3) | 3U);
}

bool StationLogoAFframeProcess::findSource(uint16_t slot, ESubBoardID boardType, uint8_t portIdx,
                                           CInputBoardSimulator*& card, CInputPortSimulator*& port,
                                           CVideoSource*& source)
{
    // Outputs are cleared first so that no stale pointer survives a failure. On false, card or
    // port may still be set if the search got that far, so callers must go by the return value.
    card = nullptr;
    port = nullptr;
    source = nullptr;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    if (device == nullptr) {
        return false;
    }
    card = device->getSubBoardSimulator<CInputBoardSimulator*>(slot, boardType, 1);
    if (card == nullptr) {
        // Start-up and the sources name a card by its slot toward the FPGAs.
        for (CInputBoardSimulator* each : device->getSubBoardSimulators<CInputBoardSimulator*>(boardType, 1)) {
            if (each->GetSlotToFPGA() == slot) {
                card = each;
                break;
            }
        }
    }
    port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(portIdx) : nullptr;
    source = port != nullptr ? port->getVideoSource() : nullptr;
    return source != nullptr;
}

StationLogoAFframeProcess::FrameList StationLogoAFframeProcess::setStationLogoParam(
    uint16_t slot, ESubBoardID boardType, uint8_t portIdx, EStationLogoType type, bool hideLogo)
{
    FrameList frames;
    CInputBoardSimulator* card = nullptr;
    CInputPortSimulator* port = nullptr;
    CVideoSource* source = nullptr;
    if (!findSource(slot, boardType, portIdx, card, port, source) || source->getStation() == nullptr) {
        return frames;
    }
    CVideoSourceStation& station = *source->getStation();
    // Built once with chip 0; the loop at the end puts in the real chip index, so the frames
    // differ only in that byte.
    tagSA2FCmdDeal cmd = started(*card, 0, kParamBodyLength, kCommandParam, 0);
    const uint8_t portOnCard = port->GetPortIdxToBoard();
    cmd.putU8(35, portOnCard);
    cmd.putU8(36, portOnCard);
    cmd.putU8(67, 8);
    if (type == StationLogo_Text) {
        tagSStationLogoTextInfo text;
        station.GetStationLogoInfo(text);
        const tagSStationLogoTextParam& p = text.textParam;
        // Hiding clears just the show byte; position, colours and opacity still go out with their
        // stored values.
        cmd.putU8(34, hideLogo ? uint8_t(0) : text.isShow);
        cmd.putU8(43, station.GetStationLogoBitWidthMark() == 1 ? 1 : 8);
        cmd.putU16(55, text.display.x);
        cmd.putU16(57, text.display.w);
        cmd.putU16(59, text.display.y);
        cmd.putU16(61, text.display.h);
        cmd.putU8(68, static_cast<uint8_t>(10 * p.fontColor.gray));
        putColor(cmd, 69, p.fontColor);
        cmd.putU8(75, 8);
        uint8_t background = static_cast<uint8_t>(10 * p.bgColor.gray);
        // A fully opaque background keys as a colour of its own; any other as see-through.
        background = p.background_Opacity == 100 ? static_cast<uint8_t>((background | 1U) & ~2U)
                                                 : static_cast<uint8_t>((background | 2U) & ~1U);
        cmd.putU8(76, background);
        putColor(cmd, 77, p.bgColor);
        cmd.putU16(91, transparencyWord(p.stationLogo_Opacity));
        cmd.putU16(93, transparencyWord(p.background_Opacity));
    } else {
        tagSStationLogoPicInfo picture;
        station.GetStationLogoInfo(picture);
        cmd.putU8(34, hideLogo ? uint8_t(0) : picture.isShow);
        cmd.putU8(43, 8);
        cmd.putU16(55, picture.display.x);
        cmd.putU16(57, picture.display.w);
        cmd.putU16(59, picture.display.y);
        cmd.putU16(61, picture.display.h);
        cmd.putU8(68, 1);
        cmd.putU8(76, 3);
        // A picture has a single opacity, so it fills both words that a text logo uses for the
        // lettering and the background.
        cmd.putU16(91, transparencyWord(picture.picOpacity));
        cmd.putU16(93, transparencyWord(picture.picOpacity));
    }
    for (const uint8_t chip : chipsOf(*card)) {
        cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = chip;
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setStationLogoParam"));
    }
    return frames;
}

StationLogoAFframeProcess::FrameList StationLogoAFframeProcess::setStationLogoData(uint16_t slot, ESubBoardID boardType,
                                                                                   uint8_t portIdx, const uint8_t* data,
                                                                                   uint32_t length,
                                                                                   EStationLogoType type)
{
    FrameList frames;
    CInputBoardSimulator* card = nullptr;
    CInputPortSimulator* port = nullptr;
    CVideoSource* source = nullptr;
    if (data == nullptr || length == 0 || !findSource(slot, boardType, portIdx, card, port, source) ||
        source->getStation() == nullptr) {
        return frames;
    }
    // Pictures keep these values whatever the source's bit-width mark says. Text takes 8192 pixels
    // with code 1 for mark 1, 256 with code 8 for mark 8, and zero in both fields for another
    // mark.
    uint16_t pixelsPerPacket = 256;
    uint8_t pixelCode = 8;
    if (type == StationLogo_Text) {
        const uint8_t mark = source->getStation()->GetStationLogoBitWidthMark();
        pixelsPerPacket = mark == 1 ? 8192 : mark == 8 ? 256 : 0;
        pixelCode = mark == 1 || mark == 8 ? mark : 0;
    }
    for (const uint8_t chip : chipsOf(*card)) {
        // The product is taken in 64 bits so that it cannot wrap for lengths near the 32-bit
        // limit, which would keep the loop running. Packet numbers restart at 0 for each chip, and
        // a chip's packets are all listed before the next chip's.
        for (uint32_t packet = 0; static_cast<uint64_t>(packet) * kPacketPayload < length; ++packet) {
            tagSA2FCmdDeal cmd = started(*card, chip, kDataBodyLength, kCommandData, 1);
            cmd.putU8(18, port->GetPortIdxToBoard());
            cmd.putU16(42, pixelsPerPacket);
            cmd.putU8(44, pixelCode);
            cmd.putU8(45, 1);
            putU32(cmd, 46, packet);
            // Carries the full payload size in every packet, including a shorter last one.
            putU32(cmd, 50, kPacketPayload);
            const uint32_t from = packet * kPacketPayload;
            // A length of two payloads plus 10 bytes makes three packets, the last copying 10
            // bytes; the minimum keeps the copy inside the caller's buffer.
            const uint32_t size = std::min(kPacketPayload, length - from);
            std::memcpy(cmd.frame + 54, data + from, size);
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setStationLogoData"));
        }
    }
    return frames;
}
