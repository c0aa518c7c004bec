/*
 * Decodes seven host commands that add, switch, resize, delete or rename the clips of a video
 * source, applies them to the source's clip object and reports the result. Each handler copies its
 * payload, logs it, resolves the port address with findSource and then changes the clip list. The
 * two add handlers share addClip and the two rename handlers share renameClip. Changes visible on
 * screens go through screensShowing to the affected output groups before the card's clip answers
 * are pushed and the card is saved. A card that is still starting gets the busy answer and nothing
 * is changed.
 */
#include "module/subBoard/IO/input/htaFrameProcess/CMultiClipCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/htaFrameProcess/InputSourceCommandSupport.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"
#include "runtime/errorCode/CErrorCode.h"

#include <spdlog/spdlog.h>

#include <set>
#include <utility>
#include <vector>

using namespace inputcmd;

namespace {
// These objects do their work by being constructed at static initialisation: each ties a handler
// class to its name in the object factory. No other code here refers to them, though removing one
// would leave its command unregistered.
CObjectFactory::Register1<CHostToArmFrame040701> s_register040701("CHostToArmFrame040701");
CObjectFactory::Register1<CHostToArmFrame040702> s_register040702("CHostToArmFrame040702");
CObjectFactory::Register1<CHostToArmFrame040703> s_register040703("CHostToArmFrame040703");
CObjectFactory::Register1<CHostToArmFrame040704> s_register040704("CHostToArmFrame040704");
CObjectFactory::Register1<CHostToArmFrame040705> s_register040705("CHostToArmFrame040705");
CObjectFactory::Register1<CHostToArmFrame040706> s_register040706("CHostToArmFrame040706");
CObjectFactory::Register1<CHostToArmFrame040707> s_register040707("CHostToArmFrame040707");

constexpr std::size_t kFixedNameLength = 32;
// Upper bound for the host-supplied length, checked before that length is used to copy any text.
// 2048 is still accepted, 2049 is refused.
constexpr uint32_t kMaxNameLength = 2048;
constexpr auto kInvalid = static_cast<uint16_t>(EErrorCode::invalid_argument);
constexpr auto kNoFreeId = static_cast<uint16_t>(EErrorCode::resource_quantity_limit_exceeded);
constexpr auto kNoSource = static_cast<uint16_t>(EErrorCode::unknown);

// Walks from the simulator through its helper to the output group manager. Any null on the way
// gives an empty list, so callers can loop over the result or pass it on without a check of their
// own.
std::vector<std::shared_ptr<COutputGroup>> screensShowing(const CInputPortSimulator* port, uint8_t clipId)
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    return screens != nullptr ? screens->getOutputGroupsByInputPortAndClipId(port, clipId)
                              : std::vector<std::shared_ptr<COutputGroup>>{};
}

// The clip answers for the card, then its immediate save.
void reportClips(const CHostToArmBaseFrame& frame, const SSource& found, const SBoard& key)
{
    pushForCard<CUpload000c, CUpload0027>(frame, key);
    save({found.card}, true);
}

// The steps of both add commands after the payload was read and logged.
CBaseFrame::FrameList addClip(CHostToArmBaseFrame& frame, const SVideoPortAddr& addr, SVibVideoMultiClip clip,
                              bool rescale)
{
    // Filled in by findSource; its source, port and card are used only after the lookup has
    // returned Found.
    SSource found;
    switch (findSource(addr, found)) {
        case ELookup::Found: break;
        case ELookup::NoCardOrPort: return answer(frame, kInvalid, 0);
        case ELookup::CardStarting: return CCardStartGate::busy(frame);
        // Every remaining lookup result ends here, including a port that has no source.
        default: return answer(frame, kNoSource, 0);
    }
    CVideoSourceClip* clips = found.source->getClipObj();
    // The clip is moved into the list, so it must not be read after this call; later steps refer
    // to it by id. Zero can signal failure because id 0 belongs to the main clip, which is never
    // handed out for an added one.
    const uint32_t id = clips->AddVibVideoMultiClip_generateID(std::move(clip));
    // A full list adds nothing: the host is told so, and there is nothing to report or save.
    if (id == 0) {
        return answer(frame, kNoFreeId, 0);
    }
    // Has to follow the add, since the scale factor is updated by the new id. Only 040707 asks for
    // it.
    if (rescale) {
        clips->updateVideoScaleFactor(id & 0xFF);
    }
    reportClips(frame, found, addr.key());
    // Status 0 with the new id as the value; the mask keeps the low eight bits, matching the
    // one-byte id that the other clip commands read at byte 6.
    return answer(frame, 0, static_cast<uint16_t>(id & 0xFF));
}

