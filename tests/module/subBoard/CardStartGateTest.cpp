// A card loads its file when it starts, over whatever was set before: every host command that
// changes a card waits while the card starts. Each command of the table is sent to a card that was
// created but has not started: it answers status 13 when an answer was asked for (a command that
// never answers stays silent), changes nothing, pushes, saves and sends nothing. Once the card started the same request
// is taken. A card that a board error holds back (it will never start) is served as before, without the busy status.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CProcessBase.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0_DP1_2.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "platform/CPlatformPaths.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"
#include "support/CapturedPushes.h"
#include "support/Eventually.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/subBoard/output/NetportCardKit.h"
#include "tests/module/subBoard/output/VideoCardKit.h"
#include "tests/module/subBoard/preview/PreviewKit.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using hostframe_test::SHostFrame;
using Bytes = std::vector<uint8_t>;

// Named, not anonymous: the tests of the same batch define helpers of these names too.
namespace cardgate {

constexpr uint16_t kSequence = 0x5A5A;
constexpr uint16_t kHdmiSlot = 4096;
constexpr uint16_t kHdbtInSlot = 4097;
constexpr auto kHdmi = Board_HDMIx4In;
constexpr auto kHdbtIn = static_cast<ESubBoardID>(0x36);
constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);
constexpr auto kFibre = static_cast<ESubBoardID>(0x92);
constexpr uint16_t kIpSlot = 4098;
constexpr uint16_t kAudioSlot = 4099;
// The camera a joint configuration of the IP card shows.
constexpr uint16_t kCamera = 3;
// The audio preset scene that holds the audio card's settings.
constexpr uint16_t kScene = 5;
constexpr uint16_t kFanSlot = 8192;
constexpr uint16_t kPairedSlot = 4100;
constexpr ESubBoardID kHdmiDp = CInputBoardSimulatorHDMI2_0_DP1_2::kBoardType;
constexpr uint16_t kVgaSlot = 4101;
constexpr ESubBoardID kVga = EBoard_VGAx2_CVBSx2In;
constexpr uint16_t kBackSlot = 241;

SHostFrame request(uint16_t cmd, uint8_t sub, Bytes payload, bool answerWanted = true)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.sn = kSequence;
    f.flags = answerWanted ? 0x04 : 0x00;
    f.payload = std::move(payload);
    return f;
}

// The six-byte port address of the input commands: slot, board type, board index, video type, index.
Bytes port(uint16_t slot, ESubBoardID type, uint8_t index)
{
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(type), 0, 0, index};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The work-mode commands 040a02 and 040a03: header of 16 bytes (record size at 8, count at 12), then
// records of 16 bytes: slot, board type, mode at byte 7.
Bytes workModes(uint16_t slot, ESubBoardID type, uint8_t mode)
{
    Bytes p(32, 0);
    p[8] = 16;
    p[12] = 1;
    p[16] = static_cast<uint8_t>(slot);
    p[17] = static_cast<uint8_t>(slot >> 8);
    p[18] = static_cast<uint8_t>(type);
    p[23] = mode;
    return p;
}

// 0b0300: slot, board type, then frequency at 6, width at 8, height at 10, flags at 12, 4 + 128 + 4 more.
Bytes outputTiming(uint16_t slot)
{
    Bytes p(16 + 256, 0);
    p[0] = static_cast<uint8_t>(slot);
    p[1] = static_cast<uint8_t>(slot >> 8);
    p[2] = static_cast<uint8_t>(kHdbtOut);
    p[6] = 50;
    p[8] = 0x00;
    p[9] = 0x05;  // 1280
    p[10] = 0xD0;
    p[11] = 0x02;  // 720
    return p;
}

// 0b3603: slot (0xFFFF every slot), board type, board index, mode.
Bytes fibreMode(uint16_t slot, ESubBoardID type, uint8_t mode)
{
    return {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(type), 0, mode, 0, 0, 0};
}

// 0b3402: net-port index, disable value.
Bytes oneNetport(uint16_t index, uint8_t disable)
{
    return {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), disable};
}

// 0b3403 on a product with a 50-byte bitmap: N, then bit i of byte 2 + i / 8 disables net port i.
Bytes netportBitmap(uint16_t index)
{
    Bytes p(2 + 50, 0);
    const auto n = static_cast<uint16_t>(index + 1);
    p[0] = static_cast<uint8_t>(n);
    p[1] = static_cast<uint8_t>(n >> 8);
    p.at(2 + index / 8) = static_cast<uint8_t>(1u << (index % 8));
    return p;
}

// The audio port commands' head: slot, board type 0xD0, board index, source type, source index 1;
// then `rest` from byte 6.
Bytes audioPort(Bytes rest)
{
    return Bytes{static_cast<uint8_t>(kAudioSlot), static_cast<uint8_t>(kAudioSlot >> 8), 0xD0, 0, 0, 1} + rest;
}

// The device-wide index of the card's first net port.
uint16_t firstNetport(CSubBoardSimulator& card)
{
    auto& io = dynamic_cast<CIOBoardSimluator&>(card);
    const auto ports = io.getPortSimulators<CNetportSimulator*>();
    EXPECT_FALSE(ports.empty());
    return ports.empty() ? 0 : ports.front()->GetGlobalPortIdx().getValue();
}

// The port address of the preview commands: slot, board type, port type 0xB0 and output 0; then `rest`
// from byte 8.
Bytes previewPort(Bytes rest)
{
    Bytes b = {static_cast<uint8_t>(previewkit::kPreviewSlot),
               static_cast<uint8_t>(previewkit::kPreviewSlot >> 8),
               0xC1,
               0,
               0xB0,
               0,
               0,
               0};
    return b + rest;
}

using lebytes::u16s;

Bytes u32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The station-logo commands: port 0 of the HDMI card, four bytes, then the fields from byte 10.
Bytes logoPort(const Bytes& fields)
{
    return port(kHdmiSlot, kHdmi, 0) + Bytes(4, 0) + fields;
}

// The 327-byte text block of the station-logo commands: effect, align, opacities, display flags,
// font (64), font size at 69, colours at 71 and 79, spacing at 97, text (100) at 99.
Bytes logoText()
{
    Bytes b(327, 0);
    b[2] = 100;
    b[3] = 50;
    b[4] = 0x03;
    const std::string font = "DejaVuSans.ttf";
    std::copy(font.begin(), font.end(), b.begin() + 5);
    b[69] = 50;
    b[71] = 8;
    b[72] = 2;
    b[73] = 0xFF;
    b[75] = 0xFF;
    b[77] = 0xFF;
    b[79] = 8;
    b[80] = 3;
    const std::string text = "LOGO";
    std::copy(text.begin(), text.end(), b.begin() + 99);
    return b;
}

// The whole text setting behind the port: shown, x, y, width, height, eight bytes, the text block.
Bytes logoFullText()
{
    return Bytes{1} + u16s({10, 20, 200, 40}) + Bytes(8, 0) + logoText();
}

// A picture file for the imports, which look for the file before anything else.
std::string logoPicturePath()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getStoreDir() + "/gate-logo.png";
}
std::string logoPicture()
{
    const std::string path = logoPicturePath();
    std::ofstream(path) << "picture";
    return path;
}

// The picture settings of the imports: x, y, width, height at 10, opacity at 22, default flag at 23.
Bytes logoImportSettings()
{
    Bytes b(24, 0);
    const Bytes area = u16s({10, 20, 64, 32});
    std::copy(area.begin(), area.end(), b.begin() + 10);
    b[22] = 80;
    return b;
}

