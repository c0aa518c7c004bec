// The IP input card: its part of the board information, its file, its factory networks and the
// firmware blocks it takes.
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Records that feed() builds carry this slot; the test that needs a card without ports puts a
// second one at 4098.
constexpr uint16_t kIpSlot = 4097;

// The card data of a chip-3 record: status byte, port count, port records and the SIP server.
struct SCardData {
    uint8_t status = 0;
    // Independent of ports.size(): when no port records are given, the record still announces two
    // ports and their bytes stay zero. A test with more than two records has to raise it as well.
    uint8_t portCount = 2;
    std::vector<std::array<uint8_t, 30>> ports;
    std::array<uint8_t, 36> sip{};
    // Covers record offsets 32 to 195, 164 bytes in all. The SIP server record starts at 160 and
    // takes 36 bytes, so the default length ends exactly with it.
    std::size_t length = 196 - 32;
};

// Builds one 30-byte port record: type at 0, chip port at 1, state at 2, then address, mask and
// gateway from 4, the MAC from 16 and an extra word at 22. Bytes 24 to 29 stay zero. The chip port
// also ends the MAC, so two records differ there too.
std::array<uint8_t, 30> portRecord(uint8_t chipPort, uint8_t lastOctet, uint16_t extra = 0)
{
    std::array<uint8_t, 30> r{};
    r[0] = 40;  // port type
    r[1] = chipPort;
    r[2] = 1;
    // Bytes 2 and 3 form the state, low byte first: 1 and 0x05 are read back as 0x0501.
    r[3] = 0x05;
    const std::array<uint8_t, 12> net{192, 168, 1, lastOctet, 255, 255, 255, 0, 192, 168, 1, 1};
    std::copy(net.begin(), net.end(), r.begin() + 4);
    const std::array<uint8_t, 6> mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, chipPort};
    std::copy(mac.begin(), mac.end(), r.begin() + 16);
    r[22] = static_cast<uint8_t>(extra);
    r[23] = static_cast<uint8_t>(extra >> 8);
    return r;
}

// Places the fields by their offsets in the whole record and subtracts 32, where the card data
// begins. The result has exactly d.length bytes, so a test cuts a record by shortening the length
// and leaves the fields as they are.
Bytes cardData(const SCardData& d)
{
    Bytes data(d.length, 0);
    const auto put = [&](std::size_t recordOffset, const uint8_t* bytes, std::size_t n) {
        // Writing stops at the end of the data, so a cut record keeps the first bytes of the field
        // it ends in. With a length of 48, port record 1 starts at 70 - 32 = 38 and keeps 10 of
        // its 30 bytes.
        for (std::size_t i = 0; i < n && recordOffset - 32 + i < data.size(); ++i) {
            data[recordOffset - 32 + i] = bytes[i];
        }
    };
    put(32, &d.status, 1);
    put(33, &d.portCount, 1);
    // Port records 4 and 5 lie over the SIP server record.
    put(160, d.sip.data(), d.sip.size());
    // Record i starts at 40 + 30 * i, so record 4 lands on 160, the start of the SIP server
    // record. The ports are written last and win there; a test that looks at the SIP bytes has to
    // stay at four ports or fewer.
    for (std::size_t i = 0; i < d.ports.size(); ++i) {
        put(40 + 30 * i, d.ports[i].data(), 30);
    }
    return data;
}

// Puts one simulated IP card in service and feeds it chip records built from SCardData. What the
// card does in return is caught in two places: frames for the FPGA in `frames`, pushes to the
// hosts in `pushes`. SetUp empties both after the card is in service, so a test sees just the
// effects of its own calls.
class IpCardTest : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        card = putInService<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        pushes.clear();
        frames.queued.clear();
    }
    // Wraps the card data in a record for the given chip and hands it straight to the card. The
    // record object lives until the call returns, which the view passed to the card relies on.
    std::set<ESubBoardChangeFlag> feed(uint8_t chip, const Bytes& data)
    {
        const inputkit::CRecord record(inputkit::chipRecord(EBoard_IPx2In, chip, data, kIpSlot));
        return card->updateVideoInfo(record.view());
    }
    // Gives the message type byte of the queued frames, in queue order. It does not filter by
    // command, so a test clears the queue first when earlier steps may have sent something.
    std::vector<uint8_t> messageTypes()
    {
        std::vector<uint8_t> types;
        for (const auto& frame : frames.queued) {
            types.push_back(frame->data.get()[CArmToFpgaFrame::kRawHeaderSize + 38]);
        }
        return types;
    }

    RecordingFpgaOutput frames;
    CapturedPushes pushes;
    CInputBoardIPx2Simulator* card = nullptr;
};

}  // namespace

