/*
 * Upgrades the flash of a group of chips on sub boards over the FPGA link, in three passes: erase,
 * write in 256-byte sectors, and CRC check followed by a reset of each verified chip. upgrade()
 * runs the passes in that order, and each one sends its commands through doUpgradeSlow() and then
 * waits by sleeping, so the calling thread is blocked throughout. Chips answer through status
 * flags and version records that are polled here. All chips share one percentage, while results
 * are kept per slot in m_slotResults, where 0 means no failure.
 */
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"

#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/base/upgrade/ECheckUpgradeState.h"
#include "module/base/upgrade/IFlashUpgradeLink.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>

namespace {
// Erase lengths are multiples of this block, and the FPGA write length is cut to it; data itself
// travels in kSector pieces.
constexpr uint32_t kEraseBlock = 65536;
constexpr uint32_t kSector = 256;
constexpr uint32_t kEraseIntervalMs = 10;
constexpr uint8_t kResultEraseFailed = 1;
constexpr uint8_t kResultFailed = 2;

// The code that takes back the CRC-check mark passes 0 for onlyAvailable; the other callers use
// the default 1 and treat a null result as a missing board.
CSubBoardSimulator* boardOf(const SRkUpgradeProcessor& chip, int onlyAvailable = 1)
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(static_cast<uint16_t>(chip.slot),
                                                                                      chip.boardType, onlyAvailable);
}

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Also false when there is no helper, so the polling loops read that case as "not yet" and run
// into their time limit.
bool chipState(const SRkUpgradeProcessor& chip, ECheckUpgradeState state)
{
    CDeviceSimulatorHelper* helper = hub();
    return helper != nullptr && helper->GetUpgradeStatus(static_cast<uint16_t>(chip.slot), chip.boardType,
                                                         chip.chipType, chip.sameTypeChipIdx, state);
}

// Called before a wait, so that a flag left from an earlier step or upgrade is not taken for the
// answer to the current command.
void clearChipState(const SRkUpgradeProcessor& chip)
{
    if (CDeviceSimulatorHelper* helper = hub()) {
        helper->ClearUpgradeFlag(static_cast<uint16_t>(chip.slot), chip.boardType, chip.chipType, chip.sameTypeChipIdx);
    }
}

void pauseDetection(bool pause)
{
    if (IFlashUpgradeLink* link = IFlashUpgradeLink::get()) {
        link->setPauseDetectBoards(pause);
    }
}

uint8_t subCommandOf(CFlashBoardFwUpgrade::enumSlowUpgradeChildFrame op)
{
    switch (op) {
        case CFlashBoardFwUpgrade::SlowUpgrade_Erase: return 0x32;
        case CFlashBoardFwUpgrade::SlowUpgrade_Write: return 0x86;
        case CFlashBoardFwUpgrade::SlowUpgrade_CrcCheck: return 0x87;
    }
    return 0;
}
}  // namespace

// Results are keyed by slot alone: two chips on the same slot share one entry, which starts at 0.
CFlashBoardFwUpgrade::CFlashBoardFwUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack,
                                           uint16_t cmdId, tagSInterface& iface, CEventCreator* creator)
    : CFwUpgradeBase(chips, pack, cmdId, iface, creator)
{
    spdlog::info("CFlashBoardFwUpgrade constructed");
    for (const SRkUpgradeProcessor& chip : chips) {
        spdlog::info("tarvik CFlashBoardFwUpgrade::CFlashBoardFwUpgrade ups slot{} board{} chipidx{}",
                     int32_t{chip.slot}, static_cast<int>(chip.boardType), chip.allChipIdx.value);
        m_slotResults[static_cast<uint16_t>(chip.slot)] = 0;
    }
}

