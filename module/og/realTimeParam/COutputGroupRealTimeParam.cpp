/*
 * Holds the live display controls of one screen behind m_storeMutex and converts them to and from
 * a fixed 73-byte record. A setter takes the lock, compares with the stored value and returns true
 * just when something differed, so a repeated command can be told from a real change.
 * GetOGRealTimeParam() returns a copy, which can be packed with toBytes() without holding the
 * lock. toBytes() and fromBytes() walk the record in the same order and must be changed together.
 * std::mutex is not recursive, so a method that holds the lock must not call another one that
 * takes it.
 */
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"

#include <mutex>
#include <tuple>

namespace {

// Writes at a moving position, so the order of the calls is the record layout. The caller's array
// is held by reference and must outlive the writer; at() throws std::out_of_range when a write
// runs past the 73 bytes.
class CPackedWriter {
public:
    explicit CPackedWriter(tagSOGRealTimeParam::Packed& bytes) : m_bytes(bytes) {}
    CPackedWriter& u8(uint8_t value)
    {
        m_bytes.at(m_at++) = value;
        return *this;
    }
    // Low byte first: 0x0040 is written as 0x40, 0x00.
    CPackedWriter& u16(uint16_t value) { return u8(static_cast<uint8_t>(value)).u8(static_cast<uint8_t>(value >> 8)); }
    // Moves on without writing, so the skipped bytes are 0 only because toBytes() starts from a
    // zeroed array.
    CPackedWriter& skip(std::size_t count)
    {
        m_at += count;
        return *this;
    }

private:
    tagSOGRealTimeParam::Packed& m_bytes;
    std::size_t m_at = 0;
};

class CPackedReader {
public:
    explicit CPackedReader(const tagSOGRealTimeParam::Packed& bytes) : m_bytes(bytes) {}
    uint8_t u8() { return m_bytes.at(m_at++); }
    uint16_t u16()
    {
        // The low byte is read in its own statement because the operands of | have no fixed
        // evaluation order; two u8() calls in one expression could swap the bytes.
        const uint8_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    void skip(std::size_t count) { m_at += count; }

private:
    const tagSOGRealTimeParam::Packed& m_bytes;
    std::size_t m_at = 0;
};

// Ties references, not copies: comparing two results compares the fields, and assigning to one
// writes through to the struct behind it. The template parameter lets one field list serve both
// the stored struct and a const argument.
template <class Trimming>
auto trimmingPart(Trimming& t)
{
    return std::tie(t.enable, t.width, t.height, t.frontRed, t.frontGreen, t.frontBlue, t.backRed, t.backGreen,
                    t.backBlue);
}

// Shares no field with trimmingPart(), so the size and colour setter and the crosshair setter
// leave each other's values alone.
template <class Trimming>
auto crosshairPart(Trimming& t)
{
    return std::tie(t.yValid, t.y, t.xValid, t.x, t.xStart, t.xEnd, t.yStart, t.yEnd);
}

template <class Field, class Value>
bool storeChanged(Field& field, const Value& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

tagSOGRealTimeParam::Packed tagSOGRealTimeParam::toBytes() const
{
    Packed bytes{};
    CPackedWriter w(bytes);
    w.u8(enable).u8(freeze).u8(measuringColorSpace).u8(testMode).u16(testRed).u16(testGreen).u16(testBlue);
    w.u8(patternConst1).u8(patternConst2).u16(patternConst3).u8(patternConst4).u8(patternConst5);
    const tagSTrimmingData& t = trimming;
    // Trimming starts at byte 16, after 10 bytes of flags and test colour and 6 of pattern
    // constants; bytes 17 and 18 are reserved.
    w.u8(t.enable).skip(2).u16(t.width).u16(t.height);
    w.u8(t.frontRed).u8(t.frontGreen).u8(t.frontBlue).u8(t.backRed).u8(t.backGreen).u8(t.backBlue);
    w.u8(t.yValid).u16(t.y).u8(t.xValid).u16(t.x).u16(t.xStart).u16(t.xEnd).u16(t.yStart).u16(t.yEnd);
    // The camera part starts at byte 43: enable, 2 reserved bytes, 6 words from 46 and 15 bytes
    // from 58, which ends at 73, exactly kPackedLength.
    w.u8(camera.enable).skip(2);
    for (uint16_t word : camera.words) {
        w.u16(word);
    }
    for (uint8_t byte : camera.bytes) {
        w.u8(byte);
    }
    return bytes;
}

// Reserved bytes are skipped, so packing the result again writes them as 0 whatever they held.
tagSOGRealTimeParam tagSOGRealTimeParam::fromBytes(const Packed& bytes)
{
    tagSOGRealTimeParam p;
    CPackedReader r(bytes);
    p.enable = r.u8();
    p.freeze = r.u8();
    p.measuringColorSpace = r.u8();
    p.testMode = r.u8();
    p.testRed = r.u16();
    p.testGreen = r.u16();
    p.testBlue = r.u16();
    p.patternConst1 = r.u8();
    p.patternConst2 = r.u8();
    p.patternConst3 = r.u16();
    p.patternConst4 = r.u8();
    p.patternConst5 = r.u8();
    tagSTrimmingData& t = p.trimming;
    t.enable = r.u8();
    r.skip(2);
    t.width = r.u16();
    t.height = r.u16();
    t.frontRed = r.u8();
    t.frontGreen = r.u8();
    t.frontBlue = r.u8();
    t.backRed = r.u8();
    t.backGreen = r.u8();
    t.backBlue = r.u8();
    t.yValid = r.u8();
    t.y = r.u16();
    t.xValid = r.u8();
    t.x = r.u16();
    t.xStart = r.u16();
    t.xEnd = r.u16();
    t.yStart = r.u16();
    t.yEnd = r.u16();
    p.camera.enable = r.u8();
    r.skip(2);
    for (uint16_t& word : p.camera.words) {
        word = r.u16();
    }
    for (uint8_t& byte : p.camera.bytes) {
        byte = r.u8();
    }
    return p;
}

COutputGroupRealTimeParam::COutputGroupRealTimeParam(COutputGroup* /*screen*/)
{
    init();
}

void COutputGroupRealTimeParam::init()
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    const tagSOGRealTimeParam defaults;
    // Copied field by field, since assigning the whole of defaults would also wipe the parts that
    // have to survive.
    m_param.enable = defaults.enable;
    m_param.freeze = defaults.freeze;
    m_param.testMode = defaults.testMode;
    m_param.testRed = defaults.testRed;
    m_param.testGreen = defaults.testGreen;
    m_param.testBlue = defaults.testBlue;
    m_param.patternConst1 = defaults.patternConst1;
    m_param.patternConst2 = defaults.patternConst2;
    m_param.patternConst3 = defaults.patternConst3;
    m_param.patternConst4 = defaults.patternConst4;
    m_param.patternConst5 = defaults.patternConst5;
}

bool COutputGroupRealTimeParam::EnableScreen(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    return storeChanged(m_param.enable, enable);
}

bool COutputGroupRealTimeParam::FreezeScreen(uint8_t freeze)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    return storeChanged(m_param.freeze, freeze);
}

bool COutputGroupRealTimeParam::SetTestMode(uint8_t mode, uint8_t measuringColorSpace)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // Both values must be stored. This result is kept first and the second store stands left of
    // ||, so short-circuiting skips neither.
    const bool modeChanged = storeChanged(m_param.testMode, mode);
    return storeChanged(m_param.measuringColorSpace, measuringColorSpace) || modeChanged;
}

