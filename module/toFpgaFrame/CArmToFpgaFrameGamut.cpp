// The gamut frames: the 3x3 conversion an output card applies to a screen's
// picture, with the screen's HDR setting.
#include "core/color/CColorSpaceTransForm.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/color/CPreciseColorManagement.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/log/CLog.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace {
constexpr uint8_t kCommandGamut = 0x5C;
// The offsets written below end at 25, inside this length.
constexpr uint16_t kGamutBodyLength = 35;
// Body offsets count from the command byte, so offset 0 is the command itself and the values set
// here begin at offset 4.
constexpr std::size_t kGamutBody = tagSA2FCmdDeal::kOffsetCommand;
// Header and body together, used as the size of the hex dump in the log.
constexpr std::size_t kGamutFrameLength = tagSA2FCmdDeal::kHeaderSize + kGamutBodyLength;

// The video source a screen's first layer shows, or null (with its log).
CVideoSource* layerSource(uint16_t slot, uint8_t boardType, uint8_t port)
{
    auto* board = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
        slot, static_cast<ESubBoardID>(boardType), 1);
    // A missing board and a missing port end in the same null, so one test and one log message
    // cover both.
    CInputPortSimulator* input = board != nullptr ? board->getPortSimulator<CInputPortSimulator*>(port) : nullptr;
    if (input == nullptr) {
        CLog::app_error("setGamutConversionCoefficient find input port fail, slot:{}, boardType:{}, videoIdx:{}", slot,
                        boardType, port);
        return nullptr;
    }
    CVideoSource* source = input->getVideoSource();
    if (source == nullptr) {
        CLog::app_error("setGamutConversionCoefficient find video source fail, slot:{}, boardType:{}, videoIdx:{}",
                        slot, boardType, port);
    }
    return source;
}

// The screen's colour targets read the HDR information of that source.
CPreciseColorManagement::SourceHdrLookup sourceHdrLookup(CVideoSource* source)
{
    // The lookup ignores the slot, type and port it is called with and answers for the captured
    // source. It holds a plain pointer without a null test, so the caller must check the source
    // first and keep it alive as long as the lookup is in use.
    return [source](uint16_t, uint8_t, uint8_t, uint8_t& eotf, uint8_t& colorSpace) {
        const tagSVibVideoHDRInfo info = source->GetHdrInfo();
        eotf = info.metadata.EOTFRange;
        colorSpace = info.colorSpace;
        return true;
    };
}

// Writes two hex digits and a space for each byte, with a line break after every sixteenth. 20
// bytes give one line of 16 and an unfinished line of 4.
std::string hexDump(const uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += fmt::format("{:02X} ", bytes[i]);
        if ((i + 1) % 16 == 0) {
            text += '\n';
        }
    }
    return text;
}
}  // namespace

// Sorts the screens by type: type 0 goes to setOutputVideoHDR_ex, the others to the gamut version
// for boards. The result keeps the order of the screens, and null ones are skipped.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setGamutConversionCoefficient_ex(
    std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const std::list<SBoard> keys = screen->getOutputPort()->getOutputBoardKeys();
        // Screens of video output ports carry their HDR in the output HDR frames.
        frames.splice(frames.end(), screen->GetOGScreenType() != 0 ? setGamutConversionCoefficient_ex(keys)
                                                                   : setOutputVideoHDR_ex(keys));
    }
    return frames;
}

