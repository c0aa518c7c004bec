#pragma once

#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/CDetectOutputGroup.h"

#include <string>
#include <utility>
#include <vector>

// Answer 0x0036: the layers of chosen screens, one 132-byte block per layer, for ranges of
// positions the query names.
class CDetect0036 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0036;
    static constexpr uint32_t kBlockLength = 132;
    // More query items than this are not read.
    static constexpr uint32_t kMaxItems = 10000;

    using ScreenLayers = std::vector<std::pair<SScreenGroupId, COutputGroupLayer::LayersWithId>>;

    explicit CDetect0036(std::string className);
    uint32_t doDetect() override;
    // The screens and layer ranges of the query (items of screen id, first position and count);
    // an item naming no screen is left out.
    virtual ScreenLayers getLayers();
};

// Its push: all layers of the screens the pushing code names.
class CUpload0036 : public CDetect0036, public CUploadOutputGrpoup {
public:
    explicit CUpload0036(std::string className = "CUpload0036");
    std::vector<SScreenGroupId> getOutputGroups() override { return _getOutputGroups(); }
    // Stores the screens, then for each live one in the given order all its layers.
    void setOutputGroups(const std::vector<SScreenGroupId>& screens) override;
    ScreenLayers getLayers() override;

protected:
    // A later push of the same screens takes the place of this waiting one: its layers are the
    // newer list, and the records are read when the push is sent.
    bool takeInScope(IDataToHost& later) override;

private:
    std::mutex m_layersMutex;
    ScreenLayers m_layers;
};