// The name steps of both rename commands: a GBK name that does not convert keeps the old one.
CBaseFrame::FrameList renameClip(CHostToArmBaseFrame& frame, const SVideoPortAddr& addr, uint8_t id, const SName& name,
                                 const char* who)
{
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(frame);
    }
    // A missing card, port or source ends a rename without an answer, unlike an add, which returns
    // a status.
    if (lookup != ELookup::Found) {
        return {};
    }
    // A failed conversion skips only the setter. The push and the save below still run, so the
    // host is sent the name that was kept.
    if (name.failed) {
        spdlog::error("{} name of clip {} is not GBK, the name is kept", who, id);
    } else {
        found.source->getClipObj()->SetVibVideoMultiClipName(id, name.utf8);
    }
    reportClips(frame, found, found.card->getBoardKey());
    return {};
}
}  // namespace

CHostToArmFrame040701::CHostToArmFrame040701(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040701::~CHostToArmFrame040701() = default;

CBaseFrame::FrameList CHostToArmFrame040701::localProcess()
{
    // Layout of the 47 bytes: address 0 to 5, name 6 to 37, flag 38, then four u16 values from 39
    // to 46.
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const std::string received = fixedText(p, 6, kFixedNameLength);
    SVibVideoMultiClip clip;
    clip.enable = p[38];
    // The values are little-endian and unsigned: bytes 80 07 hex give 0x0780, which is 1920. A
    // negative position cannot be expressed here; 040707 carries signed ones.
    clip.x = le16(p, 39);
    clip.y = le16(p, 41);
    clip.width = le16(p, 43);
    clip.height = le16(p, 45);
    dumpFrame();
    spdlog::info("CHostToArmFrame040701 {}, bClip={}\uff0cx={}\uff0cy={},width={},height={},name={}", addrText(addr),
                 clip.enable, clip.x, clip.y, clip.width, clip.height, received);
    spdlog::info("tarvik Clip CHostToArmFrame040701 multiClip.width {} h{}", clip.width, clip.height);
    // Converted only after logging, so the log line above shows the name as received.
    clip.name = convertName(*this, received).utf8;
    return addClip(*this, addr, std::move(clip), false);
}

CHostToArmFrame040707::CHostToArmFrame040707(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040707::~CHostToArmFrame040707() = default;

CBaseFrame::FrameList CHostToArmFrame040707::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    // The fixed part is copied first because it holds the length needed to copy the name. Bytes 7
    // and 24 to 31 are not read.
    const uint32_t length = le32(p, 32);
    spdlog::info("CHostToArmFrame040707::localProcess pMultiClipData->nameLen {}", length);
    if (length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame040707::localProcess pMultiClipData->nameLen:{} is too long. ", length);
        return answer(*this, kInvalid, 0);
    }
    // The second argument is the start offset. With a length of 5 this copies bytes 36 to 40,
    // directly behind the fixed part.
    const Bytes text = getDataCopiedVector(length, kPayloadLength);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    SVibVideoMultiClip clip;
    clip.enable = p[6];
    // The cast restores the sign: 0xFFFFFFF6 becomes -10. The log line below casts back to
    // unsigned and prints the same value as 4294967286.
    clip.x = static_cast<int32_t>(le32(p, 8));
    clip.y = static_cast<int32_t>(le32(p, 12));
    clip.width = le32(p, 16);
    clip.height = le32(p, 20);
    clip.name = convertName(*this, fixedText(text, 0, text.size())).utf8;
    dumpFrame();
    spdlog::info("CHostToArmFrame040707 {}, bClip={}\uff0cx={}\uff0cy={},width={},height={},name={}", addrText(addr),
                 clip.enable, static_cast<uint32_t>(clip.x), static_cast<uint32_t>(clip.y), clip.width, clip.height,
                 clip.name);
    spdlog::info("tarvik Clip CHostToArmFrame040707 multiClip.width:{}, heigt:{}", clip.width, clip.height);
    return addClip(*this, addr, std::move(clip), true);
}

CHostToArmFrame040702::CHostToArmFrame040702(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040702::~CHostToArmFrame040702() = default;

CBaseFrame::FrameList CHostToArmFrame040702::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const uint8_t id = p[6];
    dumpFrame();
    spdlog::info("{}, bClip={}", addrText(addr), p[7]);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found) {
        return {};
    }
    // The setter's result guards only the frames to the screens. The report below stays outside
    // the condition, so a request that repeats the current flag is still pushed and saved.
    if (found.source->getClipObj()->EnableVibVideoClip(id, p[7])) {
        sendClipToScreens(screensShowing(found.port, id));
    }
    reportClips(*this, found, found.card->getBoardKey());
    return {};
}

