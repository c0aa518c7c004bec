#pragma once

#include "module/base/simulator/CBaseBoard.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

class CDeviceSimulator;
class CFwUpgradeBase;
struct SFrameWrapper;
struct tagSFirmwarePack;
struct tagSInterface;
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

// Kind of an ARM-to-FPGA transfer: selects the chips of a card that a frame sender addresses
// (2: the card's ARM chips). The meaning of the other kinds belongs to their senders.
enum BetweenArmAndFpga1 : uint8_t {};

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
    // True from the card's creation until it has started, while no board error other than "starting"
    // holds it back: the card loads its file when it starts, over any change made before. A card
    // held back by a fault (a slot it does not fit, a link down) is not starting.
    bool isStarting() const;
    // For tests of what a started card does: the card counts as started without the work of its
    // start (no file loaded, no hot-plug message).
    void markStartedForTesting() { m_ready = true; }

    // --- Chip firmware upgrade: what the upgrade module asks of a card. ---
    // One pending upgrade of a chip of this card: the block (not owned), the event (shared with
    // the upgrade manager) and the chip with its all-chip index filled in.
    struct SUpgradeItem {
        tagSFirmwarePack* pack = nullptr;
        std::shared_ptr<CFwUpgradeBase> event;
        SRkUpgradeProcessor chip;
    };
    using ChipGroups = std::map<BetweenArmAndFpga1, std::map<ESubBoardID, std::set<SAllChipIdx>>>;

    // Tests a firmware block against every chip with a version record, records each chip's answer
    // on the chip and returns the card's: the answer of the first chip that kept one for the block,
    // else 3.
    virtual EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack);
    // Whether blocks made for `boardType` may go to this card's chips.
    virtual bool isSupportUpgrade(ESubBoardID boardType);
    // Starts over: one event per selected chip of this card that holds a fitting block; the new
    // items are returned and become the card's pending items. `items` is not used here.
    virtual std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                            const std::vector<SRkUpgradeProcessor>& selected,
                                                            uint16_t cmdId, tagSInterface& iface,
                                                            CEventCreator* creator);
    // The entries of `selected` for this card's slot and board type, in their order.
    virtual std::vector<SRkUpgradeProcessor> selectOwnerUpgradeItmes(const std::vector<SRkUpgradeProcessor>& selected);
    // An upgrade event of this card has finished; once none is pending, the upgraded chips'
    // version records are checked.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;
    // Moves the event's chips from the pending items to the completed list; true, with `completed`
    // filled, when no item is pending any more.
    virtual bool allChipUpgradeEventDone(std::shared_ptr<CBaseEvent> event,
                                         std::vector<SRkUpgradeProcessor>& completed);
    // Clears the version of a chip whose new program passed its check, so that its next report
    // counts as a version change.
    virtual void resetChip(SAllChipIdx idx);
    // The chips a transfer kind addresses, by kind and board type; the base knows kind 2 only.
    virtual ChipGroups getChipSimulators(BetweenArmAndFpga1 selector);
    // Lets chips that run one program share the blocks that fitted the first of them (in list
    // order) to hold one. A chip whose own check refused a block never gets it: the block would
    // be flashed into a chip it was checked not to fit.
    void firmwarePackReuse(std::vector<SAllChipIdx> chips);
    // The events of the pending items, in their order.
    std::vector<std::shared_ptr<CFwUpgradeBase>> getChipUpgradeEvents();
    // --- end of chip firmware upgrade ---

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
    // The start's load of the card's file: the primary file, or the newer valid backup copy when the
    // primary is missing or damaged; whether it loaded.
    virtual bool loadAtStart();

    // Makes the upgrade event of one chip for its block; null when the chip cannot be upgraded.
    using UpgradeEventMaker =
        std::function<std::shared_ptr<CFwUpgradeBase>(const SRkUpgradeProcessor& chip, tagSFirmwarePack* pack)>;
    // The steps of creatChipUpgradeEvent with the card kind's own event class. The card keeps the
    // items as its pending upgrade unless the creator only forecasts the upgrade's time.
    std::vector<SUpgradeItem> createUpgradeItems(const std::vector<SRkUpgradeProcessor>& selected,
                                                 CEventCreator* creator, const UpgradeEventMaker& makeEvent);
    // The pack a chip's upgrade item takes, or null for no upgrade of that chip.
    using PackChooser = std::function<tagSFirmwarePack*(CChipSimulator& chip, const SRkUpgradeProcessor& item)>;
    // The same steps with the card kind's own choice of pack.
    std::vector<SUpgradeItem> createUpgradeItems(const std::vector<SRkUpgradeProcessor>& selected,
                                                 CEventCreator* creator, const UpgradeEventMaker& makeEvent,
                                                 const PackChooser& choosePack);
    // The same with one event of class TEvent for every chip.
    template <class TEvent>
    std::vector<SUpgradeItem> createUpgradeItemsOf(const std::vector<SRkUpgradeProcessor>& selected, uint16_t cmdId,
                                                   tagSInterface& iface, CEventCreator* creator)
    {
        return createUpgradeItems(selected, creator, [&](const SRkUpgradeProcessor& chip, tagSFirmwarePack* pack) {
            return std::shared_ptr<CFwUpgradeBase>(
                std::make_shared<TEvent>(std::vector<SRkUpgradeProcessor>{chip}, pack, cmdId, iface, creator));
        });
    }

    // Publishes the hot-plug message of this card on "board_hot_plug".
    static void publishHotPlug(const Message::tagSBoardHotPlug& message);

    CDeviceSimulator* m_device;
    std::set<EBoardErrorCode> m_errorCodes;
    mutable std::shared_mutex m_errorCodeMutex;
    std::set<EBoardTag> m_boardTags;
    // Written by the frame thread, read by the answers on the main loop.
    std::atomic<bool> isAudioIn{false};
    std::atomic<bool> isAudioOut{false};

private:
    // The manager creates events on its request thread and reports their end on a thread of its
    // own, while its remaining-time estimate reads them.
    std::mutex m_upgradeMutex;
    std::vector<SUpgradeItem> m_upgradeItems;
    std::vector<SRkUpgradeProcessor> m_copmleteUpgradeVct;
};
