/*
 * Keeps what firmware upgrade events have in common: the selected chips, percent, result and time
 * estimate, guarded by one mutex so that other threads can read them while the worker runs
 * upgrade(). updateUpgradeTime() sets the estimate, addProgress() turns spent time into a percent
 * value, and setUpgradePercent() stores it. uploadUpgradeStatus() then passes percent and result
 * to the hub's CUpgradeFileProcess. Percent values are held in hundredths, so 10000 is 100 %. The
 * mutex is not recursive, so these methods must not be called with it held.
 */
#include "module/base/upgrade/CFwUpgradeBase.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "runtime/worker/CUpgradeWorker.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {
constexpr ESubBoardID kIpInputCard = static_cast<ESubBoardID>(0x24);
constexpr ESubBoardID kHDBaseTInputCard = static_cast<ESubBoardID>(0x36);
constexpr ESubBoardID kHDBaseTOutputCard = static_cast<ESubBoardID>(0xA8);
// Reported in place of result 0 while the percent is still below 100, so that success is not
// announced early.
constexpr uint8_t kRunning = 255;

// The upgrade worker runs the work of the events of this module.
[[maybe_unused]] const bool s_runnerRegistered = [] {
    CUpgradeWorker::setUpgradeRunner([](CBaseEvent& event) {
        auto* upgrade = dynamic_cast<CFwUpgradeBase*>(&event);
        if (upgrade == nullptr) {
            return false;
        }
        upgrade->upgrade();
        return true;
    });
    return true;
}();

// Rounds up without adding to the value first, which could overflow: 1000 / 256 gives 3 and a
// remainder, so 4. A divisor of 0 gives 0 instead of a division fault.
uint32_t ceilDiv(uint32_t value, uint32_t divisor)
{
    return divisor == 0 ? 0 : value / divisor + (value % divisor != 0 ? 1 : 0);
}

bool isBroadcastCardWithArm(const SRkUpgradeProcessor& chip)
{
    const auto board = static_cast<uint8_t>(chip.boardType);
    return (board == 0x20 || board == 0x21 || board == 0x22) && chip.chipType == BoardChipType_ARM;
}
}  // namespace

CFwUpgradeBase::CFwUpgradeBase(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                               tagSInterface& iface, CEventCreator* creator)
    : CBaseEvent(EVENT_TYPE_UPGRADE, creator), m_chips(chips), m_pack(pack), m_cmdId(cmdId), m_interface(iface)
{
}

CFwUpgradeBase::~CFwUpgradeBase()
{
    if (!m_chips.empty()) {
        spdlog::info("tarvik CFwUpgradeBase::~CFwUpgradeBase {} {} {}", int32_t{m_chips.front().slot},
                     static_cast<int>(m_chips.front().boardType), m_chips.front().sameTypeChipIdx.value);
    }
}

CSleepSeam& CFwUpgradeBase::sleepSeam()
{
    // One seam is shared by all upgrade events and created at first use.
    static CSleepSeam seam;
    return seam;
}

// Returns a copy, so callers can loop over the chips, and sleep or send meanwhile, without holding
// the mutex.
std::vector<SRkUpgradeProcessor> CFwUpgradeBase::GetUpgradeProcessor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chips;
}

void CFwUpgradeBase::SetUpgradeProcessor(const std::vector<SRkUpgradeProcessor>& chips)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chips = chips;
}

void CFwUpgradeBase::AddUpgradeProcessor(const SRkUpgradeProcessor& chip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A chip already in the list is not added twice, and new ones go to the end. The first entry
    // therefore stays the one that SetOpFlashHeader() and the plain status upload use.
    if (std::find(m_chips.begin(), m_chips.end(), chip) == m_chips.end()) {
        m_chips.push_back(chip);
    }
}

