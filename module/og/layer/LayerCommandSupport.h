#pragma once

// What the layer commands (0x1027/xx) share: the layer list header and its items, the full layer
// item, the resolution of an IP camera to its IP card, and the steps that follow a change (FPGA
// send, pushes, save, "ogLayerChange").

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/og/layer/SOGLayerInfoData.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class COutputGroup;
class COutputGroupLayer;

namespace LayerCommand {

using Bytes = std::vector<uint8_t>;
using Kinds = std::set<EFpgaParam>;

constexpr std::size_t kListHeaderLength = 24;
// No screen shows more layers than this; a list longer than that is cut to it.
constexpr uint32_t kMaxLayers = 96;
constexpr uint8_t kIpCameraSource = 1;
constexpr const char* kChangeTopic = "ogLayerChange";

// The 24-byte header of the layer lists.
struct SListHeader {
    SScreenGroupId groupIdx;
    uint8_t isLayerIdx = 0;
    uint32_t subblockLen = 0;
    uint32_t layerCnt = 0;
};
SListHeader readListHeader(const CHostToArmBaseFrame& command);

// How many items of the list to read: none for an item length of 0, otherwise at most the whole
// items the payload holds and at most kMaxLayers. A header claiming more is logged; `who` starts
// the log line.
uint32_t itemCount(const CHostToArmBaseFrame& command, const SListHeader& header, const char* who);

// Item `index` read into `size` bytes: min(subblockLen, size) payload bytes, zeros after them.
Bytes copiedItem(const CHostToArmBaseFrame& command, const SListHeader& header, uint32_t index, std::size_t size);

// Lists whose items have one exact length: the item positions a reader visits (those the payload
// holds whole, plus one when the header claims more, so that the reader logs a missing item), and
// the check that the items read are exactly what the header declares (their length times their
// number equals subblockLen times layerCnt, taken as a 32-bit product).
uint32_t exactItemPositions(const CHostToArmBaseFrame& command, const SListHeader& header, std::size_t itemLength);
bool exactItemsMatch(const SListHeader& header, std::size_t itemLength, std::size_t itemsRead);

// Little-endian fields of a copied item; the item is always long enough.
uint16_t u16(const Bytes& bytes, std::size_t at);
uint32_t u32(const Bytes& bytes, std::size_t at);
// The same over a fixed-length item.
template <std::size_t N>
uint32_t u32(const std::array<uint8_t, N>& bytes, std::size_t at)
{
    return u32(Bytes(bytes.begin() + at, bytes.begin() + at + 4), 0);
}
template <std::size_t N>
uint16_t u16(const std::array<uint8_t, N>& bytes, std::size_t at)
{
    return u16(Bytes(bytes.begin() + at, bytes.begin() + at + 2), 0);
}

// The layer id an item names: the field itself, or the id of the layer at that position of the
// order when `isPosition` (no layer has the id a position past the end gives).
uint32_t layerIdOf(const COutputGroupLayer& layers, bool isPosition, uint32_t field);

// The stored layer `id`, or a record of zeros with the id 0xFFFFFFFF when no layer has it.
SOGLayerInfoData storedOrBlank(const COutputGroupLayer& layers, uint32_t id);

// The full layer item of the add and multi-layer set commands.
constexpr std::size_t kFullItemLength = 132;
// Copies the item's source, flag, status, rectangles and aspect ratio into `layer`; its id, input
// id, bind id and transparency stay.
void applyFullItem(const Bytes& item, SOGLayerInfoData& layer);

// A layer showing IP camera `video.ipcId` takes the slot and board type of the first available
// IP card that reports the camera connected; with none it keeps the ones it has.
void resolveIpCamera(tagSOGLayerVideo& video);

// ---- The steps after a change.
// Sends `kinds` for `screen`.
void sendKinds(const std::shared_ptr<COutputGroup>& screen, Kinds kinds);
// When the screen's 3D output is switched on: sends `kinds` with the 3D switch (30) and pushes
// the screen's 3D parameters.
void send3DStep(const CHostToArmBaseFrame& command, const std::shared_ptr<COutputGroup>& screen, Kinds kinds);
// The screen's layer ids (0x0033) and layers (0x0036), in one push.
void pushLayerIdsAndList(const CHostToArmBaseFrame& command, SScreenGroupId screen);
void pushLayerIds(const CHostToArmBaseFrame& command, SScreenGroupId screen);
void pushLayerList(const CHostToArmBaseFrame& command, SScreenGroupId screen);
// Queues the screen's layer file for a save after a quiet second.
void saveLayers(const COutputGroup& screen);
// Publishes "ogLayerChange" for the screen.
void publishChange(SScreenGroupId screen);

}  // namespace LayerCommand
