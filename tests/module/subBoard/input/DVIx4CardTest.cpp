// The DVI x4 input card: the double-4K slot rule, the decoding of its video record (port cap,
// dual-link ports, change flags), its audio levels, link state, exchange numbering and
// temperatures, on a product whose slots differ in kind.
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorDVIx4.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::SPort;

namespace {

constexpr ESubBoardID kDvi = Board_DVIx4In;
// The product with both kinds of input slot: 4096 to 4103 take double-4K cards, 4104 does not.
constexpr uint16_t kDoubleSlot = 4096;
constexpr uint16_t kSingleSlot = 4104;

// The slot configuration of `id` in place of the device's for the scope.
class CScopedProductSlots {
public:
    explicit CScopedProductSlots(EDeviceID id) : m_id(id)
    {
        m_old = CDeviceSimulator::getInstance()->setSlotConfigForTesting(
            CDifferenceTypeFactory::createDifferenceTypeObj<CDeviceSlotConfig*>("CDeviceSlotConfig"));
    }
    ~CScopedProductSlots() { CDeviceSimulator::getInstance()->setSlotConfigForTesting(std::move(m_old)); }

private:
    boardkit::CScopedDeviceId m_id;
    std::unique_ptr<CDeviceSlotConfig> m_old;
};

// A port entry of the video record: where the port sits on the chip, then what it reports.
struct SEntry {
    uint8_t chipPort;
    SPort port;
};

// The video data of chip 0 (560 bytes unless told otherwise) with `entries`, `count` announced.
std::vector<uint8_t> videoRecord(const std::vector<SEntry>& entries, uint8_t link = 1, std::size_t length = 560)
{
    std::vector<SPort> ports;
    for (const SEntry& e : entries) {
        ports.push_back(e.port);
    }
    std::vector<uint8_t> data = inputkit::videoData(std::max<std::size_t>(length, 27 + 96 * ports.size()), ports, link);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        data[27 + 96 * i + 1] = entries[i].chipPort;
    }
    data.resize(length);
    return data;
}

class DVIx4Card : public inputkit::InputCardTest {
protected:
    CScopedProductSlots m_slots{EDeviceID::Tessel};

    CInputBoardSimulatorDVIx4* card(uint16_t slot = kDoubleSlot)
    {
        // The card registers itself: the device's own factory path makes it.
        auto* created =
            dynamic_cast<CInputBoardSimulatorDVIx4*>(device()->createSubBoardSimulator(slot, kDvi, BoardSet_Input, 1));
        boardkit::drainHotPlugDeliveries();
        return created;
    }
    static std::set<ESubBoardChangeFlag> decode(CInputBoardSimulatorDVIx4& c, uint8_t chip,
                                                const std::vector<uint8_t>& data)
    {
        return c.updateVideoInfo(CRecord(chipRecord(kDvi, chip, data, c.GetSlot())).view());
    }
    // (port number on the chip, port type) of every port, in board order.
    static std::vector<std::pair<int, int>> ports(CInputBoardSimulatorDVIx4& c)
    {
        std::vector<std::pair<int, int>> out;
        for (CInputPortSimulator* p : c.getPortSimulators<CInputPortSimulator*>()) {
            out.emplace_back(p->GetPortIdxToChip().value, p->GetPortType());
        }
        return out;
    }
    static CInputPortSimulator* port(CInputBoardSimulatorDVIx4& c, uint8_t chipPort)
    {
        return c.getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(chipPort));
    }
};

}  // namespace

