#pragma once

#include "module/base/paramStore/IBaseStoreParam.h"
#include "module/base/simulator/CBaseBoard.h"
#include "runtime/worker/CBaseEvent.h"

#include <cstdint>
#include <set>
#include <shared_mutex>

class CDeviceSimulator;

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

    bool addErrorCode(const EBoardErrorCode& code);
    bool removeErrorCode(const EBoardErrorCode& code);
    void clearAllErrorCode();
    std::set<EBoardErrorCode> getErrorCode() const;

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
    bool isAudioIn = false;
    bool isAudioOut = false;
};
