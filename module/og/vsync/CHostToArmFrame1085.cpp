/*
 * Carries out the host commands that change a screen's vsync kind, source, frame interval and
 * phase, and the one that programs its clock chips. The first four look up the live screen, store
 * the new value, let the screen recalculate its current vsync, and then send the FPGA kinds, save,
 * and push answer 0x0055. Kind and source changes can spread further: video-port screens whose
 * output cards hang on the same Si5345 chip are found through chipsOf and sharersOf and changed
 * along. The chip command instead sends register frames directly and is the one that replies with
 * a status frame.
 */
#include "module/og/vsync/CHostToArmFrame1085.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CUpload0066.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/vsync/CDetect0055.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame108501> s_register108501("CHostToArmFrame108501");
CObjectFactory::Register1<CHostToArmFrame108502> s_register108502("CHostToArmFrame108502");
CObjectFactory::Register1<CHostToArmFrame108503> s_register108503("CHostToArmFrame108503");
CObjectFactory::Register1<CHostToArmFrame108504> s_register108504("CHostToArmFrame108504");
CObjectFactory::Register1<CHostToArmFrame108505> s_register108505("CHostToArmFrame108505");

using ScreenList = std::vector<std::shared_ptr<COutputGroup>>;

// Null when there is no simulator helper, so each caller checks the result before using the
// engine.
CArmToFpgaFrame* fpgaEngine()
{
    CDeviceSimulatorHelper* hub = CBaseFrame::getDeviceSimulator()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
}

void saveNow(COutputGroup& screen)
{
    SStoreParamItem({screen.getVsync()}, {}, true).activeSaveThread();
}

// Used for the frame interval and the phase, while kind and source changes go through saveNow; the
// two differ only in the last argument.
void saveLater(COutputGroup& screen)
{
    SStoreParamItem({screen.getVsync()}, {}, false).activeSaveThread();
}

// Answer 0x0055 of `id`, stamped with the request when `command` is given.
std::shared_ptr<CUpload0055> vsyncAnswer(const CHostToArmBaseFrame* command, SScreenGroupId id)
{
    auto push = command != nullptr ? command->getSharedPtrUploadObj<CUpload0055>()
                                   : std::make_shared<CUpload0055>("CUpload0055");
    push->setOutputGroups({id});
    return push;
}

// Follows the same rule for `command` as vsyncAnswer, but no screen is set on this answer.
std::shared_ptr<CUpload0066> genlockAnswer(const CHostToArmBaseFrame* command)
{
    return command != nullptr ? command->getSharedPtrUploadObj<CUpload0066>() : std::make_shared<CUpload0066>();
}

// The Si5345 chips that clock the output cards of `screen`; none for a screen without cards.
std::set<SI5345ChipIdx> chipsOf(CArmToFpgaPLLConfig& pll, const COutputGroup& screen)
{
    const COutputGroupOutPort* ports = screen.getOutputPort();
    if (ports == nullptr) {
        return {};
    }
    // An empty board list ends here, so a screen without cards shares a chip with nobody and the
    // PLL configuration is not asked about it.
    const std::list<SBoard> boards = ports->getOutputBoardKeys();
    return boards.empty() ? std::set<SI5345ChipIdx>{} : pll.GetSI5345ChipIdx(boards);
}

// The video-port screens, in the manager's order, whose output cards `chip` clocks too.
ScreenList sharersOf(CArmToFpgaPLLConfig& pll, SI5345ChipIdx chip)
{
    // The screen a command was sent for is in the result too when it is a video-port screen on
    // `chip`; callers that do not want it must skip it themselves.
    ScreenList found;
    COutputGroupManger* screens = ScreenCommand::manager();
    if (screens == nullptr) {
        return found;
    }
    for (const std::shared_ptr<COutputGroup>& other : screens->getVectorOutputGroup()) {
        if (other != nullptr && other->GetOGScreenType() == OgScreenType_VideoPort &&
            other->getOutputPort() != nullptr && chipsOf(pll, *other).count(chip) != 0) {
            found.push_back(other);
        }
    }
    return found;
}

