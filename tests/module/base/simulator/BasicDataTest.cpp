// Basic device data: defaults and reset, the setters' change reports, "basicParam" and
// "ipConfig.json" through the store, stored values of the wrong type, the move of old files,
// input groups and bindings, and the run-time status records.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/support/FlushWatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace paramtest;
using nlohmann::json;

// Expected function support record of a fresh object, compared byte for byte, so a change to a
// single default byte fails the first test.
const std::vector<uint8_t> kSupportBytes = {0xAD, 0xFF, 0x0D, 0x48, 0x00, 0xF0, 0x90, 0x20, 0xC4, 0xFA, 0xBF, 0x75,
                                            0x00, 0xEE, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Copies the whole record, including the MAC and the extra bytes, into a vector. Two settings can
// then be compared in one check, and a failure prints the bytes of both.
std::vector<uint8_t> bytesOf(const tagSNetworkSetting& setting)
{
    const auto* raw = reinterpret_cast<const uint8_t*>(&setting);
    return std::vector<uint8_t>(raw, raw + sizeof(setting));
}

// Gives each test a product directory whose last part is the current device name. That name
// matters: it makes the network file land in m_root, one level above basicParam. The objects from
// make() share this directory, so a second object can load what the first one saved.
class BasicDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = testDir();
        m_productDir = m_root + "/" + CDifferenceTypeFactory::getInstance()->getDeviceName();
    }
    // The helper belongs to the process-wide simulator, so all tests of this program use the same
    // one; only the CBasicData objects are new.
    static CDeviceSimulatorHelper* hub() { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper(); }
    // Construction is not passive: it also moves old files from the save root into m_productDir.
    // Files for a move test must therefore exist before this call.
    std::unique_ptr<CBasicData> make() { return std::make_unique<CBasicData>(hub(), m_productDir); }

    std::string m_root;
    std::string m_productDir;
};