// The flags are the status byte masked with 0x0F: 0x30 gives 0 and 0xFF gives 0x0F. Bit 2 makes
// the card send message 9. The log line appears for nonzero flags; going from 0x04 back to 0 in
// the second case is not logged.
TEST_F(IpCardTest, StatusFlagsTakeTheLowBitsAndBitTwoAsksForTheDecodeStatus)
{
    struct Case {
        uint8_t status;
        uint8_t flags;
        bool request;
        bool logged;
    };
    for (const Case& c : std::vector<Case>{{0x04, 0x04, true, true},
                                           {0x30, 0x00, false, false},
                                           {0x0B, 0x0B, false, true},
                                           {0xFF, 0x0F, true, true}}) {
        frames.queued.clear();
        FpgaLogCapture log;
        SCardData d;
        d.status = c.status;
        EXPECT_TRUE(feed(3, cardData(d)).empty());
        EXPECT_EQ(card->GetIpcStatusFlag(), c.flags) << int(c.status);
        EXPECT_EQ(messageTypes(), c.request ? std::vector<uint8_t>{9} : std::vector<uint8_t>{}) << int(c.status);
        EXPECT_EQ(log.text().find("ipcStatusFlag=") != std::string::npos, c.logged) << int(c.status);
    }
}

TEST_F(IpCardTest, PortsAreCreatedOnceAndOnlyRealChangesArePushed)
{
    SCardData d;
    d.ports = {portRecord(0, 12), portRecord(1, 13)};
    d.sip[0] = 7;
    feed(3, cardData(d));
    auto ports = card->getPortSimulators<CEthernetInputPortSimulator*>();
    ASSERT_EQ(ports.size(), 2u);
    const auto info = ports[0]->GetNetPortInfo();
    // Port 0 was built with state bytes 1 and 5 and a MAC that ends in its chip port, 0.
    EXPECT_EQ(info.state, 0x0501);
    EXPECT_EQ(info.ip, (SIpv4{192, 168, 1, 12}));
    EXPECT_EQ(info.mac[5], 0);
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload0020"}, {"CUpload0023"}}));
    EXPECT_EQ(pushes.methods(), (std::vector<EUploadMethod>{UploadMethod_Active, UploadMethod_Active}));

    struct Case {
        const char* name;
        std::function<void(SCardData&)> change;
        bool pushed;
    };
    // The cases build on each other: `d` keeps the changes, and each record is compared with what
    // the card stored from the previous feeds. Reordering them changes what a case proves. Once
    // SIP byte 25 has been pushed, for example, the next case differs from the stored record in
    // byte 30 alone.
    const std::vector<Case> cases{
        {"same record", [](SCardData&) {}, false},
        {"extra word only", [](SCardData& c) { c.ports[1] = portRecord(1, 13, 0x1234); }, false},
        {"SIP byte 25", [](SCardData& c) { c.sip[25] = 9; }, true},
        {"SIP bytes 26-35 only", [](SCardData& c) { c.sip[30] = 9; }, false},
        {"port address", [](SCardData& c) { c.ports[0] = portRecord(0, 99); }, true},
    };
    for (const Case& c : cases) {
        pushes.clear();
        c.change(d);
        feed(3, cardData(d));
        EXPECT_EQ(!pushes.names().empty(), c.pushed) << c.name;
    }
    EXPECT_EQ(card->getPortSimulators<CEthernetInputPortSimulator*>().size(), 2u);
    EXPECT_EQ(card->GetSipServerInfos().size(), 1u);
    EXPECT_EQ(card->GetSipServerInfos()[0].bytes[30], 0) << "a change of the uncompared bytes is not stored";
}

// The port count is capped at six although nine whole records are present. The length, 278,
// reaches offset 310, the end of record 8, so the cap and not a lack of data decides.
TEST_F(IpCardTest, NinePortsAreReadAsSixAndACutRecordReadsOnlyWhatItHolds)
{
    SCardData d;
    d.portCount = 9;
    for (uint8_t i = 0; i < 9; ++i) {
        d.ports.push_back(portRecord(i, static_cast<uint8_t>(20 + i)));
    }
    d.length = 40 + 30 * 9 - 32;
    feed(3, cardData(d));
    EXPECT_EQ(card->getPortSimulators<CEthernetInputPortSimulator*>().size(), 6u);

    // A record that ends inside port record 1: port 0 is read, nothing past the end.
    auto* fresh = putInService<CInputBoardIPx2Simulator>(4098, EBoard_IPx2In, BoardSet_Input);
    ASSERT_NE(fresh, nullptr);
    SCardData cut;
    cut.ports = {portRecord(0, 30), portRecord(1, 31)};
    // 48 bytes reach record offset 80. Port record 0 ends at 70 and fits; record 1 would need 100,
    // and the SIP server record at 160 is absent altogether.
    cut.length = 40 + 30 + 10 - 32;
    const inputkit::CRecord record(inputkit::chipRecord(EBoard_IPx2In, 3, cardData(cut), 4098));
    fresh->updateVideoInfo(record.view());
    EXPECT_EQ(fresh->getPortSimulators<CEthernetInputPortSimulator*>().size(), 1u);
    EXPECT_TRUE(fresh->GetSipServerInfos().empty());
}

