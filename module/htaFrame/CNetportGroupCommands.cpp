/*
 * Applies host settings for network-port groups, along with commands that send pending parameters
 * to the FPGA, store auto brightness and reset error codes on output cards. The group handlers
 * decode little-endian payloads, log the entries and pass them to CBasicData. Where its call for
 * the group switch, content or brightness returns true, the handler then calls setNetportBright;
 * names are stored without that step. Device objects are looked up anew for each command, and a
 * missing one means the setting is not applied.
 */
#include "module/htaFrame/CNetportGroupCommands.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "module/htaFrame/CFactoryResetCommand.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <list>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first: 2C 01 gives 0x012C, which is 300.
uint16_t netportLe16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// The low half comes first: 00 00 01 00 gives 0x00010000, which is 65536.
uint32_t netportLe32(const uint8_t* b)
{
    return netportLe16(b) | (static_cast<uint32_t>(netportLe16(b + 2)) << 16);
}

CDeviceSimulatorHelper* netportHub()
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// Null when any link of the chain from device to basic data is missing.
CBasicData* netportBasicData()
{
    CDeviceSimulatorHelper* h = netportHub();
    return h != nullptr ? h->getBasicData() : nullptr;
}

}  // namespace

CHostToArmFrame005200::CHostToArmFrame005200(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005200::localProcess()
{
    CDeviceSimulatorHelper* h = netportHub();
    CArmToFpgaFrame* engine = h != nullptr ? h->getArmToFpgaFrame() : nullptr;
    COutputGroupManger* screens = h != nullptr ? h->getOgManager() : nullptr;
    // Returning before the pending set and the reset kinds are touched leaves both as they were
    // for a later command.
    if (engine == nullptr || screens == nullptr) {
        return {};
    }
    // A reference, so the insert and the clear below act on the set itself and not on a copy. The
    // kinds left by a factory reset are merged in, and a kind present in both is sent once because
    // this is a set.
    std::set<EFpgaParam>& pending = getSendParamFlagToFpga();
    const std::set<EFpgaParam> reset = CHostToArmFrame005100::takeResetKinds();
    pending.insert(reset.begin(), reset.end());
    engine->SetParamToFpga(pending, screens->getVectorOutputGroup(), false);
    // Cleared only after the send, so the next command does not repeat these kinds.
    pending.clear();
    return {};
}

CHostToArmFrame005600::CHostToArmFrame005600(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005600::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    spdlog::info("enable={},bright = {}", payload[0], payload[1]);
    // Byte 0 is the switch and byte 1 the brightness. The handler only stores them and makes no
    // FPGA call.
    if (CBasicData* basic = netportBasicData()) {
        basic->SetAutoBright(tagSDeviceStatusAutoBright{payload[0], payload[1]});
    }
    return {};
}

CHostToArmFrame005700::CHostToArmFrame005700(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005700::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    spdlog::info("enable={}", payload[0]);
    CBasicData* basic = netportBasicData();
    // A false result skips the brightness update.
    if (basic != nullptr && basic->EnableNetportGroup(payload[0])) {
        CArmToFpgaFrame::setNetportBright();
    }
    return {};
}

CNetportGroupBatch00::CNetportGroupBatch00(std::string className) : CHostToArmFrame00(std::move(className)) {}

uint16_t CNetportGroupBatch00::groupCount(const Bytes& payload, const char* prefix) const
{
    const uint16_t count = netportLe16(payload.data());
    if (count > kMaxGroups) {
        spdlog::error("over netport group cnt, max cnt {}, current cnt={}", kMaxGroups, count);
    }
    spdlog::info("{}groupCnt={}", prefix, count);
    return count;
}

CHostToArmFrame005800::CHostToArmFrame005800(std::string className) : CNetportGroupBatch00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005800::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint16_t count = groupCount(payload, "");
    for (std::size_t i = 0; i < count && i < kMaxGroups; ++i) {
        // Entries follow the two count bytes, 34 bytes apart: entry 1 starts at 2 + 34 = 36. Each
        // is a 2-byte index and a 32-byte name.
        const uint8_t* entry = payload.data() + 2 + i * 34;
        const auto* text = reinterpret_cast<const char*>(entry + 2);
        // A name that fills all 32 bytes has no terminator, so strnlen stops the read at the end
        // of the field.
        spdlog::info("groupIdx={},str={}", netportLe16(entry), std::string(text, strnlen(text, 32)));
    }
    if (CBasicData* basic = netportBasicData()) {
        basic->SetNetportGroupName(count, payload.data() + 2);
    }
    return {};
}

