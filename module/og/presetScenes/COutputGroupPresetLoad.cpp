// Loading a stored preset back onto its screen.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

namespace {
// The input port a layer shows when its card is a 2-select-1 card, else null.
CInputPortSimulator* pairedPortOf(CDeviceSimulator* device, const SOGLayerInfoData& layer)
{
    // Null stands for every case without a paired port: no device, no such card in the slot, or no
    // port at that index. The layer scans before and after the switch both skip a layer that gives
    // null.
    if (device == nullptr) {
        return nullptr;
    }
    const tagSOGLayerVideo& video = layer.OGLayerVideo;
    auto* card = device->getSubBoardSimulator<CPort2Sel1BoardBoardSimulator*>(
        video.boardSlot, static_cast<ESubBoardID>(video.boardType), 1);
    return card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(video.videoIdx) : nullptr;
}
}  // namespace

bool COutputGroupPreset::loadPresetScene(uint16_t id, ELoadPresetMethod method)
{
    // The presets to read ahead are taken in list order from the loaded one, without wrapping to
    // the start. With valid ids 4, 7, 9, 12 and a load of 9, the batch is 9 and 12. An id that is
    // not in the valid list leaves the batch empty.
    if (method == LoadPresetMethod_Host) {
        const std::vector<CPresetSceneInfo> valid = getVaildPresetSceneInfos();
        const auto first = std::find_if(valid.begin(), valid.end(),
                                        [id](const CPresetSceneInfo& preset) { return preset.getID() == id; });
        std::vector<uint32_t> around;
        for (auto it = first; it != valid.end() && around.size() < kBatchSize; ++it) {
            around.push_back(it->getID());
        }
        update10PresetInfoFormFile(around);
        uploadMaxPresetInfoCnt10(around);
    } else if (method == LoadPresetMethod_Cyclically) {
        update10PresetInfoIfNeedToLoadIDsExist();
    } else {
        // Any other method only logs. The load goes on without reading ahead and further down
        // takes the same path as a host's load, saving included.
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "module/og/presetScenes/COutputGroupPreset", __LINE__);
    }

    // The batch read above need not contain this preset, as cyclic playback reads whichever ids
    // are pending. Without this read a placeholder could be copied below in place of the stored
    // scene.
    isNeedReloadParamFormFile(id);
    bool found = false;
    bool applyColor = false;
    tagSPresetSceneOGInfo info;
    {
        // The pointer leads into the preset list, which other threads may change, so flag and
        // snapshot are copied under the lock. The block ends before the screen is touched, because
        // no screen feature may be called with the list lock held.
        std::unique_lock lock(m_listLock);
        if (CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
            found = true;
            applyColor = preset->getLoadColorAndBrightParam() != 0;
            info = preset->getOutputGroupInfo();
        } else {
            spdlog::error("loadPresetScene {} fail! 22", "loadPresetScene");
        }
    }
    if (!found) {
        return false;
    }
    if (method == LoadPresetMethod_Cyclically) {
        // Playback shows the stored scenes in turn; the files keep what the host set last.
        applyPresetSceneToScreen(applyColor, info);
    } else {
        setOgInfoFromPresetScene(applyColor, info);
    }
    // This is the flag, not success: false also comes back for a preset that was applied without
    // its colour and brightness.
    return applyColor;
}

void COutputGroupPreset::setOgInfoFromPresetScene(bool applyColor, const tagSPresetSceneOGInfo& info)
{
    const std::set<IBaseStoreParam*> changed = applyPresetSceneToScreen(applyColor, info);
    if (!changed.empty()) {
        SStoreParamItem(changed, {}, false).activeSaveThread();
    }
}

std::set<IBaseStoreParam*> COutputGroupPreset::applyPresetSceneToScreen(bool applyColor,
                                                                        const tagSPresetSceneOGInfo& info)
{
    if (m_screen == nullptr) {
        return {};
    }
    COutputGroupLayer* layers = m_screen->getLayer();
    COutputGroupColor* color = m_screen->getColor();
    // Both objects are checked before anything changes, so a screen lacking either keeps its
    // present layers.
    if (layers == nullptr || color == nullptr) {
        return {};
    }
    COutputGroupManger* manager = m_screen->getOutputGroupManger();
    CDeviceSimulator* device = manager != nullptr ? manager->getDeviceSimulator() : nullptr;

    // The old scene's ports have to be collected before clearLayers, which removes the layers they
    // are read from.
    std::set<CInputPortSimulator*> shownBefore;
    for (const SOGLayerInfoData& layer : layers->GetOGLayersInfo()) {
        if (CInputPortSimulator* port = pairedPortOf(device, layer)) {
            shownBefore.insert(port);
        }
    }

    layers->clearLayers();
    layers->AddLayer(info.layers);
    // The layers are read back instead of taken from the snapshot, so the fade check below judges
    // what the layer object really holds.
    const std::vector<SOGLayerInfoData> shownNow = layers->GetOGLayersInfo();

    // The fade has to know when the new scene shows the other port of a pair whose first port the
    // old scene showed: the card switches the pair, and the fade must not show the old picture.
    COutputGroupFade* fade = m_screen->getFade();
    if (fade != nullptr) {
        // Cleared first, so that a mark left by an earlier load does not carry over to this one.
        fade->setIsExistMutexLayer(0);
        for (const SOGLayerInfoData& layer : shownNow) {
            CInputPortSimulator* port = pairedPortOf(device, layer);
            CInputPortSimulator* partner = port != nullptr ? port->getMutexPort() : nullptr;
            // Say ports A and B are a pair and the old scene showed A. A new layer on B finds its
            // partner A in the set and counts as a switch; a new layer on A looks for B, finds
            // nothing and is skipped.
            if (partner == nullptr || !shownBefore.contains(partner)) {
                continue;
            }
            if (fade->GetFadeinFadeoutEnable() != 0) {
                spdlog::info("COutputGroupPreset::setOgInfoFromPresetScene exist mutexPort slot{} board{}",
                             layer.OGLayerVideo.boardSlot, layer.OGLayerVideo.boardType);
                fade->setIsExistMutexLayer(1);
                break;
            }
        }
    }

    COutputGroupSplitLine* splitLine = m_screen->getSplitLine();
    if (splitLine != nullptr) {
        splitLine->SetSplitLineInfo(info.splitLine);
    }
    if (applyColor) {
        color->SetOGBright(info.bright);
        color->SetOGColorTemperatureInfo(info.colorTemperature);
        color->SetOGColorAdjustInfo(info.colorAdjust);
        color->SetOGPreciseColorManagement(info.preciseColor);
        color->SetOGHDR(info.hdr);
        // Only the low byte of the mode is handed on, so 0x0102 would arrive as 0x02.
        color->SetOGImageQualityMode(static_cast<uint8_t>(info.imageQualityMode & 0xFF));
    }
    std::set<IBaseStoreParam*> changed{layers, color};
    // The split line joins only when it exists, so the save never receives a null entry.
    if (splitLine != nullptr) {
        changed.insert(splitLine);
    }
    return changed;
}
