#pragma once

#include "module/base/types/SDRect.h"
#include "module/base/types/tagSBoardPort.h"
#include "module/og/layer/SOGLayerInfoData.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/output/port/COutputPortSimulator.h"
#include "module/subBoard/IO/output/tagSA2FOutputExchangeData.h"
#include "module/subBoard/IO/output/tagSA2FSetScaler.h"
#include "module/subBoard/IO/output/videoBoard/tagSAnsVobVideoEDIDData.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class CFiberPortSimulator;
class COutputGroup;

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

    // Initialises every port the walk yields, then each of its sub-ports; the stored entries of
    // ports that have not come are dropped too (they are back to their defaults as well).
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
    // ---- The ports' stored settings. A card's ports come from its records, over one report or
    // several, and the card loads its file at the first report without faults: a port may come
    // after that load. So the card keeps its file's port entries as the last load found them. A
    // port that comes later takes its entry from them (never from a file written since, which a
    // save made without that port would have cut short), and every save keeps the entries of the
    // ports that have not come (yet).

    //
    // A stored entry belongs to a physical port, its chip and its place on the chip. The file keys
    // entries by the index a port has once every chip of the card has reported (the card numbers
    // its ports in chip order): while an earlier chip has reported no port, a later chip's port
    // stands lower than that index, and it takes, and is saved under, the index it will have. A
    // port keeps what it took and what hosts change on it when its index moves.

    // Where the card's file lists its ports: JSON pointers to the list, and inside an entry to the
    // port's index on the card, to its type (null when the index alone names the port) and to a
    // second copy of the index (null when there is none). A card kind without such a list leaves
    // `list` null.
    struct SStoredPortList {
        const char* list = nullptr;
        const char* index = nullptr;
        const char* type = nullptr;
        const char* indexCopy = nullptr;
    };
    virtual SStoredPortList storedPortList() const { return {}; }
    // The ports each chip carries on a complete card, for a card whose ports come from several
    // chips: chip index to port count. A chip that has reported no port counts this many ports
    // ahead of the later chips' ones. Empty (the default): a card whose ports never move.
    virtual std::map<uint8_t, uint8_t> chipPortsWhenComplete() const { return {}; }
    // Offers stored entries to `ports`; the kind passes over ports of other classes.
    virtual void applyStoredPorts(const nlohmann::json& /*entries*/,
                                  const std::vector<CAbstractPortSimulator*>& /*ports*/)
    {
    }
    // For the kind's loadParamFromJson once the file is known to be this card's: the ports there are
    // take their entries, and the list as this load found it is what later ports take.
    void loadStoredPorts(const nlohmann::json& file);
    // For the kind's paramToJson once it wrote its list: the stored entries of the ports the card
    // does not have (yet) are written back with the others, in the order of the ports' indexes.
    void keepAbsentStoredPorts(nlohmann::json& file) const;
    // The start's load, then the card's saves are open. A card with a file is not saved for its
    // start: there is nothing new to write. A card met for the first time is queued for a save, so
    // that it gets its file with the defaults it started with (the save thread holds it back until
    // the device parameters are ready). A file that is there and does not load is logged as a fault.
    bool loadAtStart() override;

    // Number of ports the card class expects; the card parsers walk that many.
    uint32_t m_portCount = 0;

private:
    // Ports that came after the last load (on a started card) take the stored entries of their
    // ports; a port whose index on the complete card is found other than the one it took its entry
    // for (a chip reported fewer ports than a complete card has) takes the entry of its new one.
    // A port whose index moved only because an earlier chip's ports came keeps what it holds. A
    // card met for the first time is queued for a save, so that its file lists the ports.
    void restoreLatePorts();
    // Whether the card's file is on the disk.
    bool hasFile() const;
    // The index each of `ports` has on the complete card, in the same order.
    std::vector<int64_t> completeIndexes(const std::vector<CAbstractPortSimulator*>& ports) const;
    // Offers each of `ports` the stored entries of the index it has on the complete card
    // (`complete`, in the same order), given to it under its present index.
    void offerStoredEntries(const nlohmann::json& entries, const std::vector<CAbstractPortSimulator*>& ports,
                            const std::vector<int64_t>& complete);
    // Notes every port the card has as offered the stored entries of its index on the complete card.
    void offerAllPorts();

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

    // The stored port entries of the last load (null before any, or when the card had no file) and
    // the ports that have been offered them, with the index on the complete card each took its
    // entry for; taken before m_portLock when both are held.
    mutable std::mutex m_storedPortsMutex;
    std::shared_ptr<const nlohmann::json> m_storedPorts;
    std::map<const CAbstractPortSimulator*, int64_t> m_offeredPorts;
};

