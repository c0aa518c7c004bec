/*
 * Builds the answer that lists the layers of several presets, in two passes over the (screen,
 * preset) pairs. doDetect takes the pairs from the virtual getPresetSceneInfo, so the push class
 * fills the same layout from its own list. The first pass only adds up sizes and keeps the pairs
 * that fit whole; the second writes the kept pairs and raises the counts as it goes.
 */
#include "module/og/presetScenes/CDetect004e.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"

#include <spdlog/spdlog.h>

#include <typeinfo>

using presetanswer::SPresetPair;

namespace {
CObjectFactory::Register1<CDetect004e> s_registerDetect004e("CDetect004e");
CObjectFactory::Register1<CUpload004e> s_registerUpload004e("CUpload004e");
}  // namespace

CDetect004e::CDetect004e(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<SPresetPair> CDetect004e::getPresetSceneInfo()
{
    return presetanswer::readPresetPairs(getDetectData());
}

uint32_t CDetect004e::doDetect()
{
    using Header = tagSAnsMultiPresetSceneOGInfoBlockHeader;
    using Record = tagSAnsMultiPresetSceneOGInfoSubBlockHeader;
    using Layer = SOGPresetSceneLayerSubBlockData;
    spdlog::info("CDetect004e::doDetect");
    if (safeGetCastData(0, Header::kSize) == nullptr) {
        presetanswer::logPlacementError(typeid(Header).name(), *this, 0);
        return 0;
    }
    putU32(0, presetanswer::kMagic);
    putU16(4, kAnswerId);
    // Covers bytes 8 to 11, and the preset count later goes into bytes 10 and 11, so this write
    // has to come first.
    putU32(8, Layer::kSize);

    // Planning: which presets fit whole, on a trial offset.
    std::vector<SPresetPair> kept;
    // The offset that real writing would have reached. A preset with 3 layers takes 8 + 3 * 56 =
    // 176 bytes, so as the first one it moves the offset from 32 to 208.
    std::size_t trial = Header::kSize;
    for (const SPresetPair& pair : getPresetSceneInfo()) {
        const std::shared_ptr<COutputGroup> screen = presetanswer::findScreen(pair.first);
        // An unknown screen costs no space and does not end the list, unlike a preset that does
        // not fit.
        if (screen == nullptr) {
            continue;
        }
        if (trial + Record::kSize > getCapacity()) {
            presetanswer::logPlacementError(typeid(Record).name(), *this, trial);
            break;
        }
        std::size_t end = trial + Record::kSize;
        const tagSPresetSceneOGInfo info = screen->getPreset()->getPresetSceneOGInfo(pair.second);
        bool fits = true;
        for (std::size_t i = 0; i < info.layers.size(); ++i) {
            if (end + Layer::kSize > getCapacity()) {
                presetanswer::logPlacementError(typeid(Layer).name(), *this, end);
                fits = false;
                break;
            }
            end += Layer::kSize;
        }
        if (!fits) {
            break;
        }
        // Moved only once the record and all its layers have been counted.
        trial = end;
        kept.push_back(pair);
        spdlog::info("CDetect004e::doDetect presetIdsSize{}", kept.size());
    }

    // Writing.
    std::size_t o = Header::kSize;
    uint16_t presets = 0;
    for (const SPresetPair& pair : kept) {
        // Only the pairs were kept, so screen and layers are looked up again, and space is checked
        // again in case they changed since planning.
        const std::shared_ptr<COutputGroup> screen = presetanswer::findScreen(pair.first);
        if (screen == nullptr) {
            continue;
        }
        const uint8_t screenId = pair.first.getValue();
        // The head has a single screen byte: with pairs of different screens the last one handled
        // stays in it.
        putU8(15, screenId);
        if (safeGetCastData(o, Record::kSize) == nullptr) {
            presetanswer::logPlacementError(typeid(Record).name(), *this, o);
            break;
        }
        const std::size_t record = o;
        putU16(record, pair.second);
        putU32(record + 2, 0);
        o += Record::kSize;
        spdlog::info("CDetect004e::doDetect {} og {}, presetSceneCnt{} presetId{}", typeid(*this).name(), screenId,
                     presets, pair.second);
        const tagSPresetSceneOGInfo info = screen->getPreset()->getPresetSceneOGInfo(pair.second);
        spdlog::info("CDetect004e::doDetect pSubBlockHeader->layerCnt {}", info.layers.size());
        uint32_t layers = 0;
        for (const SOGLayerInfoData& layer : info.layers) {
            if (safeGetCastData(o, Layer::kSize) == nullptr) {
                presetanswer::logPlacementError(typeid(Layer).name(), *this, o);
                break;
            }
            presetanswer::putLayerBlock(*this, o, screenId, static_cast<uint8_t>(layers), layer);
            o += Layer::kSize;
            ++layers;
            // Rewritten after each layer, so the record counts just the blocks really written even
            // if the loop ends early.
            putU32(record + 2, layers);
        }
        ++presets;
        putU16(10, presets);
    }
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

CUpload004e::CUpload004e(std::string className) : CDetect004e(std::move(className)) {}
