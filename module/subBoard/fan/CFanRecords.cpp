/*
 * Holds the fan logic shared by the fan-control boards and the back board: decoding records,
 * applying them to fans, building frames, and saving and loading work modes. A record passes
 * through read, settingModeOf and keyed before apply compares it with the fans and tells whether
 * anything changed. The functions take no lock, so callers guard the fans they pass in. EBoardKind
 * selects only the log texts.
 */
#include "module/subBoard/fan/CFanRecords.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {
// The count byte is followed by one unread byte, then by 8 bytes per fan, so the third record
// starts at 34 + 16 = 50.
constexpr std::size_t kCountAt = 32;
constexpr std::size_t kFirstRecordAt = 34;
constexpr std::size_t kRecordSize = 8;
// Measured against the last stored speed: with 2000 stored, 2050 is ignored and 2100 is taken,
// which keeps small fluctuations from causing uploads.
constexpr int kSpeedStep = 100;

// Low byte first: 0x1234 is written as 0x34, 0x12. The vector must already reach to at + 1.
void putU16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The valid cards' chip temperatures, in card order then chip order.
void scan(const std::list<CSubBoardSimulator*>& cards, CFanRecords::SMaxTemperature& max)
{
    for (CSubBoardSimulator* card : cards) {
        for (const tagSBoardTempChipInfo& chip : card->GetChipTempInfoInfos(false)) {
            // Bit 0 marks a usable reading and bit 1 a negative one; the number itself is a
            // magnitude in hundredths. A value of 2550 with flags 0x03 is -25.5.
            if ((chip.flags & 0x01) == 0) {
                continue;
            }
            float t = static_cast<float>(chip.temperature) / 100.0F;
            if ((chip.flags & 0x02) != 0) {
                t = -t;
            }
            // Strictly greater, so on a tie the chip scanned first keeps its place.
            if (t > max.temperature) {
                max.temperature = t;
                max.slot = card->GetSlot();
                max.chip = chip.allChipIdx;
            }
        }
    }
}
}  // namespace

std::vector<CFanRecords::SRecord> CFanRecords::read(const F2A::tagSBoardInfo& info)
{
    const uint8_t count = info.u8(kCountAt);
    std::vector<SRecord> records;
    records.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Only the first four of a record's eight bytes are read.
        const std::size_t at = kFirstRecordAt + kRecordSize * k;
        records.push_back(SRecord{info.u8(at), info.u8(at + 1), info.u16(at + 2)});
    }
    return records;
}

// The mode is the lowest bit of the first record for fan number 0. An empty result means there was
// no such record, and the caller keeps its mode.
std::optional<uint8_t> CFanRecords::settingModeOf(const std::vector<SRecord>& records)
{
    for (const SRecord& record : records) {
        if (record.fanNumber() == 0) {
            return static_cast<uint8_t>(record.modeAndNumber & 0x01);
        }
    }
    return std::nullopt;
}

// In mode 1 a record is filed under its own fan number, otherwise under its position. Records
// numbered 3 and 0 get the keys 3 and 0 in mode 1, but 0 and 1 in the other mode. On a duplicate
// key the later record wins.
std::map<uint8_t, CFanRecords::SRecord> CFanRecords::keyed(const std::vector<SRecord>& records, uint8_t settingMode)
{
    std::map<uint8_t, SRecord> keyed;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const uint8_t key = settingMode == 1 ? records[k].fanNumber() : static_cast<uint8_t>(k);
        keyed[key] = records[k];
    }
    return keyed;
}