// For each card, takes the first valid layer of its screen, works out nine coefficients and the
// HDR values for that layer's source, and sends them to each chip of the card's port map. A card
// is passed over when it has no current screen, when the screen has no valid layer, or when the
// source is needed but not found.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setGamutConversionCoefficient_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    // May be null; that is tested where the coefficients are stored.
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    for (COutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            // A card without a screen (a fresh device has none) has no colour space to send.
            spdlog::debug("GetOutputGroup find layer 0 fail, BoardType:{}, slot:{}",
                          static_cast<int>(card->GetBoardType()), card->GetSlot());
            continue;
        }
        COutputGroupColor* color = screen->getColor();
        const tagSOGHDR hdr = color->GetOGHdr();
        const tagSOGPreciseColorManagement precise = color->GetOGpreciseColorManagement();
        // Only bit 0 counts, so a stored value of 2 reads as not measuring.
        const uint8_t measuring = screen->getRealTimeParam()->GetOGRealTimeParam().measuringColorSpace & 1;
        const uint8_t screenIdx = screen->getOutputGroupIdx().getValue();
        spdlog::info("{} ogIdx:{}", "setGamutConversionCoefficient_ex", screenIdx);
        printfOGPreciseColorManagement(precise);

        const COutputGroupLayer::Layers layers = screen->getLayer()->getValidLayersToFpga();
        // layers.front() below needs at least one element.
        if (layers.empty()) {
            continue;
        }
        // The first layer alone decides the source, also on a screen with several layers.
        const tagSOGLayerVideo& source = layers.front().OGLayerVideo;
        const auto inputSlot = static_cast<uint16_t>(source.boardSlot);
        const auto inputType = static_cast<uint8_t>(source.boardType);
        const auto inputPort = static_cast<uint8_t>(source.videoIdx);

        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), 0, kGamutBodyLength, kCommandGamut, 0, 1, true,
                      screenIdx);
        spdlog::info("setGamutConversionCoefficient_ex_vora BoardType:{}, slot:{}, outputGrpId:{}",
                     static_cast<int>(card->GetBoardType()), card->GetSlot(), screenIdx);
        spdlog::info("tarvik setGamutConversionCoefficient_ex_vora measuringColorSpace{} enable{}", measuring,
                     precise.enable);

        // While measuring, these zeros go out unchanged: the frame then carries HDR off, EOTF 0
        // and brightness index 0.
        uint8_t hdrEnable = 0;
        uint8_t eotf = 0;
        uint8_t hdrColorSpace = 0;
        uint8_t brightIndex = 0;
        float coefficients[9] = {};
        if (measuring != 0) {
            // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix. Ones there and zeros
            // elsewhere pass colours through unchanged, so the measurement sees the screen's own
            // colours.
            coefficients[0] = coefficients[4] = coefficients[8] = 1.0F;
            spdlog::info("measuringColorSpace coeff == 1");
        } else {
            // Hides the layer record of the same name; its slot, type and port were copied out
            // above for this call. The measuring case never gets here, so it needs no working
            // input.
            CVideoSource* source = layerSource(inputSlot, inputType, inputPort);
            if (source == nullptr) {
                continue;
            }
            // Mode 2 and above turn HDR on regardless of the source. Mode 1 follows the source's
            // bSupportHdr, and mode 0 leaves HDR off.
            hdrEnable = hdr.mode >= 2 || (hdr.mode == 1 && source->GetHdrInfo().bSupportHdr != 0) ? 1 : 0;
            if (precise.enable != 0) {
                // Each card starts from a settled conversion: one card whose
                // target or screen is not settled must not switch it off for
                // the cards after it.
                uint8_t needConvertToTarget = 1;
                uint8_t beforeCaliValid = 1;
                // The null test above must come first, because the lookup reads the source without
                // checking it.
                CPreciseColorManagement management(screen, sourceHdrLookup(source));
                tagSSenderTargetCordinate target{};
                tagSSenderColorCordinate screenCordinate{};
                tagSSenderColorCordinate beforeCali{};
                // Must run before the screen step, which takes the hdrColorSpace filled in here.
                // The eotf it sets is used further down for the brightness index and in the frame.
                const bool targetSettled =
                    management.confirmTargetCordinateAndGamma(hdrEnable, &target, &eotf, &hdrColorSpace);
                const bool screenSettled =
                    management.confirmScreenColorCordinate(hdrEnable, &screenCordinate, hdrColorSpace);
                const uint8_t hdrAndAutoCali = hdrEnable != 0 && hdr.dynamicCalibration != 0 ? 1 : 0;
                // The coordinates from before calibration are read only with HDR and dynamic
                // calibration both on. Otherwise beforeCali stays zeroed and beforeCaliValid stays
                // 1.
                if (hdrAndAutoCali != 0) {
                    beforeCaliValid =
                        beforeCaliValid != 0 && management.getScreenColorCordinateBeforeCali(&beforeCali) ? 1 : 0;
                }
                // Both steps must have succeeded. If the target is settled and the screen is not,
                // the flag becomes 0 for this card, and the next card starts again from 1.
                needConvertToTarget = targetSettled && needConvertToTarget != 0 && screenSettled ? 1 : 0;
                CColorSpaceTransForm transform;
                transform.calcColorTransformCoef(target, screenCordinate, beforeCali, hdrAndAutoCali,
                                                 needConvertToTarget, beforeCaliValid, coefficients);
                // Comes after the transform because it takes the finished coefficients.
                management.confirmScreenBriListIndex(eotf, &brightIndex, coefficients);
            } else {
                // Without precise management no transform runs: the coefficients keep their zero
                // start and the index goes out as 255.
                brightIndex = 255;
                eotf = 0;
            }
            // Reached with precise management on or off, but not while measuring, so the identity
            // matrix is not stored as the conversion.
            if (CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr) {
                basic->SetConvertCoefficient(coefficients, CBasicData::kConvertCoefficientBytes);
            }
        }
        CLog::app_info(
            "setGamutConversionCoefficient EOTFRange = {},bHDREnable = {},screenBrightListIndex= {},HDRColorSpace = {}",
            eotf, hdrEnable, brightIndex, hdrColorSpace);
        tagSRGBComplement encoded;
        // Turns the nine floats into the byte form the FPGA takes.
        CPreciseColorManagement(screen).TransFormRGBCoefComplementForFpga(&encoded, coefficients);
        // The 19 bytes fill body offsets 6 to 24, which is why the brightness index follows at 25.
        for (std::size_t i = 0; i < 19; ++i) {
            cmd.putU8(kGamutBody + 6 + i, encoded.bytes[i]);
        }
        cmd.putU8(kGamutBody + 4, hdrEnable);
        cmd.putU8(kGamutBody + 5, eotf);
        cmd.putU8(kGamutBody + 25, brightIndex);

        // The chip index is written straight into the frame bytes while the request's own chipIdx
        // stays 0. A card whose port map is empty gets no gamut frame.
        for (const auto& entry : card->GetPortWithChipIdx()) {
            cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = entry.first.getValue();
            cmd.chipIdx = 0;
            frames.push_back(sendSFrameWrapper_ex(cmd, "setGamutConversionCoefficient_ex"));
        }
        // Logged once after the loop, so the chip index in the dump is that of the last map entry.
        spdlog::info("setGamutConversionCoefficient cmdBuf.data hex dump (size: {}):\n{}", kGamutFrameLength,
                     hexDump(cmd.frame, kGamutFrameLength));
    }
    return frames;
}