TEST_F(IpCardTest, ChipZeroOnlyChecksItsLengthAndOtherChipsAreIgnored)
{
    struct Case {
        uint8_t chip;
        std::size_t length;
        bool logged;
    };
    // For chip 0, 527 bytes are reported as too short and 528 are not. Status 0x04 and a port
    // record are supplied on purpose: on chip 3 they would send a request and create a port, so
    // the two checks after the loop show that these chips do neither.
    for (const Case& c : std::vector<Case>{{0, 527, true}, {0, 528, false}, {1, 0, false}, {2, 600, false}}) {
        FpgaLogCapture log;
        SCardData d;
        d.status = 0x04;
        d.length = c.length;
        d.ports = {portRecord(0, 12)};
        feed(c.chip, cardData(d));
        EXPECT_EQ(log.text().find("ASSERT_PRINTF:  InputBoardIPx2Simulator:404") != std::string::npos, c.logged)
            << int(c.chip) << " " << c.length;
    }
    EXPECT_TRUE(card->getPortSimulators<CEthernetInputPortSimulator*>().empty());
    EXPECT_TRUE(frames.queued.empty());
}

TEST_F(IpCardTest, FileKeysRoundTripWithAddressesAsLittleEndianNumbers)
{
    SCardData d;
    d.ports = {portRecord(0, 12), portRecord(1, 13)};
    feed(3, cardData(d));
    card->updateAllPortIdx();
    card->initPort();
    card->SetIpcDecodeMode(1);
    CIpcJointListData& joints = *card->getIpcJointListData();
    tagSVibIpcJointInfo joint;
    // The id comes from the list and has to be taken first, because the calls below store and
    // select the configuration by it. The first one given out here is 2.
    joints.AddVibIpcJointID(joint.id);
    joint.name = "north wall";
    joint.ipcCnt = 2;
    joint.row = 1;
    joint.column = 2;
    joint.totalWidth = 3840;
    joint.totalHeight = 1080;
    joint.ipcs = {{1, 7, 0, 0, 0, 1920, 1080}, {2, 8, 0, 1920, 0, 1920, 1080}};
    joints.AddVibIpcJoint(joint);
    joints.SetVibIpcJointInfo(joint.id, joint);
    joints.LoadVibIpcJoint(joint.id);

    nlohmann::json saved;
    ASSERT_TRUE(card->paramToJson(saved));
    EXPECT_EQ(saved["vibNetPortDecodeMethod"], 1);
    const auto& list = saved["vibIpcJointConfigListInfo"];
    EXPECT_EQ(list["vibIJCLI_lastId"], 2);
    EXPECT_EQ(list["vibIJCLI_currentUseId"], 2);
    EXPECT_EQ(list["vibIJCLI_configArr"][0]["vibIJCLICA_configName"], "north wall");
    EXPECT_EQ(list["vibIJCLI_configArr"][0]["vibIJCLICA_ipcArr"][1]["vibIJCLICAIA_x"], 1920);
    EXPECT_EQ(list["vibIJCLI_configArr"][0]["vibIJCLICA_ipcArr"][1]["vibIJCLICA_locationId"], 2);
    const auto& ports = saved["videoInputBoardInfo"]["videoInfo"];
    ASSERT_EQ(ports.size(), 2u);
    // The first octet is the lowest byte: 192 + 168 * 256 + 1 * 65536 + 12 * 16777216 = 201435328.
    EXPECT_EQ(ports[0]["videoNetPort"][0]["videoNPIP"], 201435328u);  // 192.168.1.12
    EXPECT_EQ(ports[0]["videoNetPort"][0]["videoNPDHCP"], 0);
    EXPECT_EQ(ports[1]["videoIdx"], 1);

    // Everything changed, then the file read back.
    card->Init();
    // Overwriting the networks makes sure that the addresses checked after the load come from the
    // file and not from what the ports still held.
    for (auto* port : card->getPortSimulators<CEthernetInputPortSimulator*>()) {
        port->SetVideoPortNetwork(tagSSVibPortNetwork{});
    }
    ASSERT_TRUE(card->loadParamFromJson(saved));
    EXPECT_EQ(card->GetIpcDecodeMode(), 1);
    tagSVibIpcJointInfo loaded;
    ASSERT_TRUE(joints.GetVibCurrentIpcJointInfoInUse(loaded));
    EXPECT_EQ(loaded.name, "north wall");
    EXPECT_EQ(loaded.totalWidth, 3840u);
    ASSERT_EQ(loaded.ipcs.size(), 2u);
    EXPECT_EQ(loaded.ipcs[1].ipcId, 8);
    const auto back = card->getPortSimulators<CEthernetInputPortSimulator*>();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->GetVideoPortNetwork().ip, (SIpv4{192, 168, 1, 12}));
    EXPECT_EQ(back[1]->GetVideoPortNetwork().ip, (SIpv4{192, 168, 0, 13}));
    EXPECT_EQ(back[1]->GetVideoPortNetwork().dhcp, 0);

    // Without the joint object the load reports false and keeps the joints.
    nlohmann::json partial = saved;
    partial.erase("vibIpcJointConfigListInfo");
    EXPECT_FALSE(card->loadParamFromJson(partial));
    EXPECT_EQ(joints.GetVibIpcJointVectorCnt(), 1u);
    // An in-use id that names no configuration leaves none in use; the saved last id stays.
    nlohmann::json dangling = saved;
    // The id 77 is paired with an empty configuration list, so the load succeeds but finds nothing
    // to put in use.
    dangling["vibIpcJointConfigListInfo"]["vibIJCLI_currentUseId"] = 77;
    dangling["vibIpcJointConfigListInfo"]["vibIJCLI_configArr"] = nlohmann::json::array();
    EXPECT_TRUE(card->loadParamFromJson(dangling));
    EXPECT_EQ(joints.GetVibIpcJointVectorCnt(), 0u);
    uint16_t lastId = 0;
    joints.GetVibIpcJointLastID(lastId);
    EXPECT_EQ(lastId, 2);
    // Starts at a value that is not expected, so the 0 below proves that the call wrote it.
    uint16_t inUse = 99;
    joints.GetVibIpcJointCurrentIDInUse(inUse);
    EXPECT_EQ(inUse, 0);
}

