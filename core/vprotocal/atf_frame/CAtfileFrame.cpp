#include "core/vprotocal/atf_frame/CAtfileFrame.h"

#include "core/interface/CDataManager.h"
#include "runtime/app/CCenterManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {
void putLe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value)
{
    putLe16(at, static_cast<uint16_t>(value));
    putLe16(at + 2, static_cast<uint16_t>(value >> 16));
}
}  // namespace

void CAtfileFrame::answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester)
{
    if (length == 0) {
        return;
    }
    answerQuickFileRead(data, length, value, requester, *CCenterManager::getInstance()->getDataManager());
}

void CAtfileFrame::answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester,
                                       CDataManager& dataManager)
{
    if (length == 0) {
        return;
    }
    if (data == nullptr) {
        spdlog::error("CAtfileFrame::answerQuickFileRead: {} bytes announced without data", length);
        return;
    }
    // The header counts packets in 16 bits: a longer answer cannot be numbered
    // correctly, and a host must not receive packets it cannot reassemble.
    const std::size_t count = length / kChunkSize + (length % kChunkSize != 0 ? 1 : 0);
    if (count > kMaxPacketCount) {
        spdlog::error("CAtfileFrame::answerQuickFileRead: {} bytes need {} packets, more than {}", length, count,
                      kMaxPacketCount);
        return;
    }
    const SDataPacks packs = unpacking(data, length);
    for (const auto& frame : framingHeader(kSubCommandQuickFileRead, packs, value, requester)) {
        dataManager.setOutputFrame(frame);
    }
}

CAtfileFrame::SDataPacks CAtfileFrame::unpacking(const uint8_t* data, uint32_t length)
{
    SDataPacks packs;
    if (data == nullptr) {
        return packs;
    }
    packs.totalLength = length;
    for (uint32_t offset = 0; offset < length;) {
        const auto size = static_cast<uint16_t>(std::min<std::size_t>(kChunkSize, length - offset));
        SPack pack;
        pack.length = size;
        pack.data = std::make_unique<uint8_t[]>(size);
        std::memcpy(pack.data.get(), data + offset, size);
        packs.packs.push_back(std::move(pack));
        offset += size;
    }
    return packs;
}

CAtfileFrame::FrameList CAtfileFrame::framingHeader(uint8_t subCommand, const SDataPacks& packs, uint16_t value,
                                                    tagSInterface requester)
{
    const std::size_t count = packs.packs.size();
    const auto total = static_cast<uint32_t>(packs.totalLength + kHeaderLength * count);
    FrameList frames;
    frames.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const SPack& pack = packs.packs[index];
        std::vector<uint8_t> bytes(kHeaderLength + pack.length, 0);
        putLe16(&bytes[0], kCommand);
        bytes[2] = subCommand;
        putLe16(&bytes[3], static_cast<uint16_t>(bytes.size()));
        putLe32(&bytes[8], total);
        putLe16(&bytes[12], static_cast<uint16_t>(count));
        putLe16(&bytes[14], static_cast<uint16_t>(index));
        putLe16(&bytes[16], value);
        if (pack.length != 0) {
            std::memcpy(&bytes[kHeaderLength], pack.data.get(), pack.length);
        }
        auto frame = std::make_shared<SFrameWrapper>();
        frame->channelType = FrameChannelType_HTA_LAN;
        frame->interface = requester;
        frame->debug = "framingHeader";
        frame->setData(bytes.data(), bytes.size());
        frames.push_back(std::move(frame));
    }
    return frames;
}
