#include "module/og/outputGroup/CHostToArmFrame100c01.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<Obsolete::CHostToArmFrame100c01> s_register("CHostToArmFrame100c01");

constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kNameField = 64;
}  // namespace

namespace Obsolete {
CHostToArmFrame100c01::CHostToArmFrame100c01(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100c01::localProcess()
{
    using namespace ScreenCommand;
    dumpFrame();
    const std::vector<uint8_t> payload = getDataCopiedVector(kPayloadLength, 0);
    const std::vector<uint8_t> field(payload.begin() + kNameOffset, payload.begin() + kNameOffset + kNameField);

    const auto type = static_cast<EOgScreenType>(payload[0]);
    SCreateRequest request;
    request.layoutMode = payload[2];
    request.maxFrameRate = u16(payload, 70);
    request.canvasWidth = u32(payload, 72);
    request.canvasHeight = u32(payload, 76);
    request.lineCnt = payload[82];
    request.columnCnt = payload[83];
    // Without the manager in the save the id never reaches the ids file: the screen would be gone
    // after a restart and its folder removed by the next save of the list.
    request.saveManager = true;
    const SHostName name = decodeName(*this, field);
    spdlog::info(
        "CHostToArmFrame100c01 screenType={}, name={}, canvasWidth={}, canvasHeight={}, columnCnt={}, lineCnt={}",
        static_cast<unsigned>(type), name.received, request.canvasWidth, request.canvasHeight, request.columnCnt,
        request.lineCnt);

    // Whatever a screen shows is drawn at most canvas-sized: a canvas no bitmap may have makes no
    // screen.
    if (!createCanvasFits("CHostToArmFrame100c01", request)) {
        return answerList(*this, EErrorCode::resource_quantity_limit_exceeded, 0xFFFF);
    }
    COutputGroupManger* screens = manager();
    const std::shared_ptr<COutputGroup> screen = screens != nullptr ? screens->NewOutputGroup(type) : nullptr;
    if (screen == nullptr) {
        response(answer(*this, EErrorCode::resource_quantity_limit_exceeded, 0xFFFF));
        spdlog::error("cann't new outputGroup");
        return {};
    }
    finishCreate(*this, screen, request, [&] {
        if (isUtf8()) {
            spdlog::info("wuq encode is utf8 {}", 1);
        } else {
            spdlog::info("wuq encode is GBK {}", 0);
        }
        return name.utf8;
    });
    return {};
}
}  // namespace Obsolete
