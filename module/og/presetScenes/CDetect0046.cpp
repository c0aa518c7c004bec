/*
 * Builds the preset id answer by appending one variable-length entry per target screen behind a
 * common head, whose total length and screen count are filled in last.
 */
#include "module/og/presetScenes/CDetect0046.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"

#include <spdlog/spdlog.h>

#include <typeinfo>

namespace {
CObjectFactory::Register1<CDetect0046> s_registerDetect0046("CDetect0046");
CObjectFactory::Register1<CUpload0046> s_registerUpload0046("CUpload0046");
}  // namespace

CDetect0046::CDetect0046(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0046::doDetect()
{
    spdlog::info("tarvik preset {}::doDetect", typeid(*this).name());
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        const std::vector<CPresetSceneInfo> presets = screen->getPreset()->getPresetSceneInfos();
        // One byte of screen id, two of count and two per preset: a screen with 4 presets takes 3
        // + 8 = 11 bytes, one without presets still takes 3.
        const std::size_t size = 3 + 2 * presets.size();
        // The entry is checked whole before any of it is written, so the answer ends on an entry
        // boundary. Screens after the first that does not fit are left out, even smaller ones.
        if (o + size > getCapacity()) {
            break;
        }
        putU8(o, screen->getOutputGroupIdx().getValue());
        putU16(o + 1, static_cast<uint16_t>(presets.size()));
        for (std::size_t i = 0; i < presets.size(); ++i) {
            putU16(o + 3 + 2 * i, static_cast<uint16_t>(presets[i].getID()));
        }
        spdlog::info("tarvik CDetect0046 validPresetSceneCnt = {}", presets.size());
        o += size;
        ++count;
    }
    putU16(6, static_cast<uint16_t>(o));
    putU8(12, count);
    return static_cast<uint32_t>(o);
}