// Estimates the whole run in milliseconds and restarts the used time at 0. The length counts only
// when there is no pack; otherwise the block header supplies it. An ARM block of 200000 bytes in
// 256-byte packets needs 4 erases and 782 writes: 1200 + 782 * 56 + 63000 + 1000 = 108992 ms, plus
// the erase and verify waits.
void CFwUpgradeBase::updateUpgradeTime(uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SUpgradeTime& t = m_time;
    t.oneChipUsedTime = 0;
    t.writeIntervalms = 4;
    uint32_t base = 0;
    if (m_pack == nullptr) {
        // Rounds up to 64 KiB blocks, so 65537 bytes count as 2. The 64-bit sum keeps a length
        // near the 32-bit limit from wrapping to a small count.
        t.eraseCount = static_cast<uint32_t>((uint64_t{length} + 0xFFFF) >> 16);
        t.writeCount = ceilDiv(length, m_writePacketSize);
    } else {
        const FirmwareDataHeader& header = m_pack->header;
        const uint32_t dataLen = header.dataLen;
        const EBoardChipType chip = CFwFileUnpack::chipTypeParse(header.chipType);
        t.writeCount = ceilDiv(dataLen, m_writePacketSize);
        uint32_t extra = 60000;
        if (chip == BoardChipType_FPGA) {
            // An FPGA erases whole blocks only.
            t.eraseCount = dataLen >> 16;
            extra = 30000;
        } else {
            t.eraseCount = static_cast<uint32_t>((uint64_t{dataLen} + 0xFFFF) >> 16);
            t.writeIntervalms = 56;
            if (chip == BoardChipType_ARM && header.boardType == kIpInputCard && header.chipIndex == 1) {
                t.writeIntervalms = 15;
            } else if (chip == BoardChipType_HDBaseTReceiver &&
                       (header.boardType == kHDBaseTInputCard || header.boardType == kHDBaseTOutputCard)) {
                // The HDBaseT receivers take their program slowly and verify it for minutes.
                t.writeIntervalms = 80;
                // Both waits are members and keep these values after the call. They must be set
                // before the sums below, which read them.
                m_verifyWait = 180000;
                m_eraseWait = 30000;
            }
        }
        base = m_verifyWait + extra + 3000;
    }
    t.totalTime = m_eraseWait + base + 300 * t.eraseCount + t.writeIntervalms * t.writeCount + 1000;
    t.remainTime = static_cast<int32_t>(t.totalTime);
    spdlog::info("SUpgradeTime oneChipUsedTime{} totalTime{} eraseCount{} writeCount{} writeIntervalms{}",
                 t.oneChipUsedTime, t.totalTime, t.eraseCount, t.writeCount, t.writeIntervalms);
}

bool CFwUpgradeBase::setUpgradePercent(uint32_t percent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_percent = static_cast<uint16_t>(std::min<uint32_t>(percent, kFullPercent));
    // At full percent nothing remains, however far the estimate was off.
    if (percent >= kFullPercent) {
        m_time.remainTime = 0;
    }
    return true;
}

uint16_t CFwUpgradeBase::getUpgradePercent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_percent;
}

bool CFwUpgradeBase::setUpgradeResult(uint8_t result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
    return true;
}

SUpgradeTime CFwUpgradeBase::getUpgradeTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_time;
}

uint8_t CFwUpgradeBase::getUpgradeResult() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

void CFwUpgradeBase::setRemainTime(int32_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_time.remainTime = ms;
}

// Books the given milliseconds as spent and returns the resulting percent without storing it; the
// caller passes it on to setUpgradePercent(). With a total of 108992 and 27248 used the share is
// 0.25, which gives 2500. The result is capped at full when the run takes longer than estimated,
// while the remaining time may then drop below 0.
uint32_t CFwUpgradeBase::addProgress(int units)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_time.oneChipUsedTime = static_cast<uint32_t>(static_cast<int64_t>(m_time.oneChipUsedTime) + units);
    m_time.remainTime -= units;
    // No estimate has been made, so there is nothing to divide by and the progress counts as full.
    if (m_time.totalTime == 0) {
        return kFullPercent;
    }
    const float share = static_cast<float>(m_time.oneChipUsedTime) / static_cast<float>(m_time.totalTime) * 10000.0f;
    return std::min<uint32_t>(static_cast<uint32_t>(share), kFullPercent);
}

// Takes whole percent, not hundredths. Result 0 gives 255 at 99 and 0 at 100; 1 to 3 pass through
// at any percent, so a failure shows at once; a larger value such as 7 is logged and becomes 3.
uint8_t CFwUpgradeBase::TranUpgradeResult(uint8_t percent, uint8_t result)
{
    if (result == 0 && percent < 100) {
        return kRunning;
    }
    if (result <= 3) {
        return result;
    }
    spdlog::error("TranUpgradeResult upgrade fail, result={}", result);
    return 3;
}