// Works in two passes, because whether a fan counts as connected depends on the total of valid
// fans, known only after the first pass. Returns true when a stored speed or a connection state
// changed.
bool CFanRecords::apply(const std::map<uint8_t, SRecord>& records, uint8_t count, uint8_t factoryCount, uint16_t slot,
                        EBoardKind kind, const FanLookup& fanAt)
{
    bool changed = false;
    unsigned validCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        CBoardFanBase* fan = fanAt(static_cast<uint8_t>(i));
        const auto record = records.find(static_cast<uint8_t>(i));
        // Such a fan is not counted, and without a record it keeps its earlier valid flag and
        // speed.
        if (fan == nullptr || record == records.end()) {
            continue;
        }
        const bool valid = record->second.valid != 0;
        fan->SetFanValid(valid);
        // An invalid record counts as speed 0, so a running fan that turns invalid shows up as a
        // speed change.
        const uint32_t speed = valid ? record->second.speed : 0;
        // Widened to a signed type first, since the unsigned difference of 900 and 1000 would wrap
        // to a huge number.
        if (std::abs(static_cast<long long>(speed) - static_cast<long long>(fan->GetFanRunSpeed())) >= kSpeedStep) {
            fan->UpdateFanRunSpeed(speed);
            spdlog::info("fanBoard{} fan {} fanSpeed changed {}", slot, i, speed);
            changed = true;
        }
        validCount += valid ? 1 : 0;
    }
    // Only logged here; the second pass does the limiting.
    if (validCount > factoryCount) {
        if (kind == EBoardKind::BackBoard) {
            spdlog::warn("brusk    fanBoard {} : read valid fan Cnt {} is lagger than factory Cnt {}", slot, validCount,
                         factoryCount);
        } else {
            spdlog::warn("vek fanBoard {} : read valid fan Cnt {} is lagger than factory Cnt {}", slot, validCount,
                         factoryCount);
        }
    }
    // Fans that should be there but report no speed count as connected (stopped) fans, as many as
    // the factory count misses; beyond the factory count a new fan counts as not connected.
    unsigned missing = factoryCount > validCount ? factoryCount - validCount : 0;
    unsigned connectedValid = 0;
    for (unsigned i = 0; i < count; ++i) {
        CBoardFanBase* fan = fanAt(static_cast<uint8_t>(i));
        if (fan == nullptr) {
            continue;
        }
        EFanConnected state = FanConnected_No;
        // With a factory count of 5 and fans 0, 1 and 3 valid out of 6, two are missing: fans 2
        // and 4 become connected and fan 5 does not.
        if (factoryCount > validCount) {
            if (fan->GetFanValid()) {
                state = FanConnected_Yes;
            } else if (missing > 0) {
                state = FanConnected_Yes;
                --missing;
            }
        } else if (fan->GetFanValid()) {
            // Lower indices win: with a factory count of 4 and fans 0 to 4 valid, fan 4 is left
            // unconnected.
            if (connectedValid == factoryCount) {
                spdlog::warn("fanRecordCnt is equal factoryCnt, regard new connect as disconnect");
            } else {
                state = FanConnected_Yes;
                ++connectedValid;
            }
        }
        // Comparing first keeps repeated identical records from reporting a change.
        if (state != fan->IsFanConnected()) {
            fan->SetFanConnected(state);
            spdlog::info("fanBoard{} fan {} connect changed {}", slot, i, static_cast<int>(state));
            changed = true;
        }
    }
    return changed;
}

// Fills the first 16 bytes of a frame that must already be that long and zeroed, since bytes 8 to
// 13 are left as they are. Two-byte fields go low byte first.
void CFanRecords::putHeader(std::vector<uint8_t>& frame, uint16_t slotToFpga, ESubBoardID boardType, uint8_t chip,
                            uint16_t bodyLength)
{
    frame[0] = 1;
    putU16(frame, 1, slotToFpga);
    frame[3] = 0;
    putU16(frame, 4, 1);
    frame[6] = static_cast<uint8_t>(boardType);
    frame[7] = chip;
    putU16(frame, 14, bodyLength);
}

std::vector<uint8_t> CFanRecords::controlFrame(uint16_t slotToFpga, ESubBoardID boardType, uint8_t chip,
                                               uint8_t settingMode, const std::vector<const CBoardFanBase*>& fans)
{
    const std::size_t n = fans.size();
    std::vector<uint8_t> frame(kFrameHeader + 4 + 4 * n + kFrameTrailer, 0);
    // Ten fans give a body length of 4 * 10 + 26 = 66; the heartbeat's 26 is the same sum without
    // fans.
    putHeader(frame, slotToFpga, boardType, chip, static_cast<uint16_t>(4 * n + 26));
    frame[16] = kCommandFan;
    frame[17] = settingMode == 1 ? 1 : 0;
    frame[19] = static_cast<uint8_t>(n);
    std::size_t at = 20;
    for (const CBoardFanBase* fan : fans) {
        // In mode 1 each entry names its fan: index 3 with mode 1 gives (3 << 1) | 1 = 7, followed
        // by the duty cycle. In the other mode no index is sent, so the order of the fans tells
        // them apart. The last two bytes of each entry stay zero.
        if (settingMode == 1) {
            frame[at] = static_cast<uint8_t>(((fan->GetFanIdx() & 0x1F) << 1) | (fan->GetFanFpgaMode() & 0x01));
            frame[at + 1] = fan->GetFanFpgaDutyCycle();
        } else {
            frame[at] = fan->GetFanFpgaMode();
            frame[at + 1] = fan->GetFanFpgaSpeedLevel();
        }
        at += 4;
    }
    return frame;
}