TEST_F(BasicDataTest, AFreshObjectHoldsTheDefaults)
{
    auto data = make();
    EXPECT_EQ(data->getStorePath(), m_productDir + "/basicParam");
    EXPECT_EQ(data->GetDeviceName(), "Processor");
    const tagSDeviceEDID edid = data->GetDeviceOutputEdid();
    EXPECT_EQ(edid.freq, 6000);
    EXPECT_EQ(edid.width, 1920);
    EXPECT_EQ(edid.height, 1080);
    EXPECT_EQ(edid.flag, 0x0100);
    EXPECT_EQ(data->GetVpMiscellaneous(), 0x10);
    EXPECT_EQ(data->GetFunctionSwitchFlag(), 0);
    // Bit 4 is set from the start. The status test builds on this value, so its expected flags all
    // contain 0x0010.
    EXPECT_EQ(data->GetRealTimeChangeFlag(), 0x0010);
    const CBasicData::FunctionSupport support = data->GetFunctionSupportFlag();
    EXPECT_EQ(std::vector<uint8_t>(support.begin(), support.end()), kSupportBytes);
    tagSNetportGroups groups;
    data->GetNetPortGroups(groups);
    EXPECT_EQ(groups.enable, 0);
    for (const tagSNetportGroupEntry& entry : groups.groups) {
        const uint16_t bright = entry.bright;  // packed: copied before the check binds it
        EXPECT_EQ(bright, 10000);
    }
    const tagSNetworkSetting network = data->GetDeviceNetWork();
    EXPECT_EQ(std::vector<uint8_t>(network.ip, network.ip + 4), (std::vector<uint8_t>{192, 168, 1, 10}));
    EXPECT_EQ(std::vector<uint8_t>(network.gateway, network.gateway + 4), (std::vector<uint8_t>{192, 168, 1, 1}));
    const uint16_t port = network.port;  // packed: copied before the check binds it
    EXPECT_EQ(port, 9999);
    const tagSNetworkSetting eth1 = data->GetEth1NetworkSetting();
    EXPECT_EQ(eth1.dhcp, 0);
    // With this mask the first three bytes are the network part, which is why the comparison below
    // covers exactly three bytes.
    EXPECT_EQ(std::vector<uint8_t>(eth1.mask, eth1.mask + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
    // The internal link is a network of its own, apart from the host interface's.
    EXPECT_NE(std::memcmp(eth1.ip, network.ip, 3), 0);
}

// Every field checked after the reset is first moved away from its default. Otherwise a reset that
// did nothing would pass as well.
TEST_F(BasicDataTest, TheResetKeepsWhatItIsAskedToAndLeavesTheEdidDataBytes)
{
    auto data = make();
    tagSNetworkSetting network = data->GetDeviceNetWork();
    network.dhcp = 1;
    ASSERT_TRUE(data->SetDeviceNetwork(network));
    tagSDeviceEDID edid = data->GetDeviceOutputEdid();
    edid.width = 3840;
    edid.flag = 0xFFFF;
    edid.data[7] = 0x5A;
    ASSERT_TRUE(data->SetDeviceOutputEdid(edid));
    tagSDeviceName name{"Hall"};
    ASSERT_TRUE(data->SetDeviceName(name));
    unsigned char on = 1;
    ASSERT_TRUE(data->SetSimpleEDID(on));
    ASSERT_TRUE(data->SetOutputNetport(1));
    uint8_t id = 0;
    ASSERT_TRUE(data->NewInputGroup(id));
    ASSERT_TRUE(data->getIpcListData().AddVibIpc(tagSVibIpcInfo{3, "cam", 1, 1, 1, "rtsp://x", 0}));

    // With both arguments 1 the network setting and the EDID survive, while the name, the flags,
    // the input groups and the cameras are reset regardless.
    data->BasicDataInit(1, 1);
    EXPECT_EQ(bytesOf(data->GetDeviceNetWork()), bytesOf(network));
    const tagSDeviceEDID kept = data->GetDeviceOutputEdid();
    // A kept EDID is untouched as a whole: the flag is still 0xFFFF, so the masking expected
    // further down belongs to the EDID reset only.
    EXPECT_EQ(std::memcmp(&kept, &edid, sizeof(edid)), 0);
    EXPECT_EQ(data->GetDeviceName(), "Processor");
    EXPECT_EQ(data->GetVpMiscellaneous(), 0x10);
    EXPECT_EQ(data->GetFunctionSwitchFlag(), 0);
    EXPECT_TRUE(data->GetInputGroups().empty());
    tagSVibIpcList cameras;
    data->getIpcListData().GetVibIpcList(cameras);
    EXPECT_TRUE(cameras.cameras.empty());

    // With both arguments 0 the network setting and the EDID go back to their defaults too, apart
    // from the parts of the EDID checked below.
    data->BasicDataInit(0, 0);
    EXPECT_EQ(data->GetDeviceNetWork().dhcp, 0);
    const tagSDeviceEDID reset = data->GetDeviceOutputEdid();
    EXPECT_EQ(reset.width, 1920);
    // The reset does not simply assign the flag. It keeps the bits in 0xC0FC and sets 0x0100: from
    // 0xFFFF that gives 0xC1FC, and from a flag of 0 it gives the default 0x0100.
    EXPECT_EQ(reset.flag, (0xFFFF & 0xC0FC) | 0x0100);
    EXPECT_EQ(reset.data[7], 0x5A);
}

TEST_F(BasicDataTest, SettersReportOnlyChanges)
{
    auto data = make();
    tagSDeviceName same{"Processor"};
    EXPECT_FALSE(data->SetDeviceName(same));
    // The longer name begins with the current one, so a comparison that stops at the length of the
    // old name would miss this change.
    tagSDeviceName longer{"Processor2"};
    EXPECT_TRUE(data->SetDeviceName(longer));

    unsigned char one = 1;
    unsigned char zero = 0;
    EXPECT_FALSE(data->SetColorTemperatureBrightnessConstEable(one));  // bit 4 is set from the start
    EXPECT_TRUE(data->SetColorTemperatureBrightnessConstEable(zero));
    EXPECT_TRUE(data->SetSimpleEDID(one));
    // Bit 4 (0x10) was cleared two calls earlier and the simple EDID switch sets bit 5, so only
    // 0x20 is left. Both switches share this one value and must not disturb each other's bit.
    EXPECT_EQ(data->GetVpMiscellaneous(), 0x20);
    EXPECT_TRUE(data->SetOutputNetport(1));
    EXPECT_FALSE(data->SetOutputNetport(1));
    EXPECT_TRUE(data->EnableNetportGroup(1));
    EXPECT_FALSE(data->EnableNetportGroup(1));

    tagSUartParam uart{115200, 8, 1, 0};
    // The first call differs from the zeroed start values and reports a change; the same values
    // again do not. UART 3 below is still zero, which shows that each UART has its own record.
    EXPECT_TRUE(data->SetUartParam(2, uart));
    EXPECT_FALSE(data->SetUartParam(2, uart));
    tagSUartParam zeroUart;
    EXPECT_FALSE(data->SetUartParam(3, zeroUart));  // a new UART starts at zero

    tagSNetworkSetting network = data->GetDeviceNetWork();
    EXPECT_FALSE(data->SetDeviceNetwork(network));
    // The comparison covers the extra bytes as well: one changed byte there is enough to count as
    // a new setting.
    network.extra[10] = 1;
    EXPECT_TRUE(data->SetDeviceNetwork(network));

    // At most 36 bytes move either way; a null pointer moves nothing.
    std::vector<float> source(50, 2.5F);
    // The size is given in bytes, not in floats. Of the 200 bytes asked for only 36 move, which is
    // 9 floats of 4 bytes, so out[0] to out[8] become 2.5 and out[9] keeps its filler of -1. The
    // null call in between must not clear what was stored.
    data->SetConvertCoefficient(source.data(), 200);
    data->SetConvertCoefficient(nullptr, 36);
    std::vector<float> out(50, -1.0F);
    data->GetConvertCoefficient(out.data(), 200);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 9), std::vector<float>(9, 2.5F));
    EXPECT_EQ(out[9], -1.0F);
}

