#pragma once

#include "module/htaFrame/IH2A004100Notify.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/previewBoard/PreviewDisplayRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class COutputGroup;
class CPreviewEchoConfig;
class CPreviewVideoOutputPortSimulator;
class CPreviewNetportSimulator;

// A rectangle split into a tree of sub-rectangles; the temporary of one layout computation.
struct SRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t relX = 0;
    int32_t relY = 0;
    std::vector<std::shared_ptr<SRect>> subRects;

    // Appends rows x cols sub-rectangles of `size`, row-major; nothing for fewer than one row.
    bool addSubRect(std::pair<int, int> size, int rows, int cols);
};

// The preview (multiviewer) card: the echo, web-play and layer frame-rate settings with the card's
// file, the mosaics of every input and of every screen, and its output ports.
class CPreviewBoardSimulator : public CIOBoardSimluator {
public:
    static constexpr uint16_t kPreviewSlot = 224;
    static constexpr uint8_t kPortTypeVideoOutA1 = 0xA1;
    static constexpr uint8_t kPortTypeVideoOut = 0xB0;
    static constexpr uint8_t kPortTypeNetport = 0x82;

    CPreviewBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                           CDeviceSimulator* device);
    ~CPreviewBoardSimulator() override;

    std::string name() override { return "PREVIEW_OUT_BOARD_SIMULATOR"; }
    EBoardSET GetBoardSet() override { return BoardSet_Preview; }

    // ---- Settings; each setter stores a different value and reports whether it did.
    bool enableEcho(uint8_t enable);
    uint8_t getEchoEnable() const { return m_echoEnable; }
    bool enableWebPlayPreview(uint8_t enable);
    uint8_t getWebPlayEnable() const { return m_webPlayEnable; }
    bool setGlobalScreenGroupLayerFrameRate(uint8_t mode);
    uint8_t getGlobalScreenGroupLayerFrameRate() const { return m_globalScreenGroupLayerFrameRate; }
    // How the product's echoes are sized; null when the product has no such item.
    CPreviewEchoConfig* getPreviewEchoConfig() const { return m_previewEchoConfig.get(); }
    // The transceiver counters by lane; none on the generic card.
    virtual std::map<uint8_t, tagSSerdesErrCodeInfo> getTransCeiverErrCodeInfo() const { return {}; }

    // ---- Ports.
    virtual std::vector<COutputPortSimulator*> getOutputPortSimulators();
    std::vector<CPreviewVideoOutputPortSimulator*> getPreviewVideoOutputPortSimulators() const;

    // ---- The card's file: the base header, then "previewBoardInfo".
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    std::string saveParam() override;
    bool loadParam() override;

    // ---- Board information.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    bool updateAllPortIdx() override { return false; }

    // ---- Layouts: a fresh list every call, read from the device model.
    virtual std::vector<tagSPreviewSignalLayout> calPreviewLayout();
    virtual std::vector<tagSEchoScreenLayout> calEchoLayout();
    // A paged alternative of the preview layout that nothing uses.
    virtual std::vector<tagSPreviewSignalLayout> calPreviewLayout_reserve();
    std::vector<tagSPreviewSignalLayout> getPreviewLayout() { return calPreviewLayout(); }
    std::vector<tagSEchoScreenLayout> getEchoLayout() { return calEchoLayout(); }
    // The echo mosaic of these screens, in their order (a null entry leaves its cell empty).
    static std::vector<tagSEchoScreenLayout> calEchoLayoutOf(const std::vector<std::shared_ptr<COutputGroup>>& screens);
    static void setLayoutPosition(uint16_t totalCount, uint16_t curIdx, tagSPreviewSignalLayout& layout);

protected:
    // The file's "videoPortInfo" entries, one per video output, named by "portIdx".
    SStoredPortList storedPortList() const override;
    void applyStoredPorts(const nlohmann::json& entries, const std::vector<CAbstractPortSimulator*>& ports) override;

private:
    std::atomic<uint8_t> m_echoEnable{0};
    std::atomic<uint8_t> m_webPlayEnable{0};
    std::atomic<uint8_t> m_globalScreenGroupLayerFrameRate{0};
    std::unique_ptr<CPreviewEchoConfig> m_previewEchoConfig;
    std::mutex m_paramMutex;
};

// The card as it is built, around an RK3588 module: its ports come from chip 0's board information,
// its lanes' error counters from the same record, and the version of its ARM program from the
// hosts' version notices.
class CPreviewBoardRK3588Simulator : public CPreviewBoardSimulator, public IH2A004100Notify {
public:
    static constexpr std::size_t kPayloadSize = 893;
    static constexpr std::size_t kPortCountOffset = 421;
    static constexpr std::size_t kPortEntriesOffset = 422;
    static constexpr std::size_t kPortEntrySize = 32;
    static constexpr std::size_t kLaneOffset = 614;
    static constexpr std::size_t kLanes = 24;
    static constexpr uint16_t kLaneChipType = 0x1101;

    CPreviewBoardRK3588Simulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                 CDeviceSimulator* device);
    ~CPreviewBoardRK3588Simulator() override;

    std::string name() override { return "PREVIEW_OUT_BOARD_RK3588_SIMULATOR"; }
    bool isNetportLinked() override;
    void resetChip(SAllChipIdx idx) override;
    std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                    const std::vector<SRkUpgradeProcessor>& processors, uint16_t cmdId,
                                                    tagSInterface& iface, CEventCreator* creator) override;
    // Slot 224 only: error 1 anywhere else.
    bool checkSlot() override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // Numbers the output ports by (chip, chip port); true when an index changed.
    bool updateAllPortIdx() override;
    void updateSubBoardOtherInfo(const F2A::tagSBoardInfo& record) override;
    // Replaces the lane counters from a chip-0 record of FPGA chip type 0x1101; false otherwise.
    bool updateTransCeiverErrCodeInfo(const F2A::tagSBoardInfo& record);
    std::vector<COutputPortSimulator*> getOutputPortSimulators() override;
    std::map<uint8_t, tagSSerdesErrCodeInfo> getTransCeiverErrCodeInfo() const override;

    // The version of the card's ARM program as a host reports it (kinds 8 and 5); true when it
    // changed. On a change, once the parameters are ready, the card gets its mosaics again.
    bool setVersionNotify(const tagSSetFrontPanelVersionInfo& notice) override;

private:
    mutable std::mutex m_transceiverMutex;
    std::map<uint8_t, tagSSerdesErrCodeInfo> m_transceiverErrCodes;  // guarded by m_transceiverMutex
};
