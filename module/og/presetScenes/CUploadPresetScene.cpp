/*
 * Builds three composite pushes, each a fixed sequence of smaller pushes repeated for every screen
 * that is not null. A constructor creates the parts, keeps ownership of them in m_parts and lists
 * them with the base class; fillFrame then fetches each part by type, points it at one screen or
 * preset, and appends its frames to one list. CUploadPresetScene contains a CUploadPresetScene_add
 * as its first stage. The screens or entries must be set before fillFrame runs, and the parts are
 * reused from screen to screen, so each must be filled before it is given its next target.
 */
#include "module/og/presetScenes/CUploadPresetScene.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/color/CDetect003d.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/CDetect0049.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/CDetect0046.h"
#include "module/og/presetScenes/CDetect0047.h"
#include "module/og/presetScenes/CDetect0048.h"
#include "module/og/presetScenes/CDetect004e.h"
#include "module/og/presetScenes/CDetectSceneGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/vsync/CDetect0055.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>

namespace {
CObjectFactory::Register1<CUploadPresetScene_add> s_registerPresetSceneAdd("CUploadPresetScene_add");
CObjectFactory::Register1<CUploadPresetScene> s_registerPresetScene("CUploadPresetScene");

// Takes the list by value and moves its elements to the end of `all`, so the order of the calls is
// the order in which the frames go out.
void append(CBaseFrame::FrameList& all, CBaseFrame::FrameList part)
{
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

// Ownership goes to `parts`, while the composite gets a plain pointer. That pointer stays valid
// when the vector grows, because the part itself lives on the heap and only its unique_ptr moves.
template <class Part>
void addPart(IDataToHost& composite, std::vector<std::unique_ptr<IDataToHost>>& parts, const char* name)
{
    parts.push_back(std::make_unique<Part>(name));
    composite.addPushObj(parts.back().get());
}

// The member list goes before the members it points to.
void releaseParts(std::shared_mutex& lock, std::vector<IDataToHost*>& members,
                  std::vector<std::unique_ptr<IDataToHost>>& parts)
{
    {
        // The lock covers only the clearing of the list. Anyone who takes it afterwards finds no
        // members, and the destructors of the parts run without the lock held.
        std::unique_lock<std::shared_mutex> hold(lock);
        members.clear();
    }
    parts.clear();
}
}  // namespace

// ---- CUploadPresetScene_add

CUploadPresetScene_add::CUploadPresetScene_add(std::string className) : IDataToHost(std::move(className))
{
    // fillFrame fetches each of these types and uses the result without a null test, so a part
    // removed here must be removed there as well.
    addPart<CUpload0046>(*this, m_parts, "CUpload0046");
    addPart<CUpload0047>(*this, m_parts, "CUpload0047");
    addPart<CUpload02b9>(*this, m_parts, "CUpload02b9");
    addPart<CUpload0048>(*this, m_parts, "CUpload0048");
    addPart<CUpload004e>(*this, m_parts, "CUpload004e");
}

CUploadPresetScene_add::~CUploadPresetScene_add()
{
    // Must happen in this destructor: m_parts is destroyed before the base class is, and the base
    // would otherwise be left with pointers to parts that are gone.
    releaseParts(m_subLock, m_subPushObjs, m_parts);
}

void CUploadPresetScene_add::setPushParam(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    // A second call replaces the earlier entries instead of adding to them.
    m_entries.clear();
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        SEntry entry{screen, {}};
        for (const CPresetSceneInfo& preset : screen->getPreset()->getUploadPresetSceneInfos()) {
            // Tested before the id is added, so an entry holds at most kMaxAnnouncedPresets ids. A
            // screen without presets still gets an entry with an empty id list, and its 0x0046
            // frames are still produced.
            if (entry.ids.size() == COutputGroupPreset::kMaxAnnouncedPresets) {
                break;
            }
            entry.ids.push_back(preset.getID());
        }
        m_entries.push_back(std::move(entry));
    }
}

CBaseFrame::FrameList CUploadPresetScene_add::fillFrame(bool /*last*/)
{
    auto* ids = getSubPushObj<CUpload0046>();
    auto* names = getSubPushObj<CUpload0047>();
    auto* namesCounted = getSubPushObj<CUpload02b9>();
    auto* layers = getSubPushObj<CUpload0048>();
    auto* multiLayers = getSubPushObj<CUpload004e>();
    FrameList all;
    for (const SEntry& entry : m_entries) {
        // Tested again because m_entries is public and can be filled without setPushParam.
        if (entry.screen == nullptr) {
            continue;
        }
        const SScreenGroupId screen = entry.screen->getOutputGroupIdx();
        // This part receives the screen alone; the ids kept in the entry drive only the loop
        // below.
        ids->setOutputGroups({screen});
        append(all, ids->fillFrame(false));
        for (const uint32_t id : entry.ids) {
            spdlog::info("CUploadPresetScene_add::fillFrame presetScene id:{}", id);
            // A list of one pair, so each part reports a single preset at a time. Preset ids end
            // at 1999 and fit the 16 bits. A screen with two presets takes nine fills: one for its
            // ids, then four for each preset.
            const std::vector<presetanswer::SPresetPair> pair{{screen, static_cast<uint16_t>(id)}};
            names->setPushItems(pair);
            append(all, names->fillFrame(false));
            namesCounted->setPushItems(pair);
            append(all, namesCounted->fillFrame(false));
            layers->setPushItems(pair);
            append(all, layers->fillFrame(false));
            multiLayers->setPushItems(pair);
            append(all, multiLayers->fillFrame(false));
        }
    }
    return all;
}