// The IP card's joint configuration that is not in use.
uint16_t spareJoint(CSubBoardSimulator& card)
{
    std::vector<uint16_t> ids;
    dynamic_cast<CInputBoardIPx2Simulator&>(card).getIpcJointListData()->GetVibIpcJointVectorIdList(ids);
    EXPECT_EQ(ids.size(), 2u);
    return ids.empty() ? 0 : ids.back();
}

// The IP card commands on a joint configuration: slot, board type, then the configuration id at 8.
Bytes jointHead(CSubBoardSimulator& card, std::size_t size)
{
    Bytes p(size, 0);
    p[0] = static_cast<uint8_t>(kIpSlot);
    p[1] = static_cast<uint8_t>(kIpSlot >> 8);
    p[2] = static_cast<uint8_t>(EBoard_IPx2In);
    const uint16_t id = spareJoint(card);
    p[8] = static_cast<uint8_t>(id);
    p[9] = static_cast<uint8_t>(id >> 8);
    return p;
}

// The network of an IP card port: DHCP off, address, mask, gateway, work mode.
Bytes ipNetwork()
{
    return {0, 10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 1, 0};
}

// The one extra clip of port 0 of the HDMI card.
uint32_t extraClip(CSubBoardSimulator& card)
{
    auto* port = dynamic_cast<CInputBoardSimulator&>(card).getPortSimulator<CInputPortSimulator*>(0);
    const std::vector<SVibVideoMultiClip> clips = port->getVideoSource()->getClipObj()->GetVideoMultiClips();
    EXPECT_EQ(clips.size(), 2u);
    return clips.empty() ? 0 : clips.back().id;
}

// The status of the one standard answer 0x00EF, nothing when none came.
std::optional<int> statusOf(const CBaseFrame::FrameList& answers)
{
    if (answers.empty()) {
        return std::nullopt;
    }
    EXPECT_EQ(answers.size(), 1u);
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    EXPECT_EQ(hostframe_test::le16(a, 0), 0x00EF);
    EXPECT_EQ(hostframe_test::le16(a, 8), kSequence);
    return hostframe_test::le16(a, 20);
}

// What the card's file holds, and the disable values of its output ports, which live in memory only.
nlohmann::json stateOf(CSubBoardSimulator& card)
{
    nlohmann::json json;
    card.paramToJson(json);
    if (auto* io = dynamic_cast<CIOBoardSimluator*>(&card)) {
        for (COutputPortSimulator* port : io->getPortSimulators<COutputPortSimulator*>()) {
            json["disabled"].push_back(port->GetDisable());
        }
    }
    return json;
}

class CardStartGate : public netportkit::NetportCardTest {
public:
    // The cards of the table, each put in service and not started.
    CSubBoardSimulator* hdmi();
    // The HDMI card with a second clip on port 0.
    CSubBoardSimulator* hdmiWithClip();
    // A VGA and composite card: ports 0 and 1 analogue, 2 and 3 composite.
    CSubBoardSimulator* vga();
    CSubBoardSimulator* hdbtIn();
    CSubBoardSimulator* hdbtOut();
    CSubBoardSimulator* fibre();
    // An IP card with Ethernet port 0 whose joint configuration in use shows camera kCamera, which the
    // camera list holds, and a second configuration, not in use.
    CSubBoardSimulator* ipCard();
    // An audio card with its interfaces.
    CSubBoardSimulator* audioCard();
    // The audio card, and preset scene kScene (the only one) with a volume for its interface 1.
    CSubBoardSimulator* audioCardInScene();
    // The RK3588 preview card with its two outputs.
    CSubBoardSimulator* preview();
    // The preview card whose first output shows its own layers (the custom mode): two layers, two
    // scenes, a custom guide set, guide lines other than the set's and the guides hidden.
    CSubBoardSimulator* previewWithScenes();
    // The HDMI 2.0 + DP 1.2 card, whose two ports are a pair: port 0 HDMI, port 1 DP.
    CSubBoardSimulator* pairedCard()
    {
        auto* card = putInService<CInputBoardSimulatorHDMI2_0_DP1_2>(kPairedSlot, kHdmiDp, BoardSet_Input);
        if (card != nullptr) {
            inputkit::SPort hdmi;
            hdmi.signalType = 32;
            inputkit::SPort dp;
            dp.signalType = 33;
            card->updateVideoInfo(
                inputkit::CRecord(inputkit::chipRecord(kHdmiDp, 0, inputkit::videoData(559, {hdmi, dp}), kPairedSlot))
                    .view());
            card->updateAllPortIdx();
        }
        return card;
    }
    // A fan-control board.
    CSubBoardSimulator* fanBoard()
    {
        return putInService<CFanCtrlBoardSimulator>(kFanSlot, Board_FanControl, BoardSet_FanControl);
    }
    // A back board of its own in place of the fixture's, with the fans of a product that has them.
    CSubBoardSimulator* backBoard() { return putInService<CBackBoardSimulator>(kBackSlot, Board_Back, BoardSet_Back); }

protected:
    void SetUp() override
    {
        NetportCardTest::SetUp();
        std::error_code ec;
        for (const char* folder : {"/inputBoard", "/outputBoard", "/subBoard", "/audioBoard"}) {
            std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + folder, ec);
        }
        CAudioWorker::setSleeperForTesting([](std::chrono::milliseconds) {});
        // The EDID progress does not wait out its seconds here.
        CProcessBase::setSleepForTesting([](std::chrono::milliseconds) {});
        // A station-logo operation is caught before it runs; it is what such a command sends.
        CStationLogoEvent::setQueueForTesting([this](const std::shared_ptr<CStationLogoEvent>& event, EEventRunMode) {
            std::lock_guard<std::mutex> lock(logoMutex);
            logoOperations.push_back(event);
            return true;
        });
        forgetDeviceWide();
    }
    void TearDown() override
    {
        ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        EXPECT_TRUE(eventually([&] { return pool.inHand() == 0; }, std::chrono::seconds(60)))
            << "the EDID progress did not end";
        CProcessBase::setSleepForTesting({});
        forgetLogoOperations();
        CStationLogoEvent::setQueueForTesting({});
        // Drops the wait of a port that an EDID switched off.
        CInputSignalSettle::getInstance()->setClockForTesting(nullptr);
        // What the logo rows wrote in the test program's root: the preview and the picture imported.
        std::error_code ec;
        std::filesystem::remove_all(CPlatformPaths::rootPath("/data/local/masterControl/stationLogo_preview"), ec);
        std::filesystem::remove(logoPicturePath(), ec);
        forgetDeviceWide();
        CAudioWorker::setSleeperForTesting(nullptr);
        NetportCardTest::TearDown();
    }
    // What the commands of the table change beside the cards: the all-ports switch, the camera list and
    // the one-click mute.
    static void forgetDeviceWide()
    {
        CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
        hub->getBasicData()->SetOutputNetport(0);
        hub->getBasicData()->getIpcListData().ClearVibIpcList();
        hub->getAudioManger()->getAudioSwitchConn()->setOneClickMute(false);
        hub->getAudioManger()->getAudioPresetScene()->init();
    }

