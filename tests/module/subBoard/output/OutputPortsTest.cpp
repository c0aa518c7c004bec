// Output, video-output, net and fibre ports: screen membership, settings, their part of the card's
// file and the receiving-card layouts.
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "tests/module/subBoard/output/OutputCardKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace outputcardkit;
using json = nlohmann::json;

namespace {

// Adds nothing to OutputCardTest; it only gives these tests a suite name of their own.
class OutputPorts : public OutputCardTest {};

TEST_F(OutputPorts, ScreenIdFlagAndLastId)
{
    // The screen must be listed first, because the port is given only an id and getOutputGroup()
    // has to find this very object from it.
    auto screen = screenkit::listedScreen(SScreenGroupId(3));
    ASSERT_NE(screen, nullptr);
    CNetportSimulator port(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
    EXPECT_EQ(port.getOutputGroup(), nullptr);
    // The pair is the screen id and a membership flag. A new port has id 255 and flag 0.
    EXPECT_EQ(port.getOutputGroupId(), std::make_pair(SScreenGroupId(255), uint8_t{0}));
    EXPECT_EQ(port.getLastOutputGroupId(), SScreenGroupId(255));

    // The result tells whether the id changed, so repeating the same id gives false.
    EXPECT_TRUE(port.setOutputGroupId(SScreenGroupId(3)));
    EXPECT_FALSE(port.setOutputGroupId(SScreenGroupId(3)));
    EXPECT_EQ(port.getOutputGroup(), screen);
    // Leaving keeps the id: the screen is still found as the last one.
    EXPECT_TRUE(port.setOutputGroupInvilad(false));
    EXPECT_EQ(port.getOutputGroup(), nullptr);
    EXPECT_EQ(port.getLastOutputGroup(), screen);
    // Leaving answers true even when the port has already left, unlike setOutputGroupId, whose
    // result reports a change.
    EXPECT_TRUE(port.setOutputGroupInvilad(false));
    // Joining the same screen again sets the flag but is no change of id.
    EXPECT_FALSE(port.setOutputGroupId(SScreenGroupId(3)));
    EXPECT_EQ(port.getOutputGroupId(), std::make_pair(SScreenGroupId(3), uint8_t{1}));
}

TEST_F(OutputPorts, InitKeepsOnlyAFibrePortsArea)
{
    const SCanvasRect area{10, 20, 300, 400};
    // Runs the same steps for a fibre port, a net port and a video port; only the fibre port may
    // still have its area after init().
    for (EVideoPortType type :
         {COutputPortSimulator::kFiberPortType, COutputPortSimulator::kNetPortType, EVideoPortType{0xA1}}) {
        SCOPED_TRACE(int(type));
        COutputPortSimulator port(type, SAllChipIdx(0), SFpgaChipPort(0), nullptr);
        port.SetFobOrNobOutputPortArea(area);
        port.SetBright(500);
        port.SetDisable(1);
        port.setOutputGroupId(SScreenGroupId(2));
        // Brightness returns to 10000 and the disable value to 0. The membership flag is cleared
        // but the id stays, so the port can still name its last screen.
        port.init();
        EXPECT_EQ(port.GetFobOrNobOutputPortArea(),
                  type == COutputPortSimulator::kFiberPortType ? area : SCanvasRect{});
        EXPECT_EQ(port.GetBright(), 10000);
        EXPECT_EQ(port.GetDisable(), 0);
        EXPECT_EQ(port.getOutputGroupId(), std::make_pair(SScreenGroupId(2), uint8_t{0}));
        EXPECT_EQ(port.getLastOutputGroupId(), SScreenGroupId(2));
    }
}

TEST_F(OutputPorts, VideoInfoElementIsFoundByIndexOrPositionAndType)
{
    // The type 0xA1 is the 161 of the JSON below, and the last argument is the index 2 that
    // elements are matched against.
    CVideoOutputPortSimulator port(EVideoPortType{0xA1}, SAllChipIdx(0), SFpgaChipPort(2), SGlobalPort(0), 2);
    port.SetBright(7000);
    // The first element has the right type but index 0, the second has index 2 but no type. The
    // third gives no index, so its position in the array, 2, counts, and its type fits.
    const json byPosition = json::parse(R"([
        {"videoType": 161, "videoIdx": 0, "netportArea": {"netportArea_x": 1}},
        {"videoIdx": 2, "netportArea": {"netportArea_x": 2}},
        {"videoType": 161, "netportArea": {"netportArea_x": -5, "netportArea_width": 640},
         "videoBrightColor": {"videoBC_bright": 8000}}])");
    ASSERT_TRUE(port.loadParamFromJson(byPosition));
    // The y and height missing from the element are read as 0.
    EXPECT_EQ(port.GetFobOrNobOutputPortArea(), (SCanvasRect{-5, 0, 640, 0}));
    EXPECT_EQ(port.GetBright(), 8000);

    // A matched element without an area clears it and leaves the brightness.
    ASSERT_TRUE(port.loadParamFromJson(json::parse(R"([{"videoType": 161, "videoIdx": 2}])")));
    EXPECT_EQ(port.GetFobOrNobOutputPortArea(), SCanvasRect{});
    EXPECT_EQ(port.GetBright(), 8000);
    // No element of this port, or no array: nothing applied.
    port.SetFobOrNobOutputPortArea({1, 1, 1, 1});
    EXPECT_FALSE(port.loadParamFromJson(json::parse(R"([{"videoType": 162, "videoIdx": 2}])")));
    EXPECT_FALSE(port.loadParamFromJson(json::object()));
    EXPECT_EQ(port.GetFobOrNobOutputPortArea(), (SCanvasRect{1, 1, 1, 1}));

    json saved;
    ASSERT_TRUE(port.paramToJson(saved));
    EXPECT_EQ(saved["netportArea"]["netportArea_width"], 1);
    EXPECT_EQ(saved["videoIdx"], 2);
    EXPECT_FALSE(saved.contains("audioType")) << "a port of a card without audio outputs";

    tagSVobEachSignalInfo signal;
    // The speed is read from the second byte, here 3. Setting the same bytes again is reported as
    // no change.
    signal.bytes = {1, 3, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(port.SetSignalInfo(signal));
    EXPECT_FALSE(port.SetSignalInfo(signal));
    EXPECT_EQ(port.getPortSpeed(), 3);
}

TEST_F(OutputPorts, AudioKeysBelongToCardsWithAudioOutputs)
{
    auto* card = putInService<CNetportBoardSimulator>(4106, kNetportCard, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    // The port is created through its card, because whether the audio keys are saved depends on
    // the card having audio outputs.
    auto* port = card->createPortSimulator<CNetportSimulator>(COutputPortSimulator::kNetPortType, SAllChipIdx(0),
                                                              SFpgaChipPort(0), card, nullptr);
    json saved;
    port->paramToJson(saved);
    EXPECT_FALSE(saved.contains("audioInterfaceParamInfo"));
    EXPECT_FALSE(saved.contains("audioType"));
    EXPECT_FALSE(saved.contains("audioIdx"));
    const json audio = json::parse(
        R"([{"audioIdx": 0, "audioInterfaceParamInfo": {"interfaceName": "x", "interfaceVolumeEnable": true,
            "interfaceVolume": 9}}])");
    // The qualified call runs the loader of COutputPortSimulator itself, not one of
    // CNetportSimulator, and must refuse the element although its index 0 would fit.
    EXPECT_FALSE(port->COutputPortSimulator::loadParamFromJson(audio));
    EXPECT_EQ(port->getAudioSource()->getAudioName().name, "");
}

