#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "module/base/types/tagSBoardPort.h"
#include "runtime/factory/IDifferenceTypeItem.h"
#include "runtime/types/SIdentifierTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CInputBoardSimulator;
class CInputPortSimulator;
class COutputBoardSimulator;
class COutputGroup;
struct SFrameWrapper;

// The switch stage on the back board that routes input channels and their
// serdes lanes to the output cards, and the composition of a screen's video
// sources per output card. How that is done depends on the chassis, so each
// product registers its own subclass under this class name; the frame engine
// creates the current product's at start-up. Every operation builds frames and
// sends nothing.
class CArmToFpgaViedoExchange : public IDifferenceTypeItem {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className);
    ~CArmToFpgaViedoExchange() override = default;

    // Exchange frames for the given output boards.
    virtual FrameList setInputOutputExchange_ex(const std::list<SBoard>& boards) = 0;
    // The same for the output boards of each screen, screen after screen;
    // empty pointers are passed over.
    virtual FrameList setInputOutputExchange_ex(std::vector<std::shared_ptr<COutputGroup>> screens);
    // Video-source composition frames for the given boards.
    virtual FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& boards) = 0;
    // Composition frames for the given screens.
    virtual FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> screens) = 0;
    // Composition frames for every screen of the device.
    virtual FrameList setGroupVideosrcComposition_ex();
    // Switch-stage routing frames, sent `interval` apart.
    virtual FrameList setVideoExchange_ex(const CframeIntervalMs& interval) = 0;

protected:
    // The first card slot; input and output card slots count from it.
    static constexpr uint16_t kFirstCardSlot = 4096;

    // How many video channels an input takes.
    enum class ESignalClass { k4K, kDualLink, kHD, kNone };
    // By the port's kind alone, or by its address (which follows an HDBaseT card's work mode).
    static ESignalClass signalByKind(const tagSBoardPort& port);
    static ESignalClass signalByAddress(const tagSBoardPort& port);
    static int occupyOf(ESignalClass signal);

    // One crossbar entry: the input card lane that feeds an output lane.
    struct SCrossbarEntry {
        uint8_t valid = 0;
        uint16_t inputSlot = 0;
        uint8_t inputLane = 0;
        uint16_t output = 0;  // the output card's slot, or the output lane group
        uint8_t outputLane = 0;
    };

    // The entries of one switch chip's crossbar frame: first an empty entry for every output
    // lane of the product, then the routed lanes written over them. Only what fits in one
    // FPGA frame is kept.
    class CCrossbarTable {
    public:
        static constexpr std::size_t kCapacity = 426;

        // Appends the empty entry of an output lane; false when the frame is full.
        bool addEmpty(uint16_t output, uint8_t outputLane);
        // Writes entry n; false, with nothing written, when n lies outside the frame.
        bool put(long n, const SCrossbarEntry& entry);
        // The number of empty entries the product listed: what the frame announces.
        std::size_t count() const { return m_count; }
        const SCrossbarEntry& at(std::size_t n) const { return m_entries.at(n); }

    private:
        std::array<SCrossbarEntry, kCapacity> m_entries{};
        std::size_t m_count = 0;
    };

    // An input routed to an output card that the crossbar can switch: the first video channel
    // of its group, its address, the port and the port's card.
    struct SRoutedInput {
        uint8_t channel = 0;
        tagSBoardPort address;
        CInputPortSimulator* port = nullptr;
        CInputBoardSimulator* card = nullptr;
    };
    // The live output cards in the device's order.
    static std::list<COutputBoardSimulator*> liveOutputCards();
    // The card's routed inputs in ascending channel order; addresses that name no valid port
    // of a present input card are passed over.
    static std::vector<SRoutedInput> routedInputs(const COutputBoardSimulator& card);

    // The first live back board's channel information (five u16 words); empty, with an error
    // log, without a back board.
    static std::optional<std::array<uint16_t, 5>> backBoardChannelInfo();
    // The crossbar frame (command 0x11) of one switch chip, sent `intervalMs` apart (the frame's
    // own interval byte holds its low eight bits); with `restBeforeToo` the output queue also
    // rests that long before it.
    static std::shared_ptr<SFrameWrapper> crossbarFrame(const CCrossbarTable& table, uint8_t switchChip,
                                                        uint32_t intervalMs, const std::array<uint16_t, 5>& channelInfo,
                                                        bool restBeforeToo = false);
    // The log of an entry that fell outside the frame.
    static void logEntryOutsideFrame(int line);
    // Calls `route(j, what)` for each lane j of an input of class `signal` (what: "4k", "DL" or
    // "hd"). A dual-link input whose lane does not fit (route gives false) ends there, logged.
    static void routeLanes(ESignalClass signal, const std::function<bool(int, const char*)>& route);

    // One output-card exchange frame (command 0x03/02) for each live output card among
    // `boards`: the same on every product, only the card's serdes record differs.
    static FrameList inputOutputExchangeFrames(const std::list<SBoard>& boards);
    // The screens of the live output cards among `boards`, each once in the order first met;
    // with `orLastScreen` a card that has left its screen counts for the one it served before.
    static std::vector<std::shared_ptr<COutputGroup>> screensOfCards(const std::list<SBoard>& boards,
                                                                     bool orLastScreen);
    // One composition frame (command 0x05) per non-null screen, covering `inputSlots` input
    // slots from the first card slot; an input beyond them is reported to `outOfRange` with
    // its slot index.
    static FrameList compositionFrames(const std::vector<std::shared_ptr<COutputGroup>>& screens, uint16_t inputSlots,
                                       const std::function<void(uint16_t)>& outOfRange);
};