public:
    bool logoOperationQueued()
    {
        std::lock_guard<std::mutex> lock(logoMutex);
        return !logoOperations.empty();
    }
    // Dropping an operation gives its source's busy mark back.
    void forgetLogoOperations()
    {
        std::lock_guard<std::mutex> lock(logoMutex);
        logoOperations.clear();
    }

protected:
    CapturedPushes pushes;
    inputkit::CapturedSaves saves;
    RecordingFpgaOutput fpga;
    std::mutex logoMutex;
    std::vector<std::shared_ptr<CStationLogoEvent>> logoOperations;
};

CSubBoardSimulator* CardStartGate::hdmi()
{
    auto* card = putInService<CInputBoardSimulatorHDMI1_3x4>(kHdmiSlot, kHdmi, BoardSet_Input);
    if (card != nullptr) {
        card->updateVideoInfo(
            inputkit::CRecord(inputkit::chipRecord(kHdmi, 0, inputkit::videoData(560, std::vector<inputkit::SPort>(2))))
                .view());
        card->updateAllPortIdx();
    }
    return card;
}
CSubBoardSimulator* CardStartGate::hdmiWithClip()
{
    CSubBoardSimulator* card = hdmi();
    if (card != nullptr) {
        SVibVideoMultiClip clip;
        clip.name = "K";
        clip.width = 100;
        clip.height = 100;
        dynamic_cast<CInputBoardSimulator*>(card)
            ->getPortSimulator<CInputPortSimulator*>(0)
            ->getVideoSource()
            ->getClipObj()
            ->AddVibVideoMultiClip_generateID(clip);
    }
    return card;
}
CSubBoardSimulator* CardStartGate::vga()
{
    auto* card = putInService<CInputBoardSimulatorVGAOrCVBS>(kVgaSlot, kVga, BoardSet_Input);
    if (card != nullptr) {
        inputkit::SPort analogue;
        analogue.signalType = 19;
        inputkit::SPort composite;
        composite.signalType = 20;
        card->updateVideoInfo(
            inputkit::CRecord(inputkit::chipRecord(kVga, 0,
                                                   inputkit::videoData(460, {analogue, analogue, composite, composite}),
                                                   kVgaSlot))
                .view());
        card->updateAllPortIdx();
    }
    return card;
}
CSubBoardSimulator* CardStartGate::hdbtIn()
{
    return putInService<CInputBoardSimulatorHDBaseTx4_IN>(kHdbtInSlot, kHdbtIn, BoardSet_Input);
}
CSubBoardSimulator* CardStartGate::hdbtOut()
{
    auto* card = putInService<COutputBoardSimulatorHDBaseTx4_OUT>(outputSlot(0), kHdbtOut, BoardSet_Output);
    if (card != nullptr) {
        // Its four HDBaseT ports.
        Bytes arm = videokit::payload(319);
        for (uint8_t p = 0; p < 4; ++p) {
            videokit::putEntry(arm, 30, p, 0xA3, p, true);
        }
        card->updateVideoInfo(videokit::CVideoRecord(card->GetSlot(), kHdbtOut, 2, arm).view());
    }
    return card;
}
CSubBoardSimulator* CardStartGate::fibre()
{
    auto* card = putInService<COutputBoardSimulatorFiberx4_10G>(outputSlot(1), kFibre, BoardSet_Output);
    if (card != nullptr) {
        const netportkit::CRecord r(card->GetSlot(), kFibre, 0, netportkit::c10fibre(4, 0xFFFFFFFFFFull, 0x0F, 0));
        card->updateVideoInfo(r.view());
    }
    return card;
}

CSubBoardSimulator* CardStartGate::ipCard()
{
    auto* card = putInService<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input);
    if (card != nullptr) {
        CIpcJointListData* joints = card->getIpcJointListData();
        tagSVibIpcJointInfo joint;
        uint16_t id = 0;
        joints->AddVibIpcJointID(id);
        joint.id = id;
        joints->AddVibIpcJoint(joint);
        joint.ipcCnt = 2;
        joint.ipcs = {{1, kCamera, 0, 0, 0, 10, 10}, {2, 2, 0, 10, 0, 10, 10}};
        joints->SetVibIpcJointInfo(id, joint);
        joints->LoadVibIpcJoint(id);
        uint16_t spare = 0;
        joints->AddVibIpcJointID(spare);
        tagSVibIpcJointInfo other;
        other.id = spare;
        other.name = "spare";
        joints->AddVibIpcJoint(other);
        auto* ethernet = dynamic_cast<CEthernetInputPortSimulator*>(
            card->CreateInputPortSimulator(EVideoPortType{40}, SAllChipIdx(3), SFpgaChipPort(0)));
        if (ethernet != nullptr) {
            ethernet->setPortIdxToBoard(0);
        }
        card->setIpcDecodeModeForTesting(CInputBoardIPx2Simulator::kDecodeJoints);
        device()->getDeviceSimulatorHelper()->getBasicData()->getIpcListData().AddVibIpc(
            tagSVibIpcInfo{kCamera, "cam", 1, 0, 0, "rtsp://127.0.0.1/c", 0});
    }
    return card;
}
CSubBoardSimulator* CardStartGate::audioCard()
{
    auto* card = putInService<CAudioBoardSimulator>(kAudioSlot, Board_Audio, BoardSet_Audio);
    if (card != nullptr) {
        card->updateVideoInfo(
            inputkit::CRecord(inputkit::chipRecord(Board_Audio, 0, std::vector<uint8_t>(300, 0), kAudioSlot)).view());
    }
    return card;
}
CSubBoardSimulator* CardStartGate::audioCardInScene()
{
    CSubBoardSimulator* card = audioCard();
    CAudioPresetScene* scenes = device()->getDeviceSimulatorHelper()->getAudioManger()->getAudioPresetScene();
    scenes->addAudioPresetScene(kScene);
    scenes->setAudioPresetScenePortParam(kScene, {{kAudioSlot, 0xD0, 0, {{0x50, 1, 0, 1, 33, 0, 0}}}});
    return card;
}
CSubBoardSimulator* CardStartGate::preview()
{
    auto* card = putInService<CPreviewBoardRK3588Simulator>(previewkit::kPreviewSlot, previewkit::kPreviewType,
                                                            BoardSet_Preview);
    if (card != nullptr) {
        card->updateVideoInfo(previewkit::view(previewkit::record(previewkit::payload(previewkit::usualPorts()))));
    }
    return card;
}

// The display of the preview card's first output, which previewPort() addresses.
previewboard::CPortDisplay& outputDisplay(CSubBoardSimulator& card)
{
    auto* port = dynamic_cast<CPreviewBoardSimulator&>(card).getPortSimulator<CPreviewVideoOutputPortSimulator*>(0);
    EXPECT_NE(port, nullptr);
    return *port->getPortDisplay();
}

// A layer of the preview display showing screen `screen` at x, 100 x 100.
previewboard::SLayer displayLayer(uint8_t screen, uint16_t x)
{
    previewboard::SLayer layer;
    layer.layerSource.type = 1;
    layer.layerSource.ogId = screen;
    layer.layerGeometry.layerCurrPosition = {x, 0, 100, 100};
    layer.layerBorder = previewboard::SLayerBorder::defaultBorder();
    return layer;
}

