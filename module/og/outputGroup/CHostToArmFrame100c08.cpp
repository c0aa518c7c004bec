/*
 * Creates a screen from a 32-byte head and the name that follows it. Every check that can refuse
 * the request on its own contents runs before the manager is asked for a screen, so a refused name
 * length or canvas uses up no screen. Once the manager has supplied one, finishCreate applies the
 * request to it and completes the command.
 */
#include "module/og/outputGroup/CHostToArmFrame100c08.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100c08> s_register("CHostToArmFrame100c08");

constexpr std::size_t kFixedLength = 32;
}  // namespace

CHostToArmFrame100c08::CHostToArmFrame100c08(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c08::localProcess()
{
    using namespace ScreenCommand;
    const std::vector<uint8_t> fixed = getDataCopiedVector(kFixedLength, 0);
    const uint32_t nameLength = u32(fixed, 28);
    // Checked before the name is read, because this value sets how many bytes the next read asks
    // for.
    if (nameLength > kMaxNameLength) {
        spdlog::error("CHostToArmFrame100c08 output group nameLen:{} is too long", nameLength);
        return answerList(*this, EErrorCode::invalid_argument, 0);
    }
    // The name starts right after the head: a length of 10 takes bytes 32 to 41.
    const SHostName name = decodeName(*this, getDataCopiedVector(nameLength, kFixedLength));
    dumpFrame();

    const auto type = static_cast<EOgScreenType>(fixed[0]);
    SCreateRequest request;
    request.layoutMode = fixed[2];
    request.maxFrameRate = u16(fixed, 6);
    request.canvasWidth = u32(fixed, 8);
    request.canvasHeight = u32(fixed, 12);
    // The line count comes before the column count in the payload, while the log below prints them
    // the other way round.
    request.lineCnt = fixed[18];
    request.columnCnt = fixed[19];
    // Puts the manager into the save; without it the new id would not reach the ids file and the
    // screen would be gone after a restart.
    request.saveManager = true;
    spdlog::info(
        "CHostToArmFrame100c08 screenType={}, name={}, canvasWidth={}, canvasHeight={}, columnCnt={}, lineCnt={}",
        static_cast<unsigned>(type), name.utf8, request.canvasWidth, request.canvasHeight, request.columnCnt,
        request.lineCnt);

    // Whatever a screen shows is drawn at most canvas-sized: a canvas no bitmap may have makes no
    // screen.
    if (!createCanvasFits("CHostToArmFrame100c08", request)) {
        return answerList(*this, EErrorCode::resource_quantity_limit_exceeded, 0xFFFF);
    }
    COutputGroupManger* screens = manager();
    const std::shared_ptr<COutputGroup> screen = screens != nullptr ? screens->NewOutputGroup(type) : nullptr;
    if (screen == nullptr) {
        // This refusal is sent through response, so the list returned below is empty; returning
        // the answer as well would send it twice.
        response(answer(*this, EErrorCode::resource_quantity_limit_exceeded, 0xFFFF));
        spdlog::error("CHostToArmFrame100c08 cann't new outputGroup");
        return {};
    }
    // The lambda refers to the local name instead of copying it, so finishCreate may call it
    // during this call but must not keep it for later.
    finishCreate(*this, screen, request, [&] { return name.utf8; });
    return {};
}