TEST_F(BasicDataTest, NetportGroupBatchesStopAtTheFirstIndexOutOfRange)
{
    auto data = make();
    // Builds one record of a name batch: the group index in two bytes, low byte first, then 32
    // name bytes padded with zeros, 34 bytes in all. A longer text is cut at 32.
    auto record = [](uint16_t index, const std::string& text) {
        std::vector<uint8_t> bytes(34, 0);
        bytes[0] = static_cast<uint8_t>(index);
        bytes[1] = static_cast<uint8_t>(index >> 8);
        std::memcpy(bytes.data() + 2, text.data(), std::min<std::size_t>(text.size(), 32));
        return bytes;
    };
    std::vector<uint8_t> batch = record(2, "left");
    for (const auto& more : {record(16, "bad"), record(3, "after")}) {
        batch.insert(batch.end(), more.begin(), more.end());
    }
    // The records are for groups 2, 16 and 3. Group 2 is stored, index 16 is out of range and ends
    // the batch, and group 3 is never reached. The result is still true, because one name changed;
    // repeating the batch changes nothing and gives false.
    EXPECT_TRUE(data->SetNetportGroupName(3, batch.data()));
    EXPECT_FALSE(data->SetNetportGroupName(3, batch.data()));
    tagSNetportGroups groups;
    data->GetNetPortGroups(groups);
    EXPECT_EQ(groups.groups[2].name.ToString(), "left");
    EXPECT_EQ(groups.groups[3].name.ToString(), "");

    // A name of 32 characters fills the field and compares equal when given again.
    const std::string full(32, 'Q');
    // This overload takes a group index and a string, while the one with a byte pointer takes a
    // number of records. The explicit uint16_t marks the first argument as an index here.
    EXPECT_TRUE(data->SetNetportGroupName(uint16_t{5}, full));
    EXPECT_FALSE(data->SetNetportGroupName(1, record(5, full).data()));  // a batch of one record
    EXPECT_FALSE(data->SetNetportGroupName(uint16_t{16}, std::string("x")));

    // Each record is four bytes, index then brightness, low byte first: 0x10, 0x27 is 0x2710 =
    // 10000 and 0x88, 0x13 is 0x1388 = 5000.
    const uint8_t bright[] = {1, 0, 0x10, 0x27, 4, 0, 0x88, 0x13};  // group 1: 10000 (same), 4: 5000
    EXPECT_TRUE(data->SetNetportGroupBright(2, bright));
    // With a count of 1 only the first record is read. It gives group 1 the brightness it already
    // has, so no change is reported.
    EXPECT_FALSE(data->SetNetportGroupBright(1, bright));
    data->GetNetPortGroups(groups);
    const uint16_t fifth = groups.groups[4].bright;  // packed: copied before the check binds it
    EXPECT_EQ(fifth, 5000);

    // A count of 0, a count above the 16 groups and a null pointer are all refused before anything
    // is reported as changed.
    EXPECT_FALSE(data->SetNetportGroupContent(0, batch.data()));
    EXPECT_FALSE(data->SetNetportGroupContent(17, batch.data()));
    EXPECT_FALSE(data->SetNetportGroupContent(1, nullptr));
    EXPECT_TRUE(data->SetNetportGroupContent(1, batch.data()));
}

