/*
 * Describes the layers of a stored preset, one fixed-size block per layer behind a header that
 * names the screen and the preset. The query class reads a single pair from the request, while the
 * push class supplies pairs from a list guarded by a mutex. Because the header has room for one
 * preset, the push runs the base fill once per pair and joins the packets in list order.
 */
#include "module/og/presetScenes/CDetect0048.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"

#include <spdlog/spdlog.h>

#include <iterator>
#include <typeinfo>

using presetanswer::SPresetPair;

namespace {
CObjectFactory::Register1<CDetect0048> s_registerDetect0048("CDetect0048");
CObjectFactory::Register1<CUpload0048> s_registerUpload0048("CUpload0048");
}  // namespace

CDetect0048::CDetect0048(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<SPresetPair> CDetect0048::getPresetSceneInfo()
{
    std::vector<SPresetPair> pairs;
    // Without a request the list stays empty and the answer is a header with no layer blocks.
    // Otherwise byte 18 is the screen and the 16-bit value at 19 the preset, so 2 and 5 there give
    // the pair (2, 5).
    if (const SDetect* request = getDetectData()) {
        pairs.emplace_back(SScreenGroupId(request->u8(18)), request->u16(19));
    }
    for (const SPresetPair& pair : pairs) {
        spdlog::info("CDetect0048::getPresetSceneInfoName size{} groupIdx{} presetId{}", pairs.size(),
                     pair.first.getValue(), pair.second);
    }
    return pairs;
}

uint32_t CDetect0048::doDetect()
{
    // typeid of *this gives the dynamic type, so the log shows the push class when a push is being
    // filled.
    spdlog::info("tarvik preset {}::doDetect", typeid(*this).name());
    if (safeGetCastData(0, tagSAnSPresetSceneOGInfoBlockHeader::kSize) == nullptr) {
        presetanswer::logPlacementError(typeid(tagSAnSPresetSceneOGInfoBlockHeader).name(), *this, 0);
        return 0;
    }
    putU32(0, presetanswer::kMagic);
    putU16(4, kAnswerId);
    putU32(8, tagSOGPresetSceneSubBlock::kSize);
    std::size_t o = tagSAnSPresetSceneOGInfoBlockHeader::kSize;
    for (const SPresetPair& pair : getPresetSceneInfo()) {
        const std::shared_ptr<COutputGroup> screen = presetanswer::findScreen(pair.first);
        // For a screen that does not exist, the preset, screen and layer count fields are not
        // written, and the length stays that of the header.
        if (screen == nullptr) {
            continue;
        }
        const tagSPresetSceneOGInfo info = screen->getPreset()->getPresetSceneOGInfo(pair.second);
        spdlog::info("tarvik detect48 pPresetSceneInfoHeader->presetSceneIdx {}", pair.second);
        const uint8_t screenId = pair.first.getValue();
        // These offsets are fixed in the header and do not move with o, so a second pair in the
        // same fill would overwrite the first one's values.
        putU16(24, pair.second);
        putU8(15, screenId);
        uint32_t layers = 0;
        for (const SOGLayerInfoData& layer : info.layers) {
            // Ends the layer loop alone; the counts below then give the layers that fitted, not
            // those the preset has.
            if (safeGetCastData(o, tagSOGPresetSceneSubBlock::kSize) == nullptr) {
                presetanswer::logPlacementError(typeid(tagSOGPresetSceneSubBlock).name(), *this, o);
                break;
            }
            // The layer's index is its position in the preset's list, starting at 0: three layers
            // get 0, 1 and 2, and both count fields then say 3.
            presetanswer::putLayerBlock(*this, o, screenId, static_cast<uint8_t>(layers), layer);
            spdlog::info(
                "tarvik {} pOGLayer->data.video.slot {} pOGLayer->data.video.boardType{} pOGLayer->header.layerIdx{}",
                typeid(*this).name(), layer.OGLayerVideo.boardSlot, layer.OGLayerVideo.boardType, layers);
            spdlog::info("tarvik {} pOGLayer->x {} y {} w {} h{}", typeid(*this).name(), layer.x, layer.y, layer.width,
                         layer.height);
            o += tagSOGPresetSceneSubBlock::kSize;
            ++layers;
        }
        putU8(26, static_cast<uint8_t>(layers));
        putU32(28, layers);
    }
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

CUpload0048::CUpload0048(std::string className) : CDetect0048(std::move(className)) {}

void CUpload0048::setPushItems(std::vector<SPresetPair> items)
{
    std::lock_guard<std::mutex> lock(m_itemMutex);
    m_items = std::move(items);
}

std::vector<SPresetPair> CUpload0048::getPresetSceneInfo()
{
    // The lock ends with the copy, so fillFrame can call setPushItems while it walks the returned
    // list.
    std::lock_guard<std::mutex> lock(m_itemMutex);
    return m_items;
}

CBaseFrame::FrameList CUpload0048::fillFrame(bool last)
{
    FrameList all;
    for (const SPresetPair& item : getPresetSceneInfo()) {
        setPushItems({item});
        // Qualified so that the base version runs; a plain call would enter this override again.
        // The base fill gets its pair through getPresetSceneInfo, which is why the list is
        // narrowed just before.
        FrameList part = IDataToHost::fillFrame(last);
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return all;
}

bool CUpload0048::mergePushData(IDataToHost* /*other*/)
{
    // Declined, so this push keeps its own list of pairs.
    return false;
}