TEST_F(IpCardTest, InitPortGivesAlternateFactoryNetworksAndSendsOneNetworkFrame)
{
    SCardData d;
    d.ports = {portRecord(0, 12), portRecord(1, 13)};
    feed(3, cardData(d));
    card->updateAllPortIdx();
    frames.queued.clear();
    card->initPort();
    const auto ports = card->getPortSimulators<CEthernetInputPortSimulator*>();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]->GetVideoPortNetwork(),
              (tagSSVibPortNetwork{0, {192, 168, 1, 12}, {255, 255, 255, 0}, {192, 168, 1, 1}, 0}));
    EXPECT_EQ(ports[1]->GetVideoPortNetwork(),
              (tagSSVibPortNetwork{0, {192, 168, 0, 13}, {255, 255, 255, 0}, {192, 168, 0, 1}, 0}));
    EXPECT_EQ(messageTypes(), (std::vector<uint8_t>{1}));
    // The setter returns whether the mode changed: 0 is the mode the card already has. Init
    // returns false below for lack of joint configurations, yet still puts the mode back to 0.
    EXPECT_FALSE(card->SetIpcDecodeMode(0));
    EXPECT_TRUE(card->SetIpcDecodeMode(1));
    EXPECT_FALSE(card->Init()) << "no joint configuration to clear";
    EXPECT_EQ(card->GetIpcDecodeMode(), 0);
}

TEST_F(IpCardTest, AnFpgaBlockIsRecordedOnTheChipItsNumberSelects)
{
    // A block the card does not match: the base's result, nothing recorded elsewhere.
    tagSFirmwarePack pack;
    pack.header.boardType = static_cast<ESubBoardID>(0x25);
    pack.header.chipType = 0;  // an FPGA block
    pack.header.chipIndex = 1;
    EXPECT_NE(card->matchFirmwarePack(&pack), E_UnpackSuccess);
    // A null pack is answered with a mismatch code and is not dereferenced.
    EXPECT_EQ(card->matchFirmwarePack(nullptr), E_ProgramTypeMisMatch);
}
