// Brightness and red, green and blue levels of every output port, and a
// screen's automatic brightness.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/color/CColorTemperature.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr uint8_t kCommandBright = 0x80;
constexpr uint8_t kSubCommandNetport = 0x01;
constexpr uint8_t kSubCommandVideoOutput = 0x02;
constexpr uint8_t kCommandAutoBright = 0x58;
constexpr uint16_t kAutoBrightBodyLength = 15;
constexpr std::size_t kBrightBody = tagSA2FCmdDeal::kOffsetCommand;
// Record bytes start six bytes after the command byte, so a body is 6 + 8 * n bytes long for n
// records.
constexpr std::size_t kRecordsOffset = 6;
constexpr std::size_t kRecordSize = 8;
// A net-port card's frame has room for this many port records.
constexpr std::size_t kMaxNetportRecords = 41;
// Levels of 0..10000 become 0..255.
constexpr double kLevelStep = 39.22;
constexpr uint8_t kHDBaseTx4Out = 0xA8;
constexpr uint8_t kLinearFlag = 0x02;

using Record = std::array<uint8_t, kRecordSize>;

// A screen's colour temperature record and the gains it gives.
struct SScreenLevels {
    // Bit 0x02 selects linear levels for net ports; without it they go through a power curve.
    uint8_t flag = 0;
    uint16_t bright = 0;
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    float gr = 1.0F;
    float gg = 1.0F;
    float gb = 1.0F;
    float factor = 1.0F;
    // While this is set, the first four bytes of a port's record are forced to 255, whatever the
    // levels are.
    bool measuring = false;
};

tagSColorTempDeviceData deviceColorData()
{
    // Without a helper or basic data the default-constructed record is returned, so the caller
    // needs no failure check.
    tagSColorTempDeviceData data;
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr) {
        basic->GetConvertCoefficient(data.convertCoefficient.data(), CBasicData::kConvertCoefficientBytes);
        data.vpMiscellaneous = basic->GetVpMiscellaneous();
    }
    return data;
}

SScreenLevels screenLevels(const std::shared_ptr<COutputGroup>& screen)
{
    // The screen is dereferenced without a check, so callers must test it for null first, as both
    // brightness builders do.
    SScreenLevels levels;
    COutputGroupColor* color = screen->getColor();
    const std::array<uint8_t, 9> record = color->GetOGColorTemperature().toBytes();
    // Values are little-endian: bytes 0x10 0x27 read as 0x2710 = 10000. The five fields fill the
    // nine bytes exactly: the flag at 0, then 16-bit values at 1, 3, 5 and 7.
    const auto u16 = [&record](std::size_t at) { return static_cast<uint16_t>(record[at] | (record[at + 1] << 8)); };
    levels.flag = record[0];
    const uint16_t kelvin = u16(1);
    levels.red = u16(3);
    levels.green = u16(5);
    levels.blue = u16(7);
    levels.bright = color->GetOGBright();
    levels.measuring = (screen->getRealTimeParam()->GetOGRealTimeParam().measuringColorSpace & 1) != 0;
    CColorTemperature temperature(screen, deviceColorData());
    // The gains and the factor come back through the last four arguments, so the red, green and
    // blue levels must have been read from the record before this call.
    temperature.GetColorTempPrecise(kelvin, levels.red, levels.green, levels.blue, levels.gr, levels.gg, levels.gb,
                                    levels.factor);
    return levels;
}

// A level as a record byte: gains or port brightness above 100 % stop at 255
// rather than wrap.
uint8_t toByte(double value)
{
    // The fraction is cut off, not rounded: 254.97 becomes 254. Callers that want rounding add 0.5
    // beforehand. Clamping comes before the cast because converting an out-of-range double to
    // uint8_t is undefined.
    return static_cast<uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0));
}

// The frames of one card: every chip gets all the card's records.
void appendCardFrames(CArmToFpgaFrame::FrameList& frames, COutputBoardSimulator& card, uint8_t subCommand,
                      const std::vector<Record>& records, bool hdbaseTAsChip0, const std::string& text)
{
    // The length follows the record count: 4 records give 38 bytes and the net-port maximum of 41
    // gives 334. A card without ports still gets frames, with a body of 6 bytes.
    const auto bodyLength = static_cast<uint16_t>(kRecordsOffset + kRecordSize * records.size());
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(card.GetSlotToFPGA(), card.GetBoardType(), 0, bodyLength, kCommandBright, subCommand);
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t k = 0; k < kRecordSize; ++k) {
            // Byte 1 of record 2 lands at 6 + 16 + 1 = 23 bytes after the command byte.
            cmd.putU8(kBrightBody + kRecordsOffset + kRecordSize * i + k, records[i][k]);
        }
    }
    // The same request is used again for each chip entry. Its header and records are finished
    // before the loop, and just the chip byte changes between frames.
    for (const auto& entry : card.GetPortWithChipIdx()) {
        // With the flag set, a card of this type has chip 0 written into each of its frames
        // instead of the entry's index; the number of frames stays the same.
        const bool chip0 = hdbaseTAsChip0 && static_cast<uint8_t>(card.GetBoardType()) == kHDBaseTx4Out;
        cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = chip0 ? 0 : entry.first.getValue();
        cmd.chipIdx = 0;
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text));
    }
}
}  // namespace