TEST_F(OutputPorts, ReceivingCardLayouts)
{
    CNetportSimulator port(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
    // 1280 bytes are 128 records of ten bytes, the most a port holds; a count of 129 is therefore
    // refused even with a full table.
    const std::vector<uint8_t> full(1280, 0x11);
    EXPECT_FALSE(port.SetComplexLayout(129, full));
    // An empty table is refused whatever the count; both refusals leave the default layout in
    // place.
    EXPECT_FALSE(port.SetComplexLayout(5, {}));
    EXPECT_EQ(port.getComplexLayout(), tagSComplexLayout{});

    EXPECT_TRUE(port.SetComplexLayout(3, full));
    EXPECT_FALSE(port.SetComplexLayout(3, full));
    // A short table is padded, so it never equals what is stored.
    const std::vector<uint8_t> shortTable(50, 0x11);
    // The 50 bytes given are compared with the 1280 stored, so both calls count as a change, even
    // with identical input.
    EXPECT_TRUE(port.SetComplexLayout(3, shortTable));
    EXPECT_TRUE(port.SetComplexLayout(3, shortTable));

    std::vector<uint8_t> thirty(30);
    for (std::size_t i = 0; i < thirty.size(); ++i) {
        thirty[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_TRUE(port.SetComplexLayout(3, thirty));
    const tagSComplexLayout layout = port.getComplexLayout();
    const auto records = layout.getComplexLayoutRcv();
    ASSERT_EQ(records.size(), 3U);
    // The byte i holds i + 1. The last byte of the third record is byte 2 * 10 + 9 = 29 of the
    // table and so holds 30.
    EXPECT_EQ(records[2][9], 30);
    EXPECT_TRUE(std::all_of(layout.table.begin() + 30, layout.table.end(), [](uint8_t b) { return b == 0; }));

    // Saved whole, also without receiving cards; loaded back.
    ASSERT_TRUE(port.SetComplexLayout(0, thirty));
    json saved;
    port.paramToJson(saved);
    EXPECT_EQ(saved["netportComplexLayout"]["netportComplexLayout_connection"].size(), 1280U);
    EXPECT_EQ(saved["netportComplexLayout"]["netportComplexLayout_rcvCardCnt"], 0);
    CNetportSimulator copy(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
    // The count is raised in the JSON so that the loaded value differs from the 0 of a new port.
    saved["netportComplexLayout"]["netportComplexLayout_rcvCardCnt"] = 2;
    ASSERT_TRUE(copy.loadParamFromJson(saved));
    EXPECT_EQ(copy.getComplexLayout().table, layout.table);
    EXPECT_EQ(copy.getComplexLayout().rcvCardCnt, 2);
}

TEST_F(OutputPorts, BackupByteAndElementsOfOtherPorts)
{
    CNetportSimulator port(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0), 3);
    EXPECT_TRUE(port.SetOutputPortBackup({0x01}));
    // 0x03 is a change from 0x01 because the whole byte is compared, yet GetBackup() still answers
    // 1.
    EXPECT_TRUE(port.SetOutputPortBackup({0x03}));
    EXPECT_FALSE(port.SetOutputPortBackup({0x03}));
    EXPECT_EQ(port.GetBackup(), 1);

    const json other = json::parse(R"({"port": {"port_portIdx": 4}, "netportBackup": 0,
                                       "netportArea": {"netportArea_width": 9}})");
    // The JSON names port 4 while this port has index 3, so neither its backup value nor its area
    // may be taken over.
    EXPECT_FALSE(port.loadParamFromJson(other));
    EXPECT_EQ(port.GetBackup(), 1);
    EXPECT_EQ(port.GetFobOrNobOutputPortArea(), SCanvasRect{});
    // The same content with the matching index is applied in full, which shows that the index
    // alone decided the refusal.
    json mine = other;
    mine["port"]["port_portIdx"] = 3;
    EXPECT_TRUE(port.loadParamFromJson(mine));
    EXPECT_EQ(port.GetBackup(), 0);
    EXPECT_EQ(port.GetFobOrNobOutputPortArea(), (SCanvasRect{0, 0, 9, 0}));
    EXPECT_FALSE(port.loadParamFromJson(json()));
}

TEST_F(OutputPorts, FibrePortFindsItsNetPortsOnItsOwnChipOnly)
{
    CFiberPortSimulator fibre(COutputPortSimulator::kFiberPortType, SAllChipIdx(2), SFpgaChipPort(0), nullptr);
    // Both net ports lie on the fibre port's chip 2 and differ only in their chip port, 0 and 1.
    CNetportSimulator* first = fibre.CreateNetportSimulator(SAllChipIdx(2), SFpgaChipPort(0), &fibre);
    CNetportSimulator* second = fibre.CreateNetportSimulator(SAllChipIdx(2), SFpgaChipPort(1), &fibre);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->GetParentPort(), &fibre);
    EXPECT_EQ(second->GetPortType(), COutputPortSimulator::kNetPortType);
    EXPECT_EQ(fibre.getNetportSimulator(SAllChipIdx(2), SFpgaChipPort(1)), second);
    // Chip port 1 exists on chip 2, but asking for it on chip 3 must find nothing: both parts of
    // the key have to match.
    EXPECT_EQ(fibre.getNetportSimulator(SAllChipIdx(3), SFpgaChipPort(1)), nullptr);
    // The list keeps the order of creation.
    EXPECT_EQ(fibre.getNetportSimulators(), (std::vector<CNetportSimulator*>{first, second}));
    json saved;
    fibre.paramToJson(saved);
    // The comparison is exact: a fibre port saves only its name, and neither an area nor its net
    // ports appear in its JSON.
    EXPECT_EQ(saved, json({{"name", "fiber port"}}));
}

}  // namespace