void CFwUpgradeBase::uploadUpgradeStatus(const SRkUpgradeProcessor& chip, int percent, uint8_t result)
{
    // Converts hundredths to whole percent, rounding down: 9999 is still 99 and so still running.
    // The clamp keeps the narrowing to uint8_t from wrapping a large value to a small one.
    const int whole = percent / 100;
    const uint8_t status = TranUpgradeResult(static_cast<uint8_t>(std::clamp(whole, 0, 255)), result);
    // Without a hub the status is not passed on, but the log line below is still written.
    if (CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()) {
        CUpgradeFileProcess& selection = hub->getUpgradeFileProcess();
        selection.setCmdSouce(m_cmdId, m_interface);
        selection.setUpgradeStatus(chip, tagSUpgradeProcess{static_cast<uint16_t>(whole), status});
    }
    if (whole % 10 == 0) {
        spdlog::info(
            "tarvik upgrade debug slot_number:0x{:02x},board_type:{},program_index:{}, sendStatusColorAdept "
            "percent:{}, result:{}",
            int32_t{chip.slot}, static_cast<int>(chip.boardType), chip.sameTypeChipIdx.value, whole, status);
    }
}

// Reports the first chip on behalf of the whole selection; CFlashBoardFwUpgrade overrides this to
// report every chip. Each getter takes the mutex for itself, so it must be free here.
void CFwUpgradeBase::uploadUpgradeStatus()
{
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    const SRkUpgradeProcessor first = chips.empty() ? SRkUpgradeProcessor{} : chips.front();
    SRkUpgradeProcessor reported = first;
    if (chips.empty()) {
        // The all-zero entry, board type included.
        reported.boardType = static_cast<ESubBoardID>(0);
    }
    uploadUpgradeStatus(reported, getUpgradePercent(), getUpgradeResult());
}

// Builds the address part for flash operations from the first chip. A single chip in slot 3 on
// board type 0x24 gives 03 00 24 00, and several chips give FF FF 24 FF. The board type and chip
// index of the first chip stand for all, so the selection should be of one kind. An empty
// selection returns false and leaves the header as it was.
bool CFwUpgradeBase::SetOpFlashHeader()
{
    const std::vector<SRkUpgradeProcessor> chips = GetUpgradeProcessor();
    if (chips.empty()) {
        return false;
    }
    const SRkUpgradeProcessor& first = chips.front();
    bool several = chips.size() >= 2;
    if (isBroadcastCardWithArm(first)) {
        // For these cards the slots are counted instead of the chips: two ARM chips in slot 3
        // still address slot 3, and a second slot is needed for the 0xFFFF form.
        std::set<uint16_t> slots;
        for (const SRkUpgradeProcessor& chip : chips) {
            slots.insert(static_cast<uint16_t>(chip.slot));
        }
        several = slots.size() > 1;
    }
    const uint16_t slot = several ? 0xFFFF : static_cast<uint16_t>(first.slot);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opFlashHeader.fill(0);
    m_opFlashHeader[0] = static_cast<uint8_t>(slot);
    m_opFlashHeader[1] = static_cast<uint8_t>(slot >> 8);
    m_opFlashHeader[2] = static_cast<uint8_t>(first.boardType);
    m_opFlashHeader[3] = several ? 0xFF : 0;
    m_opFlashHeader[7] = first.allChipIdx.value;
    return true;
}

// Runs one command of a sequence and returns whether it exited with 0. A failure sets result 2 for
// the last command and 3 for an earlier one. Success sets result 0 only for the last, so callers
// must stop at the first false, or a later success would overwrite the failure.
bool CFwUpgradeBase::exeSystem(const std::string& command, bool last)
{
    spdlog::info("tarvik exeSystem ss:{}", command);
    // The commands are the program's own texts: split on blanks into an argument vector, so no
    // shell ever parses them.
    std::vector<std::string> argv;
    // Quotes have no meaning here: an argument that contains a blank becomes two.
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    // An empty command is not run and counts as a failure.
    const int exitCode = argv.empty() ? -1 : CProcessPlatform::commandRunner()->run(argv);
    // As the shell's wait status: the exit code in the second byte.
    const int status = exitCode < 0 ? -1 : exitCode << 8;
    spdlog::info("tarvik exeSystem status {}", status);
    if (status == -1 || (status & 0xFF7F) != 0) {
        setUpgradeResult(last ? 2 : 3);
        return false;
    }
    if (last) {
        setUpgradeResult(0);
    }
    return true;
}

// Shows 30, 60 and 90 % at one-second steps for work that gives no progress of its own. It ends
// early once the percent is full, and leaves setting the full value to others.
void CFwUpgradeBase::sendProcessInfo()
{
    for (const uint32_t percent : {3000u, 6000u, 9000u}) {
        if (getUpgradePercent() >= kFullPercent) {
            return;
        }
        setUpgradePercent(percent);
        uploadUpgradeStatus();
        sleepMs(1000);
        // Locked after the upload and the sleep, since the upload takes the same mutex and readers
        // would otherwise wait out the second. The lock ends with each pass, before the next
        // percent check.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_time.remainTime -= 1000;
    }
}
