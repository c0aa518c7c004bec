/*
 * Streams a firmware block to the card and turns the card's verdict into an upgrade result.
 * upgrade() runs the whole sequence in the calling thread: it picks a connection, resets the
 * progress budget, announces the length, computes the CRC and hands over to sendUpgradeFile(),
 * which sends the data and then polls. Both frame builders stamp their frames with m_generation,
 * so upgrade() stores it before anything is sent.
 */
#include "module/subBoard/IO/output/previewBoard/CRKPreviewBoardUpgrade.h"

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

constexpr uint8_t kResultSuccess = 0;
constexpr uint8_t kResultFailed = 2;

// Stores the low byte first: a full data frame's size of 1053 becomes 0x1D, 0x04. The caller sizes
// b so that at + 1 lies inside it.
void putU16(std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putU32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

CRKPreviewBoardUpgrade::CRKPreviewBoardUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack,
                                               uint16_t cmdId, tagSInterface& iface, CEventCreator* creator)
    : CFwUpgradeBase(chips, pack, cmdId, iface, creator)
{
    spdlog::info("CRKPreviewBoardUpgrade constructed");
}

CRKPreviewBoardUpgrade::~CRKPreviewBoardUpgrade() = default;

void CRKPreviewBoardUpgrade::lockIO(bool lock)
{
    spdlog::info("CRKPreviewBoardUpgrade lockIO: {}", lock);
}

void CRKPreviewBoardUpgrade::updateUpgradeTime(uint32_t /*length*/)
{
    const uint32_t length = m_pack != nullptr ? m_pack->header.dataLen : 0;
    // Rounds up so that a partial last chunk counts as a frame: 2500 bytes give 3523 / 1024 = 3
    // frames and a total of 7 * 3 + 12000 = 12021 units. The verify share equals 240 polls of 50
    // units.
    const uint32_t writeCount = (length + kMaxFrameData - 1) / kMaxFrameData;
    const uint32_t total = kUnitsPerFrame * writeCount + kVerifyUnits;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_time.writeCount = writeCount;
        m_time.totalTime = total;
        m_time.remainTime = total;
        m_time.oneChipUsedTime = 0;
    }
    spdlog::info("CRKPreviewBoardUpgrade::updateUpgradeTime len:{}, writeCount:{}, totalTime:{}", length, writeCount,
                 total);
}

// ---- The upgrade.

void CRKPreviewBoardUpgrade::sleep(std::chrono::milliseconds wait)
{
    if (m_sleep) {
        m_sleep(wait);
    } else {
        std::this_thread::sleep_for(wait);
    }
}