CSubBoardSimulator* CardStartGate::previewWithScenes()
{
    CSubBoardSimulator* card = preview();
    if (card != nullptr) {
        previewboard::CPortDisplay& display = outputDisplay(*card);
        display.displayModeInfo().displayMode = previewboard::CPortDisplay::kModeCustom;
        display.addCurrLayers({displayLayer(1, 0), displayLayer(2, 100)});
        display.setCurrGuideDetails({{previewboard::EGuideDirection{1}, 40}});
        display.saveCustomGuide();
        display.setCurrGuideDetails({{previewboard::EGuideDirection{0}, 20}});
        display.setCurrGuideSwitch(false);
        display.saveScene("A");
        display.saveScene("B");
        EXPECT_EQ(display.getCurrLayers().size(), 2u);
        EXPECT_EQ(display.getSceneIds().size(), 2u);
        EXPECT_EQ(display.getCustomGuides().size(), 1u);
    }
    return card;
}

// The ids the preview display holds: its layers, its scenes and its custom guide sets.
uint16_t firstLayer(CSubBoardSimulator& card)
{
    const auto layers = outputDisplay(card).getCurrLayers();
    return layers.empty() ? 0 : static_cast<uint16_t>(layers.front().id);
}
std::vector<uint32_t> scenes(CSubBoardSimulator& card)
{
    std::vector<uint32_t> ids = outputDisplay(card).getSceneIds();
    ids.resize(2, 0);
    return ids;
}
uint8_t guideSet(CSubBoardSimulator& card)
{
    const auto sets = outputDisplay(card).getCustomGuides();
    return sets.empty() ? 0 : static_cast<uint8_t>(sets.front().id);
}

// A list command of the preview display: the port, item size and count, then the items.
Bytes previewList(uint16_t itemSize, const Bytes& items, uint16_t count = 1)
{
    return previewPort(u16s({itemSize, count}) + Bytes(4, 0)) + items;
}

// A 56-byte layer item: id at 0, source type 1 with screen `screen` at 12, position from 24.
Bytes layerItem(uint16_t id, uint8_t screen, uint16_t x)
{
    Bytes item(56, 0);
    item[0] = static_cast<uint8_t>(id);
    item[1] = static_cast<uint8_t>(id >> 8);
    item[4] = 1;
    item[12] = screen;
    const Bytes position = u16s({x, 0, 60, 60});
    std::copy(position.begin(), position.end(), item.begin() + 24);
    return item;
}

struct SCase {
    const char* className;
    // Puts the card in service, not started.
    std::function<CSubBoardSimulator*(CardStartGate&)> card;
    // The request for that card.
    std::function<SHostFrame(CSubBoardSimulator&)> request;
    // False for a command that never answers: it stays silent while the card starts.
    bool answers = true;
    // The product the command needs, when it depends on it.
    std::optional<EDeviceID> product = std::nullopt;
    // False for a command that only measures: once the card started it answers 0 and changes nothing.
    bool changes = true;
};