// Takes back the CRC-check mark that flashBoardCrcCheck() sets on the chip models, so that it does
// not outlive this upgrade.
CFlashBoardFwUpgrade::~CFlashBoardFwUpgrade()
{
    for (const SRkUpgradeProcessor& chip : m_chips) {
        spdlog::info("tarvik CFlashBoardFwUpgrade::~CFlashBoardFwUpgrade slot{} board{} chipIdx{}", int32_t{chip.slot},
                     static_cast<int>(chip.boardType), chip.allChipIdx.value);
        if (CSubBoardSimulator* board = boardOf(chip, 0)) {
            if (CChipSimulator* model = board->GetChipSimluator(chip.allChipIdx)) {
                model->setUpgradeCheckCrcIng(false);
            }
        }
    }
}

// The last write for a slot wins, so a later pass can replace an earlier result.
bool CFlashBoardFwUpgrade::setUpgradeResult(uint8_t result, uint16_t slot)
{
    m_slotResults[slot] = result;
    return true;
}

// Sends one status per chip: the percentage is common to all, the result is the one of the chip's
// slot.
void CFlashBoardFwUpgrade::uploadUpgradeStatus()
{
    const uint16_t percent = getUpgradePercent();
    for (const SRkUpgradeProcessor& chip : GetUpgradeProcessor()) {
        CFwUpgradeBase::uploadUpgradeStatus(chip, percent, slotResult(static_cast<uint16_t>(chip.slot)));
    }
}

// Full percent is the value set together with a final outcome. An estimate that reaches it is
// dropped and the previous percentage stays, so a slow chip is not shown as finished while it is
// still awaited.
void CFlashBoardFwUpgrade::setPercentBelowFull(uint32_t percent)
{
    if (percent < kFullPercent) {
        setUpgradePercent(percent);
    }
}

void CFlashBoardFwUpgrade::setChipsUpgrading(bool upgrading)
{
    for (const SRkUpgradeProcessor& chip : GetUpgradeProcessor()) {
        if (CSubBoardSimulator* board = boardOf(chip)) {
            if (CChipSimulator* model = board->GetChipSimluator(chip.allChipIdx)) {
                model->setUpgradeIng(upgrading);
            }
        }
    }
}

// The first chip's type decides for the whole group. For an FPGA the length is rounded down to
// whole 64 KiB blocks: 200000 bytes become 196608, and anything below 65536 becomes 0. The write
// pass and the CRC must both use this value, otherwise the checksum would cover other bytes than
// those sent.
uint32_t CFlashBoardFwUpgrade::writeLength() const
{
    if (m_pack == nullptr) {
        return 0;
    }
    uint32_t length = m_pack->header.dataLen;
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    if (!chips.empty() && chips.front().chipType == BoardChipType_FPGA) {
        length -= length % kEraseBlock;
    }
    return length;
}

// The flash address is the value32 field of the chip's version record. On false, with no board or
// no record, `address` is left untouched. An empty record is accepted and gives its value32 as it
// stands.
bool CFlashBoardFwUpgrade::getBoardVersionAddress(tagSBoardKey key, EBoardChipType chipType, SSameTypeChipIdx idx,
                                                  uint32_t& address)
{
    CSubBoardSimulator* board = CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(
        key.slot, static_cast<ESubBoardID>(key.boardType), 1);
    if (board == nullptr) {
        return false;
    }
    const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*board, chipType, idx, false);
    if (!version) {
        return false;
    }
    address = version->value32;
    return true;
}

// One slot without an erase failure is enough to go on: results {3: 1, 4: 0} give true, {3: 1, 4:
// 1} give false. An empty map gives false too.
bool CFlashBoardFwUpgrade::isEraseSuccess()
{
    return std::any_of(m_slotResults.begin(), m_slotResults.end(),
                       [](const auto& entry) { return entry.second != kResultEraseFailed; });
}

