/*
 * Builds the raw input and the hooks the IP-camera tests run on. Report items are written byte by
 * byte, joined, given a head and cut into wrapped frames that go straight to
 * CIpBoardInfoProcessor. SentParams takes over the parameter sender of IpcCommand while it lives
 * and records what passes through. The fixture clears the camera list, the card data and the work
 * status before and after a test, because its static helpers all reach the one device simulator.
 */
#pragma once

// What the IP-camera tests share: report frames of the IP cards, the device's camera objects, the
// parameter sets the camera code sends (with their screens) and screens with camera layers.

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CIpBoardInfoProcessor.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/support/ScreenLayers.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace ipckit {

using Bytes = std::vector<uint8_t>;

// One decode-status or verification item (14 bytes).
inline Bytes ipcItem(uint16_t id, uint8_t result, uint8_t decodeFlag, uint16_t width = 1920, uint16_t height = 1080)
{
    // The bytes not set below stay 0. Two-byte values go low byte first: a width of 1920 (0x0780)
    // gives 0x80, 0x07 at 6 and 7, a height of 1080 (0x0438) gives 0x38, 0x04 at 10 and 11.
    Bytes item(14, 0);
    item[0] = static_cast<uint8_t>(id);
    item[1] = static_cast<uint8_t>(id >> 8);
    item[2] = result;
    item[5] = decodeFlag;
    item[6] = static_cast<uint8_t>(width);
    item[7] = static_cast<uint8_t>(width >> 8);
    item[10] = static_cast<uint8_t>(height);
    item[11] = static_cast<uint8_t>(height >> 8);
    return item;
}

// The frames of one report of `kind` from `card`: the head with `count`, then `items`, cut into
// frame payloads of the given sizes (the last one takes the rest).
inline CIpBoardInfoProcessor::PacketList report(tagSBoardKey card, uint8_t kind, uint16_t count, const Bytes& items,
                                                std::vector<std::size_t> sizes = {})
{
    // The head is 8 bytes, of which six stay 0. `count` is written as given and not checked
    // against `items`, so the caller keeps the two in step; item size is free (4 bytes for a
    // search, 14 for a verification).
    Bytes stream(8, 0);
    stream[0] = static_cast<uint8_t>(count);
    stream[1] = static_cast<uint8_t>(count >> 8);
    stream.insert(stream.end(), items.begin(), items.end());
    std::vector<Bytes> payloads;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        // Sizes are counted from the start of the stream, head included, and their sum must not
        // pass its end. Two verification items make 36 bytes; sizes {10} cut them into 10 and 26,
        // splitting the first item.
        payloads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    // Runs even without sizes, so there is at least one frame. Sizes that use up the stream leave
    // an empty last payload.
    payloads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
    CIpBoardInfoProcessor::PacketList frames;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        ftaframe_test::SIpPacket packet;
        packet.slot = card.slot;
        packet.boardType = card.boardType;
        packet.reportType = kind;
        // Each frame carries the total number of frames and its own index from 0.
        packet.count = static_cast<uint16_t>(payloads.size());
        packet.index = static_cast<uint16_t>(i);
        packet.payload = payloads[i];
        frames.push_back(ftaframe_test::wrap(packet.bytes()));
    }
    return frames;
}

inline Bytes join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The parameter sets the camera code sends, each with the ids of its screens.
class SentParams {
public:
    struct SSend {
        // A set, so the order of parameters does not matter in a comparison, while the order of
        // the screens does.
        std::set<int> params;
        std::vector<int> screens;
        bool operator==(const SSend&) const = default;
    };
    SentParams()
    {
        // The hook keeps `this`, so the object must stay where it is; copying is deleted for that
        // reason.
        IpcCommand::setParamSenderForTesting(
            [this](const std::set<EFpgaParam>& params, const std::vector<std::shared_ptr<COutputGroup>>& screens) {
                SSend send;
                for (EFpgaParam p : params) {
                    send.params.insert(static_cast<int>(p));
                }
                for (const auto& screen : screens) {
                    send.screens.push_back(static_cast<int>(screen->getOutputGroupIdx().getValue()));
                }
                sends.push_back(send);
            });
    }
    // Unhooks before `sends` is destroyed, as the body of a destructor runs ahead of its members'
    // destruction.
    ~SentParams() { IpcCommand::setParamSenderForTesting(nullptr); }
    SentParams(const SentParams&) = delete;
    SentParams& operator=(const SentParams&) = delete;

    std::vector<SSend> sends;
};

class IpcTest : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        forget();
    }
    void TearDown() override
    {
        forget();
        hub()->getOgManger()->ClearOutputGroupVector();
        InputCardTest::TearDown();
    }
    static void forget()
    {
        cameras().ClearVibIpcList();
        store().ClearIpBoardIpcInfo();
        store().ClearDetectIpBoardSearchInfoCnt();
        store().ClearDetectIpBoardVerifyInfoCnt();
        store().ReleaseOnvifVerifyEnv();
        // The operation tests claim these with testAndSetDeviceWorkStatus, so none may stay set
        // from an earlier test.
        for (auto status :
             {DeviceWorkStatus_CameraSearch, DeviceWorkStatus_CameraVerify, DeviceWorkStatus_CameraBatchAdd}) {
            hub()->setDeviceWorkStatus(status, 0);
        }
    }
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    static CIpcListData& cameras() { return hub()->getBasicData()->getIpcListData(); }
    static CIpcBoardData& store() { return hub()->getIpcBoardData(); }
    static void listCameras(const std::vector<uint16_t>& ids)
    {
        for (uint16_t id : ids) {
            cameras().AddVibIpc(tagSVibIpcInfo{id, "cam", 1, 0, 0, "rtsp://127.0.0.1/c", 0});
        }
    }
    static std::shared_ptr<COutputGroup> screen(uint8_t id)
    {
        return hub()->getOgManger()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
    }
    // A layer showing camera `ipcId`, fed by the card at `slot` (0: none yet).
    static SOGLayerInfoData cameraLayer(uint16_t ipcId, uint16_t slot = 0)
    {
        SOGLayerInfoData layer;
        layer.OGLayerVideo.sourceType = 1;
        layer.OGLayerVideo.videoType = 21;  // the cameras' video type
        layer.OGLayerVideo.ipcId = ipcId;
        layer.OGLayerVideo.boardSlot = slot;
        // Without a slot the type is 0 too, so the card key is wholly empty.
        layer.OGLayerVideo.boardType = slot != 0 ? 0x24 : 0;
        layer.width = 640;
        layer.height = 360;
        return layer;
    }
};

}  // namespace ipckit