TEST_F(DVIx4Card, OutsideTheDoubleFourKSlotsItHasErrorTwoAndNoPorts)
{
    CInputBoardSimulatorDVIx4* single = card(kSingleSlot);
    ASSERT_NE(single, nullptr);
    // The product refuses the type there too (error 5).
    EXPECT_EQ(single->getErrorCode(),
              (std::set<EBoardErrorCode>{BoardError_SlotUnsupported, BoardError_TypeRefusedInSlot}));
    EXPECT_EQ(single->getPortCount(), 0u);
    EXPECT_TRUE(decode(*single, 0, videoRecord({{0, SPort{}}, {1, SPort{}}})).empty());
    EXPECT_TRUE(ports(*single).empty());
    EXPECT_FALSE(single->checkSlot());

    CInputBoardSimulatorDVIx4* good = card(kDoubleSlot);
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->getErrorCode().empty());
    EXPECT_EQ(good->getPortCount(), 4u);

    // The same card object taken again for a double-4K slot gets its ports back.
    single->SetBoardKey(kDoubleSlot + 1, kDvi, BoardSet_Input, 1);
    EXPECT_TRUE(single->checkSlot());
    EXPECT_TRUE(single->getErrorCode().empty());
    EXPECT_EQ(single->getPortCount(), 4u);
}

TEST_F(DVIx4Card, DecodesAtMostFourPortsTheOddChipPortsDualLink)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    SPort reported;
    reported.signalType = 16;
    std::vector<SEntry> entries;
    for (uint8_t i = 0; i < 6; ++i) {
        entries.push_back({i, reported});
    }
    const std::set<ESubBoardChangeFlag> flags = decode(*c, 0, videoRecord(entries));
    EXPECT_EQ(flags.count(SubBoardChange_Signal), 1u);
    EXPECT_EQ(ports(*c), (std::vector<std::pair<int, int>>{{0, 16}, {1, 22}, {2, 16}, {3, 22}}));
    std::vector<int> exchange;
    for (CInputPortSimulator* p : c->getPortSimulators<CInputPortSimulator*>()) {
        exchange.push_back(p->getExchangeIdx());
    }
    EXPECT_EQ(exchange, (std::vector<int>{0, 1, 6, 3}));

    // Entries naming other chip ports find no room on a full card.
    LogCapture log;
    EXPECT_TRUE(decode(*c, 0, videoRecord({{9, reported}})).empty());
    EXPECT_EQ(ports(*c).size(), 4u);
    EXPECT_EQ(log.count(spdlog::level::err, "chip port 9 refused"), 1u);
}

TEST_F(DVIx4Card, TheSignalRecordOfAPort)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    SPort p;
    p.signalType = 160;  // a kind whose speed bit counts; the port is made dual-link all the same
    p.speedBit = true;
    p.width = 2560;
    p.height = 1600;
    p.clockCount = 125000000 / 60;
    p.format = 0xFF;
    p.formatHigh = 1;
    decode(*c, 0, videoRecord({{1, p}}));
    ASSERT_NE(port(*c, 1), nullptr);
    EXPECT_EQ(port(*c, 1)->GetPortType(), 22);
    const tagSVibEachSignalInfo signal = port(*c, 1)->getVideoSource()->GetSignalInfo();
    // Values, not references: the record is packed and a reference to a field could be misaligned.
    EXPECT_EQ(+signal.flags, 1);
    EXPECT_EQ(+signal.speedLevel, 1);
    EXPECT_EQ(+signal.width, 2560);
    EXPECT_EQ(+signal.height, 1600);
    EXPECT_EQ(+signal.videoFormat, 0x1F) << "bits 0-4 only";
    EXPECT_EQ(+signal.clockCount, 125000000u / 60);
    EXPECT_EQ(+signal.hsyncNum, 1125);
    EXPECT_EQ(+signal.timingB, 77);
    EXPECT_FLOAT_EQ(+signal.freq, (1.25e8F / static_cast<float>(125000000 / 60) + 0.005F) * 100.0F);
}

TEST_F(DVIx4Card, ChangeFlagsOfSignalHdcpAndAudio)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    SPort p;
    p.signalType = 16;
    ASSERT_EQ(decode(*c, 0, videoRecord({{0, p}})).count(SubBoardChange_Signal), 1u);
    EXPECT_TRUE(decode(*c, 0, videoRecord({{0, p}})).empty()) << "the same report again changes nothing";

    p.hdcp = 2;
    EXPECT_EQ(decode(*c, 0, videoRecord({{0, p}})), std::set<ESubBoardChangeFlag>{SubBoardChange_Hdcp});

    p.sampleRate = 48012;
    p.maxLevel = 77;
    EXPECT_EQ(decode(*c, 0, videoRecord({{0, p}})), std::set<ESubBoardChangeFlag>{SubBoardChange_AudioInfo});
    CAudioSource* audio = port(*c, 0)->getAudioSource();
    EXPECT_EQ(audio->getAudioInputBoardInfo().samplingRate, 48000u);
    EXPECT_EQ(audio->getAudioMaxSignalInfo(), 0) << "the levels come from the audio FPGA";
}

