#pragma once

// What the back board that drives fans and the fan-control boards share: their fan records in
// the board-information frames, the connect rule against the factory fan count, the control and
// heartbeat frames (command 0x20), the fan entry of their parameter files, and the hottest card
// chip that the automatic mode follows.

#include "core/interface/ESubBoardID.h"
#include "module/subBoard/fan/CFpgaFanSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class CDeviceSimulator;
namespace F2A {
class tagSBoardInfo;
}

class CFanRecords {
public:
    static constexpr uint8_t kCommandFan = 0x20;
    static constexpr uint8_t kSubCommandHeartBeat = 0x02;
    static constexpr std::size_t kFrameHeader = 16;
    static constexpr std::size_t kFrameTrailer = 22;

    // One 8-byte fan record (F2A::SFanCtrlInfo): byte 0 bit 0 the setting mode and bits 1-5 the
    // fan number, byte 1 non-zero when the fan turns, bytes 2-3 its speed.
    struct SRecord {
        uint8_t modeAndNumber = 0;
        uint8_t valid = 0;
        uint16_t speed = 0;
        uint8_t fanNumber() const { return static_cast<uint8_t>((modeAndNumber >> 1) & 0x1F); }
    };
    // The N records of a board-information record (N at byte 32, records from byte 34).
    static std::vector<SRecord> read(const F2A::tagSBoardInfo& info);
    // Bit 0 of the first record whose fan number is 0; none when no record has number 0.
    static std::optional<uint8_t> settingModeOf(const std::vector<SRecord>& records);
    // Setting mode 1: keyed by fan number (the later record wins); otherwise by position.
    static std::map<uint8_t, SRecord> keyed(const std::vector<SRecord>& records, uint8_t settingMode);

    // Which board writes the "lagger than factory" warning (the two boards tag it differently).
    enum class EBoardKind { BackBoard, FanBoard };
    // Speeds, valid flags and connect states of fans 0 to count - 1 from the keyed records, against
    // the factory count; true when a speed or a connect state changed.
    using FanLookup = std::function<CBoardFanBase*(uint8_t index)>;
    static bool apply(const std::map<uint8_t, SRecord>& records, uint8_t count, uint8_t factoryCount, uint16_t slot,
                      EBoardKind kind, const FanLookup& fanAt);

    // The fan control frame: header to (slot, board type, chip), sub-command 1 in setting mode 1,
    // one 4-byte entry per fan (duty cycles in setting mode 1, speed levels otherwise).
    static std::vector<uint8_t> controlFrame(uint16_t slotToFpga, ESubBoardID boardType, uint8_t chip,
                                             uint8_t settingMode, const std::vector<const CBoardFanBase*>& fans);
    static std::vector<uint8_t> heartBeatFrame(uint16_t slotToFpga, ESubBoardID boardType, uint8_t chip);
    // The 16-byte header of a fan frame whose body is `bodyLength` bytes.
    static void putHeader(std::vector<uint8_t>& frame, uint16_t slotToFpga, ESubBoardID boardType, uint8_t chip,
                          uint16_t bodyLength);

    // The fan entry of a parameter file ("fanBoardInfoRoot").
    static void toJson(nlohmann::json& json, uint16_t slot, ESubBoardID type, uint8_t fanCount,
                       const std::vector<const CBoardFanBase*>& fans);
    struct SJsonLoad {
        uint16_t slot = 0;
        ESubBoardID type = Board_Invalid;
        // Picks the board's own log texts.
        EBoardKind kind = EBoardKind::FanBoard;
        std::function<void(uint8_t)> setFanCount;
        // The fan with that index, null when the board has none (the lookup logs it).
        FanLookup fanAt;
    };
    static bool fromJson(const nlohmann::json& json, const SJsonLoad& load);

    // The hottest valid chip temperature of the available input and output cards, in °C; -1000
    // when none reports one. The first of equal temperatures is kept.
    struct SMaxTemperature {
        float temperature = -1000.0F;
        uint16_t slot = 0;
        uint8_t chip = 0;
    };
    static SMaxTemperature maxCardTemperature(CDeviceSimulator* device);
};