CHostToArmFrame040703::CHostToArmFrame040703(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040703::~CHostToArmFrame040703() = default;

CBaseFrame::FrameList CHostToArmFrame040703::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const uint8_t id = p[6];
    // Holds the rectangle as requested, and the log prints it that way: a width of 40 is logged as
    // 40 although the clip stores 64.
    const SClipRect rect{le16(p, 7), le16(p, 9), le16(p, 11), le16(p, 13)};
    dumpFrame();
    spdlog::info("CHostToArmFrame040703 {}, x={}\uff0cy={},width={},height={}", addrText(addr), rect.x, rect.y,
                 rect.width, rect.height);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    // The order of the two tests matters: the source is touched only once the lookup has
    // succeeded. An unchanged rectangle leaves here too, with no frame, push or save.
    if (lookup != ELookup::Found || !found.source->getClipObj()->ModifyVibVideoMultiClipInfo(id, rect)) {
        return {};
    }
    // Runs after the clip has been modified, so the screens are sent the new rectangle.
    sendClipToScreens(screensShowing(found.port, id));
    reportClips(*this, found, found.card->getBoardKey());
    return {};
}

CHostToArmFrame040704::CHostToArmFrame040704(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040704::~CHostToArmFrame040704() = default;

CBaseFrame::FrameList CHostToArmFrame040704::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const uint8_t id = p[6];
    dumpFrame();
    spdlog::info("{}, id={}", addrText(addr), id);
    SSource found;
    const ELookup lookup = findSource(addr, found);
    if (lookup == ELookup::CardStarting) {
        return CCardStartGate::busy(*this);
    }
    if (lookup != ELookup::Found || !found.source->getClipObj()->DeleteVibVideoMultiClip(id)) {
        return {};
    }
    // The layers keep the deleted id; they lose their validity, so their screens stop sending them.
    const std::vector<std::shared_ptr<COutputGroup>> screens = screensShowing(found.port, id);
    // Pushes are collected and handed over in one call, which keeps the screens' entries ahead of
    // the card's clip answers.
    IDataToHost::PushList pushes;
    // Gathers the changed layer objects and the card for a single save; as a set it holds each
    // pointer once.
    std::set<IBaseStoreParam*> saves;
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        COutputGroupLayer* layers = screen->getLayer();
        // Updates the validity of this screen's layers and tells whether anything changed. Without
        // a change the screen gets neither a push nor a save, but it stays in the list sent below.
        if (!layers->updateLayerInfoValid()) {
            continue;
        }
        auto push = getSharedPtrUploadObj<CUpload0036>();
        // One push object per screen, each carrying a single output group index.
        push->setOutputGroups({screen->getOutputGroupIdx()});
        pushes.push_back(std::move(push));
        saves.insert(layers);
    }
    // Must come after the loop: the layers have to be marked invalid before their screens are
    // sent, or the deleted clip would still be included.
    sendClipToScreens(screens);
    appendForCard<CUpload000c, CUpload0027>(pushes, *this, found.card->getBoardKey());
    IDataToHost::pushSharedPtrToHost(pushes, UploadMethod_Active);
    // The card is saved even when no layer changed, because its clip list has lost an entry.
    saves.insert(found.card);
    save(saves, true);
    return {};
}

CHostToArmFrame040705::CHostToArmFrame040705(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040705::~CHostToArmFrame040705() = default;

CBaseFrame::FrameList CHostToArmFrame040705::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const uint8_t id = p[6];
    // The name follows the id directly: 7 + 32 gives the payload length of 39.
    const std::string received = fixedText(p, 7, kFixedNameLength);
    dumpFrame();
    spdlog::info("CHostToArmFrame040705 {}, id={},str={}", addrText(addr), id, received);
    return renameClip(*this, addr, id, convertName(*this, received), "CHostToArmFrame040705");
}

CHostToArmFrame040706::CHostToArmFrame040706(std::string className) : CHostToArmFrame04(std::move(className)) {}
CHostToArmFrame040706::~CHostToArmFrame040706() = default;

CBaseFrame::FrameList CHostToArmFrame040706::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const uint32_t length = le32(p, 10);
    // Checked before the address is looked up, so an overlong name is refused with an answer even
    // if the port does not exist. Bytes 7 to 9, between the id and the length, are not read.
    if (length > kMaxNameLength) {
        spdlog::error("CHostToArmFrame040706 device nameLen:{} is too long", length);
        return answer(*this, kInvalid, 0);
    }
    const Bytes text = getDataCopiedVector(length, kPayloadLength);
    // The conversion result is passed on whole, because renameClip needs the failed flag as well
    // as the text.
    const SName name = convertName(*this, fixedText(text, 0, text.size()));
    const SVideoPortAddr addr = SVideoPortAddr::read(p);
    const uint8_t id = p[6];
    dumpFrame();
    spdlog::info("CHostToArmFrame040706 {}, id={},str={}", addrText(addr), id, name.utf8);
    return renameClip(*this, addr, id, name, "CHostToArmFrame040706");
}