// One send per screen, however often the sharing rule found it.
ScreenList once(const ScreenList& screens)
{
    // Compares the pointers and keeps the first occurrence, so the order stays: A, B, A becomes A,
    // B.
    ScreenList unique;
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        if (std::find(unique.begin(), unique.end(), screen) == unique.end()) {
            unique.push_back(screen);
        }
    }
    return unique;
}

// The answers of a screen that followed a shared clock chip go out from the worker pool: the saves
// of many screens need not hold up the host loop. When the pool is not there (or stopping) the work
// is logged and done here instead, so the hosts still learn the new vsync.
void pushFollower(const std::shared_ptr<COutputGroup>& follower, const std::shared_ptr<COutputGroup>& requested)
{
    // The screens are captured as shared pointers, so they stay alive until a pool thread gets to
    // the work. Nothing of the command is captured, as it may be gone by then; that is why both
    // answers are built without a request stamp. The follower has been saved by the caller, so
    // only the requested screen is saved here.
    auto work = [follower, requested] {
        IDataToHost::pushSharedPtrToHost({vsyncAnswer(nullptr, follower->getOutputGroupIdx())}, UploadMethod_Active);
        saveNow(*requested);
        IDataToHost::pushSharedPtrToHost({genlockAnswer(nullptr)}, UploadMethod_Active);
    };
    CCenterManager* centre = CCenterManager::existing();
    CWorkerManager* workers = centre != nullptr ? centre->getWorkerManager() : nullptr;
    if (workers != nullptr) {
        try {
            // Passed without a move, so that `work` is still whole for the call below if queuing
            // throws.
            workers->getThreadPool().enqueue(work);
            return;
        } catch (const std::exception& e) {
            spdlog::error("CHostToArmFrame108501 answers of screen {} not queued: {}",
                          follower->getOutputGroupIdx().getValue(), e.what());
        }
    }
    work();
}
}  // namespace

// ---- 0x1085/0x01 vsync kind

CHostToArmFrame108501::CHostToArmFrame108501(std::string className) : CHostToArmFrame10(std::move(className)) {}

// Payload: u8 screen id, u8 vsync kind. A screen of type 1 is changed alone; for the other types
// the change goes by clock chip and can reach several screens.
CBaseFrame::FrameList CHostToArmFrame108501::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame108501 groupIdx={},vsync={}", payload[0], payload[1]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr) {
        return {};
    }
    const auto vsync = static_cast<EVsync>(payload[1]);
    if (screen->GetOGScreenType() == 1) {
        COutputGroupVsync* own = screen->getVsync();
        // A false return ends the command before anything is sent, saved or pushed.
        if (!own->SetVsync(vsync)) {
            return {};
        }
        std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
        // The recalculation has to come before the send, since its result decides whether the OSD
        // goes out as well.
        if (own->CalCurrentVsync()) {
            kinds.insert(ogOsd);
        }
        kinds.insert(ogOutputPortPos);
        SendParamToFpga(screen, kinds);
        IDataToHost::pushSharedPtrToHost({vsyncAnswer(nullptr, screen->getOutputGroupIdx())}, UploadMethod_Active);
        saveNow(*screen);
        IDataToHost::pushSharedPtrToHost({genlockAnswer(nullptr)}, UploadMethod_Active);
        return {};
    }

    // Every video-port screen on the requested screen's clock chips takes the kind: a chip runs at
    // one clock.
    CArmToFpgaFrame* engine = fpgaEngine();
    CArmToFpgaPLLConfig* pll = engine != nullptr ? engine->getPllconfig() : nullptr;
    if (pll == nullptr) {
        return {};
    }
    pll->SetIsChange(true);
    if (screen->getOutputPort() == nullptr) {
        return {};
    }
    // The requested screen is not changed directly: it takes the kind when sharersOf returns it,
    // which needs a video-port screen. A screen clocked by two of the chips is visited once for
    // each, so it is saved and answered each time, and only the send is reduced to one.
    ScreenList affected;
    // The followers' OSD kind goes with their own send: left in the shared set it would wait for
    // some unrelated later command.
    std::set<EFpgaParam> kinds;
    for (const SI5345ChipIdx chip : chipsOf(*pll, *screen)) {
        for (const std::shared_ptr<COutputGroup>& other : sharersOf(*pll, chip)) {
            spdlog::debug("qmd_lcd SetVsync change og is {}", other->getOutputGroupIdx().getValue());
            // The current vsync is recalculated only when SetVsync returns true; the save and the
            // answers follow in either case.
            if (other->getVsync()->SetVsync(vsync) && other->getVsync()->CalCurrentVsync()) {
                kinds.insert(ogOsd);
            }
            saveNow(*other);
            affected.push_back(other);
            pushFollower(other, screen);
        }
    }
    // Empty when the requested screen has no output cards or no video-port screen hangs on its
    // chips; then no frame goes out.
    if (affected.empty()) {
        return {};
    }
    // Added even if the loop found it already, since once() removes the repeat. With A requested
    // and B on the same chip the list is A, B, A, and the send gets A, B.
    affected.push_back(screen);
    kinds.insert({ogOutputPortPos, pllConfig});
    engine->SetParamToFpga(kinds, once(affected), false);
    return {};
}

