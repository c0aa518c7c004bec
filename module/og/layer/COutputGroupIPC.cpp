/*
 * Keeps an in-memory table from camera id to decoding port, clip and picture rectangle, and links
 * cameras to the layers of the owning screen. Setters and readers of the table share m_lock, and
 * readers hand out copies, so no reference into the map leaves the class. The layer side stores
 * nothing here: it walks the lists given by m_layer and writes changed flags back through
 * SetOGLayer. m_layer is a plain pointer and has to stay valid for as long as those methods are
 * used.
 */
#include "module/og/layer/COutputGroupIPC.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"

#include <mutex>

namespace {
constexpr uint8_t kSingleCamera = 1;
constexpr uint8_t kCameraJoint = 2;

// Whether a layer of the FPGA list shows the camera (kAnyIpc: any camera).
bool layerShowsCamera(const tagSOGLayerVideo& video, uint16_t ipcId)
{
    if (video.sourceType == kSingleCamera) {
        // Camera id 0 matches nothing when a certain camera is asked for, but kAnyIpc accepts a
        // single-camera layer even when its id is 0.
        return ipcId == COutputGroupIPC::kAnyIpc || (video.ipcId != 0 && video.ipcId == ipcId);
    }
    if (video.sourceType != kCameraJoint) {
        return false;
    }
    if (ipcId == COutputGroupIPC::kAnyIpc) {
        return true;
    }
    if (video.ipcConfigId == 0) {
        return false;
    }
    // The layer carries just the joint's configuration id, so the card has to be asked which
    // cameras belong to it. That needs an IPx2 card that is decoding joints now.
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(
        video.boardSlot, static_cast<ESubBoardID>(video.boardType), 1);
    return card != nullptr && card->GetIpcDecodeMode() == CInputBoardIPx2Simulator::kDecodeJoints &&
           card->getIpcJointListData()->CheckVibIpcJointIpcIdValidity(video.ipcConfigId, ipcId);
}
}  // namespace

COutputGroupIPC::COutputGroupIPC(COutputGroupLayer* layer, const std::string& screenDir) : m_layer(layer)
{
    if (!screenDir.empty()) {
        m_storeDir = screenDir;
        m_storePath = screenDir + "/ogIPC.json";
    }
}

bool COutputGroupIPC::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool COutputGroupIPC::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

bool COutputGroupIPC::SetOGIPCLayerBoardSelInfo(uint16_t ipcId, const tagSVideoPortIdx& port,
                                                const tagSVibVideoClip& clip)
{
    std::unique_lock lock(m_lock);
    // A new entry has a default rect until SetOGIPCLayerLayoutInfo fills it, and a reader can't
    // tell such a rect from one that was set.
    tagSOGIPCLayerLayout& entry = m_layout[{ipcId}];
    entry.videoPort = port;
    entry.clip = clip;
    return true;
}

bool COutputGroupIPC::SetOGIPCLayerLayoutInfo(uint16_t ipcId, const SOGIPCLayerRect& rect)
{
    std::unique_lock lock(m_lock);
    m_layout[{ipcId}].rect = rect;
    return true;
}

template <class T>
bool COutputGroupIPC::readEntry(uint16_t ipcId, T tagSOGIPCLayerLayout::*field, T& value) const
{
    // One lookup serves the three getters; the member pointer picks the field, which is copied
    // while the shared lock is held.
    std::shared_lock lock(m_lock);
    const auto found = m_layout.find({ipcId});
    if (found == m_layout.end()) {
        return false;
    }
    value = found->second.*field;
    return true;
}

bool COutputGroupIPC::GetOGIPCLayerLayoutInfo(uint16_t ipcId, SOGIPCLayerRect& rect) const
{
    return readEntry(ipcId, &tagSOGIPCLayerLayout::rect, rect);
}

bool COutputGroupIPC::GetOGIPCLayerLayoutInfo(uint16_t ipcId, tagSVibVideoClip& clip) const
{
    return readEntry(ipcId, &tagSOGIPCLayerLayout::clip, clip);
}

bool COutputGroupIPC::GetOGIPCLayerVideoPortInfo(uint16_t ipcId, tagSVideoPortIdx& port) const
{
    return readEntry(ipcId, &tagSOGIPCLayerLayout::videoPort, port);
}

bool COutputGroupIPC::GetOGIPCLayerInfo(const tagSBoardKey& card,
                                        std::vector<tagSOGIPCLayerLayoutHeader>& cameras) const
{
    std::shared_lock lock(m_lock);
    cameras.clear();
    for (const auto& [header, entry] : m_layout) {
        if (entry.videoPort.boardType == card.boardType &&
            (card.slot == kAnySlot || entry.videoPort.slot == card.slot)) {
            cameras.push_back(header);
        }
    }
    return true;
}

void COutputGroupIPC::ClearIPCLayerLayoutInfoTemp()
{
    std::unique_lock lock(m_lock);
    m_layout.clear();
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupIPC::getOutputGroups(uint16_t ipcId) const
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    const std::shared_ptr<COutputGroup> screen = m_layer->getOutputGroup();
    if (screen == nullptr) {
        return screens;
    }
    for (const SOGLayerInfoData& layer : m_layer->getLayersToFpga()) {
        if (layerShowsCamera(layer.OGLayerVideo, ipcId)) {
            screens.push_back(screen);
        }
    }
    return screens;
}

bool COutputGroupIPC::SetOGIPCLayerMatchIpBoard(uint16_t ipcId, bool matched)
{
    return setLayerFlag(ipcId, SOGLayerInfoData::kFlagIpcMatched, matched);
}

bool COutputGroupIPC::SetOGIPCLayerDecodeSuccess(uint16_t ipcId, bool success)
{
    return setLayerFlag(ipcId, SOGLayerInfoData::kFlagIpcDecodes, success);
}

bool COutputGroupIPC::setLayerFlag(uint16_t ipcId, uint8_t bit, bool on)
{
    bool changed = false;
    // Each changed layer is stored on its own, which runs the card updates and the validity pass.
    for (auto [id, layer] : m_layer->getLayers()) {
        // A layer whose bit already has the wanted value is skipped, which spares it a store. The
        // id is compared as it is, so kAnyIpc is no wildcard here.
        if (layer.OGLayerVideo.ipcId != ipcId || ((layer.flag & bit) != 0) == on) {
            continue;
        }
        layer.flag = static_cast<uint8_t>(on ? (layer.flag | bit) : (layer.flag & ~bit));
        // The store comes first in the expression so that it isn't skipped once changed is true.
        changed = m_layer->SetOGLayer(id, layer) || changed;
    }
    return changed;
}
