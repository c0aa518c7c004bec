#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CInputPortRecord;
class CInputPortSimulator;
class CPreviewSlotConfig;

// Work mode of the HDBaseT input card; valid values 0 to 2.
using EHDBTInWorkMode = uint8_t;

// Model of one video input card in a chassis slot, the common base of every
// input-card kind: the slot checks, the card file inputBoard/s<slot>b<type>param
// with one object per port, start and removal, the numbering of the ports, and
// the road from each board-information record to port signal changes and
// pushes to the hosts. A kind decodes its own records in updateVideoInfo.
class CInputBoardSimulator : public CIOBoardSimluator {
public:
    CInputBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                         CDeviceSimulator* device);
    ~CInputBoardSimulator() override;

    std::string name() override { return "INPUT_BOARD_SIMULATOR"; }
    bool startDone() override;
    void pullOut() override;

    // The store directory <product dir>/inputBoard and the file s<slot>b<type>param in it.
    void updateSavePathAndDir();
    void updateSavePath() override { updateSavePathAndDir(); }
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    void init() override;

    // Error 1 while the slot is not one of the product's input-card slots.
    bool checkSlot() override;
    std::set<ESubBoardChangeFlag> updateAllData(const std::shared_ptr<SFrameWrapper>& packet) override;
    // The decoder of a card kind; the base decodes nothing.
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // Board indexes 0, 1, ... by (chip, port on chip), exchange index = board index; true when a
    // board index changed. Nothing without a back board.
    bool updateAllPortIdx() override;

    // Creates, initialises and appends a port of the card: a VGA port for type 19, an input port otherwise.
    virtual CInputPortSimulator* CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                          SFpgaChipPort chipPort);
    // The card's input ports by the chip that receives them, chips ascending, each list in port order.
    virtual std::map<SAllChipIdx, std::vector<CInputPortSimulator*>> GetPortWithChipIdx();

    EHDBTInWorkMode getHDbaseTInWorkMode() const { return m_hdbtInWorkMode.load(); }
    // False for a mode above 2 or the current one; otherwise stores it and lets the HDBaseT card
    // pair its ports again.
    bool setHDbaseTInWorkMode(EHDBTInWorkMode mode);
    // Whether each port selects one of two connectors; read by the card-list answer.
    bool getSupportSelectVideo() const { return m_supportSelectVideo; }
    // A copy: the board-information road stores it while answers read it.
    std::array<uint8_t, 16> getUid() const
    {
        std::lock_guard<std::mutex> lock(m_uidMutex);
        return m_uid;
    }
    // The card's position among the input-card slots; 0 without a back board.
    uint8_t getBoardSetIdx();
    // The number under which the preview board knows this card: the product's numbering, or
    // the card's own slot when the product has none.
    uint16_t getSlotToPreviewInput() const;
    bool isSlotValid() const { return m_slotValid.load() != 0; }

    // ---- Paired connectors, asked by the input groups. On a card whose
    // connectors come in pairs only one connector of a pair is active.

    // Whether the card's connectors come in such pairs.
    virtual bool isPort2Sel1Board() const { return false; }
    // The partner connector of `port` (a port of this card), or null.
    virtual CAbstractPortSimulator* getMutexPort(CAbstractPortSimulator* port);
    // Whether connector `port` is the active one of its pair; empty when the port is not an input port.
    virtual std::optional<bool> getSelectActiveFlag(CAbstractPortSimulator* port);
    // Pairs `port` again for the card's current work mode; false when the card cannot (only the
    // four-port HDBaseT card can).
    virtual bool updateMutexPort(CAbstractPortSimulator* /*port*/) { return false; }

protected:
    // The file's "videoInfo" entries, one per port, named by "videoIdx" and "videoType".
    SStoredPortList storedPortList() const override;
    void applyStoredPorts(const nlohmann::json& entries, const std::vector<CAbstractPortSimulator*>& ports) override;

    // The serial-link byte a chip last reported (data byte 12 of its record); bit 0 is link up.
    void setLinkByte(SAllChipIdx chip, uint8_t byte);
    bool isLinkUp(SAllChipIdx chip) const;
    // Stores the chip's link byte for a record of this card's type from `chip`,
    // then error 7 while `isNetportLinked` says the link is down; the code set.
    uint8_t checkLinkOfChips(const F2A::tagSBoardInfo& record, std::initializer_list<uint8_t> chips);

    // The length of a record's data: 0 for a header-only record.
    static std::size_t dataLength(const F2A::tagSBoardInfo& record);
    // True, with the assertion log naming `file` and `line`, when the record
    // carries fewer than `minimum` data bytes.
    static bool dataTooShort(const F2A::tagSBoardInfo& record, std::size_t minimum, const char* file, int line);

    // Keeps the card's unique id from a board-information record: data bytes 6 and 7, then the
    // eight from 21 on.
    void storeUid(const F2A::tagSBoardInfo& record);
    // Decodes port record `portIdx` of a board-information record for the port on `chip`; the
    // flags of what changed. Cards that read their ports record by record override it.
    virtual std::set<ESubBoardChangeFlag> updatePortInfo(SAllChipIdx& chip, uint8_t portIdx,
                                                         const CInputPortRecord& record, uint8_t signalFlag);
    // Hands port records 0 to count - 1 to `updatePortInfo`, record p for the chip `chipOfPort(p)`
    // gives, then renumbers the ports; the flags of all the records.
    std::set<ESubBoardChangeFlag> updatePortRecords(const F2A::tagSBoardInfo& record, uint8_t count,
                                                    const std::function<SAllChipIdx(uint8_t)>& chipOfPort);
    // The port `portIdx` of `chip`, created from the record's signal type when the card has none
    // yet; null when no port can be made of it.
    CInputPortSimulator* portOfRecord(SAllChipIdx& chip, uint8_t portIdx, const CInputPortRecord& record);
    // Hands a port record to `port` as the 4K-class decoders report it: the port's own speed
    // level, format bit 5, HDR, HDCP, audio and the rounded sample rate; `repeatValueC` for the
    // decoder that repeats the colour value.
    static std::set<ESubBoardChangeFlag> applyFourKRecord(CInputPortSimulator& port, const CInputPortRecord& record,
                                                          bool repeatValueC);

    // The product's slots for double-4K input cards.
    std::list<uint16_t> double4KInputSlots() const;
    // While the slot is a valid input slot: error 2 unless it is one of the
    // double-4K slots; true when the error set changed.
    bool checkDouble4KSlot();

    std::atomic<uint32_t> m_slotValid{0};
    std::atomic<EHDBTInWorkMode> m_hdbtInWorkMode{0};
    bool m_supportSelectVideo = false;
    mutable std::mutex m_uidMutex;
    std::array<uint8_t, 16> m_uid{};  // under m_uidMutex

private:
    // Offers each of `ports` the saved port element that names its index and type.
    static void applySavedElements(const nlohmann::json& elements, const std::vector<CInputPortSimulator*>& ports);

    std::unique_ptr<CPreviewSlotConfig> m_previewSlotConfig;
    static constexpr std::size_t kLinkChips = 4;
    std::array<std::atomic<uint8_t>, kLinkChips> m_linkBytes{};
};