// Marks the slot of each missing board as failed, which replaces an earlier erase failure there.
// The upgrade continues while at least one board is left; when none is, full percent is set and
// reported here, so callers only need to stop their loop.
bool CFlashBoardFwUpgrade::checkBoardsExist()
{
    bool any = false;
    for (const SRkUpgradeProcessor& chip : GetUpgradeProcessor()) {
        if (boardOf(chip) == nullptr) {
            setUpgradeResult(kResultFailed, static_cast<uint16_t>(chip.slot));
        } else {
            any = true;
        }
    }
    if (!any) {
        spdlog::error("CFlashBoardFwUpgrade::checkBoardsExist !!!");
        setUpgradePercent(kFullPercent);
        uploadUpgradeStatus();
    }
    return any;
}

// Sends one flash command, addressed by the header that SetOpFlashHeader() must have prepared. For
// a write, `data` has to hold at least min(length, 1024) bytes; for a CRC check `value` is the
// expected checksum; an erase carries no payload.
void CFlashBoardFwUpgrade::doUpgradeSlow(uint32_t /*unused*/, enumSlowUpgradeChildFrame op, uint32_t address,
                                         uint32_t length, const uint8_t* data, uint32_t value, uint32_t intervalMs)
{
    const std::array<uint8_t, kOpFlashHeaderSize> header = getOpFlashHeader();
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    const bool arm = !chips.empty() && chips.front().chipType == BoardChipType_ARM;
    std::vector<uint8_t> payload;
    if (op == SlowUpgrade_Write && data != nullptr) {
        payload.assign(data, data + std::min<uint32_t>(length, 1024));
    } else if (op == SlowUpgrade_CrcCheck) {
        // The checksum goes out low byte first: 0x12345678 is sent as 78 56 34 12.
        payload = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                   static_cast<uint8_t>(value >> 24)};
    }
    IFlashUpgradeLink* link = IFlashUpgradeLink::get();
    // Nothing is returned, so the passes carry on and notice the lost command only because the
    // chips never raise their flags.
    if (link == nullptr) {
        spdlog::error("CFlashBoardFwUpgrade: no FPGA link, flash operation {} not sent", static_cast<int>(op));
        return;
    }
    // The slot is stored low byte first in the header: bytes 0x05, 0x01 give slot 0x0105, that is
    // 261.
    const auto slot = static_cast<uint16_t>(header[0] | (header[1] << 8));
    link->sLowUpgrade(slot, static_cast<ESubBoardID>(header[2]), arm ? BoardChipType_ARM : BoardChipType_FPGA,
                      header[7], subCommandOf(op), address, length, payload, intervalMs, m_channel);
}

// Runs the whole upgrade and returns only when it has ended. The time estimate and the flash
// header come first because the passes read them; the upgrading mark on the chip models is set
// before the first command and cleared on both the failing and the normal way out.
void CFlashBoardFwUpgrade::upgrade()
{
    const uint32_t dataLen = m_pack != nullptr ? m_pack->header.dataLen : 0;
    updateUpgradeTime(dataLen);
    SetOpFlashHeader();
    setChipsUpgrading(true);
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    const SRkUpgradeProcessor first = chips.empty() ? SRkUpgradeProcessor{} : chips.front();
    const auto firstSlot = static_cast<uint16_t>(first.slot);
    const ESubBoardID packBoard = m_pack != nullptr ? m_pack->header.boardType : first.boardType;
    spdlog::info("tarvik CFlashBoardFwUpgrade::upgrade slot{}, boardType{}", firstSlot, static_cast<int>(packBoard));

    uint32_t address = 0;
    // Only the first chip's record is looked up, with the pack's board type, and the address found
    // is used for the whole group. The empty-list test must come before the lookup, as `first` is
    // then just a default value.
    if (m_pack == nullptr || chips.empty() ||
        !getBoardVersionAddress(tagSBoardKey{firstSlot, static_cast<uint8_t>(packBoard)}, first.chipType,
                                first.sameTypeChipIdx, address)) {
        spdlog::error("FindEachBoardVersionAddress failed. slot{}, boardType{}, chipType{}, chipIdx{}", firstSlot,
                      static_cast<int>(packBoard), static_cast<int>(first.chipType), first.sameTypeChipIdx.value);
        setUpgradeResult(kResultFailed, firstSlot);
        // The failure is the chip's final state: the hosts must not see it running.
        setUpgradePercent(kFullPercent);
        uploadUpgradeStatus();
    } else {
        const uint32_t length = writeLength();
        // The range ends at start offset plus length. It is widened to 64 bits before the addition
        // so that a large offset cannot wrap around.
        const uint32_t crc =
            CCrc32::calculateCRC(m_pack->filePath, m_pack->dataStartOffset, uint64_t{m_pack->dataStartOffset} + length);
        spdlog::info("tarvik CFlashBoardFwUpgrade::upgrade  CCrc32::calculateCRC {} datalen{}", crc, length);
        flashBoardClean(0, address);
        // Reached with every slot marked as erase failed: nothing is written, and the final state
        // is reported at once.
        if (!isEraseSuccess()) {
            setUpgradePercent(kFullPercent);
            setUpgradeResult(kResultEraseFailed, firstSlot);
            uploadUpgradeStatus();
        } else {
            flashBoardWrite(0, address);
            flashBoardCrcCheck(0, address, static_cast<int>(length), crc);
        }
    }
    setChipsUpgrading(false);
    // The base class keeps a single result, and it takes the one of the first chip's slot.
    CFwUpgradeBase::setUpgradeResult(slotResult(firstSlot));
}