TEST_F(BasicDataTest, SettingsRoundTripThroughTheStore)
{
    ASSERT_GT(hub()->GetInputSlotCnt(), 0);
    auto data = make();
    // The quotation marks force the name through JSON escaping on the way out and back.
    tagSDeviceName name{"Stage \"left\""};
    data->SetDeviceName(name);
    tagSDeviceEDID edid = data->GetDeviceOutputEdid();
    edid.freq = 5000;
    // The chosen bytes cover a zero, the largest value and a high index, so a data field cut at
    // the first zero byte or stored as signed values would not come back equal.
    edid.data[0] = 0x00;
    edid.data[1] = 0xFF;
    edid.data[255] = 0x42;
    data->SetDeviceOutputEdid(edid);
    unsigned char one = 1;
    data->SetSimpleEDID(one);
    data->SetOutputNetport(1);
    uint8_t id = 0;
    data->NewInputGroup(id);
    tagSInputGroupNameSetting groupName{"front"};
    data->SetInputGroupName(id, groupName);
    tagSInputGroupInputInfoSetting inputs{id, {{3, 0x21, 0, 1, 2}, {4, 0x22, 0, 1, 0}}};
    data->SetInputGroupInputInfo(id, inputs);
    data->NewInputGroup(id);  // a group with no inputs
    // The setters used in these tests change or delete bindings but do not create one, so the
    // binding is brought in as JSON. A text that holds only input_bind leaves the values set above
    // as they are.
    ASSERT_TRUE(data->loadParamFromJson(json::parse(R"({"input_bind":[{"bind_id":7,"bind_name":"wall",
        "bind_w":3840,"bind_h":2160,"bind_iw":1920,"bind_ih":1080,"bind_row":2,"bind_col":2,
        "port_info_vector":[{"bind_input_slot":3,"bind_input_board_type":33,"bind_input_type":1,
        "bind_input_index":2,"bind_clip_id":4,"bind_pos_width":960,"bind_pos_height":540,
        "bind_signal_width":1920,"bind_signal_height":1080}]}]})")));
    for (uint16_t camera = 1; camera <= 3; ++camera) {
        data->getIpcListData().AddVibIpc(tagSVibIpcInfo{static_cast<uint16_t>(10 * camera),
                                                        "cam" + std::to_string(camera), 2, 3, 1,
                                                        "rtsp://10.0.0." + std::to_string(camera), 0});
    }
    tagSNetworkSetting network = data->GetDeviceNetWork();
    network.dhcp = 1;
    network.ip[3] = 77;
    network.mac[0] = 0xAA;  // never stored
    data->SetDeviceNetwork(network);

    ASSERT_EQ(data->saveParam(), m_productDir + "/basicParam");
    // The network setting lies in the save root of this layout, outside the product directory.
    const std::string ipConfig = readFile(m_root + "/ipConfig.json");
    EXPECT_EQ(
        ipConfig,
        R"({"network":{"nw_bdhcp":1,"nw_gateway":16885952,"nw_ipAddr":1291954368,"nw_mask":16777215,"nw_port":9999}})");
    const json file = json::parse(readFile(m_productDir + "/basicParam"));
    EXPECT_EQ(file.dump(), readFile(m_productDir + "/basicParam"));  // compact, keys sorted
    // The key on disk is spelled exactly like this, and the load looks for the same spelling.
    // Changing it on one side alone would lose the groups of files already saved.
    ASSERT_TRUE(file.contains("intput_group"));
    // A group without inputs is written with an empty array, not with null and not without the
    // key.
    EXPECT_EQ(file["intput_group"][1]["port_info_vector"], json::array());
    ASSERT_EQ(file["IpcInfoVector"].size(), 3u);
    EXPECT_EQ(file["IpcInfoVector"][2]["IpcInfoName"], "cam3");

    // A new object starts from the defaults, so every other value found in it below must have come
    // from the two files.
    auto loaded = make();
    ASSERT_TRUE(loaded->loadParam());
    EXPECT_EQ(loaded->GetDeviceName(), name.name);
    const tagSDeviceEDID loadedEdid = loaded->GetDeviceOutputEdid();
    EXPECT_EQ(std::memcmp(&loadedEdid, &edid, sizeof(edid)), 0);
    // The default 0x10 plus the 0x20 of the simple EDID switch.
    EXPECT_EQ(loaded->GetVpMiscellaneous(), 0x30);
    EXPECT_EQ(loaded->GetFunctionSwitchFlag(), 1);
    // The MAC is not in the file, so the loaded record shows the zero MAC of a fresh object;
    // everything else must match byte for byte.
    tagSNetworkSetting expected = network;
    std::memset(expected.mac, 0, sizeof(expected.mac));
    EXPECT_EQ(bytesOf(loaded->GetDeviceNetWork()), bytesOf(expected));
    const std::vector<tagSInputGroup> groups = loaded->GetInputGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "front");
    EXPECT_EQ(groups[0].inputs, inputs.inputs);
    EXPECT_TRUE(groups[1].inputs.empty());
    tagSInputBinding binding;
    ASSERT_TRUE(loaded->GetInputBinding(7, binding));
    EXPECT_EQ(binding.name.ToString(), "wall");
    EXPECT_EQ(binding.height, 2160u);
    ASSERT_EQ(binding.ports.size(), 1u);
    EXPECT_EQ(binding.ports[0].clipId, 4);
    EXPECT_EQ(binding.ports[0].signalHeight, 1080u);
    tagSVibIpcList cameras;
    loaded->getIpcListData().GetVibIpcList(cameras);
    ASSERT_EQ(cameras.cameras.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cameras.cameras[i].id, 10 * (i + 1));
        EXPECT_EQ(cameras.cameras[i].url, "rtsp://10.0.0." + std::to_string(i + 1));
        EXPECT_EQ(cameras.cameras[i].brand, 3);
        EXPECT_EQ(cameras.cameras[i].slot, 0);
    }

    // With nothing in the lists the keys are not written, and a load leaves the lists alone.
    auto empty = make();
    json bare;
    empty->paramToJson(bare);
    EXPECT_FALSE(bare.contains("intput_group"));
    EXPECT_FALSE(bare.contains("input_bind"));
    EXPECT_FALSE(bare.contains("IpcInfoVector"));
    // A missing key means no change, not an empty list: the two groups loaded before are still
    // there. Saving an object whose lists are empty therefore does not record that they were
    // emptied.
    ASSERT_TRUE(loaded->loadParamFromJson(bare));
    EXPECT_EQ(loaded->GetInputGroups().size(), 2u);
}

