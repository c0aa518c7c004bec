/*
 * Builds the preset packets of a screen push by driving four single-answer pushes that it owns.
 * The constructor creates them and links them into the sub-push list; fillFrame finds them there
 * by type, points each at one screen or one preset, fills it and appends the packets. The creator
 * must set m_outputGroups before the fill.
 */
#include "module/og/outputGroup/CUploadOutputGroupPreset.h"

#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/CDetect0046.h"
#include "module/og/presetScenes/CDetect0047.h"
#include "module/og/presetScenes/CDetect0048.h"
#include "module/og/presetScenes/COutputGroupPreset.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <iterator>
#include <utility>

CUploadOutputGroupPreset::CUploadOutputGroupPreset(std::string className) : IDataToHost(std::move(className))
{
    m_parts.push_back(std::make_unique<CUpload0046>("CUpload0046"));
    m_parts.push_back(std::make_unique<CUpload0047>("CUpload0047"));
    m_parts.push_back(std::make_unique<CUpload02b9>("CUpload02b9"));
    m_parts.push_back(std::make_unique<CUpload0048>("CUpload0048"));
    for (const auto& part : m_parts) {
        addPushObj(part.get());
    }
}

CUploadOutputGroupPreset::~CUploadOutputGroupPreset()
{
    spdlog::info("CUploadOutputGroupPreset::~CUploadOutputGroupPreset");
    {
        // The list holds bare pointers to the parts, so it is emptied under its lock before they
        // are destroyed; otherwise it would be left with dangling entries.
        std::unique_lock<std::shared_mutex> lock(m_subLock);
        m_subPushObjs.clear();
    }
    for (auto& part : m_parts) {
        part.reset();
    }
    m_outputGroups.clear();
}

CBaseFrame::FrameList CUploadOutputGroupPreset::fillFrame(bool /*last*/)
{
    auto* validPresets = getSubPushObj<CUpload0046>();
    auto* names = getSubPushObj<CUpload0047>();
    auto* namesNewer = getSubPushObj<CUpload02b9>();
    auto* content = getSubPushObj<CUpload0048>();

    FrameList all;
    const auto append = [&all](FrameList part) {
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    };
    for (const std::shared_ptr<COutputGroup>& screen : m_outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const SScreenGroupId id = screen->getOutputGroupIdx();
        validPresets->setOutputGroups({id});
        append(validPresets->fillFrame(false));
        for (const CPresetSceneInfo& scene : screen->getPreset()->getVaildPresetSceneInfos()) {
            spdlog::info("CUploadPresetScene_add::fillFrame presetScene id:{} name:{}", scene.getID(), scene.getName());
            // One item pairs the screen with one preset and serves three answers. Presets 1 and 2
            // of a screen give the valid list, then 0047, 02b9 and 0048 for preset 1, then the
            // same three for preset 2.
            const std::vector<presetanswer::SPresetPair> item{{id, static_cast<uint16_t>(scene.getID())}};
            names->setPushItems(item);
            append(names->fillFrame(false));
            namesNewer->setPushItems(item);
            append(namesNewer->fillFrame(false));
            content->setPushItems(item);
            append(content->fillFrame(false));
        }
    }
    return all;
}
