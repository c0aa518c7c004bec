/*
 * Handles host commands that set, measure, preview, reset or import the text and picture logos of
 * a video input source. A handler copies its frame bytes, finds the source and takes the busy mark
 * of its station before it touches the logo settings. Card work is not done here: queueOperation
 * wraps it in a CStationLogoEvent, which inherits the busy mark, while a handler that queues
 * nothing gives the mark back through CClaim on return. Settings are therefore stored first and
 * the event queued last; the two picture imports instead carry their values inside the event. The
 * text and the picture logo share one mark per source, so work on one also blocks the other.
 */
#include "module/subBoard/IO/input/stationLogo/CStationLogoCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/htaFrameProcess/InputSourceCommandSupport.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoAnswers.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoParamCalculation.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "platform/CPlatformPaths.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/picture/CSkia.h"
#include "runtime/thread/CThreadManager.h"
#include "runtime/utils/CCharConvert.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

using namespace inputcmd;

namespace {

// Registered in this order, each logged.
template <class T>
struct SRegistered {
    // The registration member is built before the constructor body runs, so the log line appears
    // only once the class is registered.
    explicit SRegistered(const char* name) : registration(name) { spdlog::debug("register {}", name); }
    CObjectFactory::Register1<T> registration;
};
SRegistered<CHostToArmFrame042001> s_register042001("CHostToArmFrame042001");
SRegistered<CHostToArmFrame042002> s_register042002("CHostToArmFrame042002");
SRegistered<CHostToArmFrame042003> s_register042003("CHostToArmFrame042003");
SRegistered<CHostToArmFrame042004> s_register042004("CHostToArmFrame042004");
SRegistered<CHostToArmFrame042005> s_register042005("CHostToArmFrame042005");
SRegistered<CHostToArmFrame042006> s_register042006("CHostToArmFrame042006");
SRegistered<CHostToArmFrame042007> s_register042007("CHostToArmFrame042007");
SRegistered<CHostToArmFrame042008> s_register042008("CHostToArmFrame042008");
SRegistered<CHostToArmFrame042009> s_register042009("CHostToArmFrame042009");
SRegistered<CHostToArmFrame04200a> s_register04200a("CHostToArmFrame04200a");
SRegistered<CHostToArmFrame04200b> s_register04200b("CHostToArmFrame04200b");
SRegistered<CHostToArmFrame04200d> s_register04200d("CHostToArmFrame04200d");
SRegistered<CHostToArmFrame001c08> s_register001c08("CHostToArmFrame001c08");
SRegistered<CHostToArmFrame001c12> s_register001c12("CHostToArmFrame001c12");
SRegistered<CHostToArmFrame04201a> s_register04201a("CHostToArmFrame04201a");
SRegistered<CHostToArmFrame04201c> s_register04201c("CHostToArmFrame04201c");

constexpr uint16_t kStatusDone = 0;
constexpr uint16_t kStatusInvalid = 10;
// Answered when the source exists but another command or operation holds its mark; the host may
// repeat the command later.
constexpr uint16_t kStatusBusy = 13;
constexpr uint16_t kStatusFileMissing = 52;
constexpr uint16_t kStatusOutOfRange = 53;
// Largest picture side still accepted: 512 passes and 513 is refused, for width and height alike.
constexpr uint16_t kMaxPictureSide = 512;
constexpr std::size_t kTextBlock = 10;
// The text block follows the show flag at 10 and the display rectangle at 11 to 18; bytes 19 to 26
// are not read. From here 327 bytes remain of kFullTextSize, the same number 042002 has after
// kTextBlock (337 - 10), so textParamAt serves both layouts.
constexpr std::size_t kFullTextBlock = 27;
constexpr std::size_t kFullTextSize = 354;
constexpr uint8_t kSmallCanvasBoard = 0x31;
constexpr uint32_t kSmallCanvas = 256;
// Upper bound for the length that 001c12 takes from the frame, tested before that length is used
// as a copy size or an offset.
constexpr uint32_t kMaxPathLength = 2048;
// Made up of 10 leading bytes, the 256-byte path field and the 24-byte settings block: 10 + 256 +
// 24 = 290.
constexpr std::size_t kOlderImportSize = 290;
// Offsets inside this block count from its own start; the last byte read is 23, so a shorter block
// would make the at() calls in importPicture throw.
constexpr std::size_t kSettingsBlock = 24;
constexpr const char* kPreviewDir = "/data/local/masterControl/stationLogo_preview";

tagSInterface interfaceOf(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    // Without a wrapper the event gets a value-initialised interface instead of a null
    // dereference.
    return wrapper != nullptr ? wrapper->interface : tagSInterface {
    };
}

// A source found and marked busy for the command; the mark is given back unless an operation took it.
class CClaim {
public:
    explicit CClaim(CVideoSourceStation* station) : m_station(station) {}
    // Runs on every way out of a handler, including an exception. After handOver it still makes
    // the call, with null, so releaseSourceMark has to accept null.
    ~CClaim()
    {
        // An operation that waited for the source meanwhile runs now.
        CStationLogoEvent::releaseSourceMark(m_station);
    }
    // A copy would give the same mark back twice, the second time possibly while another command
    // already holds it.
    CClaim(const CClaim&) = delete;
    CClaim& operator=(const CClaim&) = delete;
    // The operation frees the mark from now on.
    void handOver() { m_station = nullptr; }

private:
    CVideoSourceStation* m_station;
};

// Handlers declare this before their CClaim. Locals are destroyed in reverse order, so the claim
// gives the mark back while found, from which station was obtained, still exists.
struct SRequest {
    Bytes bytes;
    SVideoPortAddr addr;
    SSource found;
    CVideoSourceStation* station = nullptr;
};

// Common steps 1 to 5: copy, log, look up, busy test (which takes the mark). False with the
// refusal to answer, or true to go on.
bool startRequest(CHostToArmBaseFrame& frame, std::size_t size, SRequest& request, CBaseFrame::FrameList& refusal,
                  std::unique_ptr<CClaim>& claim, bool logAddress = true,
                  const std::function<void(const SVideoPortAddr&, uint8_t)>& beforeLookup = {})
{
    // All offsets in the handlers count from the start of this copy. size must cover the highest
    // offset a handler reads, and at least 11 bytes when beforeLookup is given, because the hook
    // is passed byte 10.
    request.bytes = frame.getDataCopiedVector(size, 0);
    request.addr = SVideoPortAddr::read(request.bytes);
    if (logAddress) {
        spdlog::debug("{} {}", frame.getClassName(), addrText(request.addr));
    }
    // The hook runs ahead of every refusal, so what it records stays recorded even if the source
    // is missing, starting or busy.
    if (beforeLookup) {
        beforeLookup(request.addr, request.bytes.at(10));
    }
    const ELookup lookup = findSource(request.addr, request.found);
    // A card that is still starting is kept apart from an unknown source: it gets the gate's busy
    // answer, not status 10.
    if (lookup == ELookup::CardStarting) {
        refusal = CCardStartGate::busy(frame);
        return false;
    }
    if (lookup != ELookup::Found || request.found.source->getStation() == nullptr) {
        refusal = answer(frame, kStatusInvalid, 0);
        return false;
    }
    request.station = request.found.source->getStation();
    // This has to be the last test. Once it succeeds the mark is taken, and a return before the
    // claim below exists would leave the source busy.
    if (!request.station->TryStartStationLogoWork()) {
        spdlog::warn("qmd_logo stationLogo still working !!!");
        refusal = answer(frame, kStatusBusy, 0);
        return false;
    }
    claim = std::make_unique<CClaim>(request.station);
    return true;
}

// The source resolution: the signal's with a signal, else the EDID's.
std::pair<uint32_t, uint32_t> resolutionOf(const CVideoSource& source)
{
    // Bit 0 of flags decides which record is used. Either one may hold zeros, so a caller that
    // divides by the result must test both values first.
    const tagSVibEachSignalInfo signal = source.GetSignalInfo();
    if ((signal.flags & 0x01) != 0) {
        // The signal record is packed: the pair takes copies, not references to its fields.
        const uint32_t width = signal.width;
        const uint32_t height = signal.height;
        return {width, height};
    }
    const tagSVibVideoEDID edid = source.getVideoEDID();
    return {edid.width, edid.height};
}

// Stores the scale factor of the received values; `keep` marks the parts taken from the stored
// factor, and a picture logo's w and h parts are 1.
void storeScale(const SRequest& r, EStationLogoType type, uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool keepXy,
                bool keepWh)
{
    // An unknown resolution leaves the stored factor as it was and avoids a division by zero; the
    // caller goes on and stores its pixel values anyway. Example: x 480 and y 270 on a 1920 x 1080
    // source give 0.25 and 0.25, and a text of 960 x 540 gives w and h of 0.5.
    const auto [width, height] = resolutionOf(*r.found.source);
    if (width == 0 || height == 0) {
        return;
    }
    // Starting from the stored factor is what lets a position command keep w and h, and a size
    // command keep x and y.
    COMMON::tagSStationLogoScaleFactor factor = r.station->GetStationLogoScaleFactor(type);
    if (!keepXy) {
        factor.x = static_cast<float>(x) / static_cast<float>(width);
        factor.y = static_cast<float>(y) / static_cast<float>(height);
    }
    // For a picture keepWh has no effect and the passed w and h are not used, so 042008 can pass
    // zeros for them.
    if (type != StationLogo_Text) {
        factor.w = 1.0F;
        factor.h = 1.0F;
    } else if (!keepWh) {
        factor.w = static_cast<float>(w) / static_cast<float>(width);
        factor.h = static_cast<float>(h) / static_cast<float>(height);
    }
    r.station->SetStationLogoScaleFactor(type, factor);
}

// Combines the source address with the logo type, so the text and the picture of one source have
// different keys.
tagSStationLogoVideoSourceInfo keyOf(const SVideoPortAddr& a, uint8_t logoType)
{
    tagSStationLogoVideoSourceInfo key;
    key.slot = a.slot;
    key.boardType = a.boardType;
    key.boardIdx = a.boardIdx;
    key.videoType = a.videoType;
    key.videoIdx = a.videoIdx;
    key.logoType = logoType;
    return key;
}

// Step 7: the operation, created after the changes, takes over the source's busy mark.
void queueOperation(CHostToArmBaseFrame& frame, const std::shared_ptr<SFrameWrapper>& wrapper, EStationLogoOp op,
                    const SRequest& r, uint8_t logoType, CClaim& claim,
                    const std::function<void(CStationLogoEvent&)>& prepare = {})
{
    // The order matters. The event is created and prepared while the claim still owns the mark, so
    // an exception up to there frees the source. Then the event is told that it holds the mark,
    // the claim lets go, and only after that is the event queued, since a pool thread may start it
    // at once. A claim can be handed over once, so a handler queues at most one operation.
    auto event =
        std::make_shared<CStationLogoEvent>(op, keyOf(r.addr, logoType), frame.getSn(), interfaceOf(wrapper), nullptr);
    if (prepare) {
        prepare(*event);
    }
    event->setHoldsRunningMark(true);
    claim.handOver();
    CStationLogoEvent::queue(event, EventRunMode_Pool);
}

// Reads the 8 bytes from at to at + 7. For the font colour of a full text frame, at is 27 + 71 =
// 98: bit width at 98, gray at 99, then r, g and b at 100, 102 and 104.
tagSStationLogoColor colorAt(const Bytes& b, std::size_t at)
{
    tagSStationLogoColor color;
    color.bitWidth = b.at(at);
    color.gray = b.at(at + 1);
    color.r = le16(b, at + 2);
    color.g = le16(b, at + 4);
    color.b = le16(b, at + 6);
    return color;
}

// Offsets are relative to the block, which reaches to at + 198. With the block at 10, the font
// name takes 15 to 78, the font size 79, the two colours 81 and 89, the character spacing 107 and
// the text 109 to 208. Bytes at + 87 to at + 96 are skipped. Font name and text are kept in their
// UTF-8 form, whatever encoding the frame used.
tagSStationLogoTextParam textParamAt(const CHostToArmBaseFrame& frame, const Bytes& b, std::size_t at)
{
    tagSStationLogoTextParam p;
    p.fontEffect = b.at(at);
    p.align = b.at(at + 1);
    p.stationLogo_Opacity = b.at(at + 2);
    p.background_Opacity = b.at(at + 3);
    p.customDisplay = b.at(at + 4);
    p.font = convertName(frame, fixedText(b, at + 5, 64)).utf8;
    p.fontSize = le16(b, at + 69);
    p.fontColor = colorAt(b, at + 71);
    p.bgColor = colorAt(b, at + 79);
    p.characterSpacing = le16(b, at + 97);
    p.textContent = convertName(frame, fixedText(b, at + 99, 100)).utf8;
    return p;
}

// The text setting record of 0x0a, 0x0d and 0x1a.
tagSStationLogoTextInfo fullTextOf(const CHostToArmBaseFrame& frame, const SRequest& r)
{
    const Bytes& b = r.bytes;
    tagSStationLogoTextInfo info;
    info.isShow = b.at(10);
    info.display = {le16(b, 11), le16(b, 13), le16(b, 15), le16(b, 17)};
    info.textParam = textParamAt(frame, b, kFullTextBlock);
    info.bitWidthMark = 0;
    // Only this board type gets a 256 x 256 canvas limit here; for other boards the limits keep
    // the defaults of tagSStationLogoTextInfo.
    if (r.addr.boardType == kSmallCanvasBoard) {
        info.maxCanvasWidth = kSmallCanvas;
        info.maxCanvasHeight = kSmallCanvas;
    }
    return info;
}

void storeFullTextScale(const SRequest& r, const tagSStationLogoTextInfo& info)
{
    storeScale(r, StationLogo_Text, info.display.x, info.display.y, info.display.w, info.display.h, false, false);
}

bool pictureTooLarge(uint16_t w, uint16_t h)
{
    // One side over the limit is enough: 512 x 512 passes, 513 x 10 does not. Zero sides pass.
    if (w > kMaxPictureSide || h > kMaxPictureSide) {
        spdlog::warn("qmd_logo stationLogo out of range !!!");
        return true;
    }
    return false;
}

// The standard answer with data.
CBaseFrame::FrameList answerWith(CHostToArmBaseFrame& frame, const std::vector<uint8_t>& data)
{
    // If no reply frame could be built, the list stays empty. The length is passed as 16 bits, so
    // data has to stay below 65536 bytes.
    CBaseFrame::FrameList frames;
    if (auto reply = frame.responseSuccess(static_cast<tagEReturnStatus>(kStatusDone), 0, data.data(),
                                           static_cast<uint16_t>(data.size()), true)) {
        frames.push_back(std::move(reply));
    }
    return frames;
}

}  // namespace