// A transceiver's error counters as the board-information record carries them (big-endian there):
// the 16-bit counters of the arrays at record offsets 168 and 136 and the 32-bit one at offset 72.
struct tagSSerdesErrCodeInfo {
    uint16_t counter168 = 0;
    uint16_t counter136 = 0;
    uint32_t counter72 = 0;
    bool operator==(const tagSSerdesErrCodeInfo&) const = default;
};

// Base of the net-port, fibre and video output cards: the card's file outputBoard/s<slot>b<type>param,
// its start-up, the output-slot check, the transceiver counters, the chips of each transfer kind,
// and the road from its screen to its FPGA: the canvas (the union of its ports' areas), the layers
// that fall on it with their inputs placed in the card's 16 video channels (across a fade when the
// screen fades), a scaler record per layer and the serdes routes of its inputs.
//
// Locks: the card lock guards everything derived from the screen and is never held while the card
// calls into screens or ports; the file lock is held only while the file is read or written; the
// recompute lock serialises the card's recomputations, so that one never writes back over another.
class COutputBoardSimulator : public CIOBoardSimluator {
public:
    static constexpr std::size_t kVideoChannels = 16;
    using ChannelMap = std::map<uint8_t, tagSBoardPort>;
    // One layer on the card: the screen's record, its scaler record and whether the layer is valid.
    struct SLayerAndScalerParam {
        SOGLayerInfoData layer;
        tagSA2FSetScaler scaler;
        bool valid = false;
    };

    COutputBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                          CDeviceSimulator* device);
    ~COutputBoardSimulator() override;

    // --- The card's file and start-up (COutputBoardSimulator.cpp).
    // <product dir>/outputBoard, created, and the file s<slot>b<type>param in it.
    void updateSavePathAndDir();
    void updateSavePath() override { updateSavePathAndDir(); }
    // The header outputBoardInfo.boardHeader (boardSlot, boardType).
    bool paramToJson(nlohmann::json& json) override;
    // True only when the header names this card.
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Loads the file, then takes its screens' port areas and recomputes canvas and layers.
    bool loadParam() override;
    std::string saveParam() override;
    // Loads the file (restoring it from a backup when needed), marks the card ready, recomputes
    // its screen data and announces it on "board_hot_plug".
    bool startDone() override;
    // Error 1 while the card is not in one of the product's output slots.
    bool checkSlot() override;
    // The generic groups plus the ten transfer kinds every output card takes part in.
    ChipGroups getChipSimulators(BetweenArmAndFpga1 selector) override;
    void updateSubBoardOtherInfo(const F2A::tagSBoardInfo& record) override;
    // Replaces the transceiver counters from a record of chip 0 of the FPGA types that report
    // them; false for any other record (the counters stay).
    bool updateTransCeiverErrCodeInfoTest(const F2A::tagSBoardInfo& record);
    std::map<uint8_t, tagSSerdesErrCodeInfo> getTransCeiverErrCodeInfo() const;
    // The card's position among the output slots; 0 without an available back board.
    int32_t getBoardSetIdx() const;
    // The slot as the preview echo counts it: 0 for the first output slot.
    uint16_t getSlotToEchoOutput() const;
    // The screen of the first of the card's ports that serves one, or null.
    std::shared_ptr<COutputGroup> getOutputGroup() const;
    // The previous screen of the first of the card's ports that had one, or null.
    std::shared_ptr<COutputGroup> getLastOutputGroup() const;
    // The output ports by the chip that drives them, chips ascending; a fibre
    // card lists the net ports behind its fibre ports.
    virtual std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> GetPortWithChipIdx();
    // The ports that carry the card's main output.
    virtual std::vector<COutputPortSimulator*> getMainOutputPortSimulators() = 0;

    // --- The card's part of its screen's canvas (COutputBoardSimulatorCanvas.cpp).
    // Copies each screen's port areas that name this card into the card's ports. Always true.
    bool updateOutPortAreaFormOutputGroup();
    // The union of the areas of the ports that serve a screen; true when the canvas changed.
    bool CalCanvasSize();
    SCanvasRect getCanvasSize() const;
    // Clears every port's area and the canvas.
    void clearCanvasSize();
    // The canvas in the screen's virtual-pixel coordinates (unchanged without a screen).
    SCanvasRect getLeftEyeCanvasSize() const;
    // With 3D output, the left-eye canvas moved beside (right-eye position 0) or below the
    // screen's canvas; otherwise the zero rectangle.
    SCanvasRect getRightEyeCanvasSize() const;
    // The canvas the card's FPGA is told: the left eye, or with 3D output both eyes.
    SFpgaRect getCanvasSizeToFpga() const;
    // How far the right eye's picture lies from the left eye's on this card (x, y); zero without 3D.
    std::pair<uint32_t, uint32_t> get3dRightEyeOffset() const;

    // --- Layers and input video channels (COutputBoardSimulatorLayers.cpp).
    // Takes the screen's layers that fall on the card and the distinct inputs they show; empties
    // the fade map.
    void calAllInputParams();
    // calAllInputParams on each card of the list, one after the other, on the calling thread.
    static void mutipleThreadCalInputParams(const std::list<COutputBoardSimulator*>& cards);
    void clearAllInputParams();
    // One step of calAllInputParams: takes one layer in when it overlaps one of the card's eye
    // canvases (looked up once per recompute) and its units fit in the 16 channels; whether it overlaps.
    bool updateLayerParam(const SOGLayerInfoData& layer, const std::pair<SCanvasRect, SCanvasRect>& eyes);
    void clearLayerAndScalerParam();
    // Adds one input: 4K inputs first, then dual-link ones, then HD ones, each once.
    void InsertInputVideoChannal(const tagSBoardPort& port);
    void ClearInputVideoChannal();
    std::list<tagSBoardPort> getInputVideoChannel() const;
    void clearFadeInputPorts();
    void clearLastInputPorts();
    // Both maps hold all 16 channels; a free channel holds the empty address.
    ChannelMap getFadeInputPorts() const;
    ChannelMap getlastInputPorts() const;
    // 1 when the card's new inputs and the ones in force do not fit in 16 channels together; the
    // answer is also left as the under-load value of the screen's fade.
    int CalLayerAndInputUnderLoad();
    // Places the inputs in the channels: beside the ones in force while the screen fades (from
    // the free end), afresh otherwise.
    void CalLayerAndInputFadeinFadeoutVideoChannel();
    std::vector<SLayerAndScalerParam> getLayerAndScalerParams() const;
    // The crossbar tests route inputs on given channels without a screen to place them.
    void setFadeInputPortsForTesting(const ChannelMap& ports);
    void setInputVideoChannelForTesting(std::list<tagSBoardPort> inputs);

    // --- Scaler records (COutputBoardSimulatorScaler.cpp).
    // A layer record as the scaler frames carry it: the 64-byte scaler record
    // followed by the layer's valid flag.
    static constexpr std::size_t kScalerRecordSize = tagSA2FSetScaler::kSize;
    using LayerParamForFpga = std::array<uint8_t, kScalerRecordSize + 1>;
    // Recomputes each layer's scaler record and valid flag; true when the card has layers.
    bool updateScalerParam();
    // Whether the layer's input card, port and source area are there.
    bool calLayerValid(uint8_t layerIdx, const tagSOGLayerVideo& video);
    tagSA2FSetScaler calScalerParam(const SOGLayerInfoData& layer, uint8_t layerIdx);
    // Fills the crop, output and phase fields (offsets 8 to 59) for the source area `input` shown
    // as the layer rectangle `output`.
    void calScalerParamDetails(tagSA2FSetScaler& data, const SCanvasRect& input, const SCanvasRect& output);
    // 8 - margin for a layer that starts left of the card and a margin of 1 to 7; else 0.
    uint8_t checkLayerLeftGap(const SCanvasRect& layer, uint16_t margin) const;
    // A screen rectangle in the card's output coordinates.
    SCanvasRect getLayerSizeBaseOn3DBackGround(const SCanvasRect& rect) const;
    // The channel the input holds on the card; false when it holds none or cannot be shown.
    bool getOutputSerdesIdx(uint16_t slot, uint8_t boardType, uint8_t portIdx, uint8_t& channel);
    // The card's layer records, in layer order.
    std::vector<LayerParamForFpga> getLayerParamsForFpga() const;
    void printLayerSaclerInfos(const std::string& title) const;

    // --- Which inputs reach the card over the back board (COutputBoardSimulatorExchange.cpp).
    // Which input card's video arrives on which lane for each of the card's 16 channels, as
    // the product's crossbar computation routed it.
    void clearSerdesMapping();
    // Refused with an error log for a target of 16 or more.
    void setSerdesMapping(uint16_t inputSlot, uint8_t target, uint8_t arrive);
    // The serdes record for the card's FPGA: the routed mapping on a chassis with two
    // switch chips, one channel per lane on the others, all zero on an unknown product.
    tagSA2FOutputExchangeData getOutputExchangeDataForFpga() const;

