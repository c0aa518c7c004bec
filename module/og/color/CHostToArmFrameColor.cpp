/*
 * Carries out the hosts' colour commands for a screen. A typical command copies its payload, whose
 * first byte is the screen id, and passes a setter to applyAndNotify, which finds the screen,
 * applies the value, sends the affected kind to the FPGA and announces the change. The HDR and
 * bit-width commands do the same steps themselves and finish with pushAndSave. A setter that
 * returns false ends the command there, so an unchanged value causes no traffic. The commands
 * return an empty frame list, as results travel through the pushes.
 */
#include "module/og/color/CHostToArmFrameColor.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/color/CDetect003d.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <utility>

namespace {
// Each entry pairs a command class with the string of its own name, so the two must be changed
// together. A new command needs an entry here besides its class.
CObjectFactory::Register1<CHostToArmFrame105000> s_register105000("CHostToArmFrame105000");
CObjectFactory::Register1<CHostToArmFrame105100> s_register105100("CHostToArmFrame105100");
CObjectFactory::Register1<CHostToArmFrame105200> s_register105200("CHostToArmFrame105200");
CObjectFactory::Register1<CHostToArmFrame105300> s_register105300("CHostToArmFrame105300");
CObjectFactory::Register1<CHostToArmFrame105400> s_register105400("CHostToArmFrame105400");
CObjectFactory::Register1<CHostToArmFrame105500> s_register105500("CHostToArmFrame105500");
CObjectFactory::Register1<CHostToArmFrame105600> s_register105600("CHostToArmFrame105600");
CObjectFactory::Register1<CHostToArmFrame105700> s_register105700("CHostToArmFrame105700");
CObjectFactory::Register1<CHostToArmFrame105800> s_register105800("CHostToArmFrame105800");
CObjectFactory::Register1<CHostToArmFrame105900> s_register105900("CHostToArmFrame105900");
CObjectFactory::Register1<CHostToArmFrame105a00> s_register105a00("CHostToArmFrame105a00");
CObjectFactory::Register1<CHostToArmFrame105b00> s_register105b00("CHostToArmFrame105b00");
CObjectFactory::Register1<CHostToArmFrame105c00> s_register105c00("CHostToArmFrame105c00");
CObjectFactory::Register1<CHostToArmFrame105d00> s_register105d00("CHostToArmFrame105d00");
CObjectFactory::Register1<CHostToArmFrame105e00> s_register105e00("CHostToArmFrame105e00");
CObjectFactory::Register1<CHostToArmFrame105f00> s_register105f00("CHostToArmFrame105f00");
CObjectFactory::Register1<CHostToArmFrame106000> s_register106000("CHostToArmFrame106000");
CObjectFactory::Register1<CHostToArmFrame106100> s_register106100("CHostToArmFrame106100");
CObjectFactory::Register1<CHostToArmFrame106200> s_register106200("CHostToArmFrame106200");
CObjectFactory::Register1<CHostToArmFrame106300> s_register106300("CHostToArmFrame106300");
CObjectFactory::Register1<CHostToArmFrame106400> s_register106400("CHostToArmFrame106400");
CObjectFactory::Register1<CHostToArmFrame106700> s_register106700("CHostToArmFrame106700");
CObjectFactory::Register1<CHostToArmFrame106800> s_register106800("CHostToArmFrame106800");
CObjectFactory::Register1<CHostToArmFrame106900> s_register106900("CHostToArmFrame106900");
CObjectFactory::Register1<CHostToArmFrame106a01> s_register106a01("CHostToArmFrame106a01");
CObjectFactory::Register1<CHostToArmFrame106a02> s_register106a02("CHostToArmFrame106a02");
CObjectFactory::Register1<CHostToArmFrame106b00> s_register106b00("CHostToArmFrame106b00");
CObjectFactory::Register1<CHostToArmFrame106c00> s_register106c00("CHostToArmFrame106c00");
CObjectFactory::Register1<CHostToArmFrame106d00> s_register106d00("CHostToArmFrame106d00");

using Payload = std::vector<uint8_t>;

uint16_t colorU16(const Payload& p, std::size_t at)
{
    return ScreenCommand::u16(p, at);
}

int16_t colorS16(const Payload& p, std::size_t at)
{
    // The same two bytes read as signed: 0xFFF6 is 65526 through colorU16 and -10 here.
    return static_cast<int16_t>(ScreenCommand::u16(p, at));
}

float colorF32(const Payload& p, std::size_t at)
{
    // The four bytes are the bit pattern of a float, not a number to convert: 0x3F800000 must
    // become 1.0, not 1065353216. memcpy does this without breaking the aliasing rules.
    const uint32_t bits = ScreenCommand::u32(p, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

tagSOGCustomOutputColorSpace customSpaceOf(const Payload& p)
{
    tagSOGCustomOutputColorSpace s;
    // The order of the pointers is the order on the wire. Value i starts at byte 1 + 4*i, after
    // the screen id, so the eighth ends at byte 32 and the payload must hold 33 bytes.
    float* fields[] = {&s.redX, &s.redY, &s.greenX, &s.greenY, &s.blueX, &s.blueY, &s.whiteX, &s.whiteY};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = colorF32(p, 1 + 4 * i);
    }
    return s;
}

tagSOGScreenCustomLxy lxyOf(const Payload& p)
{
    tagSOGScreenCustomLxy l;
    // Each colour comes as L, x, y, with white last. The twelfth value starts at byte 45 and ends
    // at 48, so callers must read 49 bytes. Swapping two pointers would silently swap two values.
    float* fields[] = {&l.redL,  &l.redX,  &l.redY,  &l.greenL, &l.greenX, &l.greenY,
                       &l.blueL, &l.blueX, &l.blueY, &l.whiteL, &l.whiteX, &l.whiteY};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = colorF32(p, 1 + 4 * i);
    }
    return l;
}

void logLxy(const Payload& p, const tagSOGScreenCustomLxy& l)
{
    spdlog::info("groupIdx={},rl={},rx={},ry={},gl={},gx={},gy={},bl={},bx={},by={},wl={},wx={},wy={}", p[0], l.redL,
                 l.redX, l.redY, l.greenL, l.greenX, l.greenY, l.blueL, l.blueX, l.blueY, l.whiteL, l.whiteX, l.whiteY);
}

// Names for the bool argument of applyAndNotify, so that a call shows whether the push carries the
// sender's serial number and interface.
constexpr bool kWithRequester = true;
constexpr bool kNoRequester = false;
}  // namespace

