#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "runtime/factory/IDifferenceTypeItem.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

class CDeviceSimulator;

// One board position of the board list: flags bit 0 the board is valid,
// bit 5 it does not match its slot, bits 6 and 7 fixed per position.
#pragma pack(push, 1)
struct tagSEachBoardTypeAndIdx {
    EBoardSET boardSet = BoardSet_Unknown;
    uint8_t flags = 0;
    uint16_t slot = 0;
    ESubBoardID boardType = Board_Invalid;
    uint8_t boardIdx = 0;
    // 4 input slot, 5 output slot, 10 either; the board set for fixed positions.
    uint8_t slotKind = 0;
};
#pragma pack(pop)

// The slot layout of a product: which slots take which cards, how output
// slots are numbered, which types a slot refuses, and every board position.
// Each product registers its own under "CDeviceSlotConfig"; the device model
// creates it once and sets itself in it.
class CDeviceSlotConfig : public IDifferenceTypeItem {
public:
    CDeviceSlotConfig(const EDeviceID& deviceId, std::string className);
    ~CDeviceSlotConfig() override;

    virtual std::list<tagSEachBoardTypeAndIdx> GetBoardsIncludeInValid() = 0;
    virtual std::list<uint16_t> GetInputSlots() = 0;
    virtual std::list<uint16_t> GetOutputSlots() = 0;
    virtual int GetOutputSlotIndex(uint16_t slot) = 0;
    virtual uint16_t GetSubBoardSlotEnd() = 0;
    virtual uint16_t GetOutputSubBoardSlotEnd() = 0;
    virtual int GetAllOutputBoardMaxNetportCnt() = 0;
    virtual std::list<uint16_t> getDouble4KInputSlots() = 0;
    virtual std::list<uint16_t> getSingle4KInputSlots() = 0;
    virtual std::set<ESubBoardID> getLimitBoardTypes(uint16_t /*slot*/) { return {}; }
    virtual int GetInputSlotCnt() = 0;

    void setDeviceSimulator(CDeviceSimulator* device) { m_deviceSimulator = device; }
    CDeviceSimulator* getDeviceSimulator() const { return m_deviceSimulator; }

protected:
    // A card-slot position of the list: expected board set and slot kind.
    struct SCardSlot {
        uint16_t slot;
        EBoardSET boardSet;
        uint8_t slotKind;
    };
    // The card slots (flags 0x80), then the six fixed positions with the
    // product's back-board and fan flags, each filled from the board found in it.
    std::list<tagSEachBoardTypeAndIdx> buildBoardList(const std::vector<SCardSlot>& cardSlots, uint8_t backBoardFlags,
                                                      uint8_t fanBoardFlags);
    // Slot numbers first..last stepping by `step`.
    static std::list<uint16_t> slotRange(uint16_t first, uint16_t last, uint16_t step = 1);

private:
    CDeviceSimulator* m_deviceSimulator = nullptr;
};