TEST_F(BasicDataTest, IpConfigLiesInTheProductDirectoryWhenItDoesNotNameTheProduct)
{
    // The last part of this path is not the device name, so the network file stays next to
    // basicParam instead of going one level up.
    const std::string other = m_root + "/elsewhere";
    CBasicData data(hub(), other);
    ASSERT_FALSE(data.saveParam().empty());
    EXPECT_TRUE(fs::exists(other + "/ipConfig.json"));
    EXPECT_FALSE(fs::exists(m_root + "/ipConfig.json"));
}

TEST_F(BasicDataTest, StoredValuesOfTheWrongTypeAreLoggedAndKeepTheDefaults)
{
    // One stored text and the state expected after loading it. The check runs on an object that
    // already holds one group and one camera.
    struct Case {
        const char* text;
        std::function<void(CBasicData&)> check;
    };
    const Case cases[] = {
        {R"({"basic":{"basic_deviceName":5,"basic_UFuncSwitchFlag":"1"}})",
         [](CBasicData& d) {
             EXPECT_EQ(d.GetDeviceName(), "Processor");
             EXPECT_EQ(d.GetFunctionSwitchFlag(), 0);
         }},
        {R"({"misc":{"misc_flag":[1]}})", [](CBasicData& d) { EXPECT_EQ(d.GetVpMiscellaneous(), 0x10); }},
        {R"({"edid":{"OGEDIDInfo_freq":"60","OGEDIDInfo_width":1280,"OGEDIDInfo_data":[1,"x",3]}})",
         [](CBasicData& d) {
             const tagSDeviceEDID e = d.GetDeviceOutputEdid();
             // The result for a wrong type depends on the field. The name and the flags keep their
             // defaults, but this frequency becomes 0 and not the default 6000. In the data array
             // only the bad element becomes 0; its neighbours keep their positions.
             EXPECT_EQ(e.freq, 0);
             EXPECT_EQ(e.width, 1280);
             EXPECT_EQ(e.data[0], 1);
             EXPECT_EQ(e.data[1], 0);
             EXPECT_EQ(e.data[2], 3);
         }},
        {R"({"intput_group":{"group_id":1}})", [](CBasicData& d) { EXPECT_EQ(d.GetInputGroups().size(), 1u); }},
        {R"({"intput_group":[{"group_id":2,"group_name":7,"port_info_vector":[{"group_input_slot":"3"}]},
            {"group_id":"3"}]})",
         [](CBasicData& d) {
             const std::vector<tagSInputGroup> groups = d.GetInputGroups();
             // The array replaces the group that was there before, so the one entry left is id 2.
             // Its name and slot of the wrong type become empty and 0, while the element whose id
             // is a string is not taken at all.
             ASSERT_EQ(groups.size(), 1u);
             EXPECT_EQ(groups[0].id, 2);
             EXPECT_EQ(groups[0].name, "");
             ASSERT_EQ(groups[0].inputs.size(), 1u);
             EXPECT_EQ(groups[0].inputs[0].slot, 0);
         }},
        {R"({"IpcInfoVector":[{"IpcInfoID":"7","IpcInfoName":"cam","IpcInfoUrl":9}]})",
         [](CBasicData& d) {
             tagSVibIpcList list;
             d.getIpcListData().GetVibIpcList(list);
             ASSERT_EQ(list.cameras.size(), 1u);
             // Unlike a group, a camera whose id has the wrong type is still added, with id 0.
             EXPECT_EQ(list.cameras[0].id, 0);
             EXPECT_EQ(list.cameras[0].name, "cam");
             EXPECT_EQ(list.cameras[0].url, "");
         }},
        {R"({"IpcInfoVector":{"IpcInfoID":1}})",
         [](CBasicData& d) {
             tagSVibIpcList list;
             d.getIpcListData().GetVibIpcList(list);
             EXPECT_EQ(list.cameras.size(), 1u);  // the camera placed before the load stays
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto data = make();
        uint8_t id = 0;
        // The group and the camera are placed before the load so that the checks can tell a list
        // that was kept from one that was replaced. The two cases that give an object where an
        // array is expected must leave these entries alone.
        data->NewInputGroup(id);
        data->getIpcListData().AddVibIpc(tagSVibIpcInfo{1, "before", 0, 0, 0, "", 0});
        writeFile(data->getStorePath(), c.text);
        LogCapture logs;
        // A value of the wrong type is no reason to fail: the load still returns true and lets no
        // JSON exception out. The log is the only sign, and its wording varies with the kind of
        // value, hence the three accepted texts.
        EXPECT_NO_THROW(EXPECT_TRUE(data->loadParam()));
        c.check(*data);
        EXPECT_TRUE(logs.text().find("kept") != std::string::npos ||
                    logs.text().find("not array") != std::string::npos ||
                    logs.text().find("0 taken") != std::string::npos)
            << logs.text();
    }

    // The network record: keys of the wrong type give 0, the MAC stays.
    auto data = make();
    tagSNetworkSetting network = data->GetDeviceNetWork();
    network.mac[5] = 0x11;
    data->SetDeviceNetwork(network);
    writeFile(m_root + "/ipConfig.json", R"({"network":{"nw_ipAddr":167880896,"nw_port":"9999","nw_mask":null}})");
    EXPECT_NO_THROW(data->loadParam());
    const tagSNetworkSetting loaded = data->GetDeviceNetWork();
    EXPECT_EQ(std::vector<uint8_t>(loaded.ip, loaded.ip + 4), (std::vector<uint8_t>{192, 168, 1, 10}));
    const uint16_t port = loaded.port;  // packed: copied before the check binds it
    EXPECT_EQ(port, 0);
    EXPECT_EQ(loaded.mask[0], 0);
    EXPECT_EQ(loaded.mac[5], 0x11);
}