CHostToArmFrameColor::Payload CHostToArmFrameColor::readPayload(std::size_t size) const
{
    // `size` must cover the highest offset the command reads later, since the callers index the
    // copy without further checks: an id and a 16-bit value need 3.
    Payload payload = getDataCopiedVector(size, 0);
    dumpFrame();
    return payload;
}

std::shared_ptr<COutputGroup> CHostToArmFrameColor::screenOf(const Payload& payload)
{
    // Byte 0 is read unchecked, so the payload must not be empty. The result can be null, and each
    // caller has to test it before use.
    return ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
}

void CHostToArmFrameColor::applyAndNotify(const Payload& payload, EFpgaParam kind, EAnsHeaderType answer,
                                          bool requester, const std::function<bool(COutputGroupColor&)>& apply)
{
    const std::shared_ptr<COutputGroup> screen = screenOf(payload);
    // The setter runs before anything is sent, because the later steps work from the screen's
    // stored state. A missing screen or a false from the setter leaves the frame's set of kinds
    // untouched.
    if (screen == nullptr || !apply(*screen->getColor())) {
        return;
    }
    // A reference to the set owned by the frame, not a copy: the new kind is added to whatever the
    // set already holds, and the whole set is sent.
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(kind);
    SendParamToFpga(screen, kinds);
    // The precise colour pushes name no requester: every host refreshes them alike.
    const std::shared_ptr<SFrameWrapper>& frame = getFrameWrapper();
    // Without a requester the push gets serial number 0 and an empty interface. The same empty
    // interface is used when the frame has no wrapper, which avoids a null dereference.
    const tagSInterface from = requester && frame ? frame->interface : tagSInterface {
    };
    screen->getColor()->paramChangeNotify(answer, requester ? getSn() : 0, from);
}