// ---- 0x1085/0x02 vsync source

CHostToArmFrame108502::CHostToArmFrame108502(std::string className) : CHostToArmFrame10(std::move(className)) {}

// Payload: u8 screen id, u16 slot, then u8 board type, board index, video type and video index.
// The requested screen is handled completely first, with its save, send and answers; the clock
// chip and the screens sharing it come after that.
CBaseFrame::FrameList CHostToArmFrame108502::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(7, 0);
    dumpFrame();
    tagSOGVsyncInfoVsyncSource source;
    source.slot = ScreenCommand::u16(payload, 1);
    source.boardType = payload[3];
    source.boardIdx = payload[4];
    source.videoType = payload[5];
    source.videoIdx = payload[6];
    spdlog::info("CHostToArmFrame108502 groupIdx={},slot={},boardType={},boardIdx={},videoType={},videoIdx={}",
                 payload[0], source.slot, source.boardType, source.boardIdx, source.videoType, source.videoIdx);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr || !screen->getVsync()->SetVsyncSource(source)) {
        return {};
    }
    std::set<EFpgaParam>& pending = getSendParamFlagToFpga();
    if (screen->getVsync()->CalCurrentVsync()) {
        pending.insert(ogOsd);
    }
    saveNow(*screen);
    pending.insert(ogOutputPortPos);
    SendParamToFpga(screen, pending);
    // Both answers carry the request's stamp, unlike those of the vsync kind command.
    IDataToHost::pushSharedPtrToHost({vsyncAnswer(this, id), genlockAnswer(this)}, UploadMethod_Active);

    CArmToFpgaFrame* engine = fpgaEngine();
    // Screens of other types are finished here; the clock configuration is sent only for
    // video-port screens.
    if (engine == nullptr || screen->GetOGScreenType() != OgScreenType_VideoPort) {
        return {};
    }
    CArmToFpgaPLLConfig* pll = engine->getPllconfig();
    if (pll != nullptr) {
        pll->SetIsChange(true);
    }
    std::set<EFpgaParam> clock{pllConfig};
    engine->SetParamToFpga(clock, {screen}, false);
    // The source matters to the neighbours only while this screen takes its vsync from the input.
    // With another kind the new source is stored and sent for this screen alone.
    if (pll == nullptr || screen->getVsync()->GetVsyncInfo().vsync != from_input ||
        screen->getOutputPort() == nullptr) {
        return {};
    }
    // The other video-port screens on each of its chips follow the same port.
    for (const SI5345ChipIdx chip : chipsOf(*pll, *screen)) {
        // List and kinds start afresh for each chip, so there is one send per chip with followers.
        // A screen on two chips is therefore part of both sends, which differs from the single
        // send of the vsync kind command.
        ScreenList followers;
        std::set<EFpgaParam> kinds;
        for (const std::shared_ptr<COutputGroup>& other : sharersOf(*pll, chip)) {
            // The requested screen has its source, save and answer already, and it is appended
            // once after the loop.
            if (other->getOutputGroupIdx() == id) {
                continue;
            }
            spdlog::info("qmd_lcd SetVsyncSource change og is {}", other->getOutputGroupIdx().getValue());
            COutputGroupVsync* theirs = other->getVsync();
            // The source goes in before the kind, so that the recalculation in the next step runs
            // with both in place.
            theirs->SetVsyncSource(source);
            if (theirs->SetVsync(from_input) && theirs->CalCurrentVsync()) {
                kinds.insert(ogOsd);
            }
            saveNow(*other);
            followers.push_back(other);
            IDataToHost::pushSharedPtrToHost({vsyncAnswer(this, other->getOutputGroupIdx())}, UploadMethod_Active);
        }
        // A chip that clocks no other video-port screen needs no further send, as the requested
        // screen's clock kind went out above.
        if (!followers.empty()) {
            followers.push_back(screen);
            kinds.insert({ogOutputPortPos, pllConfig});
            engine->SetParamToFpga(kinds, followers, false);
        }
    }
    return {};
}

