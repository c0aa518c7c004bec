#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
constexpr uint16_t kTableBodyLength = 542;
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// STAND-IN: the register values of the products' frequency plans come with the
// products' PLL items. Until then each table holds zeros, and the HDBaseT
// card's plan differs from the free-running plan in its six bytes, so that the
// three plans stay told apart on the wire.
Si5345Table makeTable(uint8_t mark, bool hdbtBytes)
{
    Si5345Table table{};
    table[0] = mark;
    if (hdbtBytes) {
        for (std::size_t i = 1; i <= 5; ++i) {
            table[i] = 0xA8;
        }
    }
    return table;
}
}  // namespace

const Si5345Table& si5345_registers_moraine_tessel_default()
{
    static const Si5345Table table = makeTable(0x00, false);
    return table;
}

const Si5345Table& si5345_registers_moraine_tessel_in()
{
    static const Si5345Table table = makeTable(0x01, false);
    return table;
}

const Si5345Table& si5345_registers_quillon_out()
{
    static const Si5345Table table = makeTable(0xA8, true);
    return table;
}

CArmToFpgaPLLConfig::CArmToFpgaPLLConfig(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
    for (SI5345ChipIdx idx = 0; idx <= 4; ++idx) {
        m_chipStatus[idx] = SI5345ChipStatus_Unknown;
    }
}

SI5345ChipStatus CArmToFpgaPLLConfig::GetSI5345ChipStatus(SI5345ChipIdx idx) const
{
    const auto found = m_chipStatus.find(idx);
    return found != m_chipStatus.end() ? found->second : SI5345ChipStatus_Unknown;
}

void CArmToFpgaPLLConfig::SetSI5345ChipStatus(SI5345ChipIdx idx, SI5345ChipStatus status)
{
    const auto found = m_chipStatus.find(idx);
    if (found != m_chipStatus.end()) {
        found->second = status;
    }
}

std::shared_ptr<SFrameWrapper> CArmToFpgaPLLConfig::tableFrame(const SPllHeader& header, SI5345ChipIdx chip,
                                                               const uint8_t* table, const std::string& text)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(header.slot, header.boardType, 0, kTableBodyLength, kCommandPll, 0, 1, header.screenFlag,
                  header.screenIdx);
    cmd.putU8(kBody + 2, kRoutineSi5345Table);
    cmd.putU8(kBody + 3, chip);
    cmd.putU16(kBody + 6, static_cast<uint16_t>(kSi5345TableSize));
    cmd.putU16(kBody + 8, static_cast<uint16_t>(kSi5345TableSize));
    std::copy(table, table + kSi5345TableSize, cmd.frame + kBody + 10);
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text);
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex(const std::list<SBoard>& boards)
{
    bool videoScreen = false;
    for (CVideoOutputBoardSimulator* board : device()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(boards, 1)) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        if (screen != nullptr && screen->GetOGScreenType() == 0) {
            videoScreen = true;
            break;
        }
    }
    if (!videoScreen) {
        return {};
    }
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        spdlog::warn("getFirstSubBoardSimulator<CBackBoardSimulator*> nullptr");
        return {};
    }
    if (backBoard->getOdckChip() == 0) {
        return setPLLConfig_ex_vora_5338_01(boards);
    }
    return {};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (backBoard == nullptr) {
        spdlog::warn("getFirstSubBoardSimulator<CBackBoardSimulator*> nullptr");
        return {};
    }
    FrameList frames;
    for (const auto& screen : screens) {
        if (screen == nullptr || screen->GetOGScreenType() != 0) {
            continue;
        }
        const std::list<SBoard> keys = screen->getOutputPort()->getOutputBoardKeys();
        // STAND-IN: the Si5345 tables over boards (routine 3, which follows each screen's vsync
        // source) land with the screens' vsync; until then a back board with Si5345 chips gets
        // nothing here.
        if (backBoard->getOdckChip() == 0) {
            frames.splice(frames.end(), setPLLConfig_ex_vora_5338_01(keys));
        }
    }
    return frames;
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03(std::shared_ptr<COutputGroup> screen,
                                                                                 const std::vector<uint8_t>& table)
{
    if (screen == nullptr || table.size() != kSi5345TableSize) {
        return {};
    }
    // The chip of the screen's lowest card: chip 0 clocks FPGA slots 0x1010-0x1012.
    SI5345ChipIdx chip = 0;
    const std::list<COutputBoardSimulator*> boards =
        device()->getSubBoardSimulators<COutputBoardSimulator*>(screen->getOutputPort()->getOutputBoardKeys(), 0);
    const auto lowest = std::min_element(boards.begin(), boards.end(),
                                         [](auto* a, auto* b) { return a->GetSlotToFPGA() < b->GetSlotToFPGA(); });
    if (lowest != boards.end()) {
        const uint16_t slot = (*lowest)->GetSlotToFPGA();
        chip = slot >= 0x1010 && slot <= 0x1012 ? 0 : 1;
    }
    return {tableFrame(SPllHeader{}, chip, table.data(), "setPLLConfig_ex_vora_5345_03")};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03_hdbt(uint16_t slot,
                                                                                      ESubBoardID boardType)
{
    auto* board = device()->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, boardType, 1);
    if (board == nullptr) {
        spdlog::info("HDBTBoard is nullptr, line:{} slot:{}, boardType:{}", 740, slot, static_cast<int>(boardType));
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
    if (screen == nullptr) {
        spdlog::info("pOG is nullptr, line:{} slot:{}, boardType:{}", 747, slot, static_cast<int>(boardType));
        return {};
    }
    if (screen->GetOGScreenType() != 0) {
        spdlog::debug("GetOGScreenType is not videoPort, line:{} slot:{}, boardType:{}", 777, slot,
                      static_cast<int>(boardType));
        return {};
    }
    const SPllHeader header{slot, boardType, true, screen->getOutputGroupIdx().getValue()};
    SetSI5345ChipStatus(0, SI5345ChipStatus_Default);
    return {tableFrame(header, 0, si5345_registers_quillon_out().data(), "setPLLConfig_ex_vora_5345_03_hdbt")};
}

CArmToFpgaPLLConfig::FrameList CArmToFpgaPLLConfig::setPLLConfig_ex_vora_5345_03_default()
{
    if (device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return {};
    }
    FrameList frames;
    for (SI5345ChipIdx chip = 0; chip <= 1; ++chip) {
        SetSI5345ChipStatus(chip, SI5345ChipStatus_Default);
        spdlog::debug("qmd_lcdchip Idx:{} mode is {}", chip, 0);
        frames.push_back(tableFrame(SPllHeader{}, chip, si5345_registers_moraine_tessel_default().data(),
                                    "setPLLConfig_ex_vora_5345_03_default"));
    }
    return frames;
}
