/*
 * Takes a new output EDID for the whole device from a host and spreads it. The payload is decoded
 * into a record, stored in the basic data, sent to the cards of the screens, pushed to hosts and
 * queued for saving, in that order. The store decides: if it returns false, none of the later
 * steps happens. The push is given no data here, since CUpload006b reads the EDID back from the
 * basic data when it builds its answer.
 */
#include "module/og/outPort/CHostToArmFrame006500.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/CDetect0069.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {
constexpr std::size_t kEdidOffset = 13;

uint16_t le16(const std::vector<uint8_t>& b, std::size_t at)
{
    // at() throws std::out_of_range instead of reading past the end of a short vector. The low
    // byte comes first: 0x80 0x07 gives 0x0780 = 1920.
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
}  // namespace

CHostToArmFrame006500::CHostToArmFrame006500(std::string className) : CHostToArmFrame00(std::move(className)) {}
CHostToArmFrame006500::~CHostToArmFrame006500() = default;

CBaseFrame::FrameList CHostToArmFrame006500::localProcess()
{
    const std::vector<uint8_t> p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    spdlog::info("tarvik CHostToArmFrame006500");
    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    if (basic == nullptr) {
        return {};
    }
    tagSDeviceEDID edid;
    edid.freq = le16(p, 3);
    edid.width = le16(p, 5);
    edid.height = le16(p, 7);
    edid.flag = le16(p, 9);
    // 13 + 256 = 269, so the block ends exactly with the payload; bytes 11 and 12 are not read.
    std::memcpy(edid.data, p.data() + kEdidOffset, sizeof(edid.data));
    if (!basic->SetDeviceOutputEdid(edid)) {
        return {};
    }
    COutputGroupManger* screens = hub->getOgManger();
    CArmToFpgaFrame* engine = hub->getArmToFpgaFrame();
    // A missing manager or engine skips just the cards; the push and the save still follow.
    if (screens != nullptr && engine != nullptr) {
        std::set<EFpgaParam>& params = getSendParamFlagToFpga();
        params.insert(ogOutputEdid);
        engine->SetParamToFpga(params, screens->getVectorOutputGroup(), false);
    }
    IDataToHost::pushSharedPtrToHost({getSharedPtrUploadObj<CUpload006b>()}, UploadMethod_Active);
    // The EDID is kept in the basic data's file: without a save it would be lost at power-off.
    SStoreParamItem({basic}, {}, false).activeSaveThread();
    return {};
}
