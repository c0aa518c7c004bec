#pragma once

#include "core/clockChip/Si5345RegistersCal.h"
#include "module/base/simulator/SBoardHotPlug.h"
#include "runtime/factory/IDifferenceTypeItem.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class COutputGroup;
struct SFrameWrapper;

// Index of an Si5345 clock chip.
using SI5345ChipIdx = uint8_t;
// What was last loaded into an Si5345 chip.
enum SI5345ChipStatus : uint8_t {
    SI5345ChipStatus_Default = 0,    // the free-running table
    SI5345ChipStatus_InputLock = 1,  // the table that follows the input or genlock reference
    SI5345ChipStatus_Unknown = 2,
};

// One Si5345 register table as the FPGA loads it.
constexpr std::size_t kSi5345TableSize = 532;
using Si5345Table = std::array<uint8_t, kSi5345TableSize>;
// The free-running plan, the input-locked plan, and the free-running plan of
// the HDBaseT output card (the clock chip on the card itself).
const Si5345Table& si5345_registers_moraine_tessel_default();
const Si5345Table& si5345_registers_moraine_tessel_in();
const Si5345Table& si5345_registers_quillon_out();

// The frames (0x6A) that make the FPGAs program the output pixel-clock chips:
// the back board's Si5338 or Si5345 chips and the Si5345 of each HDBaseT
// output card. A product item: each product derives its own (registered with
// the product factory as "CArmToFpgaPLLConfig") and gives the product's chip
// layout; the routines shared by every product live here. Every routine
// builds and returns its frames; none sends. The chip statuses and the
// changed flag are read and written by the engine's callers without a lock,
// as the dispatch mutex or the host loop serialise them.
class CArmToFpgaPLLConfig : public IDifferenceTypeItem {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr uint8_t kCommandPll = 0x6A;
    static constexpr uint8_t kRoutineSi5338 = 1;
    static constexpr uint8_t kRoutineVsyncSource = 2;
    static constexpr uint8_t kRoutineSi5345Table = 3;
    static constexpr uint8_t kRoutineMultiSynth = 5;
    static constexpr uint8_t kRoutineRegister = 6;

    CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className);
    ~CArmToFpgaPLLConfig() override = default;

    bool GetIsChange() const { return m_isChange; }
    void SetIsChange(bool change) { m_isChange = change; }
    // 2 (unknown) for a chip the item does not know; setting one it does not know does nothing.
    SI5345ChipStatus GetSI5345ChipStatus(SI5345ChipIdx idx) const;
    void SetSI5345ChipStatus(SI5345ChipIdx idx, SI5345ChipStatus status);

    // The back board's clock frames for the first video-port screen among `boards`: the Si5338
    // image when the back board has no Si5345 chips.
    virtual FrameList setPLLConfig_ex(const std::list<SBoard>& boards);
    // Per video-port screen: the Si5345 tables of its cards' chips, or the Si5338 image.
    virtual FrameList setPLLConfig_ex(std::vector<std::shared_ptr<COutputGroup>> screens);
    virtual FrameList setPLLConfig_ex_vora_5338_01(const std::list<SBoard>& boards) = 0;
    // The host's own register table (exactly 532 bytes) for the chip of the screen's lowest card.
    virtual FrameList setPLLConfig_ex_vora_5345_03(std::shared_ptr<COutputGroup> screen,
                                                   const std::vector<uint8_t>& table);
    virtual FrameList setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& boards) = 0;
    // The free-running table of the HDBaseT output card at `slot`, sent to the card itself.
    virtual FrameList setPLLConfig_ex_vora_5345_03_hdbt(uint16_t slot, ESubBoardID boardType);
    // At power-on: the free-running table into the back board's chips 0 and 1.
    virtual FrameList setPLLConfig_ex_vora_5345_03_default();
    virtual void fillOutputClocksVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) = 0;
    virtual void fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) = 0;
    // The chips that clock the given boards.
    virtual std::set<SI5345ChipIdx> GetSI5345ChipIdx(const std::list<SBoard>& boards) = 0;

    // One routine-3 frame: `table` for chip `chip`, addressed as `header` says.
    struct SPllHeader {
        uint16_t slot = 0x00F1;
        ESubBoardID boardType = Board_Back;
        bool screenFlag = false;
        uint8_t screenIdx = 0;
    };
    static std::shared_ptr<SFrameWrapper> tableFrame(const SPllHeader& header, SI5345ChipIdx chip, const uint8_t* table,
                                                     const std::string& text);

protected:
    // Number of Si5345 chips whose output tables the fractions routine prepares.
    uint32_t m_chipCount = 2;

private:
    bool m_isChange = false;
    std::map<SI5345ChipIdx, SI5345ChipStatus> m_chipStatus;
};