private:
    using SerdesEntry = std::array<uint8_t, tagSA2FOutputExchangeData::kEntrySize>;
    static ChannelMap emptyChannels();
    // Steps of the recomputation, run with m_recomputeMutex held.
    void calAllInputParamsLocked();
    void clearAllInputParamsLocked();
    // The input class of an address: 4 (4K), 2 (dual-link), 1 (HD), 0 (none).
    static uint8_t unitsOfClass(const tagSBoardPort& port);
    // The left and right eye canvases with one look-up of the screen (each look-up walks the ports).
    std::pair<SCanvasRect, SCanvasRect> getEyeCanvasSizes() const;

    mutable std::mutex m_transceiverMutex;
    std::map<uint8_t, tagSSerdesErrCodeInfo> m_transceiverErrCodes;  // guarded by m_transceiverMutex

    mutable std::shared_mutex m_cardLock;
    SCanvasRect m_canvas;                                       // guarded by m_cardLock
    std::list<tagSBoardPort> m_inputVideoChannels;              // guarded by m_cardLock
    ChannelMap m_fadeInputPorts;                                // guarded by m_cardLock
    ChannelMap m_lastInputPorts;                                // guarded by m_cardLock
    std::array<SerdesEntry, kVideoChannels> m_serdesMapping{};  // guarded by m_cardLock
    std::vector<SLayerAndScalerParam> m_layerAndScalerParam;    // guarded by m_cardLock

    std::mutex m_paramFileMutex;
    std::mutex m_recomputeMutex;
};

class CVideoOutputPortSimulator;
enum EDefaultEDID : uint8_t;

// The cards that drive displays (DVI, HDMI and HDBaseT outputs): the card's output EDID record (the
// timing its outputs carry and the 256 EDID bytes), the HDBaseT output card's work mode, the video
// ports' part of the card's file, the numbering of its ports and the chip that controls its video
// interface. The card classes read their ports from their own chip records.
class CVideoOutputBoardSimulator : public COutputBoardSimulator {
public:
    static constexpr ESubBoardID kHDBaseTOutType = static_cast<ESubBoardID>(0xA8);

    using COutputBoardSimulator::COutputBoardSimulator;

    std::string name() override { return "VIDEO_OUTPUT_BOARD_SIMULATOR"; }
    // The base header, the work mode (HDBaseT output card only), the EDID record, and "videoInfo"
    // with one element per video output port.
    bool paramToJson(nlohmann::json& json) override;
    // False, with the warning "loading error", when the file has no EDID record; the ports and the
    // work mode found before it stay.
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Initialises the ports, then sets the card's default timing (1920 x 1080 at 60 Hz).
    void init() override;
    // No port information in the branch: the card classes read their own records.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // Numbers the video ports 0, 1, ... by chip, then port on the chip; false without a back board.
    bool updateAllPortIdx() override;
    // Every port of the card, in the card's order.
    std::vector<COutputPortSimulator*> getMainOutputPortSimulators() override;