template <class Push>
void CHostToArmFrameColor::pushAndSave(const std::shared_ptr<COutputGroup>& screen)
{
    // The push goes out first and the save is started afterwards. The setter must already have
    // run, as both steps take the current colour data. `Push` selects the answer class, so the
    // caller has to name the one whose record contains the changed field.
    ScreenCommand::pushForScreen<Push>(*this, screen->getOutputGroupIdx());
    SStoreParamItem({screen->getColor()}, {}, false).activeSaveThread();
}

// ---- The family: one value, one setter, one kind, one answer

#define VORA_COLOR_CONSTRUCTOR(Name) \
    Name::Name(std::string className) : CHostToArmFrameColor(std::move(className)) {}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105000)
CBaseFrame::FrameList CHostToArmFrame105000::localProcess()
{
    // One byte of screen id and a 16-bit value. This three-byte layout recurs in the commands
    // below that carry a single number.
    const Payload p = readPayload(3);
    spdlog::info("CHostToArmFrame105000 groupIdx={},brightness={}", p[0], colorU16(p, 1));
    // The lambda captures the payload by reference. That is sound because applyAndNotify calls it
    // before returning and does not store it.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGBright(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105100)
CBaseFrame::FrameList CHostToArmFrame105100::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("groupIdx={},enable={}", p[0], p[1]);
    // The byte is widened to an int between 0 and 255, so the setter receives no negative number
    // from here. The change travels under the brightness kind, like the gains.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.EnableOGColorTemperature(static_cast<int>(p[1])); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105200)
CBaseFrame::FrameList CHostToArmFrame105200::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("groupIdx={},colorTemp={}", p[0], colorU16(p, 1));
    // The temperature is passed on as received, 0 to 65535, with no clamp at this point. Whether
    // it is accepted is the setter's decision, and its false stops the command.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGColorTemperature(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105300)
CBaseFrame::FrameList CHostToArmFrame105300::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("groupIdx={},r={}", p[0], colorU16(p, 1));
    // Red, green and blue gains come in separate commands. A host that changes the three causes up
    // to three sends and three notifications, one for each gain that really changed.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGR(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105400)
CBaseFrame::FrameList CHostToArmFrame105400::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("groupIdx={},g={}", p[0], colorU16(p, 1));
    // Differs from the red command in the setter alone; kind, answer and requester must stay the
    // same in the three gain commands so that hosts see them alike.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGG(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105500)
CBaseFrame::FrameList CHostToArmFrame105500::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("groupIdx={},b={}", p[0], colorU16(p, 1));
    // Blue completes the set of gains. No gain waits for the others: a host sending them in
    // sequence passes through intermediate colours unless its sends are batched.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGB(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105600)
CBaseFrame::FrameList CHostToArmFrame105600::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("CHostToArmFrame105600 groupIdx={},hue={}", p[0], colorS16(p, 1));
    // Hue is signed, hence colorS16 in both the log and the setter; an unsigned read would turn
    // -10 into 65526. The FPGA kind is the picture adjustment, while the answer is the one the
    // brightness commands use.
    applyAndNotify(p, ogPictureAdjust, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGHue(colorS16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105700)
CBaseFrame::FrameList CHostToArmFrame105700::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("CHostToArmFrame105700 groupIdx={},saturation={}", p[0], colorU16(p, 1));
    // Saturation has no sign, so a raw 0xFFF6 stays 65526. Using the signed reader here would make
    // values from 32768 up negative.
    applyAndNotify(p, ogPictureAdjust, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGSaturation(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105800)
CBaseFrame::FrameList CHostToArmFrame105800::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("CHostToArmFrame105800 groupIdx={},brightCompensation={}", p[0], colorS16(p, 1));
    // Signed like the hue: the raw value 65535 means -1. Log and setter must use the same reader,
    // or the log would show a number that was not applied.
    applyAndNotify(p, ogPictureAdjust, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGBrightCompensation(colorS16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105900)
CBaseFrame::FrameList CHostToArmFrame105900::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("CHostToArmFrame105900 groupIdx={},contrast={}", p[0], colorU16(p, 1));
    // Unsigned like the saturation. The four picture-adjustment commands share one kind, so
    // several of them in a set of kinds count once.
    applyAndNotify(p, ogPictureAdjust, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGContrast(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105a00)
CBaseFrame::FrameList CHostToArmFrame105a00::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("CHostToArmFrame105a00 groupIdx={},flag={}", p[0], p[1]);
    // The flag byte is handed over as it came, without reducing it to 0 or 1. It belongs to the
    // brightness kind although it changes no brightness value itself.
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGBetterGray(p[1]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105b00)
CBaseFrame::FrameList CHostToArmFrame105b00::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("CHostToArmFrame105b00 groupIdx={},flag={}", p[0], p[1]);
    // From here the commands concern precise colour management: the kind is the colour gamut, the
    // answer changes with it, and the push names no requester, so its serial number is 0.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&p](COutputGroupColor& c) { return c.EnableOGPreciseColorManagement(p[1]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105c00)
CBaseFrame::FrameList CHostToArmFrame105c00::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("groupIdx={},mode={}", p[0], p[1]);
    // The mode byte is not checked against a list here; a value the setter does not take must be
    // turned down there by returning false.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGOutputColorSpace(p[1]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105d00)
CBaseFrame::FrameList CHostToArmFrame105d00::localProcess()
{
    // 33 bytes are the screen id and eight floats of four bytes. A smaller size would make
    // customSpaceOf read past the copy.
    const Payload p = readPayload(33);
    const tagSOGCustomOutputColorSpace s = customSpaceOf(p);
    spdlog::info("groupIdx={},rx={},ry={},gx={},gy={},bx={},by={},wx={},wy={}", p[0], s.redX, s.redY, s.greenX,
                 s.greenY, s.blueX, s.blueY, s.whiteX, s.whiteY);
    // The lambda captures the decoded structure, so the eight coordinates reach the setter in one
    // call. They are applied together or not at all as far as this command is concerned, with one
    // send for the lot.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&s](COutputGroupColor& c) { return c.SetOGCustomOutputColorSpace(s); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105e00)
CBaseFrame::FrameList CHostToArmFrame105e00::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("groupIdx={},mode={}", p[0], p[1]);
    // Changes the mode alone. The custom values for the state before calibration have their own
    // command, the next one, so either can change while the other stays.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGBeforeCaliScreenLxyMode(p[1]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame105f00)
CBaseFrame::FrameList CHostToArmFrame105f00::localProcess()
{
    // 49 bytes are the screen id and twelve floats. The values are decoded once, and the same
    // structure goes to the log and to the setter.
    const Payload p = readPayload(49);
    const tagSOGScreenCustomLxy l = lxyOf(p);
    logLxy(p, l);
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&l](COutputGroupColor& c) { return c.SetOGBeforeCaliScreenCustomLxy(l); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106000)
CBaseFrame::FrameList CHostToArmFrame106000::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("groupIdx={},mode={}", p[0], p[1]);
    // The state after calibration is spread over four commands: mode, colour space, brightness of
    // that space and custom values. Each triggers its own send, so their order decides which
    // intermediate states the FPGA sees.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGAfterCaliScreenLxyMode(p[1]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106100)
CBaseFrame::FrameList CHostToArmFrame106100::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("groupIdx={},mode={}", p[0], p[1]);
    // Hands on a colour-space number without a range check here. Code that uses such a number as a
    // table index has to check it, as CalTargetRGBLXY does with the stored one.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGAfterCaliScreenColorSpace(p[1]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106200)
CBaseFrame::FrameList CHostToArmFrame106200::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("groupIdx={},bright={}", p[0], colorU16(p, 1));
    // A 16-bit value after the id, read without sign. It goes out under the gamut kind rather than
    // the brightness kind, because it is part of precise colour management.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&p](COutputGroupColor& c) { return c.SetOGAfterCaliScreenColorSpaceBright(colorU16(p, 1)); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106300)
CBaseFrame::FrameList CHostToArmFrame106300::localProcess()
{
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106400)
CBaseFrame::FrameList CHostToArmFrame106400::localProcess()
{
    const Payload p = readPayload(49);
    const tagSOGScreenCustomLxy l = lxyOf(p);
    logLxy(p, l);
    // Same payload layout and decoder as the command for the values before calibration; the setter
    // is what tells them apart. A change to lxyOf therefore affects both.
    applyAndNotify(p, ogColorGamut, AnsHeader_OGPreciseColor, kNoRequester,
                   [&l](COutputGroupColor& c) { return c.SetOGAfterCaliScreenCustomLxy(l); });
    return {};
}

// ---- HDR, bit width: own pushes

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106700)
CBaseFrame::FrameList CHostToArmFrame106700::localProcess()
{
    // Byte 1 is the mode, bytes 2 and 3 the slot, and bytes 4 to 7 board type, board index, video
    // type and video index. The eight bytes are read for both screen types, though one of them
    // uses the mode alone.
    const Payload p = readPayload(8);
    const uint8_t mode = p[1];
    spdlog::info("CHostToArmFrame106700 qel_groupIdx={},mode={}", p[0], mode);
    const std::shared_ptr<COutputGroup> screen = screenOf(p);
    if (screen == nullptr) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    COutputGroupColor* color = screen->getColor();
    const EOgScreenType type = screen->GetOGScreenType();
    // The screen type decides both the setter and the kind sent: the gamut for this type, the HDR
    // output for a video-port screen. Any other type byte, such as 2, returns without changing,
    // sending or pushing anything.
    if (type == OgScreenType_Saved) {
        // A net-port screen follows no input port: only the mode counts.
        if (!color->SetOGHDRMode(mode)) {
            return {};
        }
        spdlog::info("qel_groupIdx={},mode={}", p[0], mode);
        kinds.insert(ogColorGamut);
    } else if (type == OgScreenType_VideoPort) {
        tagSSetOGHDRBoardInfo source;
        source.slot = colorU16(p, 2);
        source.boardType = p[4];
        source.boardIndex = p[5];
        source.videoType = p[6];
        source.videoIndex = p[7];
        // Mode and source go in together, so the setter can judge them as one change and the
        // screen does not pass through a new mode with the old source.
        if (!color->SetOGHDRMode(mode, source)) {
            return {};
        }
        spdlog::info("qel_groupIdx={},mode={}", p[0], mode);
        kinds.insert(ogOutputHdr);
    } else {
        return {};
    }
    // Reached after a successful setter in either branch. The FPGA is served first, then the hosts
    // get the HDR answer and the save is started.
    SendParamToFpga(screen, kinds);
    pushAndSave<CUpload003f>(screen);
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106800)
CBaseFrame::FrameList CHostToArmFrame106800::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("CHostToArmFrame106800 groupIdx={},,flag={}", p[0], p[1]);
    const std::shared_ptr<COutputGroup> screen = screenOf(p);
    // The null test must stay on the left: the short circuit keeps getColor from being called
    // without a screen. On false nothing has been added to the kinds yet.
    if (screen == nullptr || !screen->getColor()->SetOGHDRDynamicCali(p[1])) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(ogColorGamut);
    SendParamToFpga(screen, kinds);
    // The HDR answer is the right push here, since its record carries the dynamic calibration byte
    // at offset 2.
    pushAndSave<CUpload003f>(screen);
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106900)
CBaseFrame::FrameList CHostToArmFrame106900::localProcess()
{
    const Payload p = readPayload(2);
    spdlog::info("groupIdx={}, bitWidth={}", p[0], p[1]);
    const std::shared_ptr<COutputGroup> screen = screenOf(p);
    // The bit width is taken as a plain byte and judged by the setter. A refusal or an unchanged
    // value leaves before the send, the push and the save.
    if (screen == nullptr || !screen->getColor()->SetOGBitWidth(p[1])) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(ogOutputBitWidth);
    SendParamToFpga(screen, kinds);
    // The bit width is announced with a different answer from the HDR commands, as their nine-byte
    // record has no field for it.
    pushAndSave<CUpload0057>(screen);
    return {};
}

// ---- Image-quality mode

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106a01)
CBaseFrame::FrameList CHostToArmFrame106a01::localProcess()
{
    // The mode sits at byte 4, so five bytes are needed even though bytes 1 to 3 are not used
    // here.
    const Payload p = readPayload(5);
    spdlog::info("{}:SSetOGImageQualityMode groupIdx={}, mode={}", getClassName(), p[0], p[4]);
    applyAndNotify(p, ogBrightness, AnsHeader_OGColorAndBright, kWithRequester,
                   [&p](COutputGroupColor& c) { return c.ChangeOGImageQualityMode(p[4]); });
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106a02)
CBaseFrame::FrameList CHostToArmFrame106a02::localProcess()
{
    // Read in place: a frame without the mode byte is refused before anything is logged of it.
    const std::size_t payloadLength = getPayloadLen();
    // Byte 4 is the last one read, so a length of 4 is refused and 5 is the shortest accepted. The
    // test has to precede the copy, which takes five bytes from the raw pointer.
    if (payloadLength <= 4) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", __FILE__, __LINE__);
        return {};
    }
    const uint8_t* data = getPayload();
    const Payload p(data, data + 5);
    // readPayload normally does this dump; as this command bypasses it, the call is made here.
    dumpFrame();
    spdlog::info("CHostToArmFrame106a02 {}:SResetOGImageQualityMode groupIdx={}, mode={}", getClassName(), p[0], p[4]);
    const std::shared_ptr<COutputGroup> screen = screenOf(p);
    if (screen == nullptr) {
        return {};
    }
    // The result is kept in a variable so that it can be logged whether or not anything changed;
    // the return for an unchanged mode comes after the log.
    const bool changed = screen->getColor()->ResetCurrOGImageQualityModeParam(p[4]);
    spdlog::info("tarvik pOutputGroup->getColor()->ResetCurrOGImageQualityModeParam bChange{}", changed ? 1 : 0);
    if (!changed) {
        return {};
    }
    // From here the steps match applyAndNotify with a requester: add the kind, send, then notify
    // with serial number and interface. A change to that sequence has to be repeated here.
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    kinds.insert(ogBrightness);
    SendParamToFpga(screen, kinds);
    const std::shared_ptr<SFrameWrapper>& frame = getFrameWrapper();
    screen->getColor()->paramChangeNotify(AnsHeader_OGColorAndBright, getSn(),
                                          frame ? frame->interface : tagSInterface{});
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106b00)
CBaseFrame::FrameList CHostToArmFrame106b00::localProcess()
{
    return {};
}

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106c00)
CBaseFrame::FrameList CHostToArmFrame106c00::localProcess()
{
    return {};
}

// ---- Automatic brightness

VORA_COLOR_CONSTRUCTOR(CHostToArmFrame106d00)
CBaseFrame::FrameList CHostToArmFrame106d00::localProcess()
{
    const Payload p = readPayload(3);
    spdlog::info("groupIdx={}, enable={}, bright={}", p[0], p[1], p[2]);
    const std::shared_ptr<COutputGroup> screen = screenOf(p);
    // Enable flag and level are set in one call. While the flag is on, the brightness answer
    // reports this level scaled to 0..10000 in place of the set brightness. The method itself
    // starts no push and no save, unlike the HDR commands.
    if (screen == nullptr || !screen->getColor()->SetOGAutoBright(p[1], p[2])) {
        return {};
    }
    // Sent at once, even while the screen's batch is open: the level follows a live sensor.
    CArmToFpgaFrame::setOGAutoBright({screen});
    return {};
}
