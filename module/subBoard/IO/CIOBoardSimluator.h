#pragma once

#include "module/base/types/SDRect.h"
#include "module/base/types/tagSBoardPort.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/output/port/COutputPortSimulator.h"
#include "module/subBoard/IO/output/tagSA2FOutputExchangeData.h"
#include "module/subBoard/IO/output/videoBoard/tagSAnsVobVideoEDIDData.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <vector>

class CFiberPortSimulator;
class COutputGroup;
class CPreviewEchoConfig;

// Base of every card that carries video or audio ports: it owns the card's
// ports, creates and initialises them, and adds to the board-information
// parse the card's audio capabilities and the announcement of changed video
// information to the hosts.
class CIOBoardSimluator : public CSubBoardSimulator {
public:
    CIOBoardSimluator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                      CDeviceSimulator* device);
    // Destroys every port (and so their sub-ports).
    ~CIOBoardSimluator() override;

    // The change flags found in the card's part of a record.
    virtual std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) = 0;
    // Renumbers the card's ports; true when a port's index on the card changed.
    virtual bool updateAllPortIdx() = 0;
    // Orders the card's ports by their index on the card; true when any list was reordered.
    virtual bool updatePortsOrder();
    // Reads further data of a record; nothing in the base.
    virtual void updateSubBoardOtherInfo(const F2A::tagSBoardInfo& /*record*/) {}

    // Initialises every port the walk yields, then each of its sub-ports.
    void init() override;
    std::set<ESubBoardChangeFlag> updateSingle(const F2A::tagSBoardInfo& record) override;

    // Creates a port of class T, initialises it and appends it to the card's ports.
    template <class T, class... Args>
    T* createPortSimulator(Args&&... args)
    {
        auto* port = new T(std::forward<Args>(args)...);
        port->init();
        std::unique_lock lock(m_portLock);
        m_ports.push_back(port);
        return port;
    }

    uint32_t getPortCount() const { return m_portCount; }

    // The sum of p[i] * 2^(8i) for i < n (n from 1 to 4).
    static uint32_t bytesToUIntLittleEndian(const uint8_t* p, std::size_t n);
    // The nearest multiple of 100, halves rounded up.
    static uint32_t roundToNearest(uint32_t v);

    // ---- Port lookups. Each walks the top-level ports in order, a port's
    // sub-ports in place of the port; a walk for fibre ports looks only at the
    // top-level ports, since a fibre port holds its net ports as sub-ports.

    // The first port with this index on the card, as a T; null when that port is not a T or none matches.
    template <typename T>
    T getPortSimulator(uint8_t portIdxToBoard) const
    {
        return firstPort<T>([&](CAbstractPortSimulator* p) { return p->GetPortIdxToBoard() == portIdxToBoard; });
    }
    // The first port that is a T with this device-wide number.
    template <typename T>
    T getPortSimulator(SGlobalPort globalPort) const
    {
        static_assert(std::is_base_of_v<COutputPortSimulator, std::remove_pointer_t<T>>,
                      "device-wide numbers belong to output ports");
        T found = nullptr;
        walkPorts([&](CAbstractPortSimulator* p) {
            T typed = dynamic_cast<T>(p);
            if (typed != nullptr && typed->GetGlobalPortIdx() == globalPort) {
                found = typed;
                return true;
            }
            return false;
        });
        return found;
    }
    // The first port on chip `chipIdx` with index `chipPort` on that chip, as a T; null when that
    // port is not a T or none matches.
    template <typename T>
    T getPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort) const
    {
        return firstPort<T, kTopLevelOnly<T>>(
            [&](CAbstractPortSimulator* p) { return p->GetChipIdx() == chipIdx && p->GetPortIdxToChip() == chipPort; });
    }
    // Every port that is a T, in walk order.
    template <typename T>
    std::vector<T> getPortSimulators() const
    {
        std::vector<T> ports;
        walkPorts<kTopLevelOnly<T>>([&](CAbstractPortSimulator* p) {
            if (T typed = dynamic_cast<T>(p)) {
                ports.push_back(typed);
            }
            return false;
        });
        return ports;
    }

protected:
    // Number of ports the card class expects; the card parsers walk that many.
    uint32_t m_portCount = 0;

private:
    // Fibre ports are parents of net ports: a walk that looked at sub-ports
    // would never meet them.
    template <typename T>
    static constexpr bool kTopLevelOnly = std::is_same_v<T, CFiberPortSimulator*>;

    // Calls `visit` on each port in stored order, a port's sub-ports in place
    // of the port (unless `topLevelOnly`); stops when `visit` returns true.
    template <bool topLevelOnly = false, typename F>
    void walkPorts(F&& visit) const
    {
        std::shared_lock lock(m_portLock);
        for (CAbstractPortSimulator* port : m_ports) {
            if (port == nullptr) {
                continue;
            }
            const std::list<CAbstractPortSimulator*> subPorts =
                topLevelOnly ? std::list<CAbstractPortSimulator*>{} : port->getSubPorts();
            if (subPorts.empty()) {
                if (visit(port)) {
                    return;
                }
                continue;
            }
            for (CAbstractPortSimulator* sub : subPorts) {
                if (sub != nullptr && visit(sub)) {
                    return;
                }
            }
        }
    }
    template <typename T, bool topLevelOnly = false, typename F>
    T firstPort(F&& matches) const
    {
        T found = nullptr;
        walkPorts<topLevelOnly>([&](CAbstractPortSimulator* p) {
            if (matches(p)) {
                found = dynamic_cast<T>(p);
                return true;
            }
            return false;
        });
        return found;
    }

    mutable std::shared_mutex m_portLock;
    std::list<CAbstractPortSimulator*> m_ports;
};

