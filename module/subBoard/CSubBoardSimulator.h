#pragma once

#include "module/base/paramStore/IBaseStoreParam.h"
#include "module/base/simulator/CBaseBoard.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <shared_mutex>

class CDeviceSimulator;
struct SFrameWrapper;
namespace F2A {
class tagSBoardInfo;
}

// One-byte card fault.
enum EBoardErrorCode : uint8_t {
    BoardError_None = 0,
    // The card sits in a slot that is not a slot of its kind.
    BoardError_SlotMismatch = 1,
    // The card kind does not support this slot.
    BoardError_SlotUnsupported = 2,
    // The product does not allow this board type in this slot.
    BoardError_TypeRefusedInSlot = 5,
    BoardError_VersionsMissing = 6,
    BoardError_FpgaLinkDown = 7,
    BoardError_Starting = 8,
};

// Property of a card kind, assigned by its constructor.
enum EBoardTag : uint8_t {};

// Port kind chosen by the card that creates a port.
using EVideoPortType = uint8_t;

// Common base of every card the device model creates by board type: a
// parameter file named after slot and type, start and pull-out with their
// hot-plug messages, and the card's error codes.
class CSubBoardSimulator : public CBaseBoard, public CEventCreator, public IBaseStoreParam {
public:
    CSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device);
    ~CSubBoardSimulator() override;

    // The parameter file: <hub store dir>/subBoard/s<slot>b<type>param.
    void updateSavePathAndDir();
    virtual void updateSavePath() { updateSavePathAndDir(); }
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool loadParam() override;
    std::string saveParam() override { return IBaseStoreParam::saveParam(); }
    // The card kinds set up their ports and parameters here.
    virtual void init() {}
    // Slot check: error 5 when the product refuses the board type here.
    virtual bool checkSlot();

    bool startDone() override;
    void pullOut() override;
    bool isBoardValid() override;

    // Upgrade events of this card's chips land with the chip upgrade.
    void eventDone(const std::shared_ptr<CBaseEvent>& /*event*/) override {}

    CDeviceSimulator* getDev() const { return m_device; }
    bool getIsAudioIn() const { return isAudioIn; }
    bool getIsAudioOut() const { return isAudioOut; }

    bool addErrorCode(const EBoardErrorCode& code);
    bool removeErrorCode(const EBoardErrorCode& code);
    void clearAllErrorCode();
    std::set<EBoardErrorCode> getErrorCode() const;

    // --- Board-information parsing: the card's side of the 0x0A road. ---
    // Walks the records of one packet: checks slot and chips, keeps the error
    // codes current, updates the chips of a fault-free card, starts it, and
    // tells the hosts and the other modules what changed.
    virtual std::set<ESubBoardChangeFlag> updateAllData(const std::shared_ptr<SFrameWrapper>& packet);
    // One record's chip update: temperature and version.
    virtual std::set<ESubBoardChangeFlag> updateSingle(const F2A::tagSBoardInfo& record);
    // Slot and chip checks of one record: the error found or set, 0 when none.
    virtual EBoardErrorCode checkChipData(const F2A::tagSBoardInfo& record);
    // 0 while the card's FPGA physical link is up; cards with links override it.
    virtual uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& /*record*/) { return 0; }
    virtual void updateChips(const F2A::tagSBoardInfo& /*record*/) {}
    // Hands the record's temperature to its chip; the base never reports a change.
    virtual bool updateTemperature(const F2A::tagSBoardInfo& record);
    // Hands the record's version to its chip; true when the stored version changed.
    virtual bool updateBoardVersion(const F2A::tagSBoardInfo& record);
    // The temperature word of a record in hundredths of a degree (signed,
    // rounded half up) and whether the word says the reading is valid.
    struct STemperature {
        int32_t scaled = 0;
        bool valid = false;
    };
    static STemperature decodeTemperatureWord(uint16_t word);
    // --- end of board-information parsing ---

    static bool isUnsharedBandwidthBoardType(ESubBoardID type);
    static bool isIpInputBoard(ESubBoardID type);
    static bool isVideoOutputBoard(ESubBoardID type);
    static uint8_t getVideoEdidType(EVideoPortType port, uint8_t flag);
    static uint8_t TransFpgaPortSpeedToSoftwareNeed(ESubBoardID type, EVideoPortType port, uint8_t speed);

protected:
    // Publishes the hot-plug message of this card on "board_hot_plug".
    static void publishHotPlug(const Message::tagSBoardHotPlug& message);

    CDeviceSimulator* m_device;
    std::set<EBoardErrorCode> m_errorCodes;
    mutable std::shared_mutex m_errorCodeMutex;
    std::set<EBoardTag> m_boardTags;
    // Written by the frame thread, read by the answers on the main loop.
    std::atomic<bool> isAudioIn{false};
    std::atomic<bool> isAudioOut{false};
};