// Sends one erase command for the group, then polls each chip for its done flag. Slots with a chip
// that did not answer in time get result 1, which upgrade() tests through isEraseSuccess().
void CFlashBoardFwUpgrade::flashBoardClean(uint32_t /*unused*/, uint32_t address)
{
    spdlog::info("FlashBoardClean start {}", address);
    // Board detection stays paused from two seconds before the command until two seconds after it,
    // and runs again during the polling.
    pauseDetection(true);
    sleepMs(2000);
    const SUpgradeTime estimate = getUpgradeTime();
    // The length is in bytes: an eraseCount of 16 asks for 16 * 65536 = 1048576.
    doUpgradeSlow(0, SlowUpgrade_Erase, address, estimate.eraseCount * kEraseBlock, nullptr, 0, kEraseIntervalMs);
    std::map<SRkUpgradeProcessor, bool> erased;
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    for (const SRkUpgradeProcessor& chip : chips) {
        erased[chip] = false;
        clearChipState(chip);
    }
    sleepMs(2000);
    pauseDetection(false);
    // Three seconds pass with progress reports alone before the first poll; they are not part of
    // the poll limit below.
    for (int i = 0; i < 3; ++i) {
        setUpgradePercent(addProgress(1000));
        uploadUpgradeStatus();
        sleepMs(1000);
    }
    // One poll per second, with 300 ms added per erase block. For example, an m_eraseWait of 10000
    // and 16 blocks give 14800 / 1000 = 14 polls, as the division rounds down.
    const uint32_t polls = (m_eraseWait + estimate.eraseCount * 300) / 1000;
    uint32_t poll = 0;
    for (; poll < polls; ++poll) {
        spdlog::debug("flashBoardClean: {}/{}", poll, polls);
        sleepMs(1000);
        if (!checkBoardsExist()) {
            setRemainTime(0);
            setUpgradePercent(kFullPercent);
            break;
        }
        setUpgradePercent(addProgress(1000));
        for (auto& [chip, done] : erased) {
            // Once a chip has reported its erase as done it is not asked again, so a flag that
            // drops later does not undo it.
            if (!done) {
                done = chipState(chip, CheckUpgradeState_EraseDone);
                spdlog::info("loop {}/{} slot={}, chipType={}, chipIdx={} eraseSuccess={}", poll, polls,
                             int32_t{chip.slot}, static_cast<int>(chip.chipType), chip.sameTypeChipIdx.value, done);
            }
        }
        if (std::all_of(erased.begin(), erased.end(), [](const auto& e) { return e.second; })) {
            spdlog::info("allEarse Success");
            break;
        }
        uploadUpgradeStatus();
    }
    // Credits the time that was not needed, so the estimate stays in step with the next pass:
    // leaving at poll 5 of 14 adds 9 * 1000 ms. The min keeps the unsigned difference from
    // wrapping.
    setPercentBelowFull(addProgress(static_cast<int>((polls - std::min(poll, polls)) * 1000)));
    for (const auto& [chip, done] : erased) {
        spdlog::info("slot={}, chipType={}, chipIdx={} eraseSuccess={}", int32_t{chip.slot},
                     static_cast<int>(chip.chipType), chip.sameTypeChipIdx.value, done);
        // Only the slot of the unfinished chip is marked; the others keep their result, and one of
        // them is enough for upgrade() to go on to the write.
        if (!done) {
            setRemainTime(0);
            setUpgradePercent(kFullPercent);
            setUpgradeResult(kResultEraseFailed, static_cast<uint16_t>(chip.slot));
        }
    }
    uploadUpgradeStatus();
}