// ---- CUploadPresetScene

CUploadPresetScene::CUploadPresetScene(std::string className) : IDataToHost(std::move(className))
{
    // The order of registration is not the order of sending: 0x005A is added second here, but
    // fillFrame appends it last for each screen.
    addPart<CUploadPresetScene_add>(*this, m_parts, "CUploadPresetScene_add");
    addPart<CUpload005a>(*this, m_parts, "CUpload005a");
    addPart<CUpload0045>(*this, m_parts, "CUpload0045");
    addPart<CUpload004f>(*this, m_parts, "CUpload004f");
    addPart<CUpload03b9>(*this, m_parts, "CUpload03b9");
}

CUploadPresetScene::~CUploadPresetScene()
{
    releaseParts(m_subLock, m_subPushObjs, m_parts);
    m_outputGroups.clear();
}

CBaseFrame::FrameList CUploadPresetScene::fillFrame(bool /*last*/)
{
    auto* presets = getSubPushObj<CUploadPresetScene_add>();
    auto* count = getSubPushObj<CUpload0045>();
    auto* groups = getSubPushObj<CUpload004f>();
    auto* groupsCounted = getSubPushObj<CUpload03b9>();
    auto* playback = getSubPushObj<CUpload005a>();
    // The entries are rebuilt on every fill, so the ids are those the screens have at that moment,
    // not those from when the push was created.
    presets->setPushParam(m_outputGroups);
    FrameList all = presets->fillFrame(false);
    for (const std::shared_ptr<COutputGroup>& screen : m_outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const SScreenGroupId id = screen->getOutputGroupIdx();
        count->setOutputGroups({id});
        append(all, count->fillFrame(false));
        // Both group answers are given the same scene groups; they are two forms of one content,
        // like the two name pushes.
        groups->setPushParam(id, screen->getPreset()->getOgPresetScenesGroup()->GetOGPresetSceneGroups());
        append(all, groups->fillFrame(false));
        groupsCounted->setPushParam(id, screen->getPreset()->getOgPresetScenesGroup()->GetOGPresetSceneGroups());
        append(all, groupsCounted->fillFrame(false));
        playback->setOutputGroups({id});
        append(all, playback->fillFrame(false));
    }
    return all;
}

// ---- CUploadOgPresetLoad

CUploadOgPresetLoad::CUploadOgPresetLoad(std::string className) : IDataToHost(std::move(className))
{
    addPart<CUpload0033>(*this, m_parts, "CUpload0033");
    addPart<CUpload0036>(*this, m_parts, "CUpload0036");
    addPart<CUpload0049>(*this, m_parts, "CUpload0049");
    addPart<CUpload0055>(*this, m_parts, "CUpload0055");
    addPart<CUpload003d>(*this, m_parts, "CUpload003d");
    addPart<CUpload003e>(*this, m_parts, "CUpload003e");
    addPart<CUpload003f>(*this, m_parts, "CUpload003f");
    addPart<CUpload005a>(*this, m_parts, "CUpload005a");
}

CUploadOgPresetLoad::~CUploadOgPresetLoad()
{
    releaseParts(m_subLock, m_subPushObjs, m_parts);
    // Drops this push's share in the screens once the parts are gone.
    m_outputGroups.clear();
}

CBaseFrame::FrameList CUploadOgPresetLoad::fillFrame(bool /*last*/)
{
    auto* layerIds = getSubPushObj<CUpload0033>();
    auto* layers = getSubPushObj<CUpload0036>();
    auto* splitLines = getSubPushObj<CUpload0049>();
    auto* vsync = getSubPushObj<CUpload0055>();
    auto* colour = getSubPushObj<CUpload003d>();
    auto* preciseColour = getSubPushObj<CUpload003e>();
    auto* hdr = getSubPushObj<CUpload003f>();
    auto* playback = getSubPushObj<CUpload005a>();
    FrameList all;
    for (const std::shared_ptr<COutputGroup>& screen : m_outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const SScreenGroupId id = screen->getOutputGroupIdx();
        // Handled outside the loop below because this part is addressed by a parameter kind and an
        // id, not by a list of screens.
        layerIds->setParamID(EOGParamCntType::layer, id);
        append(all, layerIds->fillFrame(false));
        // The order of this list is the order of the frames after the layer ids. With the ids, a
        // screen takes eight fills.
        for (CUploadOutputGrpoup* part : std::initializer_list<CUploadOutputGrpoup*>{layers, splitLines, vsync, colour,
                                                                                     preciseColour, hdr, playback}) {
            part->setOutputGroups({id});
            // setOutputGroups and fillFrame are reached through different base classes, hence the
            // cast. It finds its target because addPart accepts only parts that are an
            // IDataToHost; a part added to the list must meet the same condition.
            append(all, dynamic_cast<IDataToHost*>(part)->fillFrame(false));
        }
    }
    return all;
}