// STAND-INS until the card families land: the families that the answers and
// pushes look cards up by. Each is replaced in place by its own class, under
// the same name; until then a card of these classes reports no video change,
// has no ports to number, learns its chips from the records that name them,
// groups its ports by chip and takes its screen from its ports.
class CIOBoardFamilyStandIn : public CIOBoardSimluator {
public:
    using CIOBoardSimluator::CIOBoardSimluator;
    void updateChips(const F2A::tagSBoardInfo& record) override
    {
        const SAllChipIdx idx(record.chipIdx());
        if (GetChipSimluator(idx) == nullptr) {
            AddChipSimulator(idx, static_cast<EBoardChipType>(record.chipTypeByte()), true);
        }
    }
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& /*record*/) override { return {}; }
    bool updateAllPortIdx() override { return false; }
};

// Base of the net-port, fibre and video output cards.
class COutputBoardSimulator : public CIOBoardFamilyStandIn {
public:
    using CIOBoardFamilyStandIn::CIOBoardFamilyStandIn;
    // The screen of the first of the card's ports that belongs to one, or null.
    std::shared_ptr<COutputGroup> getOutputGroup() const;
    // The previous screen of the first of the card's ports that had one, or null.
    std::shared_ptr<COutputGroup> getLastOutputGroup() const;
    // The output ports by the chip that drives them, chips ascending; a fibre
    // card lists the net ports behind its fibre ports.
    virtual std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> GetPortWithChipIdx();

    // --- The card's part of its screen's canvas (COutputBoardSimulatorCanvas.cpp).
    // The bounding box of the areas of the card's ports that serve a screen; the zero rectangle
    // when none does. STAND-IN: worked out on each call until the output cards keep it.
    SCanvasRect getCanvasSize() const;
    // The canvas in the screen's virtual-pixel coordinates (unchanged without a screen).
    SCanvasRect getLeftEyeCanvasSize() const;
    // With 3D output, the left-eye canvas moved beside (right-eye position 0) or below the
    // screen's canvas; otherwise the zero rectangle.
    SCanvasRect getRightEyeCanvasSize() const;
    // The canvas the card's FPGA is told: the left eye, or with 3D output both eyes.
    SFpgaRect getCanvasSizeToFpga() const;
    // How far the right eye's picture lies from the left eye's on this card (x, y); zero without 3D.
    std::pair<uint32_t, uint32_t> get3dRightEyeOffset() const;

    // STAND-INS for the layer computation of the output cards, which lands with
    // their own change: the layer frames call these, in this order, before
    // they read what the computation leaves behind. Until then nothing computes
    // layers; a card's layer records and the video-channel units of its inputs
    // are only what was last stored with the two setters below.

    // A layer record as the scaler frames carry it: the 64-byte scaler record
    // followed by the layer's valid flag.
    static constexpr std::size_t kScalerRecordSize = 64;
    using LayerParamForFpga = std::array<uint8_t, kScalerRecordSize + 1>;
    // Recomputes the layers, scalers and video channels of the card (nothing yet).
    virtual void calAllInputParams() {}
    // calAllInputParams on each card of the list, one after the other.
    static void mutipleThreadCalInputParams(const std::list<COutputBoardSimulator*>& cards);
    // True when the video-channel units of the card's current and previous
    // inputs (an 8-bit sum) exceed 16; the answer is also left as the
    // under-load value of the screen's fade.
    bool CalLayerAndInputUnderLoad();
    // Assigns the card's inputs to its video channels for a cross-fade (nothing yet).
    void CalLayerAndInputFadeinFadeoutVideoChannel() {}
    // Recomputes each layer record of the card; true when the card has any.
    bool updateScalerParam();
    // The card's layer records, in layer order.
    std::vector<LayerParamForFpga> getLayerParamsForFpga() const;
    void setLayerParamsForFpga(std::vector<LayerParamForFpga> records);
    // Video-channel units of the card's current and previous inputs (4K 4, dual-link 2, other 1).
    void setInputChannelUnits(std::vector<uint8_t> units);

    // --- Which inputs reach the card over the back board (COutputBoardSimulatorExchange.cpp).
    // The card's video-channel allocation: for each of the 16 channels the input whose group
    // starts there, or the empty address. STAND-IN: the layer computation fills it when it
    // lands; until then it is what was last stored with setFadeInputPorts.
    std::map<uint8_t, tagSBoardPort> getFadeInputPorts() const;
    void setFadeInputPorts(const std::map<uint8_t, tagSBoardPort>& ports);
    // The distinct inputs the card's layers use. STAND-IN like the allocation.
    std::list<tagSBoardPort> getInputVideoChannel() const;
    void setInputVideoChannel(std::list<tagSBoardPort> inputs);