// Streams the pack's data sector by sector at the pace of the estimated write interval. Nothing is
// acknowledged here; whether the data arrived is found out by the CRC check that follows.
void CFlashBoardFwUpgrade::flashBoardWrite(uint32_t /*unused*/, uint32_t address)
{
    const uint32_t length = writeLength();
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    const SRkUpgradeProcessor first = chips.empty() ? SRkUpgradeProcessor{} : chips.front();
    spdlog::info("flashBoardWrite: start address {} secs {}. \r\n", address, length * 5.5 / kSector);
    spdlog::info("tarvik CFlashBoardFwUpgrade::flashBoardWrite s{} b{} idx{} upgradeLen{} dataLen{}",
                 int32_t{first.slot}, static_cast<int>(first.boardType), first.allChipIdx.value, length,
                 m_pack != nullptr ? m_pack->header.dataLen : 0);
    std::ifstream file;
    if (m_pack != nullptr && !m_pack->filePath.empty()) {
        file.open(m_pack->filePath, std::ios::binary);
    }
    uint32_t sent = 0;
    // Detection is not resumed in this method: it stays paused through the write until
    // flashBoardCrcCheck() has sent its command.
    pauseDetection(true);
    sleepMs(2000);
    if (file.is_open()) {
        const uint32_t interval = getUpgradeTime().writeIntervalms;
        m_lastLoggedPercent = 0;
        auto lastReport = std::chrono::steady_clock::now();
        // Signed, because the last step may go below zero: 600 bytes run 600, 344, 88, -168, which
        // makes three sectors. An unsigned counter would wrap and never end the loop.
        int64_t remaining = length;
        uint64_t offset = 0;
        while (remaining > 0) {
            // Checked before each sector, so sending stops as soon as the last board is gone; the
            // check itself has then reported the end.
            if (!checkBoardsExist()) {
                break;
            }
            ++sent;
            // Zeroed for each sector, since a full 256 bytes are sent even when fewer are read. Of
            // 600 bytes the last sector holds 88 from the file and 168 zeros.
            std::array<uint8_t, kSector> block{};
            const auto wanted = static_cast<std::streamsize>(std::min<int64_t>(kSector, remaining));
            // A short read leaves the stream in a failed state, in which the following seek would
            // not work.
            file.clear();
            file.seekg(static_cast<std::streamoff>(m_pack->dataStartOffset + offset));
            file.read(reinterpret_cast<char*>(block.data()), wanted);
            doUpgradeSlow(0, SlowUpgrade_Write, address, kSector, block.data(), 0, interval);
            // The card takes a sector per write interval and a little more.
            sleepMs(interval + 1);
            address += kSector;
            offset += kSector;
            remaining -= kSector;
            const uint32_t percent = addProgress(static_cast<int>(interval));
            setUpgradePercent(percent);
            // Logs only after a rise of more than 100 units since the last logged value; a line
            // per sector would flood the log.
            if (percent > m_lastLoggedPercent + 100) {
                spdlog::info("tarvik upgrade debug setUpgradePercent(percent) {} {}", percent, sent);
                m_lastLoggedPercent = percent;
            }
            // The hosts get a status about every two seconds, not for each sector. The steady
            // clock keeps this interval right when the system time is changed.
            if (std::chrono::steady_clock::now() - lastReport > std::chrono::seconds(2)) {
                uploadUpgradeStatus();
                lastReport = std::chrono::steady_clock::now();
            }
        }
        file.close();
    }
    spdlog::info("CFlashBoardFwUpgrade::flashBoardWrite sendTimes {}", sent);
    uploadUpgradeStatus();
    spdlog::info("tarvik FlashBoardWrite finish.");
}