const std::vector<SCase>& cases()
{
    static const std::vector<SCase> all = {
        {"CHostToArmFrame040100", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             Bytes name(64, 0);
             name[0] = 'C';
             name[1] = 'a';
             return request(0x0401, 0x00, port(kHdmiSlot, kHdmi, 0) + name);
         }},
        {"CHostToArmFrame040200", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0402, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{1}); }},
        {"CHostToArmFrame040300", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0403, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{0, 0, 0, 0, 0x80, 2, 0xE0, 1});
         }},
        {"CHostToArmFrame040800", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0408, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{1, 1});
         }},
        {"CHostToArmFrame040900", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0409, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{2, 0, 0, 0, 'C', 'b'});
         }},
        {"CHostToArmFrame040400", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             // The EDID from byte 6: rate, width, height, flags, a carried word, 256 EDID bytes.
             return request(0x0404, 0x00, port(kHdmiSlot, kHdmi, 0) + u16s({5994, 1280, 720, 1, 0}) + Bytes(256, 7));
         }},
        // A VGA port's phase, sent at once: adjust now at 7, type 1 at 8, row, column and phase.
        {"CHostToArmFrame040a00", &CardStartGate::vga,
         [](const CSubBoardSimulator&) {
             return request(0x040a, 0x00, port(kVgaSlot, kVga, 1) + Bytes{0, 1, 1, 3, 0, 1, 0, 4, 0, 2, 0, 5, 0, 0});
         }},
        {"CHostToArmFrame044a00", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x044a, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{1, 2, 3});
         }},
        // The clips of an input port: add (two forms), switch, move and rename (two forms).
        {"CHostToArmFrame040701", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             Bytes rest(32, 0);
             rest[0] = 'K';
             return request(0x0407, 0x01, port(kHdmiSlot, kHdmi, 0) + rest + Bytes{1, 0, 0, 0, 0, 100, 0, 100, 0});
         }},
        {"CHostToArmFrame040707", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0407, 0x07,
                            port(kHdmiSlot, kHdmi, 0) + Bytes{1, 0} + Bytes(8, 0) + Bytes{100, 0, 0, 0, 100, 0, 0, 0} +
                                Bytes(12, 0));
         }},
        {"CHostToArmFrame040702", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0407, 0x02, port(kHdmiSlot, kHdmi, 0) + Bytes{0, 1});
         }},
        {"CHostToArmFrame040703", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0407, 0x03, port(kHdmiSlot, kHdmi, 0) + Bytes{0, 0, 0, 0, 0, 0x40, 1, 0xF0, 0});
         }},
        {"CHostToArmFrame040705", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             Bytes name(32, 0);
             name[0] = 'Z';
             return request(0x0407, 0x05, port(kHdmiSlot, kHdmi, 0) + Bytes{0} + name);
         }},
        {"CHostToArmFrame040706", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0407, 0x06, port(kHdmiSlot, kHdmi, 0) + Bytes{0, 0, 0, 0, 1, 0, 0, 0, 'Z'});
         }},
        {"CHostToArmFrame040704", &CardStartGate::hdmiWithClip,
         [](CSubBoardSimulator& c) {
             return request(0x0407, 0x04, port(kHdmiSlot, kHdmi, 0) + Bytes{static_cast<uint8_t>(extraClip(c))});
         }},
        {"CHostToArmFrame040600", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0406, 0x00, port(kHdmiSlot, kHdmi, 1) + Bytes{1}); }},
        {"CHostToArmFrame044000", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0440, 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{77, 0});
         }},
        {"CHostToArmFrame044000", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0440, 0x00, port(0xFFFF, kHdmi, 0xFF) + Bytes{77, 0});
         }},
        // The active port of a pair: the records of the work-mode commands, with the port at byte 5
        // and the active flag at 6.
        {"CHostToArmFrame040a01", &CardStartGate::pairedCard,
         [](const CSubBoardSimulator&) {
             Bytes p = workModes(kPairedSlot, kHdmiDp, 0);
             p[16 + 5] = 1;
             p[16 + 6] = 1;
             return request(0x040a, 0x01, p);
         }},
        {"CHostToArmFrame040a02", &CardStartGate::hdbtIn,
         [](const CSubBoardSimulator&) { return request(0x040a, 0x02, workModes(kHdbtInSlot, kHdbtIn, 2)); }},
        {"CHostToArmFrame040a03", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) { return request(0x040a, 0x03, workModes(c.GetSlot(), kHdbtOut, 1)); }},
        // The brightness of an output port (u16 at 6), addressed as an input port is.
        {"CHostToArmFrame0b0200", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) {
             return request(0x0b02, 0x00, port(c.GetSlot(), kHdbtOut, 2) + u16s({777}));
         }},
        {"CHostToArmFrame0b0300", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) { return request(0x0b03, 0x00, outputTiming(c.GetSlot())); }},
        {"CHostToArmFrame0b3603", &CardStartGate::fibre,
         [](const CSubBoardSimulator& c) { return request(0x0b36, 0x03, fibreMode(c.GetSlot(), kFibre, 2)); }},
        {"CHostToArmFrame0b3603", &CardStartGate::fibre,
         [](const CSubBoardSimulator&) { return request(0x0b36, 0x03, fibreMode(0xFFFF, Board_Invalid, 2)); }},
        {"CHostToArmFrame0b3603", &CardStartGate::hdbtOut,
         [](const CSubBoardSimulator& c) { return request(0x0b36, 0x03, fibreMode(c.GetSlot(), kHdbtOut, 1)); }},
        // A net port's area, backup mark and receiving-card layout.
        {"CHostToArmFrame0b3000", &CardStartGate::fibre,
         [](CSubBoardSimulator& c) {
             Bytes p(18, 0);
             const uint16_t index = firstNetport(c);
             p[0] = static_cast<uint8_t>(index);
             p[1] = static_cast<uint8_t>(index >> 8);
             p[10] = 64;
             p[14] = 32;
             return request(0x0b30, 0x00, p);
         }},
        {"CHostToArmFrame0b3100", &CardStartGate::fibre,
         [](CSubBoardSimulator& c) {
             const uint16_t index = firstNetport(c);
             return request(0x0b31, 0x00, {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 1});
         }},
        {"CHostToArmFrame0b3300", &CardStartGate::fibre,
         [](CSubBoardSimulator& c) {
             const uint16_t index = firstNetport(c);
             Bytes p(10, 0);
             p[0] = static_cast<uint8_t>(index);
             p[1] = static_cast<uint8_t>(index >> 8);
             p[4] = 1;
             // One receiving card of 10 bytes.
             p[5] = 1;
             return request(0x0b33, 0x00, p + Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0});
         }},
        // The layouts of several net ports: a 32-byte head (block count, record length), then per
        // port a 16-byte header (index, flags, layout, record count at 5) and its records in 16-byte slots.
        {"CHostToArmFrame0b3301", &CardStartGate::fibre,
         [](CSubBoardSimulator& c) {
             Bytes header(16, 0);
             const uint16_t index = firstNetport(c);
             header[0] = static_cast<uint8_t>(index);
             header[1] = static_cast<uint8_t>(index >> 8);
             header[4] = 1;
             header[5] = 1;
             Bytes record(16, 0);
             const Bytes fields = u16s({1, 2, 3, 4, 5});
             std::copy(fields.begin(), fields.end(), record.begin());
             return request(0x0b33, 0x01, u32(1) + u32(10) + u32(1) + Bytes(20, 0) + header + record);
         }},
        // Port disabling: every output card, one net port, a bitmap of net ports. None answers.
        {"CHostToArmFrame0b3401", &CardStartGate::fibre,
         [](const CSubBoardSimulator&) { return request(0x0b34, 0x01, {1}); }, false},
        {"CHostToArmFrame0b3402", &CardStartGate::fibre,
         [](CSubBoardSimulator& c) { return request(0x0b34, 0x02, oneNetport(firstNetport(c), 1)); }, false},
        {"CHostToArmFrame0b3403", &CardStartGate::fibre,
         [](CSubBoardSimulator& c) { return request(0x0b34, 0x03, netportBitmap(firstNetport(c))); }, false,
         EDeviceID::Moraine},
        // The IP card's decode mode, and a new joint configuration (name length at 8).
        {"CHostToArmFrame046002", &CardStartGate::ipCard,
         [](const CSubBoardSimulator&) {
             return request(0x0460, 0x02,
                            {static_cast<uint8_t>(kIpSlot), static_cast<uint8_t>(kIpSlot >> 8),
                             static_cast<uint8_t>(EBoard_IPx2In), 0, 0, 0, 0, 0, 0});
         }},
        // An IP card port's network, alone (port at 5, network from 6) and in a list (entry size at 6,
        // count at 8, entries from 12: port at 1, network from 2).
        {"CHostToArmFrame046001", &CardStartGate::ipCard,
         [](const CSubBoardSimulator&) {
             return request(0x0460, 0x01,
                            Bytes{static_cast<uint8_t>(kIpSlot), static_cast<uint8_t>(kIpSlot >> 8),
                                  static_cast<uint8_t>(EBoard_IPx2In), 0, 0, 0} +
                                ipNetwork());
         }},
        {"CHostToArmFrame046010", &CardStartGate::ipCard,
         [](const CSubBoardSimulator&) {
             return request(0x0460, 0x10,
                            Bytes{static_cast<uint8_t>(kIpSlot), static_cast<uint8_t>(kIpSlot >> 8),
                                  static_cast<uint8_t>(EBoard_IPx2In), 0, 0, 0, 18, 0, 1, 0, 0, 0} +
                                Bytes{0, 0} + ipNetwork() + Bytes{0, 0});
         }},
        // The joint configuration not in use: renamed (fixed name from 10; a name of length at 12
        // from 16), replaced, deleted and loaded.
        {"CHostToArmFrame04e003", &CardStartGate::ipCard,
         [](CSubBoardSimulator& c) { return request(0x04e0, 0x03, jointHead(c, 10) + Bytes{'R'} + Bytes(31, 0)); }},
        {"CHostToArmFrame04e008", &CardStartGate::ipCard,
         [](CSubBoardSimulator& c) {
             Bytes p = jointHead(c, 16);
             p[12] = 1;
             return request(0x04e0, 0x08, p + Bytes{'R'});
         }},
        // One block from 16: id at 4, name length 0 at 8, rows at 23, columns at 25, sizes, no camera.
        {"CHostToArmFrame04e007", &CardStartGate::ipCard,
         [](CSubBoardSimulator& c) {
             Bytes p(16, 0);
             p[0] = static_cast<uint8_t>(kIpSlot);
             p[1] = static_cast<uint8_t>(kIpSlot >> 8);
             p[2] = static_cast<uint8_t>(EBoard_IPx2In);
             p[8] = 1;
             Bytes block(44, 0);
             const uint16_t id = spareJoint(c);
             block[4] = static_cast<uint8_t>(id);
             block[5] = static_cast<uint8_t>(id >> 8);
             block[23] = 2;
             block[25] = 2;
             return request(0x04e0, 0x07, p + block);
         }},
        {"CHostToArmFrame04e004", &CardStartGate::ipCard,
         [](CSubBoardSimulator& c) { return request(0x04e0, 0x04, jointHead(c, 10)); }},
        {"CHostToArmFrame04e005", &CardStartGate::ipCard,
         [](CSubBoardSimulator& c) { return request(0x04e0, 0x05, jointHead(c, 10)); }},
        {"CHostToArmFrame04e006", &CardStartGate::ipCard,
         [](const CSubBoardSimulator&) {
             return request(0x04e0, 0x06,
                            {static_cast<uint8_t>(kIpSlot), static_cast<uint8_t>(kIpSlot >> 8),
                             static_cast<uint8_t>(EBoard_IPx2In), 0, 0, 0, 0, 0, 1, 0, 0, 0, 'J'});
         }},
        // Removing cameras takes them out of the IP cards' joint configurations.
        {"CHostToArmFrame006703", &CardStartGate::ipCard,
         [](const CSubBoardSimulator&) {
             Bytes p(18, 0);
             p[10] = 1;
             return request(0x0067, 0x03, p + Bytes{kCamera, 0});
         }},
        {"CHostToArmFrame006706", &CardStartGate::ipCard,
         [](const CSubBoardSimulator&) { return request(0x0067, 0x06, {}); }},
        // Every fan of a fan-control board: its work mode.
        {"CHostToArmFrame200100", &CardStartGate::fanBoard,
         [](const CSubBoardSimulator&) {
             return request(
                 0x2001, 0x00,
                 {static_cast<uint8_t>(kFanSlot), static_cast<uint8_t>(kFanSlot >> 8),
                  static_cast<uint8_t>(Board_FanControl), 0, 0, 0, 0, 0, CFpgaFanSimulator::kAllFans, 0, 0, 0, 1});
         }},
        // The back board's own fans on a product that has them, slot 241.
        {"CHostToArmFrame200100", &CardStartGate::backBoard,
         [](const CSubBoardSimulator&) {
             return request(0x2001, 0x00,
                            {kBackSlot, 0, static_cast<uint8_t>(Board_Back), 0, 0, 0, 0, 0, CFpgaFanSimulator::kAllFans,
                             0, 0, 0, 3});
         },
         true, EDeviceID::Larkin},
        // An audio port's name, mode, volume and delay.
        {"CHostToArmFrame310001", &CardStartGate::audioCard,
         [](const CSubBoardSimulator&) {
             Bytes rest(24, 0);
             rest.insert(rest.end(), {3, 0, 0, 0, 'm', 'i', 'c'});
             return request(0x3100, 0x01, audioPort(rest));
         }},
        {"CHostToArmFrame310002", &CardStartGate::audioCard,
         [](const CSubBoardSimulator&) { return request(0x3100, 0x02, audioPort(Bytes{1} + Bytes(16, 0))); }},
        {"CHostToArmFrame310003", &CardStartGate::audioCard,
         [](const CSubBoardSimulator&) {
             return request(0x3100, 0x03, audioPort(Bytes(12, 0) + Bytes{1, 30}));
         }},
        {"CHostToArmFrame310005", &CardStartGate::audioCard,
         [](const CSubBoardSimulator&) {
             return request(0x3100, 0x05, audioPort(Bytes(12, 0) + Bytes{100, 0, 0, 0}));
         }},
        // An audio preset scene applied, by its id and by its place in the list: its port settings.
        {"CHostToArmFrame300200", &CardStartGate::audioCardInScene,
         [](const CSubBoardSimulator&) {
             return request(0x3002, 0x00, Bytes{kScene, 0} + Bytes(12, 0));
         }},
        {"CHostToArmFrame300201", &CardStartGate::audioCardInScene,
         [](const CSubBoardSimulator&) { return request(0x3002, 0x01, Bytes(14, 0)); }},
        // The one-click mute applied to the ports: every audio port's enable.
        {"CHostToArmFrame310004", &CardStartGate::audioCard,
         [](const CSubBoardSimulator&) {
             return request(0x3100, 0x04, Bytes{1, 1} + Bytes(11, 0));
         }},
        // The preview card: board-wide switches and the display of one output. None answers.
        {"CHostToArmFrame006301", &CardStartGate::preview,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x01, {1}); }, false},
        {"CHostToArmFrame006302", &CardStartGate::preview,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x02, {1}); }, false},
        {"CHostToArmFrame006303", &CardStartGate::preview,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x03, previewPort({3, 0, 0}));
         },
         false},
        {"CHostToArmFrame006310", &CardStartGate::preview,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x10, previewPort({7, 0, 3}));
         },
         false},
        {"CHostToArmFrame006314", &CardStartGate::preview,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x14, previewPort({2})); }, false},
        {"CHostToArmFrame006380", &CardStartGate::preview,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x80, previewPort({2})); }, false},
    };
    return all;
}