TEST_F(DVIx4Card, TheAudioFpgaGivesEachPortTheMeanOfItsTwoChannelLevels)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    decode(*c, 0, videoRecord({{0, SPort{}}, {2, SPort{}}}));
    std::vector<uint8_t> levels(38, 0);
    levels[4] = 10;  // chip port 0
    levels[5] = 21;
    levels[8] = 200;  // chip port 2
    levels[9] = 255;
    EXPECT_TRUE(decode(*c, 2, levels).empty());
    EXPECT_EQ(port(*c, 0)->getAudioSource()->getAudioMaxSignalInfo(), 15);
    EXPECT_EQ(port(*c, 2)->getAudioSource()->getAudioMaxSignalInfo(), 227);

    LogCapture log;
    levels.resize(37);
    levels[4] = 0;
    EXPECT_TRUE(decode(*c, 2, levels).empty());
    EXPECT_EQ(port(*c, 0)->getAudioSource()->getAudioMaxSignalInfo(), 15);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:  CInputBoardSimulatorDVIx4.cpp:"), 1u);
}

TEST_F(DVIx4Card, AShortVideoRecordChangesNothing)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    LogCapture log;
    EXPECT_TRUE(decode(*c, 0, videoRecord({{0, SPort{}}}, 1, 559)).empty());
    EXPECT_TRUE(ports(*c).empty());
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:  CInputBoardSimulatorDVIx4.cpp:"), 1u);
    EXPECT_FALSE(decode(*c, 0, videoRecord({{0, SPort{}}}, 1, 560)).empty());
}

TEST_F(DVIx4Card, TheLinkOfTheVideoFpgaSetsAndClearsErrorSeven)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    const CRecord down(chipRecord(kDvi, 0, videoRecord({}, 0), kDoubleSlot));
    EXPECT_EQ(c->checkFpgaPhyLink(down.view()), BoardError_FpgaLinkDown);
    EXPECT_EQ(c->getErrorCode().count(BoardError_FpgaLinkDown), 1u);
    // The ARM's record says nothing of the link.
    EXPECT_EQ(c->checkFpgaPhyLink(CRecord(chipRecord(kDvi, 1, videoRecord({}, 1), kDoubleSlot)).view()),
              BoardError_FpgaLinkDown);
    const CRecord up(chipRecord(kDvi, 0, videoRecord({}, 1), kDoubleSlot));
    EXPECT_EQ(c->checkFpgaPhyLink(up.view()), BoardError_None);
    EXPECT_TRUE(c->getErrorCode().empty());
    EXPECT_TRUE(c->isNetportLinked());
}

TEST_F(DVIx4Card, TemperaturesOnlyFromRecordsOfACardInPlace)
{
    CInputBoardSimulatorDVIx4* c = card();
    ASSERT_NE(c, nullptr);
    auto temperature = [&] {
        tagSBoardTempChipInfo* info = c->GetChipTempInfo(SAllChipIdx(0));
        return info != nullptr ? info->temperature : 0;
    };
    boardinfo::SRecord r = chipRecord(kDvi, 0);
    r.temperatureWord = 0xC210;
    r.inPlace = false;
    c->updateTemperature(CRecord(r).view());
    EXPECT_EQ(temperature(), 0);
    r.inPlace = true;
    r.boardType = 0;
    c->updateTemperature(CRecord(r).view());
    EXPECT_EQ(temperature(), 0);
    r.boardType = static_cast<uint8_t>(kDvi);
    c->updateTemperature(CRecord(r).view());
    EXPECT_NE(temperature(), 0);
}
