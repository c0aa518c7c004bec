/*
 * Assembles the report of the chosen screens from many single-answer pushes. The constructor
 * creates the pushes, keeps them in m_parts and links them into the sub-push list, where fillFrame
 * looks them up by type. The fill starts with the screen list, then takes one screen after
 * another, setting a push's target, filling it and appending the packets, and ends with the preset
 * push. The screens share the same push objects, so each setter call must stay paired with the
 * fill that follows it. The creator sets m_outputGroups beforehand.
 */
#include "module/og/outputGroup/CUploadOutputGrpoupManager.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/3D/CDetect0053.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/color/CDetect003d.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/CDetect003a.h"
#include "module/og/layer/CDetect0044.h"
#include "module/og/layer/CDetect0049.h"
#include "module/og/networkPort/CDetect08b9.h"
#include "module/og/osd/CTextOsdAnswers.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CDetect0038.h"
#include "module/og/outputGroup/CDetect004a.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/CDetect01b9.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/CUpload0056.h"
#include "module/og/outputGroup/CUploadOutputGroupPreset.h"
#include "module/og/presetScenes/CDetectSceneGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/realTimeParam/CDetect004b.h"
#include "module/og/splitLine/CDetect004d.h"
#include "module/og/vsync/CDetect0055.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <iterator>
#include <utility>