TEST_F(BasicDataTest, AFileWithoutNetworkLeavesTheRecordAlone)
{
    auto data = make();
    tagSNetworkSetting network = data->GetDeviceNetWork();
    // A port other than the default 9999 shows that the load neither resets the record nor fills
    // it with zeros when the network object is absent.
    network.port = 1234;
    data->SetDeviceNetwork(network);
    writeFile(m_root + "/ipConfig.json", R"({"other":1})");
    data->loadParam();
    const uint16_t port = data->GetDeviceNetWork().port;  // packed: copied before the check binds it
    EXPECT_EQ(port, 1234);
}

TEST_F(BasicDataTest, OldFilesMoveIntoTheProductDirectoryOnlyWhenTheirCopySucceeded)
{
    const std::string legacy = saveRoot() + "/basicParam_old";
    writeFile(legacy, R"({"basic":{"basic_deviceName":"Old"}})");
    {
        // The product directory cannot be made: a file sits where it would be.
        writeFile(m_productDir, "not a directory");
        // Construction must survive the failed move, and the old file has to stay, since at this
        // point it is the only copy.
        CBasicData blocked(hub(), m_productDir);
        EXPECT_EQ(readFile(legacy), R"({"basic":{"basic_deviceName":"Old"}})");
        fs::remove(m_productDir);
    }
    // The object is dropped at once; its constructor has already done the move.
    make();
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(readFile(m_productDir + "/basicParam_old"), R"({"basic":{"basic_deviceName":"Old"}})");
}