    // Which input card's video arrives on which lane for each of the card's 16 channels, as
    // the product's crossbar computation routed it.
    void clearSerdesMapping();
    // Refused with an error log for a target of 16 or more.
    void setSerdesMapping(uint16_t inputSlot, uint8_t target, uint8_t arrive);
    // The serdes record for the card's FPGA: the routed mapping on a chassis with two
    // switch chips, one channel per lane on the others, all zero on an unknown product.
    tagSA2FOutputExchangeData getOutputExchangeDataForFpga() const;

private:
    mutable std::mutex m_layerMutex;
    std::vector<LayerParamForFpga> m_layerParams;  // guarded by m_layerMutex
    std::vector<uint8_t> m_inputChannelUnits;      // guarded by m_layerMutex

    static constexpr std::size_t kVideoChannels = 16;
    using SerdesEntry = std::array<uint8_t, tagSA2FOutputExchangeData::kEntrySize>;
    mutable std::shared_mutex m_exchangeLock;
    std::map<uint8_t, tagSBoardPort> m_fadeInputPorts = emptyChannels();  // guarded by m_exchangeLock
    std::list<tagSBoardPort> m_inputVideoChannels;                        // guarded by m_exchangeLock
    std::array<SerdesEntry, kVideoChannels> m_serdesMapping{};            // guarded by m_exchangeLock

    static std::map<uint8_t, tagSBoardPort> emptyChannels();
};

class CVideoOutputBoardSimulator : public COutputBoardSimulator {
public:
    using COutputBoardSimulator::COutputBoardSimulator;

    // STAND-IN (link-mode frames) until the HDBaseT output card lands: its work mode, 0 on
    // every other card.
    uint8_t getHDbaseTOutWorkMode() const { return m_hdbtOutWorkMode; }
    void setHDbaseTOutWorkModeForTesting(uint8_t mode) { m_hdbtOutWorkMode = mode; }

    // Added for the output HDR, timing and HDMI-transmitter frames.
    // The card's output EDID record.
    tagSAnsVobVideoEDIDData getVideoEDID() const
    {
        std::lock_guard<std::mutex> lock(m_edidMutex);
        return m_edid;
    }
    // Stores the record unless its frame rate, size and flag word are the
    // stored ones; true when it stored it.
    bool SetEDID(const tagSAnsVobVideoEDIDData& record)
    {
        std::lock_guard<std::mutex> lock(m_edidMutex);
        if (record.edid.freq == m_edid.edid.freq && record.edid.width == m_edid.edid.width &&
            record.edid.height == m_edid.edid.height && record.edid.flag == m_edid.edid.flag) {
            return false;
        }
        m_edid = record;
        return true;
    }
    // The ARM chip that controls the card's video interface, or null; the
    // concrete card marks it.
    CChipSimulator* getCtrlVideoInterfacArmChip()
    {
        const int idx = m_ctrlChip;
        CChipSimulator* chip = idx >= 0 ? GetChipSimluator(SAllChipIdx(static_cast<uint8_t>(idx))) : nullptr;
        return chip != nullptr && chip->getChipKey().chipType == BoardChipType_ARM ? chip : nullptr;
    }
    void setCtrlVideoInterfacArmChip(SAllChipIdx idx) { m_ctrlChip = idx.getValue(); }

private:
    mutable std::mutex m_edidMutex;
    tagSAnsVobVideoEDIDData m_edid;
    std::atomic<int> m_ctrlChip{-1};  // none
    std::atomic<uint8_t> m_hdbtOutWorkMode{0};
};

class CNetportOrFiberBoardSimulator : public COutputBoardSimulator {
public:
    using COutputBoardSimulator::COutputBoardSimulator;
};

class CFiberBoardSimulator : public CNetportOrFiberBoardSimulator {
public:
    using CNetportOrFiberBoardSimulator::CNetportOrFiberBoardSimulator;

    // STAND-IN (link-mode frames) until the fibre cards land: the mode the host chose for the
    // card's fibre links, 0 until then.
    uint8_t getFirberOutPutMode() const { return m_fiberOutputMode; }
    void setFirberOutPutModeForTesting(uint8_t mode) { m_fiberOutputMode = mode; }

private:
    std::atomic<uint8_t> m_fiberOutputMode{0};
};

class CPreviewBoardSimulator : public CIOBoardFamilyStandIn {
public:
    // Creates the product's echo item.
    CPreviewBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                           CDeviceSimulator* device);
    ~CPreviewBoardSimulator() override;

    // How the product's echoes are sized; null when the product has no such item.
    CPreviewEchoConfig* getPreviewEchoConfig() const { return m_previewEchoConfig.get(); }

private:
    std::unique_ptr<CPreviewEchoConfig> m_previewEchoConfig;
};
