#pragma once

// What the audio host commands share: the text fields, the audio command they run, and the
// snapshot of the present audio state that a new or overwritten preset scene takes.

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioWorker.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDeviceSimulator;
class CAudioSwitchConn;

namespace audiocmd {

// Longest text a host may send in an audio command.
constexpr uint32_t kMaxTextLength = 2048;
constexpr uint16_t kStatusTooLong = 10;
constexpr uint16_t kStatusNoFreeId = 12;

uint16_t le16(const std::vector<uint8_t>& bytes, std::size_t at);
uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at);

// The text field whose u32 length sits at `lengthAt` and whose bytes follow at `textAt`, cut at
// its first zero byte and converted to UTF-8. Over kMaxTextLength bytes: logs "<who> nameLen:<n> is
// too long", puts the status-10 answer (when asked for) into `answers` and returns false.
bool readText(CHostToArmBaseFrame& frame, std::size_t lengthAt, std::size_t textAt, const char* who, std::string& text,
              CBaseFrame::FrameList& answers);

// Runs one audio command for the request on this thread, to its end.
void runWorker(const CHostToArmBaseFrame& frame, tagEAudioCmdType type,
               const COMMON::tagSSetAudioSourceHead* port = nullptr);

// The routing table's connections, ascending; each logged under `who` (info when `loud`, else debug).
std::vector<tagSAudioPresetSceneConnsInfo> snapshotConns(const CAudioSwitchConn& table, const char* who, bool loud);
// Every available audio card, then every available audio-capable output card, with the audio
// settings of its ports in port order.
std::vector<tagSAnsAudioPresetSceneBoardParamInfo> snapshotBoards(CDeviceSimulator& device, const char* who, bool loud);

}  // namespace audiocmd