    uint8_t getHDbaseTOutWorkMode() const { return m_hdbtOutWorkMode; }
    // Refuses modes of 2 and above (false); true for an accepted mode, also for the stored one.
    bool setHDbaseTOutWorkMode(uint8_t mode);

    tagSAnsVobVideoEDIDData getVideoEDID() const;
    // Stores the whole record unless its frame rate, size, flag bits and EDID bytes all equal the
    // stored ones (the key fields are not compared); true when it stored it.
    bool SetEDID(const tagSAnsVobVideoEDIDData& record);
    // One of the default timings: 3840 x 2160 at 30 Hz (0) or at 60 Hz (2); false for another choice.
    bool SetEDID(EDefaultEDID choice);

    // Creates a video output port on the card (initialised and appended to its ports).
    CVideoOutputPortSimulator* createVideoOutputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                              SFpgaChipPort chipPort);

    // The ARM chip that controls the card's video interface, or null; the card class marks it.
    CChipSimulator* getCtrlVideoInterfacArmChip();
    void setCtrlVideoInterfacArmChip(SAllChipIdx idx) { m_ctrlChip = idx.getValue(); }

protected:
    // The file's "videoInfo" entries, one per video port, named by "videoIdx" and "videoType".
    SStoredPortList storedPortList() const override;
    void applyStoredPorts(const nlohmann::json& entries, const std::vector<CAbstractPortSimulator*>& ports) override;

    // Sets the frame rate, size and flag bits (keeping the bits under `keepMask`, adding `addBits`).
    void setDefaultTiming(uint16_t freq, uint16_t width, uint16_t height, uint16_t keepMask, uint16_t addBits);

    // The link byte a chip last reported (payload byte 12), 0 for a chip that never did. The map is
    // only written on the board-information thread once the constructor has entered the chips.
    uint8_t linkByte(SAllChipIdx chip) const;
    void setLinkByte(SAllChipIdx chip, uint8_t byte);
    void initLinkStates(std::initializer_list<uint8_t> chips);
    // Stores the link byte of a record of one of `chips` whose board type is `type`, then applies the
    // card's rule: error 7 added (7 returned) or removed (0).
    uint8_t checkLinkOfChips(const F2A::tagSBoardInfo& record, std::initializer_list<uint8_t> chips, ESubBoardID type);

    // Bytes a chip record carries behind its 32-byte header (0 for a header-only record).
    static std::size_t payloadLength(const F2A::tagSBoardInfo& record);
    // True, after the assertion line, when the payload is not longer than `bound`.
    static bool payloadRefused(const F2A::tagSBoardInfo& record, std::size_t bound, const char* file, int line);
    // Hands the flags and speed 1 to the port; adds change flag 6 when its signal information changed.
    static void writeVideoSignal(CVideoOutputPortSimulator& port, uint8_t flags,
                                 std::set<ESubBoardChangeFlag>& changes);
    // Sets the display-lock counter of each video port on `chip` (any chip when null) from payload
    // byte `first` + the port's chip port; a counter the payload does not hold stays.
    void readLockCounters(const F2A::tagSBoardInfo& record, const SAllChipIdx* chip, std::size_t first);
    // The video port (chip, chip port), or null.
    CVideoOutputPortSimulator* videoPortAt(SAllChipIdx chip, SFpgaChipPort chipPort) const;

private:
    mutable std::mutex m_edidMutex;
    tagSAnsVobVideoEDIDData m_edid;   // guarded by m_edidMutex
    std::atomic<int> m_ctrlChip{-1};  // none
    std::atomic<uint8_t> m_hdbtOutWorkMode{0};
    std::map<SAllChipIdx, uint8_t> m_chipLinkState;
};

class CNetportSimulator;

// The cards that drive LED receiving cards: RJ45 cards, whose ports are net ports, and fibre cards,
// whose fibre ports each carry several net ports. The branch keeps the net ports' part of the card's
// file ("portInfo", one element per net port) and the record-reading steps both families share.
class CNetportOrFiberBoardSimulator : public COutputBoardSimulator {
public:
    using COutputBoardSimulator::COutputBoardSimulator;

