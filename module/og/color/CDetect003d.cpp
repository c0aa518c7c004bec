/*
 * Builds the colour answers for the hosts as fixed-size binary records, one per screen. Each
 * doDetect hands its answer id and record length to the shared detectRecords, which has
 * writeScreenRecords call back with an offset and a screen. The callback passes that screen's
 * colour object to the class's own putRecord, where values are placed at offsets counted from the
 * record start. The push classes registered here are built on the same answer classes and so share
 * this layout.
 */
#include "module/og/color/CDetect003d.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <cstring>

namespace {
// Each registration pairs a class with the string of its own name; renaming a class means changing
// both.
CObjectFactory::Register1<CDetect003d> s_registerDetect003d("CDetect003d");
CObjectFactory::Register1<CUpload003d> s_registerUpload003d("CUpload003d");
CObjectFactory::Register1<CDetect003e> s_registerDetect003e("CDetect003e");
CObjectFactory::Register1<CUpload003e> s_registerUpload003e("CUpload003e");
CObjectFactory::Register1<CDetect003f> s_registerDetect003f("CDetect003f");
CObjectFactory::Register1<CUpload003f> s_registerUpload003f("CUpload003f");

constexpr double kAutoBrightFull = 10000.0;
constexpr double kAutoBrightLevels = 255.0;

// The IEEE single-precision bits of `value`, written little-endian.
uint32_t floatBits(float value)
{
    // memcpy reinterprets the float without breaking the aliasing rules; 1.0 gives 0x3F800000.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <class Answer>
void putFloats(Answer& answer, std::size_t at, std::initializer_list<float> values)
{
    // `at` is a local copy that advances by 4 per value, so eight floats from offset 5 fill bytes
    // 5 to 36.
    for (float value : values) {
        answer.putU32(at, floatBits(value));
        at += 4;
    }
}

template <class Answer>
void putLxy(Answer& answer, std::size_t at, const tagSOGScreenCustomLxy& l)
{
    // Twelve floats, 48 bytes, in the order L, x, y for red, green, blue and white. The receiver
    // depends on this order.
    putFloats(answer, at,
              {l.redL, l.redX, l.redY, l.greenL, l.greenX, l.greenY, l.blueL, l.blueX, l.blueY, l.whiteL, l.whiteX,
               l.whiteY});
}
}  // namespace

uint32_t CDetectColorAnswer::detectRecords(uint16_t answerId, uint32_t recordLength)
{
    // putRecord is virtual, so this one loop serves the three layouts. recordLength must cover the
    // highest byte putRecord writes.
    return writeScreenRecords(answerId, recordLength, [this](std::size_t o, COutputGroup& screen) {
        putRecord(o, screen.getOutputGroupIdx().getValue(), *screen.getColor());
    });
}

CDetect003d::CDetect003d(std::string className) : CDetectColorAnswer(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect003d::doDetect()
{
    return detectRecords(kAnswerId, kBlockLength);
}

void CDetect003d::putRecord(std::size_t o, uint8_t screen, const COutputGroupColor& color)
{
    const tagSOGAutoBright autoBright = color.GetOGAutoBright();
    // Under automatic brightness the hosts see the measured level on the 0..10000 scale.
    const uint16_t bright = autoBright.bEnable != 0
                                ? static_cast<uint16_t>(autoBright.brightness / kAutoBrightLevels * kAutoBrightFull)
                                : color.GetOGBright();
    const tagSOGColorTemperature temperature = color.GetOGColorTemperature();
    const tagSOGColorAdjust adjust = color.GetOGColorAdjust();
    const uint8_t mode = color.GetOGImageQualityMode().mode;
    putU8(o, screen);
    // Offsets are bytes, and multi-byte fields may start at odd ones. Bytes 14 and 15 and those
    // from 27 to 55 are not set by this method.
    putU16(o + 1, bright);
    putU8(o + 3, temperature.flag);
    putU16(o + 4, temperature.colorTemp);
    putU16(o + 6, temperature.red);
    putU16(o + 8, temperature.green);
    putU16(o + 10, temperature.blue);
    putU16(o + 12, color.GetOGBrightNits());
    // Hue and brightness compensation are signed; the cast keeps their bit pattern, so -5 travels
    // as 65531 and the reader must turn it back.
    putU16(o + 16, static_cast<uint16_t>(adjust.hue));
    putU16(o + 18, adjust.saturation);
    putU16(o + 20, static_cast<uint16_t>(adjust.brightCompensation));
    putU16(o + 22, adjust.contrast);
    putU16(o + 24, adjust.reserved);
    putU8(o + 26, mode);
    spdlog::info("upload OGAutoBright.bEnable {} brightness {}", autoBright.bEnable, bright);
    spdlog::info("tarvik CArmToHostAnswer::detect3d pOGColorAndBright->data.currImageQualityMode {}", mode);
}

CDetect003e::CDetect003e(std::string className) : CDetectColorAnswer(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect003e::doDetect()
{
    return detectRecords(kAnswerId, kBlockLength);
}

void CDetect003e::putRecord(std::size_t o, uint8_t screen, const COutputGroupColor& color)
{
    const tagSOGPreciseColorManagement p = color.GetOGpreciseColorManagement();
    const tagSOGCustomOutputColorSpace& s = p.customOutputColorSpace;
    putU8(o, screen);
    putU8(o + 1, p.enable);
    putU8(o + 4, p.outputColorSpaceMode);
    // Starts at the odd offset 5 and ends at 36. Bytes 2, 3, 37 to 39 and 89 to 91 are not set
    // here.
    putFloats(*this, o + 5, {s.redX, s.redY, s.greenX, s.greenY, s.blueX, s.blueY, s.whiteX, s.whiteY});
    putU8(o + 40, p.beforeCaliMode);
    putLxy(*this, o + 41, p.beforeCaliScreen);
    putU8(o + 92, p.afterCaliMode);
    putU8(o + 93, p.afterCaliColorSpace);
    putU16(o + 94, p.afterCaliBright);
    // The last 48 bytes: 96 + 48 is exactly the block length of 144, so another field would need a
    // longer record.
    putLxy(*this, o + 96, p.afterCaliScreen);
}

CDetect003f::CDetect003f(std::string className) : CDetectColorAnswer(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect003f::doDetect()
{
    spdlog::info("qel_detect3f...1");
    const uint32_t length = detectRecords(kAnswerId, kBlockLength);
    spdlog::info("qel_detect3f...2");
    return length;
}

void CDetect003f::putRecord(std::size_t o, uint8_t screen, const COutputGroupColor& color)
{
    spdlog::info("qel_detect3f...3");
    const tagSOGHDR hdr = color.GetOGHdr();
    // The nine bytes are filled without gaps; the two-byte slot at offset 3 shifts the fields
    // after it to 5 through 8.
    putU8(o, screen);
    putU8(o + 1, hdr.mode);
    putU8(o + 2, hdr.dynamicCalibration);
    putU16(o + 3, hdr.sourceSlot);
    putU8(o + 5, hdr.sourceBoardType);
    putU8(o + 6, hdr.boardIndex);
    putU8(o + 7, hdr.videoType);
    putU8(o + 8, hdr.videoIndex);
    spdlog::info("qel_HDR_mode:{}", hdr.mode);
}