// The display commands of one preview output: pages, exclusive display, guides, layers, custom guide
// sets and scenes. None answers.
const std::vector<SCase>& previewDisplayCases()
{
    static const std::vector<SCase> all = {
        {"CHostToArmFrame006304", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x04, previewPort({2})); }, false},
        // Carousel on (8) every 7 s (10).
        {"CHostToArmFrame006305", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x05, previewPort({1, 0, 7, 0}));
         },
         false},
        // Enabled (8), source type 1 (10): screen 3 (18).
        {"CHostToArmFrame006311", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x11, previewPort({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}));
         },
         false},
        {"CHostToArmFrame006312", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x12, previewPort({1})); }, false},
        // One guide line (count at 10): direction 2 at position 0x30, item from 16.
        {"CHostToArmFrame006313", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x13, previewPort({0, 0, 1, 0, 0, 0, 0, 0}) + Bytes{2, 0x30, 0} + Bytes(13, 0));
         },
         false},
        {"CHostToArmFrame006330", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x30, previewList(56, layerItem(0, 3, 200))); }, false},
        {"CHostToArmFrame006331", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x31, previewList(8, u16s({firstLayer(c)}) + Bytes(6, 0)));
         },
         false},
        {"CHostToArmFrame006332", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x32, previewPort(Bytes(8, 0))); }, false},
        {"CHostToArmFrame006333", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) { return request(0x0063, 0x33, previewList(56, layerItem(firstLayer(c), 3, 5))); },
         false},
        // The border of a layer: id at 8, shown, colour and width from 10.
        {"CHostToArmFrame006334", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x34, previewPort(u16s({firstLayer(c)}) + Bytes{1, 10, 20, 30, 4} + Bytes(9, 0)));
         },
         false},
        {"CHostToArmFrame006340", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x40, previewPort(Bytes(8, 0))); }, false},
        {"CHostToArmFrame006341", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) { return request(0x0063, 0x41, previewPort(Bytes{guideSet(c)} + Bytes(7, 0))); },
         false},
        {"CHostToArmFrame006342", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) { return request(0x0063, 0x42, previewPort(Bytes{guideSet(c)} + Bytes(7, 0))); },
         false},
        // A scene saved under a name of 64 bytes from 16.
        {"CHostToArmFrame006350", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x50, previewPort(Bytes(8, 0) + Bytes{'S'} + Bytes(63, 0)));
         },
         false},
        {"CHostToArmFrame006351", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x51, previewPort(u16s({static_cast<uint16_t>(scenes(c)[0])}) + Bytes(6, 0)));
         },
         false},
        {"CHostToArmFrame006352", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x52, previewList(16, u16s({static_cast<uint16_t>(scenes(c)[0])}) + Bytes(14, 0)));
         },
         false},
        {"CHostToArmFrame006353", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) { return request(0x0063, 0x53, previewPort(Bytes(8, 0))); }, false},
        // A 72-byte item: the scene id, the name from 8.
        {"CHostToArmFrame006354", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x54,
                            previewList(72, u16s({static_cast<uint16_t>(scenes(c)[0])}) + Bytes(6, 0) + Bytes{'N'} +
                                                Bytes(63, 0)));
         },
         false},
        // The first scene moved behind (8) the second: ids at 12 and 14.
        {"CHostToArmFrame006355", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             const std::vector<uint32_t> ids = scenes(c);
             return request(
                 0x0063, 0x55,
                 previewPort(Bytes{1, 0, 0, 0} + u16s({static_cast<uint16_t>(ids[0]), static_cast<uint16_t>(ids[1])}) +
                             Bytes(4, 0)));
         },
         false},
        {"CHostToArmFrame006356", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x56, previewPort(u16s({static_cast<uint16_t>(scenes(c)[0])}) + Bytes(6, 0)));
         },
         false},
        // One name (count at 10): info length 13, the scene id, the name's length 1 at 12, the name.
        {"CHostToArmFrame006357", &CardStartGate::previewWithScenes,
         [](CSubBoardSimulator& c) {
             return request(0x0063, 0x57,
                            previewPort(Bytes{0, 0, 1, 0, 0, 0, 0, 0}) + u32(13) +
                                u16s({static_cast<uint16_t>(scenes(c)[0])}) + Bytes(6, 0) + u32(1) + Bytes{'V'});
         },
         false},
        // A scene saved under a name whose length is at 16, the name from 20.
        {"CHostToArmFrame006358", &CardStartGate::previewWithScenes,
         [](const CSubBoardSimulator&) {
             return request(0x0063, 0x58, previewPort(Bytes(8, 0) + u32(1)) + Bytes{'T'});
         },
         false},
    };
    return all;
}