// Builds the video output records: byte 0 is the brightness, bytes 1 to 3 are red, green and blue,
// and byte 4 is 0. Screen brightness and port brightness are multiplied into byte 0, while the
// colour bytes carry the colour temperature levels and gains.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOutputVideoBright_ex(uint16_t slot, ESubBoardID boardType,
                                                                    uint8_t /*ignored*/)
{
    FrameList frames;
    for (CVideoOutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(slot, boardType, 1)) {
        const std::vector<CVideoOutputPortSimulator*> ports = card->getPortSimulators<CVideoOutputPortSimulator*>();
        // There is one zeroed record per port, placed by the port's index on the board and not by
        // its position in the list.
        std::vector<Record> records(ports.size(), Record{});
        for (CVideoOutputPortSimulator* port : ports) {
            // An index past the end falls on the last record, where a later port overwrites an
            // earlier one. The subtraction cannot wrap, because the loop body runs only when there
            // is at least one port, and so one record.
            Record& record = records[std::min<std::size_t>(port->GetPortIdxToBoard(), records.size() - 1)];
            float m = 1.0F;
            const std::shared_ptr<COutputGroup> screen = port->getOutputGroup();
            if (screen != nullptr) {
                const SScreenLevels levels = screenLevels(screen);
                if (levels.measuring) {
                    std::fill(record.begin(), record.begin() + 4, 255);
                    record[4] = 0;
                    // Leaves before the port brightness is applied, so a measured screen is sent
                    // at full level even if its port is dimmed.
                    continue;
                }
                // The colours are cut without adding 0.5: a level of 5000 at gain 1 gives 127.48
                // and is sent as 127, and 10000 gives 254.
                record[1] = toByte(static_cast<float>(levels.red / kLevelStep * levels.gr));
                record[2] = toByte(static_cast<float>(levels.green / kLevelStep * levels.gg));
                record[3] = toByte(static_cast<float>(levels.blue / kLevelStep * levels.gb));
                // The cap at 1 keeps a factor above 1 from raising the port beyond its own
                // brightness. A factor of 1 with brightness 5000 gives 0.5.
                m = std::min(levels.factor * static_cast<float>(levels.bright) / 10000.0F, 1.0F);
            } else {
                // A port without a screen shows full colours; m stays 1, so its own brightness
                // alone sets byte 0.
                record[1] = record[2] = record[3] = 255;
            }
            const float scaled = m * static_cast<float>(port->GetBright());
            // With m = 0.5 and a port brightness of 10000, 5000 / 39.22 + 0.5 = 127.99 is sent as
            // 127. Full brightness gives 255.47 and so 255.
            record[0] = toByte(static_cast<double>(scaled) / kLevelStep + 0.5);
            record[4] = 0;
        }
        appendCardFrames(frames, *card, kSubCommandVideoOutput, records, true, "setOutputVideoBright_ex");
    }
    log("setOutputVideoBright_ex");
    return frames;
}

void CArmToFpgaFrame::setOutputVideoBright(uint16_t slot, ESubBoardID boardType, uint8_t ignored)
{
    sendNormalComposistSerialFrames(setOutputVideoBright_ex(slot, boardType, ignored));
}

