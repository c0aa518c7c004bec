/*
 * Renames a screen from a payload of variable length, read in two steps: a fixed head with the id
 * and the name length, then the name itself. The shared rename routine does the rest.
 */
#include "module/og/outputGroup/CHostToArmFrame100c07.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c07> s_register("CHostToArmFrame100c07");

constexpr std::size_t kFixedLength = 8;
}  // namespace

CHostToArmFrame100c07::CHostToArmFrame100c07(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c07::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> fixed = getDataCopiedVector(kFixedLength, 0);
    const SScreenGroupId id(fixed[0]);
    const uint32_t nameLength = u32(fixed, 4);
    // The length comes from the request and sizes the next read, so it is checked before that
    // read. A length of exactly kMaxNameLength still passes.
    if (nameLength > kMaxNameLength) {
        spdlog::error("CHostToArmFrame100c07 output group nameLen:{} is too long", nameLength);
        return answerList(*this, EErrorCode::invalid_argument, 0);
    }
    // The name follows the head directly: a length of 5 takes bytes 8 to 12.
    const SHostName name = decodeName(*this, getDataCopiedVector(nameLength, kFixedLength));
    dumpFrame();
    spdlog::info("CHostToArmFrame100c07 groupIdx={}, gbkName={}", id.getValue(), name.utf8);
    return renameScreen(*this, id, name, true, "CHostToArmFrame100c07");
}
