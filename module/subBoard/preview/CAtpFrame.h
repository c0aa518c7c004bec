#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

struct SFrameWrapper;
struct tagSPreviewSignalLayout;
struct tagSEchoScreenLayout;
namespace previewboard {
class CPortDisplay;
}

// The link to the program of the preview (multiviewer) card: what it draws of the inputs, the
// screens and each of its outputs, as ATP packets on the card's TCP connection (the host that
// declared interface source 14). A packet is a 32-byte header and at most 1400 bytes of whole
// items; a command whose items do not fit one packet goes as several, numbered. The link is
// one-way: nothing waits for the card. Every operation reads the device model afresh.
class CAtpFrame {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::size_t kMaxPacketData = 1400;
    static constexpr uint8_t kPreviewCardSource = 14;

    enum ECommand : uint8_t {
        Command_PreviewLayout = 0x01,
        Command_EchoLayout = 0x02,
        Command_DisplayMode = 0x03,
        Command_EchoName = 0x04,
        Command_MultiPageNum = 0x0A,
        Command_MultiPageCarousel = 0x0B,
        Command_GlobalLogo = 0x0C,
        Command_ExclusiveLayer = 0x0D,
        Command_AllLayers = 0x21,
        Command_MultiLayer = 0x22,
        Command_ClearLayers = 0x23,
    };
    static constexpr uint16_t kLayoutItemSize = 32;
    static constexpr uint16_t kDisplayModeItemSize = 24;
    static constexpr uint16_t kOldNameItemSize = 72;
    static constexpr uint16_t kPageNumItemSize = 16;
    static constexpr uint16_t kPortItemSize = 24;
    static constexpr uint16_t kLayerItemSize = 48;
    static constexpr uint16_t kClearLayersItemSize = 16;
    // A new-format name record (12-byte head, the name and its zero) must fit one packet.
    static constexpr std::size_t kNameRecordHead = 12;
    static constexpr std::size_t kMaxNewFormatName = kMaxPacketData - kNameRecordHead - 1;
    static constexpr std::size_t kOldFormatName = 64;
    // From this version of the card's program on, screen names go as variable-length records.
    static constexpr uint16_t kNewNameFormatSvn = 4397;

    // The packets of one command before framing.
    struct SDataPacks {
        struct SPack {
            uint16_t length = 0;
            std::vector<uint8_t> data;
        };
        uint32_t totalLength = 0;
        std::list<SPack> packs;
    };

    // Cuts a block of fixed-size items into packs of whole items.
    static SDataPacks unpacking(const uint8_t* data, uint32_t size, uint16_t itemSize);
    // Cuts a block of new-format name records into packs of whole records; a record whose length
    // runs past the block ends the cutting there.
    static SDataPacks unpacking_echoName(const uint8_t* data, uint32_t size);
    // One wrapper per pack, with its header; the header alone for a command without data.
    static FrameList framingHeader(uint8_t command, uint16_t itemSize, const SDataPacks& packs);
    static FrameList framingHeader_echoName(uint8_t command, const SDataPacks& packs);
    // Queues the packets in order.
    static void send(const FrameList& frames);

    // ---- Card-wide commands; nothing without an available preview card.
    // The preview mosaic (the main board's windows last); the ports take the same list.
    static void sendPreviewLayout();
    // The echo mosaic, or an empty one when `updateDisplays` is false; the ports take it.
    static void sendEchoLayout(bool updateDisplays);
    // The display mode of one output of the card (its index on the card), or of all with 0xFF.
    static void sendDisplayMode(uint8_t portIdx);
    // The names of all screens, in the format the card's program reads.
    static void sendEchoName();
    static void sendEchoName_new();
    static void sendEchoName_old();

    // ---- Per output port: each sends the port display's current values. The caller holds the
    // display's lock, so these read its members without taking it.
    static void setPortDisplayMode(previewboard::CPortDisplay* display);
    static void setPortDisplayMultiPageNum(previewboard::CPortDisplay* display);
    static void setPortDisplayMultiPageCarousel(previewboard::CPortDisplay* display);
    static void setPortDisplayLogo(previewboard::CPortDisplay* display);
    static void setPortDisplayExclusiveLayer(previewboard::CPortDisplay* display);
    static void clearPortLayers(previewboard::CPortDisplay* display);
    static void setPortAllLayers(previewboard::CPortDisplay* display);
    static void setPortMultiLayer(previewboard::CPortDisplay* display, const std::vector<uint32_t>& layerIds);

    // The items of the two mosaics, as the card reads them (the records in the order given).
    static std::vector<uint8_t> previewLayoutItems(const std::vector<tagSPreviewSignalLayout>& layout);
    static std::vector<uint8_t> echoLayoutItems(const std::vector<tagSEchoScreenLayout>& layout);
    // The main board's windows moved behind the others; both groups keep their order.
    static std::vector<tagSPreviewSignalLayout> mainBoardLast(std::vector<tagSPreviewSignalLayout> layout);

    // Where send hands each packet; the data manager's output queue when unset (tests).
    using Sink = std::function<void(const std::shared_ptr<SFrameWrapper>&)>;
    static void setSinkForTesting(Sink sink);
};