// The station logo of an input port: its switch, text, places, sizes and opacity, the whole text and
// picture settings, the canvas and the preview measured, the reset, and the two picture imports.
const std::vector<SCase>& logoCases()
{
    static const std::vector<SCase> all = {
        {"CHostToArmFrame042001", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x01, logoPort({0, 1}));
         }},
        {"CHostToArmFrame042002", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0420, 0x02, logoPort(logoText())); }},
        {"CHostToArmFrame042003", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x03, logoPort(u16s({1, 2, 3, 4})));
         }},
        {"CHostToArmFrame042004", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x04, logoPort(u16s({1, 2})));
         }},
        {"CHostToArmFrame042005", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x05, logoPort(u16s({3, 4})));
         }},
        {"CHostToArmFrame042006", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0420, 0x06, logoPort({40})); }},
        {"CHostToArmFrame042007", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x07, logoPort(u16s({1, 2, 3, 4})));
         }},
        {"CHostToArmFrame042008", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x08, logoPort(u16s({1, 2})));
         }},
        {"CHostToArmFrame042009", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x09, logoPort(u16s({3, 4})));
         }},
        {"CHostToArmFrame04200a", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0420, 0x0a, logoPort(logoFullText())); }},
        {"CHostToArmFrame04200b", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             return request(0x0420, 0x0b, logoPort(Bytes{1, 50, 0, 0} + u16s({1, 2, 3, 4})));
         }},
        {"CHostToArmFrame04200d", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0420, 0x0d, logoPort(logoFullText())); }, true, std::nullopt,
         false},
        {"CHostToArmFrame04201a", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0420, 0x1a, logoPort(logoFullText())); }, true, std::nullopt,
         false},
        {"CHostToArmFrame04201c", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) { return request(0x0420, 0x1c, logoPort({})); }},
        // The older import: the path in 256 bytes from 10, the settings from 266.
        {"CHostToArmFrame001c08", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             Bytes path(256, 0);
             const std::string file = logoPicture();
             std::copy(file.begin(), file.end(), path.begin());
             return request(0x001c, 0x08, logoPort(path + logoImportSettings()));
         }},
        // The newer one: the path's length at 10, the path from 14, then the settings.
        {"CHostToArmFrame001c12", &CardStartGate::hdmi,
         [](const CSubBoardSimulator&) {
             const std::string file = logoPicture();
             return request(0x001c, 0x12,
                            port(kHdmiSlot, kHdmi, 0) + Bytes(4, 0) + u32(static_cast<uint32_t>(file.size())) +
                                Bytes(file.begin(), file.end()) + logoImportSettings());
         }},
    };
    return all;
}

// The picture settings of one input port and of every port (044100 to 044900): one layout, the
// value at byte 6.
const std::vector<SCase>& pictureCases()
{
    static const std::vector<SCase> all = [] {
        std::vector<SCase> cases;
        for (const char* className : {"CHostToArmFrame044100", "CHostToArmFrame044200", "CHostToArmFrame044300",
                                      "CHostToArmFrame044400", "CHostToArmFrame044500", "CHostToArmFrame044600",
                                      "CHostToArmFrame044700", "CHostToArmFrame044800", "CHostToArmFrame044900"}) {
            const auto sub = static_cast<uint8_t>(std::stoi(std::string(className).substr(17, 2), nullptr, 16));
            cases.push_back(
                {className, &CardStartGate::hdmi, [sub](const CSubBoardSimulator&) {
                     return request(static_cast<uint16_t>(0x0400 | sub), 0x00, port(kHdmiSlot, kHdmi, 0) + Bytes{7, 0});
                 }});
            // The all-ports form (slot 0xFFFF, port 0xFF): one starting card holds back the whole request.
            cases.push_back(
                {className, &CardStartGate::hdmi, [sub](const CSubBoardSimulator&) {
                     return request(static_cast<uint16_t>(0x0400 | sub), 0x00, port(0xFFFF, kHdmi, 0xFF) + Bytes{7, 0});
                 }});
        }
        return cases;
    }();
    return all;
}

TEST_F(CardStartGate, EveryCommandThatChangesACardWaitsWhileTheCardStarts)
{
    const std::list<CSubBoardSimulator*> inService = device()->getBoardListForTesting();
    std::vector<SCase> all = cases();
    all.insert(all.end(), pictureCases().begin(), pictureCases().end());
    all.insert(all.end(), logoCases().begin(), logoCases().end());
    all.insert(all.end(), previewDisplayCases().begin(), previewDisplayCases().end());
    for (const SCase& c : all) {
        std::optional<boardkit::CScopedDeviceId> product;
        if (c.product) {
            product.emplace(*c.product);
        }
        CSubBoardSimulator* card = c.card(*this);
        ASSERT_NE(card, nullptr) << c.className;
        const SHostFrame sent = c.request(*card);
        std::string head;
        for (std::size_t i = 0; i < 3 && i < sent.payload.size(); ++i) {
            head += " " + std::to_string(sent.payload[i]);
        }
        SCOPED_TRACE(std::string(c.className) + " slot " + std::to_string(card->GetSlot()) + ", payload bytes 0-2" +
                     head);
        ASSERT_TRUE(card->isStarting());
        const nlohmann::json unchanged = stateOf(*card);
        pushes.clear();
        saves.clear();
        inputkit::clearFrames(fpga);

        EXPECT_EQ(statusOf(inputkit::runCommand(c.className, sent)), c.answers ? std::optional<int>(13) : std::nullopt);
        SHostFrame silent = sent;
        silent.flags = 0;
        EXPECT_EQ(statusOf(inputkit::runCommand(c.className, silent)), std::nullopt);
        EXPECT_EQ(stateOf(*card), unchanged);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        EXPECT_TRUE(inputkit::frameSlots(fpga).empty());
        EXPECT_FALSE(logoOperationQueued());

        // Started, the card takes the same request: no busy answer, and it changes, pushes or sends.
        card->startDone();
        boardkit::drainHotPlugDeliveries();
        const nlohmann::json started = stateOf(*card);
        pushes.clear();
        inputkit::clearFrames(fpga);
        const std::optional<int> status = statusOf(inputkit::runCommand(c.className, sent));
        EXPECT_NE(status, 13);
        if (c.changes) {
            EXPECT_TRUE(stateOf(*card) != started || !pushes.names().empty() || !inputkit::frameSlots(fpga).empty() ||
                        logoOperationQueued());
        } else {
            EXPECT_EQ(status, 0);
        }
        // The next case starts again with a card that never started, and with no work of this one
        // (an EDID's progress, run on the pool) still to push into the next one's window.
        const ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        EXPECT_TRUE(eventually([&] { return pool.inHand() == 0; }, std::chrono::seconds(30)));
        forgetLogoOperations();
        boardkit::drainHotPlugDeliveries();
        device()->resetBoardListsForTesting(inService);
    }
}

