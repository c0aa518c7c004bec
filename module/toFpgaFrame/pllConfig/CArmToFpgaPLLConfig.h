#pragma once

#include "core/clockChip/Si5345RegistersCal.h"
#include "core/interface/SBoardHotPlug.h"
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
struct tagSA2FCmdDeal;
struct tagSOGVsyncInfo;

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
// One Si5342 register image (the single-output chips of one product).
constexpr std::size_t kSi5342ImageSize = 417;

// The clock chips' register images are product data: the value column of the register list that
// the chip's configuration tool exports for each board design. They are not part of the program;
// the device keeps them as register files (the tool's "Address,Data" text, "<name>.txt", or its C
// header, "<name>.h") in this folder.
std::string clockChipImageDir();
// The image `name` with exactly `size` values; empty, after an error log, when its file is
// missing, unreadable or of another size. Nothing is made up in its place.
std::vector<uint8_t> loadClockChipImage(const std::string& name, std::size_t size);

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
    // One register image per chip that clocks a listed card: the input-locked image when the
    // chip's first video-port screen follows an input or the genlock, else the free-running one.
    virtual FrameList setPLLConfig_ex_vora_5345_03(const std::list<SBoard>& boards);
    // The vsync source of each chip that clocks a listed card, as its first screen follows it.
    virtual FrameList setPLLConfig_ex_vora_5345_02(const std::list<SBoard>& boards);
    // The host's own register table (exactly 532 bytes) for the chip of the screen's lowest card.
    virtual FrameList setPLLConfig_ex_vora_5345_03(std::shared_ptr<COutputGroup> screen,
                                                   const std::vector<uint8_t>& table);
    virtual FrameList setPLLConfig_ex_vora_5345_04(const std::list<SBoard>& boards) = 0;
    // The MultiSynth fractions of each chip's outputs from the pixel clocks of the listed cards.
    virtual FrameList setPLLConfig_ex_vora_5345_05(const std::list<SBoard>& boards);
    // The chips' feedback divider follows the line rate of the reference its screen locks to:
    // single register writes, each followed by a 20 ms pause.
    virtual FrameList setPLLConfig_ex_vora_5345_06(const std::list<SBoard>& boards);
    // The free-running table of the HDBaseT output card at `slot`, sent to the card itself.
    virtual FrameList setPLLConfig_ex_vora_5345_03_hdbt(uint16_t slot, ESubBoardID boardType);
    // The MultiSynth fractions of the HDBaseT output card at `slot`, sent to the card itself.
    virtual FrameList setPLLConfig_ex_vora_5345_05_hdbt(uint16_t slot, ESubBoardID boardType);
    // At power-on: the free-running table into the back board's chips 0 and 1.
    virtual FrameList setPLLConfig_ex_vora_5345_03_default();
    virtual void fillOutputClocksVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) = 0;
    virtual void fillOutputClocksVersion1(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency) = 0;
    // The chips that clock the given boards.
    virtual std::set<SI5345ChipIdx> GetSI5345ChipIdx(const std::list<SBoard>& boards) = 0;
    // When the HDBaseT card at `slot` is clocked by `chip`: marks its MultiSynth record in the
    // routine-5 frame `frame` as running on its own (enable 1, denominator 250,000,000), true.
    virtual bool NeedStandAlone_hdbt(uint16_t slot, SI5345ChipIdx chip, tagSA2FCmdDeal* frame) = 0;

    // One routine-3 frame: `table` for chip `chip`, addressed as `header` says.
    struct SPllHeader {
        uint16_t slot = 0x00F1;
        ESubBoardID boardType = Board_Back;
        bool screenFlag = false;
        uint8_t screenIdx = 0;
    };
    static std::shared_ptr<SFrameWrapper> tableFrame(const SPllHeader& header, SI5345ChipIdx chip,
                                                     const std::vector<uint8_t>& image, const std::string& text);

protected:
    // The register images a product's chips take (file names without extension) and their size.
    struct SImageSet {
        std::string inputLocked;
        std::string freeRunning;
        std::size_t size = kSi5345TableSize;
    };
    virtual SImageSet registerImages() const
    {
        return {"si5345_registers_moraine_tessel_in", "si5345_registers_moraine_tessel_default", kSi5345TableSize};
    }
    // The shared forms of the products with an Si5338 path. The Si5338 images of all seven chips,
    // every chip output at 25 MHz unless a card's FPGA slot maps to it (the board list is not
    // consulted); a non-empty `edidLog` is logged before each card's EDID frame rate.
    FrameList si5338Images(const std::string& edidLog);
    // The timing totals (routine 4) of the listed cards while their screens follow the output
    // clock; the walk ends at the first screen that follows anything else.
    FrameList timingTotals(const std::list<SBoard>& boards, const std::string& edidLog);
    // The Si5345 output of a card by FPGA slot as the products with an Si5338 path wire it.
    static void fillBySlotVersion0(tagSSOutputClk5345 (*table)[10], uint16_t slot, double frequency);
    // MultiSynth record `record` of a routine-5 frame runs on its own.
    static void markStandAlone(tagSA2FCmdDeal* frame, int record);

    // Routine 5 over boards with the first `records` MultiSynth records; `standAlone` lets the
    // product mark the HDBaseT cards' records.
    FrameList multiSynthFrames(const std::list<SBoard>& boards, int records, bool standAlone);

    // Routine 3 over boards. With `carryLock`, once a chip of the call took the input-locked
    // image every later chip of the call takes it too.
    FrameList chipImages(const std::list<SBoard>& boards, bool carryLock);
    // Reads the screen's vsync settings and applies them (`COutputGroup::SyncInOut`: a video-port
    // screen that follows genlock or an input gives its cards that frame rate) before a card's
    // timing is taken from its EDID record.
    static tagSOGVsyncInfo applyVsync(COutputGroup& screen);
    // A chip's image frame, status set; nothing (chip left as it was) when the image is missing.
    void appendImage(FrameList& frames, SI5345ChipIdx chip, bool inputLocked, const std::string& text);

    // Number of Si5345 chips whose output tables the fractions routine prepares.
    uint32_t m_chipCount = 2;

private:
    bool m_isChange = false;
    std::map<SI5345ChipIdx, SI5345ChipStatus> m_chipStatus;
};
