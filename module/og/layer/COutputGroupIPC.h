#pragma once

#include "core/interface/ESubBoardID.h"
#include "module/og/outPort/SVideoPortIdx.h"
#include "module/subBoard/IO/input/videoSource/SVibVideoClip.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SDRect.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

class COutputGroup;
class COutputGroupLayer;

// The key of a camera's layout entry: the camera id that layers of source type 1 carry.
struct tagSOGIPCLayerLayoutHeader {
    uint16_t ipcId = 0;

    auto operator<=>(const tagSOGIPCLayerLayoutHeader&) const = default;
};

using SOGIPCLayerRect = _SDRect<uint32_t, uint32_t, uint32_t, uint32_t>;

// Where a camera is decoded (card port and clip) and where its picture lands on the screen.
struct tagSOGIPCLayerLayout {
    tagSVideoPortIdx videoPort;
    tagSVibVideoClip clip;
    SOGIPCLayerRect rect;
};

// The IP-camera layout of one screen: a working table that the camera layout calculation rebuilds
// before every send of camera windows, and that the frame builders and the layer clips read. It
// is never saved, so its file stays unwritten. It also ties cameras to the screen's layers: which
// layers show a camera, and the matched and decoding bits of those layers.
class COutputGroupIPC : public IBaseStoreParam {
public:
    static constexpr uint16_t kAnyIpc = 0xFFFF;
    static constexpr uint16_t kAnySlot = 0xFFFF;

    explicit COutputGroupIPC(COutputGroupLayer* layer, const std::string& screenDir = {});

    // The table lives in memory only.
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    // Each creates the camera's entry when it has none; always true.
    bool SetOGIPCLayerBoardSelInfo(uint16_t ipcId, const tagSVideoPortIdx& port, const tagSVibVideoClip& clip);
    bool SetOGIPCLayerLayoutInfo(uint16_t ipcId, const SOGIPCLayerRect& rect);
    // Each is false, leaving the out-value alone, for a camera without an entry.
    bool GetOGIPCLayerLayoutInfo(uint16_t ipcId, SOGIPCLayerRect& rect) const;
    bool GetOGIPCLayerLayoutInfo(uint16_t ipcId, tagSVibVideoClip& clip) const;
    bool GetOGIPCLayerVideoPortInfo(uint16_t ipcId, tagSVideoPortIdx& port) const;
    // The cameras, in ascending id, decoded on a card with the key's board type and slot (kAnySlot:
    // any slot); always true.
    bool GetOGIPCLayerInfo(const tagSBoardKey& card, std::vector<tagSOGIPCLayerLayoutHeader>& cameras) const;
    void ClearIPCLayerLayoutInfoTemp();

    // The owning screen once per layer (of the FPGA list) that shows the camera (kAnyIpc: any
    // camera); empty when none does.
    std::vector<std::shared_ptr<COutputGroup>> getOutputGroups(uint16_t ipcId) const;
    // Set the matched (an IP card takes the camera) and decoding bits of every layer of the camera;
    // true when a layer changed.
    bool SetOGIPCLayerMatchIpBoard(uint16_t ipcId, bool matched);
    bool SetOGIPCLayerDecodeSuccess(uint16_t ipcId, bool success);

private:
    // A copy of one field of the camera's entry; false, `value` untouched, without an entry.
    template <class T>
    bool readEntry(uint16_t ipcId, T tagSOGIPCLayerLayout::*field, T& value) const;
    bool setLayerFlag(uint16_t ipcId, uint8_t bit, bool on);

    COutputGroupLayer* m_layer;
    mutable std::shared_mutex m_lock;  // guards m_layout
    std::map<tagSOGIPCLayerLayoutHeader, tagSOGIPCLayerLayout> m_layout;
};