// Builds the net-port records with the same byte layout as the video outputs, except that byte 4
// tells whether the levels are linear. Brightness starts from the screen or its port group, goes
// through the linear or the power curve, and is then scaled by the port's own brightness.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setNetportBright_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (CNetportOrFiberBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(boards, 1)) {
        const std::vector<COutputPortSimulator*> ports = card->getPortSimulators<COutputPortSimulator*>();
        // The count includes fibre ports, which occupy a place in the frame although their record
        // stays zero.
        std::vector<Record> records(std::min(ports.size(), kMaxNetportRecords), Record{});
        for (COutputPortSimulator* port : ports) {
            if (dynamic_cast<CNetportSimulator*>(port) == nullptr) {
                continue;  // fibre ports keep a zero record
            }
            // A card holds at most 41 net ports: the last record takes any
            // index past it. A record past the card's own count is not sent.
            const std::size_t idx = std::min<std::size_t>(port->GetPortIdxToBoard(), kMaxNetportRecords - 1);
            Record spare{};
            // The spare record gives the code below something valid to write to when the index is
            // past the card's records. On a card with 4 ports, a net port with index 6 writes
            // there and its values are dropped at the end of the pass.
            Record& record = idx < records.size() ? records[idx] : spare;
            const std::shared_ptr<COutputGroup> screen = port->getOutputGroup();
            if (screen == nullptr) {
                // Without a screen the port gets full brightness and colours, and its own
                // brightness setting is not applied.
                record = Record{255, 255, 255, 255, 0, 0, 0, 0};
                continue;
            }
            const SScreenLevels levels = screenLevels(screen);
            uint16_t b = levels.bright;
            spdlog::debug("{}, {}, murvo, OGBright.brightness={}", "setNetportBright_ex", 5321, b);
            COutputGroupNetworkPort* groups = screen->getNetworkPort();
            if (groups->getNetworkPortGroupEnable() != 0) {
                // The group's brightness replaces the screen's, but the colour temperature factor
                // below still applies to it. The lookup takes the port's real index, not the one
                // limited to 41 records.
                b = groups->getNetworkPortGroupBrightness(port->GetPortIdxToBoard(), card->GetSlotToFPGA(),
                                                          card->GetBoardType());
            }
            double bright = 0;
            double red = 0;
            double green = 0;
            double blue = 0;
            const float fb = levels.factor * static_cast<float>(b);
            if ((levels.flag & kLinearFlag) != 0) {
                // Brightness is rounded here, before port scaling, while the colours stay
                // unrounded until they are stored. A value of 5000 gives 127.
                bright = std::trunc(static_cast<double>(fb) / kLevelStep + 0.5);
                spdlog::debug("{}, {}, murvo, bright={}", "setNetportBright_ex", 5338, bright);
                red = levels.red / kLevelStep * levels.gr;
                green = levels.green / kLevelStep * levels.gg;
                blue = levels.blue / kLevelStep * levels.gb;
            } else {
                // Brightness follows a power curve with exponent 0.4: 5000 of 10000 gives 0.758 *
                // 255 + 0.5 = 193.75, so 193 where the linear branch gives 127.
                bright = std::trunc(std::pow(static_cast<double>(fb / 10000.0F), 0.4) * 255 + 0.5);
                red = std::pow(static_cast<double>(levels.gr * levels.red / 10000.0F), 0.4) * 255;
                green = std::pow(static_cast<double>(levels.gg * levels.green / 10000.0F), 0.4) * 255;
                blue = std::pow(static_cast<double>(levels.gb * levels.blue / 10000.0F), 0.4) * 255;
                spdlog::debug("{}, {}, murvo, bright={}", "setNetportBright_ex", 5352, bright);
            }
            // The cap has to come before port scaling. Otherwise a screen above 100 % would cancel
            // part of a port's dimming; with it, a port at 5000 gets at most 127.
            bright = std::min(bright, 255.0);
            if (levels.measuring) {
                std::fill(record.begin(), record.begin() + 4, 255);
            } else {
                record[1] = toByte(red + 0.5);
                record[2] = toByte(green + 0.5);
                record[3] = toByte(blue + 0.5);
                const float portBright = static_cast<float>(port->GetBright()) / 10000.0F;
                // The product is cut, not rounded: 193 at a port brightness of 5000 is 96.5 and is
                // sent as 96.
                record[0] = toByte(portBright * static_cast<float>(bright));
                spdlog::info("{}, {}, murvo, portIdx={}, bright={}, netportBright={}", "setNetportBright_ex", 5385, idx,
                             record[0], portBright);
            }
            // Set while measuring as well, since it comes from the colour temperature flag and not
            // from the levels sent.
            record[4] = (levels.flag & kLinearFlag) != 0 ? 1 : 0;
        }
        appendCardFrames(frames, *card, kSubCommandNetport, records, false, "setNetportBright_ex");
    }
    log("setNetportBright_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setNetportBright_ex()
{
    // Passes the keys of sub-boards of every kind; the overload picks the net-port and fibre cards
    // out of them.
    return setNetportBright_ex(CDeviceSimulator::getInstance()->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1));
}

void CArmToFpgaFrame::setNetportBright()
{
    sendNormalComposistSerialFrames(setNetportBright_ex());
}

// Sends one frame per board key of each screen straight away instead of returning a list. Null
// screens are skipped, and so are keys for which no output card is found.
void CArmToFpgaFrame::setOGAutoBright(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    for (const auto& screen : outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const tagSOGAutoBright autoBright = screen->getColor()->GetOGAutoBright();
        for (const SBoard& key : screen->getOutputPort()->getOutputBoardKeys()) {
            auto* card =
                CDeviceSimulator::getInstance()->getSubBoardSimulator<COutputBoardSimulator*>(key.slot, key.type, 1);
            if (card == nullptr) {
                continue;
            }
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            // The header carries the screen's index, so that the same settings can go to several
            // cards of one screen.
            cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), 0, kAutoBrightBodyLength, kCommandAutoBright, 0,
                          1, true, screen->getOutputGroupIdx().getValue());
            cmd.putU8(kBrightBody + 5, autoBright.bEnable);
            cmd.putU8(kBrightBody + 6, autoBright.brightness);
            sendSFrameWrapper(cmd, "setOGAutoBright");
        }
    }
    log("setOGAutoBright");
}
