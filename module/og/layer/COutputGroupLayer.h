#pragma once

#include "module/base/simulator/SBoardHotPlug.h"

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

class CInputBoardSimulator;
class CInputPortSimulator;

// Layers of one screen.
//
// Stand-in: only the two lists the device answers and the input-video frames
// read, kept in memory; the layer commands, their parameter file and the FPGA
// frames are not built yet.
class COutputGroupLayer {
public:
    static constexpr std::size_t kLayerInfoLength = 63;
    using LayerInfo = std::array<uint8_t, kLayerInfoLength>;
    // The source key of a layer as sent to the FPGA: u16 slot, board type, two
    // further bytes and the port index of the layer's input.
    using LayerSource = std::array<uint8_t, 6>;

    std::vector<LayerInfo> GetOGLayersInfo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_layersInfo;
    }
    std::vector<LayerSource> getLayersToFpga()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_layersToFpga;
    }
    // The layers whose input port is valid, in layer order. The stand-in keeps
    // only such layers, so this is the same list.
    std::vector<LayerSource> getValidLayersToFpga()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_layersToFpga;
    }
    // The input cards the screen's layers show, one key per layer in layer
    // order (a card shown by two layers is listed twice).
    std::list<SBoard> getInputBoardKeysInLayerInfo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::list<SBoard> keys;
        for (const LayerSource& source : m_layersToFpga) {
            keys.push_back(
                SBoard{static_cast<uint16_t>(source[0] | (source[1] << 8)), static_cast<ESubBoardID>(source[2])});
        }
        return keys;
    }
    // The present and available input cards the layers show, each once, in
    // layer order.
    std::list<CInputBoardSimulator*> getInputBoardsInLayer();
    // Whether a layer shows `port` (its card's slot and board type and its
    // index on the card); false for null.
    bool isInputPortInLayer(const CInputPortSimulator* port);
    void setLayers(std::vector<LayerInfo> info, std::vector<LayerSource> toFpga)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_layersInfo = std::move(info);
        m_layersToFpga = std::move(toFpga);
    }

private:
    std::mutex m_mutex;
    std::vector<LayerInfo> m_layersInfo;
    std::vector<LayerSource> m_layersToFpga;
};