// An audio card still starting whose ports have not been reported yet: a volume for one of them
// waits as at a port the card has (busy when an answer was asked for), not dropped silently as a
// missing port; once the ports came and the card started, the same request sets the volume.
TEST_F(CardStartGate, AVolumeForAnAudioPortNotReportedYetWaitsWhileTheCardStarts)
{
    auto* card = putInService<CAudioBoardSimulator>(kAudioSlot, Board_Audio, BoardSet_Audio);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isStarting());
    ASSERT_EQ(card->getPortSimulator<CAudioPortSimulator*>(1), nullptr);
    // Enable at 18, volume 30 at 19.
    const SHostFrame sent = request(0x3100, 0x03, audioPort(Bytes(12, 0) + Bytes{1, 30}));
    EXPECT_EQ(statusOf(inputkit::runCommand("CHostToArmFrame310003", sent)), 13);
    SHostFrame silent = sent;
    silent.flags = 0;
    EXPECT_EQ(statusOf(inputkit::runCommand("CHostToArmFrame310003", silent)), std::nullopt);
    EXPECT_TRUE(saves.all().empty());

    card->updateVideoInfo(
        inputkit::CRecord(inputkit::chipRecord(Board_Audio, 0, std::vector<uint8_t>(300, 0), kAudioSlot)).view());
    auto* port = card->getPortSimulator<CAudioPortSimulator*>(1);
    ASSERT_NE(port, nullptr);
    card->startDone();
    boardkit::drainHotPlugDeliveries();
    EXPECT_EQ(statusOf(inputkit::runCommand("CHostToArmFrame310003", sent)), std::nullopt);
    EXPECT_EQ(port->getAudioSource()->getAudioInterfaceVolume(), (tagSAudioValumeParam{1, 30}));
}

// Every command that names a port of a card looks at the card's start gate before the port: sent to
// a card still starting that has not reported its ports yet, each waits as at a port the card has
// (13 when an answer was asked for, silent otherwise), rather than being dropped as a missing port;
// once the ports came and the card started, the same request is no longer held back. The rows are
// the audio port commands and the input commands that look up a port's source, from the table above.
TEST_F(CardStartGate, ACommandForAPortNotReportedYetWaitsWhileTheCardStarts)
{
    const std::list<CSubBoardSimulator*> inService = device()->getBoardListForTesting();
    const std::set<std::string> named = {"CHostToArmFrame310001", "CHostToArmFrame310002", "CHostToArmFrame310003",
                                         "CHostToArmFrame310005", "CHostToArmFrame040100", "CHostToArmFrame040900",
                                         "CHostToArmFrame040200", "CHostToArmFrame040300", "CHostToArmFrame040600",
                                         "CHostToArmFrame040800", "CHostToArmFrame044a00", "CHostToArmFrame040701",
                                         "CHostToArmFrame040702", "CHostToArmFrame040703", "CHostToArmFrame040705",
                                         "CHostToArmFrame040706", "CHostToArmFrame040707"};
    std::vector<SCase> rows;
    for (const SCase& c : cases()) {
        if (named.count(c.className) != 0) {
            rows.push_back(c);
        }
    }
    // The clip to delete is any id: nothing is looked up past the card.
    rows.push_back({"CHostToArmFrame040704", &CardStartGate::hdmi, [](const CSubBoardSimulator&) {
                        return request(0x0407, 0x04, port(kHdmiSlot, kHdmi, 0) + Bytes{1});
                    }});
    // The station logo's commands and imports look the port's source up the same way.
    rows.insert(rows.end(), logoCases().begin(), logoCases().end());
    ASSERT_EQ(rows.size(), named.size() + 1 + logoCases().size());

    for (const SCase& c : rows) {
        SCOPED_TRACE(c.className);
        const bool audio = std::string(c.className).rfind("CHostToArmFrame31", 0) == 0;
        // The card in service, starting, without its ports.
        CIOBoardSimluator* card = nullptr;
        if (audio) {
            card = putInService<CAudioBoardSimulator>(kAudioSlot, Board_Audio, BoardSet_Audio);
        } else {
            card = putInService<CInputBoardSimulatorHDMI1_3x4>(kHdmiSlot, kHdmi, BoardSet_Input);
        }
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isStarting());
        ASSERT_TRUE(card->getPortSimulators<CAbstractPortSimulator*>().empty());
        const SHostFrame sent = c.request(*card);
        pushes.clear();
        saves.clear();
        EXPECT_EQ(statusOf(inputkit::runCommand(c.className, sent)), c.answers ? std::optional<int>(13) : std::nullopt);
        SHostFrame silent = sent;
        silent.flags = 0;
        EXPECT_EQ(statusOf(inputkit::runCommand(c.className, silent)), std::nullopt);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        EXPECT_FALSE(logoOperationQueued());

        // The ports come, the card starts: the request is no longer held back.
        if (audio) {
            card->updateVideoInfo(
                inputkit::CRecord(inputkit::chipRecord(Board_Audio, 0, std::vector<uint8_t>(300, 0), kAudioSlot))
                    .view());
        } else {
            card->updateVideoInfo(
                inputkit::CRecord(
                    inputkit::chipRecord(kHdmi, 0, inputkit::videoData(560, std::vector<inputkit::SPort>(2))))
                    .view());
            card->updateAllPortIdx();
        }
        ASSERT_FALSE(card->getPortSimulators<CAbstractPortSimulator*>().empty());
        card->startDone();
        boardkit::drainHotPlugDeliveries();
        EXPECT_NE(statusOf(inputkit::runCommand(c.className, sent)), 13);
        forgetLogoOperations();
        boardkit::drainHotPlugDeliveries();
        device()->resetBoardListsForTesting(inService);
    }
}

// An HDBaseT input card in a slot of the output cards carries a board error and never starts: the
// work mode is set as before, with no busy answer and no "still starting" line.
TEST_F(CardStartGate, ACardHeldBackByABoardErrorIsServedAsBefore)
{
    CSubBoardSimulator* card = hdbtIn();
    ASSERT_NE(card, nullptr);
    card->addErrorCode(BoardError_TypeRefusedInSlot);
    ASSERT_FALSE(card->isReady());
    EXPECT_FALSE(card->isStarting());
    hostframe_test::LogCapture log;
    EXPECT_EQ(statusOf(inputkit::runCommand("CHostToArmFrame040a02",
                                            request(0x040a, 0x02, workModes(kHdbtInSlot, kHdbtIn, 2)))),
              std::nullopt);
    EXPECT_EQ(log.count("still starting"), 0u);
    EXPECT_EQ(dynamic_cast<CInputBoardSimulatorHDBaseTx4_IN*>(card)->getHDbaseTInWorkMode(), 2);
    // The error cleared, the card starts; while it did not, "starting" alone still means starting.
    card->removeErrorCode(BoardError_TypeRefusedInSlot);
    card->addErrorCode(BoardError_Starting);
    EXPECT_TRUE(card->isStarting());
}

}  // namespace cardgate
