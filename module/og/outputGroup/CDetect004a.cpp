/*
 * Answers with one byte per screen held by the manager, ignoring the screen list of the query. The
 * ids are first gathered in a block, turned into bytes and then copied behind the head in a single
 * write, after which count and length are filled in.
 */
#include "module/og/outputGroup/CDetect004a.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect004a> s_registerDetect("CDetect004a");
CObjectFactory::Register1<CUpload004a> s_registerUpload("CUpload004a");
}  // namespace

// The buffer has exactly as many bytes as there are ids, which doDetect() relies on when it sends
// the buffer size as the screen count.
std::vector<uint8_t> CDetect004a::SAnsOGCntSubBlock::toBuffer() const
{
    std::vector<uint8_t> bytes;
    for (const SScreenGroupId& id : ids) {
        bytes.push_back(id.getValue());
    }
    return bytes;
}

CDetect004a::CDetect004a(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect004a::doDetect()
{
    if (!writeHead(kAnswerId, 1)) {
        return 0;
    }
    SAnsOGCntSubBlock block;
    COutputGroupManger* manager = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    // Without a manager the block stays empty, and the answer is still sent as a bare head with
    // count 0.
    if (manager != nullptr) {
        for (const std::shared_ptr<COutputGroup>& screen : manager->getVectorOutputGroup()) {
            block.ids.push_back(screen->getOutputGroupIdx());
        }
    }
    const std::vector<uint8_t> bytes = block.toBuffer();
    // The screen limit keeps this far inside every answer buffer; a write that did not fit is
    // still not claimed.
    if (!putBytes(kHeadLength, bytes.data(), bytes.size())) {
        return 0;
    }
    const auto length = static_cast<uint32_t>(kHeadLength + bytes.size());
    putU8(12, static_cast<uint8_t>(bytes.size()));
    putU16(6, static_cast<uint16_t>(length));
    spdlog::info("tarvik pOGCntHeader->groupCnt {}", bytes.size());
    return length;
}