// ---- 0x1085/0x03 frame interval

CHostToArmFrame108503::CHostToArmFrame108503(std::string className) : CHostToArmFrame10(std::move(className)) {}

// Payload: u8 screen id, u32 interval. The number is passed on undivided and calWay_times100 tells
// the setter how to read it: 6000 arrives as 6000.0. The change stays with this screen, and no
// genlock answer is pushed.
CBaseFrame::FrameList CHostToArmFrame108503::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(5, 0);
    dumpFrame();
    const uint32_t interval = ScreenCommand::u32(payload, 1);
    spdlog::info("CHostToArmFrame108503 groupIdx={},frameInterval={}", payload[0], interval);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getVsync()->SetFrameInterval(static_cast<double>(interval), calWay_times100)) {
        return {};
    }
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    if (screen->getVsync()->CalCurrentVsync()) {
        kinds.insert(ogOsd);
    }
    kinds.insert(ogOutputPortPos);
    SendParamToFpga(screen, kinds);
    IDataToHost::pushSharedPtrToHost({vsyncAnswer(nullptr, screen->getOutputGroupIdx())}, UploadMethod_Active);
    saveLater(*screen);
    return {};
}

// ---- 0x1085/0x04 phase

CHostToArmFrame108504::CHostToArmFrame108504(std::string className) : CHostToArmFrame10(std::move(className)) {}

// Payload: u8 screen id, u32 phase. Runs like the frame interval command, except that the pushed
// answer carries the request's stamp.
CBaseFrame::FrameList CHostToArmFrame108504::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(5, 0);
    dumpFrame();
    const uint32_t phase = ScreenCommand::u32(payload, 1);
    spdlog::info("CHostToArmFrame108504 groupIdx={},phase={}", payload[0], phase);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    if (screen == nullptr || !screen->getVsync()->SetVsyncPhase(phase)) {
        return {};
    }
    // This set is shared with other commands, so kinds that are already waiting in it are handed
    // to this send as well.
    std::set<EFpgaParam>& kinds = getSendParamFlagToFpga();
    if (screen->getVsync()->CalCurrentVsync()) {
        kinds.insert(ogOsd);
    }
    kinds.insert(ogOutputPortPos);
    SendParamToFpga(screen, kinds);
    IDataToHost::pushSharedPtrToHost({vsyncAnswer(this, screen->getOutputGroupIdx())}, UploadMethod_Active);
    saveLater(*screen);
    return {};
}

// ---- 0x1085/0x05 clock-chip configuration

CHostToArmFrame108505::CHostToArmFrame108505(std::string className) : CHostToArmFrame10(std::move(className)) {}