    std::string name() override { return "CNetportOrFiberBoardSimulator"; }
    // The base header, then "outputBoardInfo"."portInfo" with one element per net port (and the
    // stored ones of net ports that have not come).
    bool paramToJson(nlohmann::json& json) override;
    // The base check, then every element of "portInfo" offered to every net port; always true.
    bool loadParamFromJson(const nlohmann::json& json) override;

    // The card's net ports: a port without sub-ports that is a net port, else its net sub-ports.
    std::vector<CNetportSimulator*> getNetports() const;

    // Bytes a chip record carries behind its 32-byte header (0 for a header-only record).
    static std::size_t payloadLength(const F2A::tagSBoardInfo& record);
    // True, after the assertion line, when the payload is not longer than `bound`.
    static bool payloadRefused(const F2A::tagSBoardInfo& record, std::size_t bound, const char* file, int line);
    // Bit `port` of the 40-bit little-endian mask at payload offset `offset`; 0 above port 39.
    static bool maskBit40(const F2A::tagSBoardInfo& record, std::size_t offset, unsigned port);

protected:
    // The file's "portInfo" entries, one per net port, named by "port"."port_portIdx".
    SStoredPortList storedPortList() const override;
    void applyStoredPorts(const nlohmann::json& entries, const std::vector<CAbstractPortSimulator*>& ports) override;

    // The link byte a chip last reported (payload byte 12), 0 for a chip that never did.
    uint8_t linkByte(SAllChipIdx chip) const;
    void setLinkByte(SAllChipIdx chip, uint8_t byte);
    // Stores the link byte of a record from one of `chips` (when `ownTypeOnly`, of the card's own
    // board type only), then applies the card's rule: error 7 added (7 returned) or removed (0).
    uint8_t checkLinkOfChips(const F2A::tagSBoardInfo& record, std::initializer_list<uint8_t> chips, bool ownTypeOnly);
    // Enters the chips whose link the card watches, each with the link byte 0. The map is only
    // written on the board-information thread once the constructor has entered the chips.
    void initLinkStates(std::initializer_list<uint8_t> chips);
};

// The fibre branch: the fibre output mode (0 to 3), the numbering of fibre ports and their net
// ports, the main outputs and the chips the FPGA transfers address.
class CFiberBoardSimulator : public CNetportOrFiberBoardSimulator {
public:
    static constexpr uint8_t kMaxFiberOutputMode = 3;
    using CNetportOrFiberBoardSimulator::CNetportOrFiberBoardSimulator;

    std::string name() override { return "CFiberBoardSimulator"; }
    // The branch's part, then "outputBoardInfo"."fibermode".
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Mode 0 only: the ports keep their settings.
    void init() override;
    ChipGroups getChipSimulators(BetweenArmAndFpga1 selector) override;
    // Fibre ports by chip and chip port: 4k + n; their net ports per chip: 40k + j. False without a
    // back board.
    bool updateAllPortIdx() override;
    // The net ports of the first fibre port.
    std::vector<COutputPortSimulator*> getMainOutputPortSimulators() override;
    std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> GetPortWithChipIdx() override;

    // Stores the requested mode (above 3: 0) when it differs from the stored one; whether it did.
    bool setFiberOutputMode(uint8_t mode);
    uint8_t getFirberOutPutMode() const;

protected:
    // The fibre port (chip, port), created (type 0x81) when missing; `created` tells which.
    CFiberPortSimulator* fiberPortAt(SAllChipIdx chip, uint8_t port, bool& created);
    // Net port `number` on the fibre port's chip, created under it when missing.
    static CNetportSimulator* netportUnder(CFiberPortSimulator& fibre, SAllChipIdx chip, uint16_t number,
                                           bool& created);
    // Fibre-port information: 0x82, the net ports it carries, its speed, then the link (bit 0) and
    // the two state bits (bits 1 and 5). True when it changed.
    static bool writeFiberInfo(CFiberPortSimulator& fibre, uint8_t netports, bool connect, bool state1, bool state2);
    // Net-port information with the speed the port holds: the link (bit 0), the fibre state bits
    // (bits 1 and 5) and the second state (bit 6). True when it changed.
    static bool writeNetportInfo(CNetportSimulator& port, bool connect, bool state1, bool state2, bool secondState);

private:
    std::atomic<uint8_t> m_fiberOutputMode{0};
};