namespace {
// This static object registers the class during program start-up, so that a creator can ask for it
// by this text alone.
CObjectFactory::Register1<CUploadOutputGrpoupManager> s_register("CUploadOutputGrpoupManager");

// Takes the packets by value, so a fill's temporary result can be passed straight in, and moves
// them behind those already collected; their order is kept.
void append(CBaseFrame::FrameList& all, CBaseFrame::FrameList part)
{
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

// Limits a push twin to the one screen and fills it.
template <class Push>
void fillFor(Push* push, SScreenGroupId screen, CBaseFrame::FrameList& all)
{
    // The list of one element points the shared push at this screen, replacing the target of the
    // screen before. The fill passes false because this answer does not end the report.
    push->setOutputGroups({screen});
    append(all, push->fillFrame(false));
}

// The ids of the screen's items of one kind.
void fillIds(CUpload0033* ids, EOGParamCntType kind, SScreenGroupId screen, CBaseFrame::FrameList& all)
{
    // One push object serves five kinds of item per screen, so the kind and the screen are set
    // together before each fill.
    ids->setParamID(kind, screen);
    append(all, ids->fillFrame(false));
}

// The OSDs of one screen, in the older form, then in the newer one.
template <class Older, class Newer>
void fillOsds(Older* older, Newer* newer, SScreenGroupId screen, CBaseFrame::FrameList& all)
{
    // Fits two types that both offer setPushPararms and fillFrame; fillFrame of the manager uses
    // it for the subtitle pair and again for the picture pair.
    older->setPushPararms(screen);
    append(all, older->fillFrame(false));
    newer->setPushPararms(screen);
    append(all, newer->fillFrame(false));
}
}  // namespace

CUploadOutputGrpoupManager::CUploadOutputGrpoupManager(std::string className) : IDataToHost(std::move(className))
{
    // The order of creation does not decide the order of the packets, as fillFrame picks each push
    // by its type. A type that fillFrame looks up has to be created here, because the pointer
    // found is used directly.
    m_parts.push_back(std::make_unique<Obsolete::CUpload003a>("CUpload003a"));
    m_parts.push_back(std::make_unique<CUpload004f>("CUpload004f"));
    m_parts.push_back(std::make_unique<CUpload03b9>("CUpload03b9"));
    m_parts.push_back(std::make_unique<CUpload0045>("CUpload0045"));
    m_parts.push_back(std::make_unique<CUpload005a>("CUpload005a"));
    m_parts.push_back(std::make_unique<CUpload003d>("CUpload003d"));
    m_parts.push_back(std::make_unique<CUpload003e>("CUpload003e"));
    m_parts.push_back(std::make_unique<CUpload0033>("CUpload0033"));
    m_parts.push_back(std::make_unique<CUpload0034>("CUpload0034"));
    m_parts.push_back(std::make_unique<CUpload0035>("CUpload0035"));
    m_parts.push_back(std::make_unique<CUpload0036>("CUpload0036"));
    m_parts.push_back(std::make_unique<Obsolete::CUpload0037>("CUpload0037"));
    m_parts.push_back(std::make_unique<Obsolete::CUpload0038>("CUpload0038"));
    m_parts.push_back(std::make_unique<CUpload01b9>("CUpload01b9"));
    m_parts.push_back(std::make_unique<CUpload003f>("CUpload003f"));
    m_parts.push_back(std::make_unique<CUpload0044>("CUpload0044"));
    m_parts.push_back(std::make_unique<CUpload0049>("CUpload0049"));
    m_parts.push_back(std::make_unique<CUpload004a>("CUpload004a"));
    m_parts.push_back(std::make_unique<CUpload004b>("CUpload004b"));
    m_parts.push_back(std::make_unique<CUpload004d>("CUpload004d"));
    m_parts.push_back(std::make_unique<CUpload0053>("CUpload0053"));
    m_parts.push_back(std::make_unique<CUpload0055>("CUpload0055"));
    m_parts.push_back(std::make_unique<CUpload0056>("CUpload0056"));
    m_parts.push_back(std::make_unique<CUpload0057>("CUpload0057"));
    m_parts.push_back(std::make_unique<Obsolete::CUpload003c>("CUpload003c"));
    m_parts.push_back(std::make_unique<CUpload06b9>("CUpload06b9"));
    m_parts.push_back(std::make_unique<Obsolete::CUpload003b>("CUpload003b"));
    m_parts.push_back(std::make_unique<CUpload05b9>("CUpload05b9"));
    m_parts.push_back(std::make_unique<CUpload0042>("CUpload0042"));
    m_parts.push_back(std::make_unique<CUpload04b9>("CUpload04b9"));
    m_parts.push_back(std::make_unique<CUpload08b9>("CUpload08b9"));
    m_parts.push_back(std::make_unique<CUploadOutputGroupPreset>("CUploadOutputGroupPreset"));
    for (const auto& part : m_parts) {
        // The list gets a bare pointer while m_parts keeps the ownership, so a part must stay
        // alive for as long as it is linked.
        addPushObj(part.get());
    }
}

CUploadOutputGrpoupManager::~CUploadOutputGrpoupManager()
{
    spdlog::info("CUploadOutputGrpoupManager::~CUploadOutputGrpoupManager");
    {
        // Unlinking comes before destruction, so the list never points at a destroyed part. The
        // lock ends with this block, and the parts are then destroyed without it being held.
        std::unique_lock<std::shared_mutex> lock(m_subLock);
        m_subPushObjs.clear();
    }
    for (auto& part : m_parts) {
        part.reset();
    }
    m_outputGroups.clear();
}

CBaseFrame::FrameList CUploadOutputGrpoupManager::fillFrame(bool /*last*/)
{
    // The lookups are done once, ahead of the loop, since the same objects are pointed at one
    // screen after another.
    auto* layersOld = getSubPushObj<Obsolete::CUpload003a>();
    auto* sceneGroups = getSubPushObj<CUpload004f>();
    auto* sceneGroupsNewer = getSubPushObj<CUpload03b9>();
    auto* sceneGroupCount = getSubPushObj<CUpload0045>();
    auto* cyclicPlayback = getSubPushObj<CUpload005a>();
    auto* colour = getSubPushObj<CUpload003d>();
    auto* preciseColour = getSubPushObj<CUpload003e>();
    auto* paramIds = getSubPushObj<CUpload0033>();
    auto* size = getSubPushObj<CUpload0034>();
    auto* portAreas = getSubPushObj<CUpload0035>();
    auto* layers = getSubPushObj<CUpload0036>();
    auto* sizeOld = getSubPushObj<Obsolete::CUpload0037>();
    auto* namesOld = getSubPushObj<Obsolete::CUpload0038>();
    auto* names = getSubPushObj<CUpload01b9>();
    auto* hdr = getSubPushObj<CUpload003f>();
    auto* splitLines = getSubPushObj<CUpload0044>();
    auto* splitInfo = getSubPushObj<CUpload0049>();
    auto* screenList = getSubPushObj<CUpload004a>();
    auto* realTime = getSubPushObj<CUpload004b>();
    auto* portSplitLines = getSubPushObj<CUpload004d>();
    auto* threeD = getSubPushObj<CUpload0053>();
    auto* vsync = getSubPushObj<CUpload0055>();
    auto* freqMult = getSubPushObj<CUpload0056>();
    auto* misc = getSubPushObj<CUpload0057>();
    auto* imageOld = getSubPushObj<Obsolete::CUpload003c>();
    auto* image = getSubPushObj<CUpload06b9>();
    auto* subtitlesOld = getSubPushObj<Obsolete::CUpload003b>();
    auto* subtitles = getSubPushObj<CUpload05b9>();
    auto* pictures = getSubPushObj<CUpload0042>();
    auto* picturesNewer = getSubPushObj<CUpload04b9>();
    auto* networkPortGroups = getSubPushObj<CUpload08b9>();

    FrameList all;
    // The screen list needs no target and is filled once, even when m_outputGroups is empty.
    append(all, screenList->fillFrame(false));
    for (const std::shared_ptr<COutputGroup>& screen : m_outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const SScreenGroupId id = screen->getOutputGroupIdx();
        // The size and the name each go out in the obsolete form first, then in the newer one.
        fillFor(sizeOld, id, all);
        fillFor(size, id, all);
        fillFor(namesOld, id, all);
        fillFor(names, id, all);
        // Each list of ids precedes the details of its kind: the output port ids come before the
        // port areas, and the same holds below for layers, background images and OSDs.
        fillIds(paramIds, outputPort, id, all);
        // This push takes a single screen id through a setter of its own, so fillFor does not fit
        // it.
        portAreas->setOutputPortAreas(id);
        append(all, portAreas->fillFrame(false));
        fillIds(paramIds, layer, id, all);
        // Here the newer form comes before the obsolete one, the reverse of the size and name
        // pairs above.
        fillFor(layers, id, all);
        fillFor(layersOld, id, all);
        fillFor(colour, id, all);
        fillFor(preciseColour, id, all);
        fillFor(hdr, id, all);
        fillFor(splitLines, id, all);
        fillFor(splitInfo, id, all);
        fillFor(realTime, id, all);
        fillFor(portSplitLines, id, all);
        fillFor(sceneGroupCount, id, all);
        // Each twin reads the groups for itself, as they may change between the two fills.
        sceneGroups->setPushParam(id, screen->getPreset()->getOgPresetScenesGroup()->GetOGPresetSceneGroups());
        append(all, sceneGroups->fillFrame(false));
        sceneGroupsNewer->setPushParam(id, screen->getPreset()->getOgPresetScenesGroup()->GetOGPresetSceneGroups());
        append(all, sceneGroupsNewer->fillFrame(false));
        fillFor(cyclicPlayback, id, all);
        fillFor(threeD, id, all);
        fillFor(vsync, id, all);
        fillFor(freqMult, id, all);
        fillFor(misc, id, all);
        // The image ids are filled even when the screen has no background image; the loop after it
        // then adds nothing.
        fillIds(paramIds, EBackgroundImage, id, all);
        for (const uint16_t imageId : screen->getImage()->GetBackGroundImageInfo().getBkgIds()) {
            // The image answers take one byte of the id.
            const std::vector<uint8_t> one{static_cast<uint8_t>(imageId)};
            // The image pair takes the screen object rather than its id. Images 3 and 7 give the
            // old form of 3, the newer form of 3, then both forms of 7.
            imageOld->setBkgParamIds(screen, one);
            append(all, imageOld->fillFrame(false));
            image->setBkgParamIds(screen, one);
            append(all, image->fillFrame(false));
        }
        fillIds(paramIds, osd, id, all);
        fillOsds(subtitlesOld, subtitles, id, all);
        // Picture OSDs are a kind of their own, so the id push is set again between the two OSD
        // pairs.
        fillIds(paramIds, EOsdPictureImage, id, all);
        fillOsds(pictures, picturesNewer, id, all);
        fillFor(networkPortGroups, id, all);
    }

    // Presets follow the other answers of all screens: for screens 0 and 1 the order is the
    // details of 0, the details of 1, the presets of 0, the presets of 1.
    auto* presets = getSubPushObj<CUploadOutputGroupPreset>();
    // The preset push gets its own copy of the list, null entries included, which it skips itself.
    // The copied shared pointers also keep the screens alive until the next fill replaces them or
    // the push is destroyed.
    presets->m_outputGroups = m_outputGroups;
    append(all, presets->fillFrame(false));
    return all;
}