CHostToArmFrame005900::CHostToArmFrame005900(std::string className) : CNetportGroupBatch00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005900::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint16_t count = groupCount(payload, "");
    for (std::size_t i = 0; i < count && i < kMaxGroups; ++i) {
        const uint8_t* entry = payload.data() + 2 + i * 34;
        spdlog::info("groupIdx={}", netportLe16(entry));
        // The 32 content bytes are logged as two lines of 16; the second starts at entry byte 18.
        for (std::size_t line = 0; line < 2; ++line) {
            std::string bytes;
            for (std::size_t b = 0; b < 16; ++b) {
                bytes += fmt::format(" {:02x}", entry[2 + line * 16 + b]);
            }
            spdlog::debug(" 0x{:02x}: {}", line, bytes);
        }
    }
    CBasicData* basic = netportBasicData();
    // The entries are passed on without the count bytes, since the count is an argument of its
    // own.
    if (basic != nullptr && basic->SetNetportGroupContent(count, payload.data() + 2)) {
        CArmToFpgaFrame::setNetportBright();
    }
    return {};
}

CHostToArmFrame005a00::CHostToArmFrame005a00(std::string className) : CNetportGroupBatch00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005a00::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint16_t count = groupCount(payload, "");
    for (std::size_t i = 0; i < count && i < kMaxGroups; ++i) {
        // Entries here are 4 bytes, index and then brightness, so entry 3 starts at 2 + 3 * 4 =
        // 14.
        const uint8_t* entry = payload.data() + 2 + i * 4;
        spdlog::info("groupIdx={},bright={}", netportLe16(entry), netportLe16(entry + 2));
    }
    CBasicData* basic = netportBasicData();
    if (basic != nullptr && basic->SetNetportGroupBright(count, payload.data() + 2)) {
        CArmToFpgaFrame::setNetportBright();
    }
    return {};
}

CHostToArmFrame005b00::CHostToArmFrame005b00(std::string className) : CNetportGroupBatch00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005b00::localProcess()
{
    const std::size_t received = getPayloadLen();
    dumpFrame();
    const uint16_t count = groupCount(getDataCopiedVector(2, 0), "CHostToArmFrame005b00 ");
    CBasicData* basic = netportBasicData();
    // The first entry starts at byte 4; the count fills bytes 0 and 1, and the two after it are
    // not read. Names vary in length, so each entry's place is known only after the one before it.
    std::size_t at = 4;
    for (uint16_t i = 0; i < count; ++i) {
        const Bytes header = getDataCopiedVector(kEntryHeaderLength, at);
        const uint16_t index = netportLe16(&header[4]);
        const uint32_t length = netportLe32(&header[8]);
        const std::size_t nameAt = at + kEntryHeaderLength;
        // The order of the tests matters: only when the name starts inside the frame can received
        // - nameAt be formed without wrapping. With 40 bytes received and a name at 30, a length
        // of 10 passes and 11 is refused.
        if (nameAt > received || length > kMaxNameLength || length > received - nameAt) {
            spdlog::error("CHostToArmFrame005b00 entry {} name of {} bytes beyond the frame or above {}: refused", i,
                          length, kMaxNameLength);
            FrameList answer;
            // Names from earlier entries are already stored and stay so. If no response frame can
            // be made, the list goes back empty.
            if (auto frame = responseSuccess(static_cast<tagEReturnStatus>(kStatusRefused), 0, nullptr, 0, false)) {
                answer.push_back(frame);
            }
            return answer;
        }
        const Bytes name = getDataCopiedVector(length, nameAt);
        const std::string text = getEncodingString(name.data(), name.size(), EncodeMode_UTF8);
        spdlog::info("CHostToArmFrame005b00 groupIdx={}, nameStr={}", index, text);
        // Without basic data the entries are still walked and checked, but nothing is stored.
        if (basic != nullptr) {
            basic->SetNetportGroupName(index, text);
        }
        // The next header follows the name directly, with no padding.
        at = nameAt + length;
    }
    return {};
}

CHostToArmFrame005e01::CHostToArmFrame005e01(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame005e01::localProcess()
{
    const uint16_t count = getDataCopied<uint16_t>(0);
    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return {};
    }
    std::list<SBoard> targets;
    // The special count kAllCards takes the cards from the device itself, and the rest of the
    // payload is not read.
    if (count == kAllCards) {
        for (COutputBoardSimulator* card : device->getSubBoardSimulators<COutputBoardSimulator*>(1)) {
            targets.push_back(card->getBoardKey());
        }
    } else {
        const std::size_t received = getPayloadLen();
        for (std::size_t i = 0; i < count; ++i) {
            // Only the first three bytes of an entry are used, the slot as 16 bits and then the
            // board type, so a last entry cut off after them still counts.
            const std::size_t at = kEntryOffset + i * kEntryLength;
            // Entries the frame does not hold are not invented.
            if (at + 3 > received) {
                break;
            }
            const Bytes entry = getDataCopiedVector(3, at);
            targets.push_back(SBoard{netportLe16(entry.data()), static_cast<ESubBoardID>(entry[2])});
        }
    }
    if (targets.size() != count) {
        spdlog::warn("not all boards is reset, aim reset size {} ,actual reset size {}", count, targets.size());
    }
    // The list is not freed of duplicates, so a card named twice is reset twice.
    for (const SBoard& board : targets) {
        CArmToFpgaFrame::resetErrCode(board.slot, board.type, SAllChipIdx(0));
    }
    return {};
}