// Has the chips compare their flash with `crc`, then resets each verified chip and waits until it
// reports its version again. A slot gets result 0 only after that report. `address` and `length`
// must be those of the write pass.
void CFlashBoardFwUpgrade::flashBoardCrcCheck(uint32_t /*unused*/, uint32_t address, int length, uint32_t crc)
{
    spdlog::info("CFlashBoardFwUpgrade::flashBoardCrcCheck start");
    const uint32_t polls = m_verifyWait / 1000;
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    std::map<SRkUpgradeProcessor, std::pair<bool, bool>> verified;
    for (const SRkUpgradeProcessor& chip : chips) {
        clearChipState(chip);
        verified[chip] = {false, false};
    }
    doUpgradeSlow(0, SlowUpgrade_CrcCheck, address, static_cast<uint32_t>(length), nullptr, crc,
                  getUpgradeTime().writeIntervalms);
    sleepMs(2000);
    pauseDetection(false);
    // Flags raised during the two seconds after the command are dropped too, so the polls count
    // only what is reported from here on.
    for (const SRkUpgradeProcessor& chip : chips) {
        clearChipState(chip);
        verified[chip] = {false, false};
    }
    // Each chip's board restarts after its check: its board must not be taken for missing.
    for (const SRkUpgradeProcessor& chip : chips) {
        if (CSubBoardSimulator* board = boardOf(chip)) {
            CChipSimulator* model = board->GetChipSimluator(chip.allChipIdx);
            // A chip without a version record is not marked.
            if (model != nullptr && chipVersionCopy(*board, chip.allChipIdx, false)) {
                model->setUpgradeCheckCrcIng(true);
            }
        }
    }
    spdlog::info("tarvik CFlashBoardFwUpgrade::flashBoardCrcCheck now precent{}", getUpgradePercent());
    uint32_t waited = 0;
    uint32_t poll = 0;
    for (; poll < polls; ++poll) {
        spdlog::info("flashBoardCrcCheck: remain {}/{} waitEraseTime{}", poll, polls, waited);
        sleepMs(1000);
        if (!checkBoardsExist()) {
            break;
        }
        waited += 1000;
        setPercentBelowFull(addProgress(1000));
        std::size_t ok = 0;
        for (auto& [chip, state] : verified) {
            // Unlike in the erase pass, both flags are read afresh in each poll, so the verdict
            // rests on the last poll made.
            state.first = chipState(chip, CheckUpgradeState_CheckDone);
            state.second = chipState(chip, CheckUpgradeState_CheckSuccess);
            spdlog::info("flashBoardCrcCheck slot: {} verifyFinish {} verifySuccess={}", int32_t{chip.slot},
                         state.first, state.second);
            ok += state.first && state.second ? 1 : 0;
        }
        spdlog::info("flashBoardCrcCheck verifyOkCnt={} verifyFinishSize{}", ok, verified.size());
        // Leaves early only when all chips have passed. A chip that finishes with a wrong checksum
        // does not end the loop, which then runs to its limit.
        if (ok == verified.size()) {
            break;
        }
        if (poll % 3 == 0) {
            spdlog::info("tarvik flashBoardCrcCheck setUpgradePercent(UPGRADE_PERCENT); {}", getUpgradePercent());
            uploadUpgradeStatus();
        }
    }
    // Unused polls are credited with 300 ms each here, not 1000: leaving at poll 10 of 30 adds 20
    // * 300 = 6000 ms.
    setPercentBelowFull(addProgress(static_cast<int>((polls - std::min(poll, polls)) * 300)));
    for (const auto& [chip, state] : verified) {
        const auto slot = static_cast<uint16_t>(chip.slot);
        spdlog::info("flashBoardCrcCheck slot: {} verifyFinish {} verifySuccess={}", int32_t{chip.slot}, state.first,
                     state.second);
        // A chip that did not pass is not reset; its slot is marked as failed and the next chip is
        // taken.
        if (!(state.first && state.second)) {
            spdlog::info("tarvik flashBoardCrcCheck setUpgradePercent(UPGRADE_PERCENT); {}", getUpgradePercent());
            setUpgradePercent(kFullPercent);
            setUpgradeResult(kResultFailed, slot);
            continue;
        }
        // Each chip's own board is reset and awaited.
        CSubBoardSimulator* board = boardOf(chip);
        if (board == nullptr) {
            continue;
        }
        board->resetChip(chip.allChipIdx);
        sleepMs(3000);
        // Chips are awaited one after the other. With the three seconds above, an ARM has about 35
        // seconds to come back and any other chip about 65.
        const int tries = chip.chipType == BoardChipType_ARM ? 32 : 62;
        for (int n = 0; n < tries; ++n) {
            setPercentBelowFull(addProgress(1000));
            // A copy each time: the FPGA frame thread writes the record as the chip reports back.
            const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*board, chip.allChipIdx, false);
            if (version) {
                spdlog::info(
                    "tarvik testUpgrade slot{} chipIdx{} chip->GetChipVersionInfo()->majorVersion = {}, "
                    "chip->GetChipVersionInfo()->minorVersion = {}",
                    slot, chip.allChipIdx.value, version->majorVersion, version->minorVersion);
                // The updated flag in the record is the sign that the chip has reported back after
                // its reset; only then is its slot set to success.
                if (version->updated != 0) {
                    spdlog::info("tarvik testUpgrade  setUpgradePercent(UPGRADE_PERCENT); {}", getUpgradePercent());
                    setUpgradePercent(kFullPercent);
                    setUpgradeResult(0, slot);
                    uploadUpgradeStatus();
                    break;
                }
            }
            sleepMs(1000);
            // The last try has passed without a report: the slot is marked as failed, and the
            // upload below sends this as the final state.
            if (n == tries - 1) {
                spdlog::info("tarvik testUpgrade slot{} chipIdx{} setUpgradePercent(UPGRADE_PERCENT) {}", slot,
                             chip.allChipIdx.value, getUpgradePercent());
                setUpgradePercent(kFullPercent);
                setUpgradeResult(kResultFailed, slot);
            }
            uploadUpgradeStatus();
        }
        spdlog::info("tarvik testUpgradeTime {} {}", slot, getUpgradeTime().remainTime);
    }
    spdlog::info("tarvik flashBoardCrcCheck setUpgradePercent(UPGRADE_PERCENT); {}", getUpgradePercent());
    uploadUpgradeStatus();
    // Runs for all chips, whatever their outcome, and looks the boards up with 0 so that the mark
    // can also be removed from one that is not available at the moment.
    for (const SRkUpgradeProcessor& chip : chips) {
        if (CSubBoardSimulator* board = boardOf(chip, 0)) {
            if (CChipSimulator* model = board->GetChipSimluator(chip.allChipIdx)) {
                spdlog::info("tarvik testUpgrade setUpgradePercent(UPGRADE_PERCENT); slot{} {}", int32_t{chip.slot},
                             getUpgradePercent());
                model->setUpgradeCheckCrcIng(false);
            }
        }
    }
}