// Payload: u8 screen id, u8 selector, 4 bytes not read here, u16 path length, then the path.
// Selector 1 programs the chips from the register file at that path; any other value uses the
// configuration the PLL object builds for the screen's boards.
CBaseFrame::FrameList CHostToArmFrame108505::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(8, 0);
    dumpFrame();
    const uint16_t length = ScreenCommand::u16(payload, 6);
    spdlog::info("qmd_lcd CHostToArmFrame108505 groupIdx={},datalen={}", payload[0], length);
    // Takes a plain number because the codes come from both the kStatus constants and
    // tagEReturnStatus. When no response frame can be made, the list stays empty.
    auto answer = [this](uint16_t status) {
        FrameList frames;
        if (auto frame = responseSuccess(static_cast<tagEReturnStatus>(status), 0, nullptr, 0, true)) {
            frames.push_back(std::move(frame));
        }
        return frames;
    };
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(SScreenGroupId(payload[0]));
    CArmToFpgaFrame* engine = fpgaEngine();
    CArmToFpgaPLLConfig* pll = engine != nullptr ? engine->getPllconfig() : nullptr;
    // A screen that is not there and a missing PLL configuration give the host the same status.
    if (screen == nullptr || pll == nullptr) {
        return answer(kStatusMissing);
    }
    if (payload[1] != 1) {
        CArmToFpgaFrame::sendNormalComposistSerialFrames(
            pll->setPLLConfig_ex_vora_5345_03(screen->getOutputPort()->getOutputBoardKeys()));
        return answer(ReturnStatus_Success);
    }

    // The path starts right after the 8 fixed bytes. A length of 0 gives an empty path, which the
    // ending check below turns away.
    const std::vector<uint8_t> bytes = getDataCopiedVector(length, 8);
    const std::string path(bytes.begin(), bytes.end());
    spdlog::debug("qmd_lcd path size is {}", path.size());
    spdlog::debug("qmd_lcd path is {}", path);
    const auto endsWith = [&path](const std::string& ending) {
        // The size test comes first because the start position would wrap around for a path
        // shorter than the ending. For "a.h" and ".h" the comparison starts at 1.
        return path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
    };
    const bool header = endsWith(".h");
    // The comparison is case-sensitive, so ".TXT" is not accepted. This exit only logs and returns
    // no status frame, unlike the other refusals.
    if (!header && !endsWith(".txt")) {
        spdlog::error("qmd_lcd Unsupported file extension: {}", path);
        return {};
    }
    // The file is opened by its name up to a zero byte: a name with one inside would open another
    // file than the one the host named.
    if (path.find('\0') != std::string::npos) {
        spdlog::error("qmd_lcd path holds a zero byte, no such file: {}", path);
        return answer(kStatusMissing);
    }
    std::vector<uint8_t> registers;
    int result = 0;
    if (header) {
        spdlog::debug("qmd_lcd file is .h");
        result = CFileHandler::parseSI5345File_H(path, registers);
    } else {
        spdlog::debug("qmd_lcd file is .txt");
        result = CFileHandler::parseSI5345File_TXT(path, registers);
    }
    spdlog::debug("qmd_lcd data size is {}", registers.size());
    // Both parsers share these result codes: 0 goes on, 3 and 2 have a status of their own, and
    // any other value is reported as missing.
    if (result == 3) {
        return answer(kStatusUnreadable);
    }
    if (result == 2) {
        return answer(kStatusNotARegisterList);
    }
    if (result != 0) {
        return answer(kStatusMissing);
    }
    // Only a complete register list programs the chip; telling the host it was sent when nothing
    // went out would hide a damaged file.
    if (registers.size() != kSi5345TableSize) {
        spdlog::error("qmd_lcd {} holds {} register values, not {}", path, registers.size(), kSi5345TableSize);
        return answer(kStatusNotARegisterList);
    }
    // This overload takes the screen and the register values, where the branch above passes only
    // board keys. Success tells the host that the frames were handed over; nothing is read back
    // from the chip here.
    CArmToFpgaFrame::sendNormalComposistSerialFrames(pll->setPLLConfig_ex_vora_5345_03(screen, registers));
    return answer(ReturnStatus_Success);
}