bool COutputGroupRealTimeParam::SetTestModeRGB(uint16_t red, uint16_t green, uint16_t blue)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // The three stores run before their results are combined; chained directly with ||, a changed
    // red would leave green and blue unstored.
    const bool r = storeChanged(m_param.testRed, red);
    const bool g = storeChanged(m_param.testGreen, green);
    const bool b = storeChanged(m_param.testBlue, blue);
    return r || g || b;
}

bool COutputGroupRealTimeParam::EnableTrimming(const tagSTrimmingData& trimming)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    auto stored = trimmingPart(m_param.trimming);
    if (stored == trimmingPart(trimming)) {
        return false;
    }
    // stored is a tuple of references, so this assignment changes m_param itself.
    stored = trimmingPart(trimming);
    return true;
}

bool COutputGroupRealTimeParam::SetTrimmingCrosshair(const tagSTrimmingData& trimming)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    auto stored = crosshairPart(m_param.trimming);
    if (stored == crosshairPart(trimming)) {
        return false;
    }
    stored = crosshairPart(trimming);
    return true;
}

bool COutputGroupRealTimeParam::SetCameraCorrect(const tagSCameraCorrectData& camera)
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    tagSCameraCorrectData& stored = m_param.camera;
    if (stored.enable == camera.enable && stored.words == camera.words && stored.bytes == camera.bytes) {
        return false;
    }
    stored = camera;
    return true;
}

tagSOGRealTimeParam COutputGroupRealTimeParam::GetOGRealTimeParam()
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    return m_param;
}

bool COutputGroupRealTimeParam::getMeasuringColorSpace()
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    return m_param.measuringColorSpace != 0;
}

bool COutputGroupRealTimeParam::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool COutputGroupRealTimeParam::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}