CHostToArmFrame042001::CHostToArmFrame042001(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042002::CHostToArmFrame042002(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042003::CHostToArmFrame042003(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042004::CHostToArmFrame042004(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042005::CHostToArmFrame042005(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042006::CHostToArmFrame042006(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042007::CHostToArmFrame042007(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042008::CHostToArmFrame042008(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame042009::CHostToArmFrame042009(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame04200a::CHostToArmFrame04200a(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame04200b::CHostToArmFrame04200b(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame04200d::CHostToArmFrame04200d(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame04201a::CHostToArmFrame04201a(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame04201c::CHostToArmFrame04201c(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame001c08::CHostToArmFrame001c08(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame001c12::CHostToArmFrame001c12(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame042001::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    // Notes the addressed source and logo type in the device's basic data. Given to startRequest
    // as the hook, so it also happens for a command that is then refused. Without a device, helper
    // or basic data it does nothing.
    const auto remember = [](const SVideoPortAddr& a, uint8_t logoType) {
        CDeviceSimulator* device = getDeviceSimulator();
        CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
        if (hub != nullptr && hub->getBasicData() != nullptr) {
            hub->getBasicData()->setStationLogo(keyOf(a, logoType));
        }
    };
    if (!startRequest(*this, 12, r, refusal, claim, true, remember)) {
        return refusal;
    }
    const uint8_t logoType = r.bytes.at(10);
    const uint8_t on = r.bytes.at(11);
    // Only 0 selects the text; any other value is handled as the picture, while the key keeps the
    // byte as received.
    const EStationLogoType type = logoType == 0 ? StationLogo_Text : StationLogo_Picture;
    const bool changed = r.station->SetStationLogoSwitch(type, on);
    // Text and picture are not shown together: switching one on switches the other off. Switching
    // one off leaves the other alone. The result of this second call is ignored, since only the
    // addressed logo decides whether an operation is queued.
    if (on != 0) {
        r.station->SetStationLogoSwitch(type == StationLogo_Text ? StationLogo_Picture : StationLogo_Text, 0);
    }
    // A switch that already had this value needs no card work; the claim then frees the mark on
    // return. Example: logo type 0 with on 1 queues openText, logo type 1 with on 0 queues
    // closePic.
    if (changed) {
        const EStationLogoOp op =
            type == StationLogo_Text ? (on != 0 ? openText : closeText) : (on != 0 ? openPic : closePic);
        queueOperation(*this, m_frame, op, r, logoType, *claim);
    }
    // Sent for a changed and an unchanged switch alike. It does not carry the result of the queued
    // operation.
    return answer(*this, kStatusDone, 0);
}

CBaseFrame::FrameList CHostToArmFrame042002::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 337, r, refusal, claim)) {
        return refusal;
    }
    // The setter's result tells whether the parameters need an update on the card. When it is
    // false nothing is queued and the claim frees the mark.
    if (r.station->SetStationLogoTextParam(textParamAt(*this, r.bytes, kTextBlock))) {
        queueOperation(*this, m_frame, updateText, r, StationLogo_Text, *claim);
    }
    // Success returns no frame from here, unlike a refusal; queueOperation has given the event
    // this frame's serial number and interface.
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042003::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 18, r, refusal, claim)) {
        return refusal;
    }
    const uint16_t x = le16(r.bytes, 10);
    const uint16_t y = le16(r.bytes, 12);
    const uint16_t w = le16(r.bytes, 14);
    const uint16_t h = le16(r.bytes, 16);
    storeScale(r, StationLogo_Text, x, y, w, h, false, false);
    // Both setters run before either result is tested, so a new position is stored even when the
    // size changed too.
    const bool resized = r.station->SetStationLogoSize(StationLogo_Text, {w, h});
    const bool moved = r.station->SetStationLogoPos(StationLogo_Text, {x, y});
    // One operation covers both changes, because the mark can be handed over only once. A new size
    // needs updateText; a move alone gets by with setTextParam.
    if (resized) {
        queueOperation(*this, m_frame, updateText, r, StationLogo_Text, *claim);
    } else if (moved) {
        queueOperation(*this, m_frame, setTextParam, r, StationLogo_Text, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042004::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 14, r, refusal, claim)) {
        return refusal;
    }
    const uint16_t x = le16(r.bytes, 10);
    const uint16_t y = le16(r.bytes, 12);
    // The zeros stand in for w and h and are not read: keepWh is true, so the size part of the
    // stored factor survives a move.
    storeScale(r, StationLogo_Text, x, y, 0, 0, false, true);
    if (r.station->SetStationLogoPos(StationLogo_Text, {x, y})) {
        queueOperation(*this, m_frame, setTextParam, r, StationLogo_Text, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042005::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 14, r, refusal, claim)) {
        return refusal;
    }
    const uint16_t w = le16(r.bytes, 10);
    const uint16_t h = le16(r.bytes, 12);
    // The reverse of 042004: x and y are ignored through keepXy, and only the size part of the
    // factor is recalculated.
    storeScale(r, StationLogo_Text, 0, 0, w, h, true, false);
    if (r.station->SetStationLogoSize(StationLogo_Text, {w, h})) {
        queueOperation(*this, m_frame, updateText, r, StationLogo_Text, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042006::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 13, r, refusal, claim)) {
        return refusal;
    }
    // Opacity alone goes through updatePic, the operation also used for a new picture size, not
    // through setPicParam, which serves moves.
    if (r.station->SetStationLogoPicOpacity(r.bytes.at(10))) {
        queueOperation(*this, m_frame, updatePic, r, StationLogo_Picture, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042007::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 18, r, refusal, claim)) {
        return refusal;
    }
    const uint16_t x = le16(r.bytes, 10);
    const uint16_t y = le16(r.bytes, 12);
    const uint16_t w = le16(r.bytes, 14);
    const uint16_t h = le16(r.bytes, 16);
    // Tested before anything is stored, so a refused rectangle leaves the scale, size and position
    // untouched. This command answers 10 for an oversized picture, where 042009, 04200b and the
    // imports answer 53.
    if (pictureTooLarge(w, h)) {
        return answer(*this, kStatusInvalid, 0);
    }
    storeScale(r, StationLogo_Picture, x, y, w, h, false, false);
    const bool resized = r.station->SetStationLogoSize(StationLogo_Picture, {w, h});
    const bool moved = r.station->SetStationLogoPos(StationLogo_Picture, {x, y});
    // As with the text rectangle, a new size decides the operation and setPicParam is queued only
    // for a pure move.
    if (resized) {
        queueOperation(*this, m_frame, updatePic, r, StationLogo_Picture, *claim);
    } else if (moved) {
        queueOperation(*this, m_frame, setPicParam, r, StationLogo_Picture, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042008::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 14, r, refusal, claim)) {
        return refusal;
    }
    const uint16_t x = le16(r.bytes, 10);
    const uint16_t y = le16(r.bytes, 12);
    // keepWh may be false here, since storeScale sets the w and h parts of a picture to 1 in any
    // case.
    storeScale(r, StationLogo_Picture, x, y, 0, 0, false, false);
    if (r.station->SetStationLogoPos(StationLogo_Picture, {x, y})) {
        queueOperation(*this, m_frame, setPicParam, r, StationLogo_Picture, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame042009::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 14, r, refusal, claim)) {
        return refusal;
    }
    const uint16_t w = le16(r.bytes, 10);
    const uint16_t h = le16(r.bytes, 12);
    if (pictureTooLarge(w, h)) {
        return answer(*this, kStatusOutOfRange, 0);
    }
    // No scale is stored: a size command brings no new position, and the size parts of a picture's
    // factor are fixed at 1.
    if (r.station->SetStationLogoSize(StationLogo_Picture, {w, h})) {
        queueOperation(*this, m_frame, updatePic, r, StationLogo_Picture, *claim);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame04200a::localProcess()
{
    dumpFrame();
    spdlog::debug("CHostToArmFrame04200a received");
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, kFullTextSize, r, refusal, claim)) {
        return refusal;
    }
    spdlog::info("CHostToArmFrame04200a {}", addrText(r.addr));
    const tagSStationLogoTextInfo info = fullTextOf(*this, r);
    storeFullTextScale(r, info);
    // directSize is bit 1 of customDisplay, so a value of 2 logs 1 and a value of 1 logs 0.
    spdlog::debug("CHostToArmFrame04200a w {} h {} directSize {} fontSize {} opacity {} bgOpacity {}", info.display.w,
                  info.display.h, (info.textParam.customDisplay >> 1) & 1, info.textParam.fontSize,
                  info.textParam.stationLogo_Opacity, info.textParam.background_Opacity);
    // No change test here, in contrast to the single-value commands: sending the same setting
    // again still queues updateText.
    r.station->SetStationLogoInfo(info);
    queueOperation(*this, m_frame, updateText, r, StationLogo_Text, *claim);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame04200b::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, 24, r, refusal, claim)) {
        return refusal;
    }
    // Bytes 12, 13, 22 and 23 of the frame are not read.
    const uint8_t on = r.bytes.at(10);
    const uint8_t opacity = r.bytes.at(11);
    const uint16_t x = le16(r.bytes, 14);
    const uint16_t y = le16(r.bytes, 16);
    const uint16_t w = le16(r.bytes, 18);
    const uint16_t h = le16(r.bytes, 20);
    if (pictureTooLarge(w, h)) {
        return answer(*this, kStatusOutOfRange, 0);
    }
    // Fetched for the log line only; storeScale looks up the resolution again and does its own
    // zero test.
    const auto [width, height] = resolutionOf(*r.found.source);
    spdlog::info("CHostToArmFrame04200b scale of {} x {}", width, height);
    storeScale(r, StationLogo_Picture, x, y, w, h, false, false);
    r.station->SetStationLogoSwitch(StationLogo_Picture, on);
    // Keeps the rule of 042001 that a picture switched on turns the text off.
    if (on != 0) {
        r.station->SetStationLogoSwitch(StationLogo_Text, 0);
    }
    r.station->SetStationLogoPos(StationLogo_Picture, {x, y});
    r.station->SetStationLogoSize(StationLogo_Picture, {w, h});
    r.station->SetStationLogoPicOpacity(opacity);
    // Queued whatever the setters returned, and also when the picture is switched off, so the card
    // gets the whole setting in one updatePic.
    queueOperation(*this, m_frame, updatePic, r, StationLogo_Picture, *claim);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame04200d::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, kFullTextSize, r, refusal, claim)) {
        return refusal;
    }
    const tagSStationLogoTextInfo info = fullTextOf(*this, r);
    storeFullTextScale(r, info);
    // Nothing is drawn: the renderer only receives the parameters and is then asked for the canvas
    // size. Of the request, just the scale factor is written to the station, and as no operation
    // is queued the claim frees the mark on return.
    auto renderer = std::make_shared<CSkia>();
    CStationLogoParamCalculation::setParamToGraphicsProcessor(info, renderer, false);
    int width = 0;
    int height = 0;
    renderer->getCanvasSize(width, height);
    spdlog::debug("CHostToArmFrame04200d canvas {} x {}", width, height);
    // Width and height go out low byte first, 16 bits each, and bytes 4 to 11 stay zero. A width
    // of 300 (0x012C) becomes 0x2C, 0x01.
    std::vector<uint8_t> data(12, 0);
    data[0] = static_cast<uint8_t>(width);
    data[1] = static_cast<uint8_t>(width >> 8);
    data[2] = static_cast<uint8_t>(height);
    data[3] = static_cast<uint8_t>(height >> 8);
    return answerWith(*this, data);
}

CBaseFrame::FrameList CHostToArmFrame04201a::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    if (!startRequest(*this, kFullTextSize, r, refusal, claim)) {
        return refusal;
    }
    spdlog::info("CHostToArmFrame04201a {}", addrText(r.addr));
    const tagSStationLogoTextInfo info = fullTextOf(*this, r);
    storeFullTextScale(r, info);
    spdlog::info("CHostToArmFrame04201a display {} {} {} {} align {} text {}", info.display.x, info.display.y,
                 info.display.w, info.display.h, info.textParam.align, info.textParam.textContent);
    const std::string folder = CPlatformPaths::rootPath(kPreviewDir);
    // Previews of an earlier run belong to no source any more.
    static std::once_flag s_earlierRunCleared;
    // Runs once per process and before the first preview is written. Concurrent callers wait in
    // call_once until the folder has been cleared, so no fresh preview is deleted.
    std::call_once(s_earlierRunCleared, [&folder] { CFileHandler::ClearFolder(folder); });
    CFileHandler::CreatedFolder(folder);
    CFileHandler::ChmodAllRWX(folder);
    const std::string path = folder + "/" + CStationLogoEvent::generateTextFileName();
    auto renderer = std::make_shared<CSkia>();
    // The drawing parameters are worked out for the display size, the same w and h that the
    // picture is then drawn with; info itself stays unchanged.
    const tagSStationLogoTextInfo thumbnail =
        CStationLogoParamCalculation::calThumbnailParam(info, info.display.w, info.display.h);
    CStationLogoParamCalculation::setParamToGraphicsProcessor(thumbnail, renderer, info.textParam.align == 1);
    renderer->wantToDrawThumbnail();
    // A host must not be handed a path to a picture that was never written.
    if (!renderer->drawTextImageThumbnail(info.display.w, info.display.h, path) || !CFileHandler::SyncFile(path)) {
        spdlog::error("CHostToArmFrame04201a preview {} not written", path);
        // Drawing may have succeeded and only the sync failed, so a file can be left behind; it is
        // removed because the station has not recorded its path and no later preview would replace
        // it.
        CFileHandler::RemoveFile(path);
        return answer(*this, static_cast<uint16_t>(ReturnStatus_Failed), 0);
    }
    CFileHandler::ChmodAllRWX(path);
    // A host shows a preview right after asking for it: each source keeps its last one only.
    if (const std::string previous = r.station->ReplaceStationLogoPreview(path);
        !previous.empty() && previous != path) {
        // The old file goes only after the new one is written and recorded. The comparison with
        // path protects the new picture should both names be equal.
        CFileHandler::RemoveFile(previous);
    }
    const std::string utf8 = CCharConvert::safeGetUtf8(path);
    spdlog::info("CHostToArmFrame04201a preview {} length {}", utf8, utf8.size());
    // The length counts a closing zero byte, which the zero-filled vector already holds. A 60-byte
    // path gives n = 61 and 71 bytes of data: bytes 0 to 5 zero, the length in 6 to 9 with its low
    // byte first, the path in 10 to 69 and the zero at 70.
    const auto n = static_cast<uint32_t>(utf8.size() + 1);
    std::vector<uint8_t> data(10 + n, 0);
    for (int i = 0; i < 4; ++i) {
        data[6 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    }
    std::copy(utf8.begin(), utf8.end(), data.begin() + 10);
    return answerWith(*this, data);
}

CBaseFrame::FrameList CHostToArmFrame04201c::localProcess()
{
    dumpFrame();
    SRequest r;
    FrameList refusal;
    std::unique_ptr<CClaim> claim;
    // Ten bytes are enough, as this command carries nothing after the address and passes no hook
    // that would need byte 10.
    if (!startRequest(*this, 10, r, refusal, claim, false)) {
        return refusal;
    }
    tagSStationLogoPicInfo previous;
    // Read before the reset overwrites it: whether the picture was shown decides below if the card
    // has any work to do.
    r.station->GetStationLogoInfo(previous);
    const bool wasShown = previous.isShow != 0;
    tagSStationLogoPicInfo reset;
    reset.isShow = 0;
    reset.isDefault = 1;
    r.station->SetStationLogoInfo(reset);
    r.station->SetStationLogoScaleFactor(StationLogo_Picture, {1.0F, 1.0F, 1.0F, 1.0F});
    const SBoard card = r.addr.key();
    // The save is asked for after the defaults are in the station, so that they are what gets
    // saved. Without a thread manager or save thread this step is skipped and the command still
    // succeeds.
    if (CThreadManager* threads = CCenterManager::getInstance()->getThreadManager()) {
        if (auto saver = threads->getSaveProcessorParamThread()) {
            saver->saveSubBoardParam(card.slot, card.type);
        }
    }
    // Reports the card's state to the host side after the reset, so it has to stay below the
    // setters above.
    pushForCard<CUpload0006, CUpload002a>(*this, card);
    // The card must stop keying a picture the device no longer names.
    if (wasShown) {
        queueOperation(*this, m_frame, closePic, r, StationLogo_Picture, *claim);
    }
    return answer(*this, kStatusDone, 0);
}

namespace {

// Common form of the two import frames, which differ only in how they carry the path and where
// their settings block starts.
struct SImport {
    SVideoPortAddr addr;
    std::string path;
    Bytes settings;
};

CBaseFrame::FrameList importPicture(CHostToArmBaseFrame& frame, const std::shared_ptr<SFrameWrapper>& wrapper,
                                    const SImport& request, bool newer)
{
    spdlog::info("{} {}", frame.getClassName(), addrText(request.addr));
    spdlog::debug("{} path {}", frame.getClassName(), request.path);
    // With an error code is_regular_file does not throw; a path that cannot be examined counts as
    // no file and gives status 52. This comes before the source lookup, so a bad path answers 52
    // even when the source does not exist either.
    std::error_code error;
    if (request.path.empty() || !std::filesystem::is_regular_file(request.path, error)) {
        return answer(frame, kStatusFileMissing, 0);
    }
    SSource found;
    const ELookup lookup = findSource(request.addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(frame);
    }
    if (lookup != ELookup::Found || found.source->getStation() == nullptr) {
        return answer(frame, kStatusInvalid, 0);
    }
    CVideoSourceStation* station = found.source->getStation();
    // From here on the steps match startRequest, which cannot be used because it reads the address
    // from a frame copy of fixed size. newer changes only the wording of log lines, not the
    // outcome.
    if (!station->TryStartStationLogoWork()) {
        spdlog::warn(newer ? "qmd_logo CHostToArmFrame001c12 stationLogo still working !!!"
                           : "qmd_logo stationLogo still working !!!");
        return answer(frame, kStatusBusy, 0);
    }
    // Must directly follow the successful mark, so that the range refusal below gives it back.
    CClaim claim(station);
    const Bytes& s = request.settings;
    CStationLogoEvent::SImportRequest import;
    import.path = request.path;
    import.display = {le16(s, 10), le16(s, 12), le16(s, 14), le16(s, 16)};
    import.opacity = s.at(22);
    import.isDefault = s.at(23);
    // The same limit as pictureTooLarge, written out so that the newer form can log the size.
    if (import.display.w > kMaxPictureSide || import.display.h > kMaxPictureSide) {
        if (newer) {
            spdlog::warn("qmd_logo CHostToArmFrame001c12 stationLogo out of range, width:{}, height:{} !!!",
                         import.display.w, import.display.h);
        } else {
            spdlog::warn("qmd_logo stationLogo out of range !!!");
        }
        return answer(frame, kStatusOutOfRange, 0);
    }
    // Without a known resolution hasScale is not set and the event goes without a factor from
    // here. Example: x 192 on a width of 1920 gives 0.1. The values stay in the import request;
    // this function does not write them to the station.
    const auto [width, height] = resolutionOf(*found.source);
    if (width != 0 && height != 0) {
        import.hasScale = true;
        import.scale = {static_cast<float>(import.display.x) / static_cast<float>(width),
                        static_cast<float>(import.display.y) / static_cast<float>(height), 1.0F, 1.0F};
    }
    spdlog::debug("{} default {} display {} {} {} {} path {}", frame.getClassName(), import.isDefault, import.display.x,
                  import.display.y, import.display.w, import.display.h, import.path);
    // Filled by hand for queueOperation, with bytes left empty: the settings come from
    // request.settings instead.
    SRequest r;
    r.addr = request.addr;
    r.found = found;
    r.station = station;
    // The lambda may hold import by reference because queueOperation calls it before returning; it
    // is not kept for the pool thread.
    queueOperation(frame, wrapper, importPic, r, StationLogo_Picture, claim,
                   [&import](CStationLogoEvent& event) { event.setImportRequest(import); });
    return answer(frame, kStatusDone, 0);
}

}  // namespace

CBaseFrame::FrameList CHostToArmFrame001c08::localProcess()
{
    const Bytes bytes = getDataCopiedVector(kOlderImportSize, 0);
    dumpFrame();
    SImport request;
    request.addr = SVideoPortAddr::read(bytes);
    // The path field takes bytes 10 to 265, whatever the real length of the path.
    const std::string raw = fixedText(bytes, 10, 256);
    // With the UTF-8 flag this older form takes its path exactly as received.
    request.path = isUtf8() ? raw : getEncodingString(raw, EncodeMode_UTF8);
    // Cuts out bytes 266 to 289, exactly up to the end of the 290 copied bytes, so the copy must
    // have its full length.
    request.settings = Bytes(bytes.begin() + 266, bytes.begin() + 266 + kSettingsBlock);
    return importPicture(*this, m_frame, request, false);
}

CBaseFrame::FrameList CHostToArmFrame001c12::localProcess()
{
    // The first 14 bytes are the fixed head, with the path length in bytes 10 to 13.
    const uint32_t length = le32(getDataCopiedVector(14, 0), 10);
    // A length of 2048 still passes. The refusal comes before the dump, the path copy and the
    // offset 14 + length, so none of them works with an unchecked value.
    if (length > kMaxPathLength) {
        spdlog::error("CHostToArmFrame001c12 stationLogo image nameLen:{} is too long", length);
        return answer(*this, kStatusInvalid, 0);
    }
    dumpFrame();
    SImport request;
    request.addr = SVideoPortAddr::read(getDataCopiedVector(6, 0));
    const Bytes path = getDataCopiedVector(length, 14);
    // Here the path goes through getEncodingString with or without the UTF-8 flag; the flag only
    // chooses the mode.
    request.path = getEncodingString(path.data(), path.size(), isUtf8() ? EncodeMode_UTF8 : EncodeMode_GBK);
    // The settings follow the path directly, so their place moves with its length: a 40-byte path
    // puts them at 54 to 77.
    request.settings = getDataCopiedVector(kSettingsBlock, 14 + length);
    return importPicture(*this, m_frame, request, true);
}