bool CRKPreviewBoardUpgrade::readStatus(ECheckUpgradeState state)
{
    if (m_status) {
        return m_status(state);
    }
    // Without a chip or a hub the answer is false, which the poll loop takes as not finished yet
    // and asks again.
    if (m_chips.empty()) {
        return false;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    const SRkUpgradeProcessor& chip = m_chips.front();
    return hub != nullptr && hub->GetUpgradeStatus(static_cast<uint16_t>(chip.slot), chip.boardType, chip.chipType,
                                                   chip.sameTypeChipIdx, state);
}

bool CRKPreviewBoardUpgrade::sendUpgradeFileLength(int length, bufferevent* connection)
{
    std::vector<uint8_t> frame(kStartFrameSize, 0);
    frame[0] = kFrameStart;
    frame[2] = 0;
    putU16(frame, 3, kStartFrameSize);
    putU32(frame, 20, static_cast<uint32_t>(length));
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->setData(frame.data(), frame.size());
    wrapper->interface.bev = connection;
    wrapper->interface.generation = m_generation;
    wrapper->channelType = FrameChannelType_HTA_LAN;
    wrapper->interval = CframeIntervalUs(kFrameIntervalMs * 1000);
    wrapper->debug = "sendUpgradeFileLength";
    CAtpFrame::send({wrapper});
    return true;
}

bool CRKPreviewBoardUpgrade::sendUpgradeBuffer(const uint8_t* bytes, uint32_t offset, uint32_t n, uint8_t lastFlag,
                                               bufferevent* connection)
{
    // Keeps the frame within its 1024 data bytes; bytes beyond that are not sent, so callers split
    // the data first.
    n = std::min(n, kMaxFrameData);
    std::vector<uint8_t> frame(kDataFrameHead + n, 0);
    frame[0] = kFrameStart;
    frame[2] = 1;
    // The size at 3 covers head and data, the one at 25 the data alone: a 452-byte chunk gives 481
    // and 452.
    putU16(frame, 3, static_cast<uint16_t>(kDataFrameHead + n));
    frame[20] = lastFlag;
    putU32(frame, 21, offset);
    putU32(frame, 25, n);
    std::copy(bytes, bytes + n, frame.begin() + kDataFrameHead);
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->setData(frame.data(), frame.size());
    wrapper->interface.bev = connection;
    wrapper->interface.generation = m_generation;
    wrapper->channelType = FrameChannelType_HTA_LAN;
    wrapper->interval = CframeIntervalUs(kFrameIntervalMs * 1000);
    wrapper->debug = "sendUpgradeBuffer";
    CAtpFrame::send({wrapper});
    return true;
}

bool CRKPreviewBoardUpgrade::sendUpgradeFile(const std::string& path, uint32_t length, uint32_t crc,
                                             bufferevent* connection)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // The length includes the four CRC bytes, which travel in a frame of their own. A length below
    // 4 gives no data frames instead of wrapping round to a huge count.
    const uint32_t dataLength = length >= 4 ? length - 4 : 0;
    const uint32_t start = m_pack != nullptr ? m_pack->dataStartOffset : 0;
    uint32_t remaining = dataLength;
    uint32_t sent = 0;
    uint32_t counter = 0;
    std::vector<uint8_t> chunk(kMaxFrameData);
    while (remaining > 0) {
        sleep(std::chrono::milliseconds(kFrameIntervalMs));
        const uint32_t n = std::min(remaining, kMaxFrameData);
        // Clears the previous chunk's bytes, so a short read leaves zeros behind it rather than
        // old data.
        std::fill(chunk.begin(), chunk.end(), 0);
        // A read that hit the end of the file leaves the stream in a failed state, in which the
        // next read would fetch nothing.
        file.clear();
        file.seekg(static_cast<std::streamoff>(start) + sent);
        file.read(reinterpret_cast<char*>(chunk.data()), n);
        sendUpgradeBuffer(chunk.data(), sent, n, 0, connection);
        setUpgradePercent(addProgress(static_cast<int>(kUnitsPerFrame)));
        if (counter % 3 == 0) {
            uploadUpgradeStatus();
        }
        spdlog::info("tarvik CRKPreviewBoardUpgrade::sendUpgradeFile {}", counter);
        // The count sent is both file position and frame offset, so it moves on only after the
        // frame is built: 2500 bytes go out at 0, 1024 and 2048, the last with 452.
        remaining -= n;
        sent += n;
        ++counter;
    }
    // The CRC follows low byte first, at the offset just past the data, and its last flag of 1
    // sets it apart from the data frames.
    const uint8_t crcBytes[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                                 static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    sendUpgradeBuffer(crcBytes, dataLength, 4, 1, connection);
    spdlog::info("qmd_upgrade sendUpgradeBuffer end");
    addProgress(0);

    bool finished = false;
    bool success = false;
    for (int poll = 0; poll < kMaxPolls; ++poll) {
        sleep(std::chrono::seconds(1));
        const uint32_t progress = addProgress(static_cast<int>(kUnitsPerPoll));
        // While polling, full percent is held back until the result is set below, so the host does
        // not see a completed upgrade without its verdict.
        if (progress < kFullPercent) {
            setUpgradePercent(progress);
            uploadUpgradeStatus();
        }
        finished = readStatus(CheckUpgradeState_CheckDone);
        success = readStatus(CheckUpgradeState_CheckSuccess);
        spdlog::info("qmd_upgrade verifyFinish = {},verifySuccess ={}", finished ? 1 : 0, success ? 1 : 0);
        if (finished) {
            break;
        }
    }
    setUpgradePercent(kFullPercent);
    // Running out of polls counts as failure, and so does a finished check without the success
    // flag.
    setUpgradeResult(finished && success ? kResultSuccess : kResultFailed);
    uploadUpgradeStatus();
    return true;
}

void CRKPreviewBoardUpgrade::upgrade()
{
    spdlog::info("qmd_upgrade upgrade begin");
    std::optional<SHostConnection> card = CLibevent::getInstance()->getTcpClientBySource(kUpgradeSource);
    if (!card) {
        card = CLibevent::getInstance()->getTcpClientBySource(kCardSource);
    }
    if (!card || m_pack == nullptr) {
        spdlog::warn("CRKPreviewBoardUpgrade::upgrade failed");
        setUpgradePercent(kFullPercent);
        setUpgradeResult(kResultFailed);
        uploadUpgradeStatus();
        return;
    }
    m_generation = card->generation;
    std::ifstream file(m_pack->filePath, std::ios::binary);
    if (!file) {
        spdlog::error("open fwFile failed");
        setUpgradeResult(kResultFailed);
        uploadUpgradeStatus();
        return;
    }
    file.close();
    updateUpgradeTime(0);
    // Four more bytes for the CRC: 2500 bytes of data are announced as 2504, and sendUpgradeFile()
    // takes the four off again.
    const uint32_t length = m_pack->header.dataLen + 4;
    sendUpgradeFileLength(static_cast<int>(length), card->bev);
    const uint32_t crc = CCrc32::calculateCRC(m_pack->filePath, m_pack->dataStartOffset, m_pack->dataEndOffset);
    sendUpgradeFile(m_pack->filePath, length, crc, card->bev);
    spdlog::info(" qmd_upgrade upgrade end");
}
