/*
 * Builds answer 0x0053 in the answer buffer: the head goes first, then one variable-length record
 * per target screen. The record count and the total length are written into the head last, because
 * both are known only after the loop. Each record is made from one copied parameter set, so a
 * setting changed meanwhile cannot mix old and new values in it.
 */
#include "module/og/3D/CDetect0053.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/outputGroup/COutputGroup.h"

namespace {
CObjectFactory::Register1<CDetect0053> s_registerDetect0053("CDetect0053");
CObjectFactory::Register1<CUpload0053> s_registerUpload0053("CUpload0053");
}  // namespace

CDetect0053::CDetect0053(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0053::doDetect()
{
    // Records vary in length: the head's record size is 0.
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (screen == nullptr) {
            continue;
        }
        const tagSOG3DParam param = screen->get3D()->getOG3DParam();
        const std::vector<tagSOG3DEachRightEyeInput>& inputs = param.rightEyeInput.inputs;
        // The input count is one byte: a longer list is cut where the count is full.
        const std::size_t inputCount = std::min<std::size_t>(inputs.size(), UINT8_MAX);
        // With two right-eye inputs a record takes 17 + 2 * 10 = 37 bytes.
        const std::size_t length = kFixedLength + kInputLength * inputCount;
        // A record goes in whole or not at all: the first one that does not fit ends the answer,
        // and later screens are left out even if theirs are shorter. The count stops at 255
        // because it is sent as one byte.
        if (count == UINT8_MAX || getCapacity() < o + length) {
            break;
        }
        putU8(o, screen->getOutputGroupIdx().getValue());
        putU8(o + 1, param.enable);
        putU8(o + 2, param.outputOrder.phase);
        putU32(o + 3, param.outputOrder.delayTime);
        putU8(o + 7, param.rightEyePos.mode);
        putU16(o + 8, param.rightEyePos.rowStart);
        putU16(o + 10, param.rightEyePos.lineStart);
        putU8(o + 12, static_cast<uint8_t>(param.sourceFormat & 0xFF));
        putU8(o + 16, static_cast<uint8_t>(inputCount));
        for (std::size_t k = 0; k < inputCount; ++k) {
            const tagSOG3DEachRightEyeInput& input = inputs[k];
            const std::size_t at = o + kFixedLength + kInputLength * k;
            putU16(at, input.slot);
            putU8(at + 2, input.boardType);
            putU8(at + 3, input.boardIdx);
            putU8(at + 4, input.videoType);
            putU8(at + 5, input.videoIdx);
            putU8(at + 6, input.clipId);
        }
        o += length;
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}
