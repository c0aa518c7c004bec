/*
 * Takes a host request that changes the work mode of several HDBaseT cards and applies it in two
 * passes. The first pass walks the elements, skips those that name a wrong board type or a card
 * that cannot be found, and collects pairs of card and mode. The start gate then sees the whole
 * collection, and only when it does not refuse does the second pass touch the cards.
 */
#include "module/subBoard/IO/input/CHostToArmFrame040a02.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame040a02> s_register("CHostToArmFrame040a02");

constexpr ESubBoardID kHDBaseTInputCard = CInputBoardSimulatorHDBaseTx4_IN::kBoardType;
}  // namespace

CHostToArmFrame040a02::CHostToArmFrame040a02(std::string className) : CHostToArmFrame04(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame040a02::localProcess()
{
    const char* const type = typeid(*this).name();
    spdlog::info("CHostToArmFrame040a02 {}::{} start", type, "localProcess");
    dumpFrame();
    const auto elementSize = getDataCopied<uint32_t>(8);
    const auto count = getDataCopied<uint32_t>(12);
    // Stride and read length differ on purpose. An element size of 8 gives a stride of 16 with 8
    // bytes read, and a size of 24 gives a stride of 24 with 16 bytes read, so element 2 of the
    // latter starts at 16 + 2 * 24 = 64.
    const std::size_t stride = std::max<std::size_t>(elementSize, kElementRead);
    const std::size_t readable = std::min<std::size_t>(elementSize, kElementRead);
    CDeviceSimulator* device = getDeviceSimulator();
    std::vector<std::pair<CInputBoardSimulatorHDBaseTx4_IN*, EHDBTInWorkMode>> changes;
    // The count is not trusted: elements past the payload read as zeros, and
    // the walk ends there instead of at a count of up to four billion.
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kElementsOffset + stride * i;
        if (at >= getPayloadLen()) {
            spdlog::error("CHostToArmFrame040a02 element count {} beyond the payload of {} bytes, {} read", count,
                          getPayloadLen(), i);
            break;
        }
        const auto element = getDataCopied<std::array<uint8_t, kElementRead>>(at, readable);
        // The slot is little-endian: bytes 0x03, 0x01 give 0x0103, slot 259.
        const auto slot = static_cast<uint16_t>(element[0] | (element[1] << 8));
        const auto boardType = static_cast<ESubBoardID>(element[2]);
        const EHDBTInWorkMode mode = element[7];
        if (boardType != kHDBaseTInputCard) {
            spdlog::error("CHostToArmFrame040a02 board type is wrong, slot:{}, boardType:{}", slot,
                          static_cast<int>(boardType));
            continue;
        }
        // A missing device ends up in the same error branch as a missing card. Either one drops
        // just this element, and the rest of the request still counts.
        auto* card = device != nullptr
                         ? device->getSubBoardSimulator<CInputBoardSimulatorHDBaseTx4_IN*>(slot, kHDBaseTInputCard, 1)
                         : nullptr;
        if (card == nullptr) {
            spdlog::error("CHostToArmFrame040a02 cannot get subBoardSimulator, slot:{}, boardType:{}", slot,
                          static_cast<int>(boardType));
            continue;
        }
        changes.emplace_back(card, mode);
    }
    // A card still starting would load its file over the modes: the request waits for it, as a whole.
    if (auto refused = CCardStartGate::refuse(*this, changes)) {
        return *refused;
    }
    for (const auto& [card, mode] : changes) {
        // The sequence number and the interface of the request go along with the mode; without a
        // frame the interface is a default one.
        card->setHDBTInWorkMode(mode, getSn(), m_frame ? m_frame->interface : tagSInterface{});
    }
    spdlog::info("CHostToArmFrame040a02 {}::{} end", type, "localProcess");
    return {};
}