std::vector<uint8_t> CFanRecords::heartBeatFrame(uint16_t slotToFpga, ESubBoardID boardType, uint8_t chip)
{
    std::vector<uint8_t> frame(kFrameHeader + 4 + kFrameTrailer, 0);
    putHeader(frame, slotToFpga, boardType, chip, 26);
    frame[16] = kCommandFan;
    frame[17] = kSubCommandHeartBeat;
    return frame;
}

// The key names must match those fromJson looks up, or saved modes are not found again.
void CFanRecords::toJson(nlohmann::json& json, uint16_t slot, ESubBoardID type, uint8_t fanCount,
                         const std::vector<const CBoardFanBase*>& fans)
{
    nlohmann::json map = nlohmann::json::array();
    for (const CBoardFanBase* fan : fans) {
        map.push_back({{"fanInfoID", fan->GetFanIdx()}, {"fanWebSetMode", static_cast<int>(fan->GetFanWorkMode())}});
    }
    json["fanBoardInfoRoot"] = {{"fanBoardHeader", {{"fanBoardSlot", slot}, {"fanBoardType", static_cast<int>(type)}}},
                                {"fanCnt", fanCount},
                                {"fanInfoMap", std::move(map)}};
}

// Type and slot must match before anything is applied. After that the count and the entries take
// effect one by one, so a malformed entry ends the load with false while the earlier ones stay
// applied.
bool CFanRecords::fromJson(const nlohmann::json& json, const SJsonLoad& load)
{
    // A value of the wrong JSON type makes get throw; the handler below turns that into false.
    try {
        const auto root = json.find("fanBoardInfoRoot");
        const bool complete = root != json.end() && root->is_object() && root->contains("fanBoardHeader") &&
                              root->contains("fanCnt") && root->contains("fanInfoMap") &&
                              (*root)["fanBoardHeader"].is_object() &&
                              (*root)["fanBoardHeader"].contains("fanBoardType") &&
                              (*root)["fanBoardHeader"].contains("fanBoardSlot") && (*root)["fanInfoMap"].is_array();
        if (!complete) {
            spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
            return false;
        }
        const nlohmann::json& header = (*root)["fanBoardHeader"];
        const auto type = header["fanBoardType"].get<uint8_t>();
        const auto slot = header["fanBoardSlot"].get<uint16_t>();
        if (type != static_cast<uint8_t>(load.type) || slot != load.slot) {
            return false;
        }
        if (load.kind == EBoardKind::BackBoard) {
            spdlog::info("CBackBoardSimulator::loadParamFromJson : boardType {}, boardSlot {}", type, slot);
        } else {
            spdlog::info("CFanCtrlBoardSimulator::loadParamFromJson : boardType {}, boardSlot {}", type, slot);
        }
        load.setFanCount((*root)["fanCnt"].get<uint8_t>());
        for (const nlohmann::json& entry : (*root)["fanInfoMap"]) {
            if (!entry.is_object() || !entry.contains("fanWebSetMode") || !entry.contains("fanInfoID")) {
                if (load.kind == EBoardKind::BackBoard) {
                    spdlog::error("backBoard fan json parse failed!!!");
                } else {
                    spdlog::error("fanBoard json parse failed!!!");
                }
                return false;
            }
            // An index without a fan is skipped and the load goes on.
            if (CBoardFanBase* fan = load.fanAt(entry["fanInfoID"].get<uint8_t>())) {
                fan->SetFanWorkMode(entry["fanWebSetMode"].get<uint8_t>());
            }
        }
        return true;
    } catch (const nlohmann::json::exception& e) {
        spdlog::error("fan entry of the parameter file unreadable: {}", e.what());
        return false;
    }
}

CFanRecords::SMaxTemperature CFanRecords::maxCardTemperature(CDeviceSimulator* device)
{
    SMaxTemperature max;
    if (device == nullptr) {
        return max;
    }
    // A list of derived pointers does not convert to a list of base pointers, so the cards are
    // copied over. Inputs are scanned first and therefore win a tie with outputs.
    std::list<CSubBoardSimulator*> inputs;
    for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        inputs.push_back(card);
    }
    std::list<CSubBoardSimulator*> outputs;
    for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
        outputs.push_back(card);
    }
    scan(inputs, max);
    scan(outputs, max);
    return max;
}
