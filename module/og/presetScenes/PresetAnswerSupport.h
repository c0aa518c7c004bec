#pragma once

// What the preset answers share: the (screen, preset) pairs a query names, the screen of a pair,
// and the 52-byte layer block of answers 0x0048 and 0x004E.

#include "runtime/types/SIdentifierTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CAbsDetect;
class COutputGroup;
class SDetect;
struct SOGLayerInfoData;

namespace presetanswer {

using SPresetPair = std::pair<SScreenGroupId, uint16_t>;

// A query names at most this many presets of one screen.
constexpr std::size_t kMaxQueriedPresets = 10;
constexpr std::size_t kHeadLength = 32;
constexpr uint32_t kMagic = 0xABABABAB;
constexpr std::size_t kLayerBlockLength = 52;

// Payload byte 18: the screen; bytes 20-21: the count; from byte 22 the 16-bit ids; the first ten.
std::vector<SPresetPair> readPresetPairs(const SDetect* request);
// The live screen of the id, or null.
std::shared_ptr<COutputGroup> findScreen(SScreenGroupId id);
// Fills the 52 bytes at `at` (already placed) from the layer at `position` of a preset.
void putLayerBlock(CAbsDetect& answer, std::size_t at, uint8_t screenId, uint8_t position,
                   const SOGLayerInfoData& layer);
// The application error of a piece that does not fit.
void logPlacementError(const char* pieceType, const CAbsDetect& answer, std::size_t offset);

}  // namespace presetanswer
