/*
 * Carries out trimming, crosshair, camera correction and batch commands for one screen. The first
 * three decode the payload into a record, offer it to the screen's real-time parameters and send
 * one frame kind if that returns true; camera correction also pushes 0x004b, which trimming and
 * crosshair do not. The batch command changes no picture value: a nonzero byte sets the screen's
 * batch flag and returns, and zero clears it and sends the kinds collected on the screen's base
 * parameters.
 */
#include "module/og/realTimeParam/CHostToArmFrame1014.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/realTimeParam/CDetect004b.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame101400> s_register101400("CHostToArmFrame101400");
CObjectFactory::Register1<CHostToArmFrame101500> s_register101500("CHostToArmFrame101500");
CObjectFactory::Register1<CHostToArmFrame101600> s_register101600("CHostToArmFrame101600");
CObjectFactory::Register1<CHostToArmFrame101700> s_register101700("CHostToArmFrame101700");

using ScreenCommand::u16;

// Adds one kind to the shared set and sends the whole set for this screen, so kinds already
// waiting in it go too.
void send(const std::shared_ptr<COutputGroup>& screen, EFpgaParam kind)
{
    std::set<EFpgaParam>& kinds = CHostToArmBaseFrame::getSendParamFlagToFpga();
    kinds.insert(kind);
    CHostToArmFrame10::SendParamToFpga(screen, kinds);
}
}  // namespace

// ---- 0x1014/0x00 trimming

CHostToArmFrame101400::CHostToArmFrame101400(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101400::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(12, 0);
    dumpFrame();
    // Only the trimming members are filled here and the crosshair members stay as constructed. The
    // 0x1015 handler uses the same type the other way round, so each record is only half
    // meaningful.
    tagSTrimmingData trimming;
    trimming.enable = p[1];
    trimming.width = u16(p, 2);
    trimming.height = u16(p, 4);
    // Single-byte colour parts, background at bytes 6 to 8 and foreground at 9 to 11, unlike the
    // 16-bit colours of the test pattern.
    trimming.backRed = p[6];
    trimming.backGreen = p[7];
    trimming.backBlue = p[8];
    trimming.frontRed = p[9];
    trimming.frontGreen = p[10];
    trimming.frontBlue = p[11];
    spdlog::info(
        "setTrimming groupIdx={},enable={},width={},height={},backColor.r={},backColor.g={},backColor.b={},"
        "frontColor.r={},frontColor.g={},frontColor.b={}",
        p[0], p[1], trimming.width, trimming.height, p[6], p[7], p[8], p[9], p[10], p[11]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    // A missing screen and a false result end the same way, with nothing sent.
    if (screen == nullptr || !screen->getRealTimeParam()->EnableTrimming(trimming)) {
        return {};
    }
    send(screen, ogTrimming);
    return {};
}

// ---- 0x1015/0x00 crosshair

CHostToArmFrame101500::CHostToArmFrame101500(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101500::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(15, 0);
    dumpFrame();
    tagSTrimmingData crosshair;
    // The vertical values come before the horizontal ones. Each one-byte flag shifts what follows,
    // so the 16-bit values start at bytes 2, 5, 7, 9, 11 and 13, and the last one ends the 15
    // bytes.
    crosshair.yValid = p[1];
    crosshair.y = u16(p, 2);
    crosshair.xValid = p[4];
    crosshair.x = u16(p, 5);
    crosshair.yStart = u16(p, 7);
    crosshair.yEnd = u16(p, 9);
    crosshair.xStart = u16(p, 11);
    crosshair.xEnd = u16(p, 13);
    spdlog::info("groupIdx={},xValid={},yValid={},x={},y={},xStart={},yStart={},xEnd={},yEnd={}", p[0],
                 crosshair.xValid, crosshair.yValid, crosshair.x, crosshair.y, crosshair.xStart, crosshair.yStart,
                 crosshair.xEnd, crosshair.yEnd);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr || !screen->getRealTimeParam()->SetTrimmingCrosshair(crosshair)) {
        return {};
    }
    // The trimming frame carries the crosshair too.
    send(screen, ogTrimming);
    return {};
}

// ---- 0x1016/0x00 camera correction

CHostToArmFrame101600::CHostToArmFrame101600(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101600::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(29, 0);
    dumpFrame();
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    // The screen is checked before decoding, so an unknown id costs no further work.
    if (screen == nullptr) {
        return {};
    }
    tagSCameraCorrectData camera;
    camera.enable = p[1];
    // Words start at byte 2 and the single bytes at 14, which leaves room for six words: k = 5
    // reads bytes 12 and 13. A longer array would run into the bytes that follow.
    for (std::size_t k = 0; k < camera.words.size(); ++k) {
        camera.words[k] = u16(p, 2 + 2 * k);
    }
    for (std::size_t k = 0; k < camera.bytes.size(); ++k) {
        // With 29 bytes copied, offsets 14 to 28 are available, enough for 15 entries. Enlarging
        // the array means copying more payload above.
        camera.bytes[k] = p[14 + k];
    }
    if (!screen->getRealTimeParam()->SetCameraCorrect(camera)) {
        return {};
    }
    send(screen, ogCameraCorrect);
    ScreenCommand::pushForScreen<CUpload004b>(*this, screen->getOutputGroupIdx());
    return {};
}

// ---- 0x1017/0x00 batch

CHostToArmFrame101700::CHostToArmFrame101700(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame101700::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(2, 0);
    spdlog::info("groupIdx={}, batchStart={}", p[0], p[1]);
    dumpFrame();
    CDeviceSimulatorHelper* hub = getDeviceSimulator()->getDeviceSimulatorHelper();
    if (hub == nullptr) {
        return {};
    }
    // Fetched early but tested only before sending, so the batch flag is updated even when there
    // is no engine.
    CArmToFpgaFrame* engine = hub->getArmToFpgaFrame();
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(p[0]));
    if (screen == nullptr) {
        return {};
    }
    COutputGroupBasePara* base = screen->getBasePara();
    // The flag is stored before anything else is decided, so by the time the held kinds are
    // collected below the batch is already closed.
    base->SetBatchFlag(p[1]);
    if (p[1] != 0) {
        return {};
    }
    // The held kinds leave once, for this screen alone, whatever they are.
    std::set<EFpgaParam> held = base->FlushSendParamFlag();
    // The kinds have already been taken from the screen, so without an engine they end with this
    // call. If trimming and freeze were held, the warning reports 2.
    if (engine == nullptr) {
        spdlog::warn("{} no FPGA frame engine, {} held kinds dropped", getClassName(), held.size());
        return {};
    }
    // The kinds form a set, so one that was changed several times during the batch is passed once.
    engine->SetParamToFpga(held, {screen}, false);
    return {};
}