TEST_F(BasicDataTest, OldFilesGoOnlyOnceTheirCopyIsOnTheDisk)
{
    const std::string content = R"({"basic":{"basic_deviceName":"Old"}})";
    const std::string oldFile = saveRoot() + "/basicParam_old";
    const std::string copy = m_productDir + "/basicParam_old";
    // The failing round comes first and leaves the old file in place. Each round writes the old
    // file again and removes the copy, so what is found afterwards comes from that round.
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
        writeFile(oldFile, content);
        fs::remove(copy);
        hostframe_test::LogCapture log;
        {
            // Watches the copy while the move runs and, in the failing round, makes the flush of
            // that path fail.
            CScopedFlushWatch flushes(copy, oldFile, flushFails ? copy : "");
            make();
            // The order is the point: the copy is flushed while the old file still exists. If the
            // old file went first, a power loss in between could take both.
            EXPECT_TRUE(flushes.copyFlushedWhileOldThere());
        }
        EXPECT_EQ(readFile(copy), content);
        // After a failed flush the old file stays, even though the copy already reads back
        // correctly, and one error is logged. Only a successful flush lets it go.
        EXPECT_EQ(fs::exists(oldFile), flushFails);
        EXPECT_EQ(log.count(spdlog::level::err, "cannot flush the copy"), flushFails ? 1u : 0u);
    }
    fs::remove(oldFile);
}

TEST_F(BasicDataTest, InputGroupIdsAndInputs)
{
    auto data = make();
    uint8_t id = 0;
    ASSERT_TRUE(data->NewInputGroup(id));
    EXPECT_EQ(id, 1);
    data->NewInputGroup(id);
    data->NewInputGroup(id);
    data->NewInputGroup(id);
    ASSERT_TRUE(data->DeleteInputGroup(3));
    EXPECT_FALSE(data->DeleteInputGroup(3));
    ASSERT_TRUE(data->NewInputGroup(id));
    // Ids 1, 2 and 4 are in use, so the freed 3 is handed out again. The new group goes to the end
    // of the list, which is why the ids below read 1, 2, 4, 3 and are not sorted.
    EXPECT_EQ(id, 3);
    uint8_t count = 0;
    std::vector<uint8_t> ids;
    data->GetInputGroupNumAndIds(count, ids);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 4, 3}));

    // The same port twice (the third byte does not count) is kept once; the same list again is no change.
    tagSInputGroupInputInfoSetting setting{2, {{5, 0x21, 0, 1, 0}, {5, 0x21, 9, 1, 0}, {6, 0x21, 0, 1, 0}}};
    EXPECT_TRUE(data->SetInputGroupInputInfo(2, setting));
    // The caller's own setting is reduced as well: three entries go in and two remain, the same
    // two that are stored.
    EXPECT_EQ(setting.inputs.size(), 2u);
    tagSInputGroup group;
    ASSERT_TRUE(data->GetInputGroup(2, group));
    EXPECT_EQ(group.inputs, setting.inputs);
    tagSInputGroupInputInfoSetting again{2, {{5, 0x21, 0, 1, 0}, {6, 0x21, 0, 1, 0}}};
    EXPECT_FALSE(data->SetInputGroupInputInfo(2, again));
    // False has two meanings here: nothing changed, as for group 2 above, or the id is unknown, as
    // for 9.
    EXPECT_FALSE(data->SetInputGroupInputInfo(9, again));
    tagSInputGroupNameSetting name{"x"};
    EXPECT_TRUE(data->SetInputGroupName(2, name));
    EXPECT_FALSE(data->SetInputGroupName(2, name));
    EXPECT_FALSE(data->SetInputGroupName(9, name));

    // All 255 ids taken: refused with id 1, nothing added.
    json full;
    for (int i = 1; i <= 255; ++i) {
        full["intput_group"].push_back({{"group_id", i}});
    }
    // The loaded list replaces the four groups made above, so exactly the ids 1 to 255 are in use.
    data->loadParamFromJson(full);
    EXPECT_FALSE(data->NewInputGroup(id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(data->GetInputGroups().size(), 255u);
}

TEST_F(BasicDataTest, InputBindingsComeOnlyFromTheFileAndStopAtAnElementWithoutId)
{
    auto data = make();
    // The first name has 40 characters and is cut to the 32 the field holds. The second element
    // has no id, which ends the reading, so binding 5 is not loaded although it is complete.
    data->loadParamFromJson(json::parse(R"({"input_bind":[{"bind_id":4,"bind_name":")" + std::string(40, 'n') +
                                        R"("},{"bind_name":"lost"},{"bind_id":5}]})"));
    uint8_t count = 0;
    std::vector<uint8_t> ids;
    data->GetInputBindingNumAndIds(count, ids);
    EXPECT_EQ(ids, std::vector<uint8_t>{4});
    tagSInputBinding binding;
    ASSERT_TRUE(data->GetInputBinding(4, binding));
    EXPECT_EQ(binding.name.ToString(), std::string(32, 'n'));

    tagSInputBindingInputInfoSetting setting;
    setting.rows = 3;
    EXPECT_TRUE(data->SetInputBindingInputInfo(4, setting));
    EXPECT_TRUE(data->SetInputBindingInputInfo(4, setting));  // known id: true, changed or not
    EXPECT_FALSE(data->SetInputBindingInputInfo(5, setting));
    ASSERT_TRUE(data->GetInputBinding(4, binding));
    EXPECT_EQ(binding.rows, 3);
    EXPECT_FALSE(data->DeleteInputBinding(5));
    EXPECT_TRUE(data->DeleteInputBinding(4));
    EXPECT_FALSE(data->GetInputBinding(4, binding));
}

