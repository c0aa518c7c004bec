// Which net ports of an output card are backup ports, as the card's FPGA is told.
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
// The expected frame for one chip. The port count stands little-endian at body bytes 12 and 13,
// and the bitmap follows from byte 14; it may be empty.
Bytes backupFrame(uint16_t slot, uint8_t type, uint8_t chip, uint16_t count, const Bytes& bitmap)
{
    Bytes body{0x36,
               0,
               0,
               0,
               0x3C,
               0x1E,
               0x10,
               0x04,
               0,
               0,
               0,
               0,
               static_cast<uint8_t>(count & 0xFF),
               static_cast<uint8_t>(count >> 8)};
    body.insert(body.end(), bitmap.begin(), bitmap.end());
    return onWire(frame(slot, type, 0, 0, chip, body));
}

// Positions index the card's port list, not chips or chip ports. Each port is written, so one that
// is not listed is explicitly set to no backup.
void setBackups(COutputBoardSimulator& card, std::initializer_list<std::size_t> positions)
{
    const std::vector<CNetportSimulator*> ports = card.getPortSimulators<CNetportSimulator*>();
    for (std::size_t k = 0; k < ports.size(); ++k) {
        ports[k]->SetOutputPortBackup(
            {static_cast<uint8_t>(std::find(positions.begin(), positions.end(), k) != positions.end() ? 1 : 0)});
    }
}
}  // namespace

class NetportBackupFrames : public FrameModelTest {};

TEST_F(NetportBackupFrames, BitmapOfEachCardsOwnPortsOnEveryChip)
{
    // Twenty ports on one chip, backups at list positions 1 and 10.
    auto* twenty = putInService<CNetportBoardSimulator>(4106, kNetportCard, BoardSet_Output);
    ASSERT_NE(twenty, nullptr);
    // Twenty ports need three bitmap bytes. Position 1 is bit 1 of the first byte (0x02), position
    // 10 is bit 2 of the second (0x04), and the third byte covers positions 16 to 19.
    for (uint8_t i = 0; i < 20; ++i) {
        twenty->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(i), SGlobalPort(i), i);
    }
    setBackups(*twenty, {1, 10});
    // Two chips; only its own first port is a backup.
    auto* twoChips = netportCard(4107, {{0, 0}, {0, 1}, {3, 2}});
    ASSERT_NE(twoChips, nullptr);
    setBackups(*twoChips, {0});

    const std::vector<Bytes> expected{backupFrame(4106, 0x84, 0, 20, {0x02, 0x04, 0x00}),
                                      backupFrame(4107, 0x84, 0, 3, {0x01}), backupFrame(4107, 0x84, 3, 3, {0x01})};
    const auto frames =
        CArmToFpgaFrame::setNetportBackup_ex(std::list<SBoard>{twoChips->getBoardKey(), twenty->getBoardKey()});
    // Device board-list order, not key order.
    EXPECT_EQ(lanFrames(frames), expected);
    EXPECT_EQ(frames.front()->slot, 4106);
    EXPECT_EQ(frames.front()->interval.value, 1000u);
    // Called without keys, the builder covers the same two cards, and the sending form below packs
    // the same frames into one composite.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setNetportBackup_ex()), expected);
    CArmToFpgaFrame::setNetportBackup();
    ASSERT_EQ(out.composites.size(), 1u);
    EXPECT_EQ(lanFrames(wrappersOf(out.composites[0])), expected);
}

TEST_F(NetportBackupFrames, CardWithoutNetPortsStillTellsEachChipOfNone)
{
    auto* video = putInService<CVideoOutputBoardSimulator>(4108, static_cast<ESubBoardID>(0xA0), BoardSet_Output);
    ASSERT_NE(video, nullptr);
    // This port is no net port, so the card reports a count of 0 and no bitmap bytes, yet its chip
    // 1 still gets a frame. The input card named beside it gets none.
    video->createPortSimulator<COutputPortSimulator>(SAllChipIdx(1), SFpgaChipPort(0), SGlobalPort(0), 0);
    auto* input = putInService<CInputBoardSimulator>(4096, Board_HDMIx4In, BoardSet_Input);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(
        lanFrames(CArmToFpgaFrame::setNetportBackup_ex(std::list<SBoard>{video->getBoardKey(), input->getBoardKey()})),
        std::vector<Bytes>{backupFrame(4108, 0xA0, 1, 0, {})});
}