TEST_F(BasicDataTest, StatusRecords)
{
    auto data = make();
    tagSDeviceWorkProcessInfo work;
    // A status that was never set gives false, so a caller can tell it from one that was set to
    // zero.
    EXPECT_FALSE(data->getDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, work));
    data->setDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, {255, 5000});
    ASSERT_TRUE(data->getDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, work));
    EXPECT_EQ(work.state, 255);
    EXPECT_EQ(work.progress, 5000);
    tagSOsdProcessInfo osd;
    EXPECT_FALSE(data->getOsdStatusInfo(SScreenGroupId(1), osd));
    data->setOsdStatusInfo(SScreenGroupId(1), {0, 10000, SOsdId(3), 0});
    ASSERT_TRUE(data->getOsdStatusInfo(SScreenGroupId(1), osd));
    EXPECT_EQ(osd.osdId.getValue(), 3);

    // The station-logo source overwrites the OSD picture's screen and id; a reset clears all.
    data->setCopyStatusAndProcess(1, 500);
    data->setImportOsdPicSpecificInfo(SScreenGroupId(4), SOsdId(6));
    // The seven bytes are shared by both sources, so the later call wins. 0x0102 is laid down low
    // byte first as 2, 1, followed by 3 to 7. The copy progress lies outside them and keeps its
    // 500.
    data->setImportStationLogoPicProcessInfo({0x0102, 3, 4, 5, 6, 7});
    tagSImportExportStatus status = data->getImportExportStatus();
    EXPECT_EQ(std::vector<uint8_t>(status.specific, status.specific + 7), (std::vector<uint8_t>{2, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(uint16_t{status.copyProgress}, 500);
    data->resetImportExportStatus();
    status = data->getImportExportStatus();
    const tagSImportExportStatus zero{};
    EXPECT_EQ(std::memcmp(&status, &zero, sizeof(zero)), 0);

    // Genlock: within 0.01 Hz is no change.
    EXPECT_TRUE(data->SetGenlockInfo({0x23, 50.0F, 1125, 5000.5F}));
    EXPECT_FALSE(data->SetGenlockInfo({0x23, 50.005F, 1125, 5000.5F}));
    EXPECT_TRUE(data->SetGenlockInfo({0x23, 50.02F, 1125, 5000.5F}));
    EXPECT_TRUE(data->SetGenlockInfo({0x21, 50.02F, 1125, 5000.5F}));

    // Real-time flags: front panel bit 11, USB disks 12 and 13; other USB ids are refused.
    data->SetObtainFrontInfo(3);
    // The start value 0x0010 plus bit 11, 0x0800. The argument 3 sets just this one bit, so it
    // acts as on or off and not as a bit pattern.
    EXPECT_EQ(data->GetRealTimeChangeFlag(), 0x0810);
    LogCapture logs;
    data->setUDiskConnectInfo(1, static_cast<EUSBID>(3));
    EXPECT_FALSE(data->getUDiskConnectInfo(static_cast<EUSBID>(3)));
    // The set and the get each log the refused id once, so the capture has to start before both
    // calls.
    EXPECT_EQ(logs.count("usdbID 3 is not exist"), 2u);
    EXPECT_EQ(data->GetRealTimeChangeFlag(), 0x0810);
    data->setUDiskConnectInfo(1, USBID_2);
    EXPECT_TRUE(data->getUDiskConnectInfo(USBID_2));
    EXPECT_FALSE(data->getUDiskConnectInfo(USBID_1));
    // The second disk adds bit 13, 0x2000, to 0x0810. Bit 12 of the first disk stays clear.
    EXPECT_EQ(data->GetRealTimeChangeFlag(), 0x2810);
    // The reset leaves the status records alone.
    data->BasicDataInit(0, 0);
    // A reset of these flags would show as the start value 0x0010.
    EXPECT_EQ(data->GetRealTimeChangeFlag(), 0x2810);
    EXPECT_TRUE(data->getDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, work));
}

}  // namespace
