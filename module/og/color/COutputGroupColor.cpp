/*
 * Holds the colour settings of one screen, from brightness and white balance to HDR, in memory
 * behind one mutex, and turns them into JSON and back. A setter compares, stores and returns
 * whether anything changed; the caller then calls paramChangeNotify, which queues the save and
 * pushes the new state to the hosts. The live values sit beside a table of parameters per
 * image-quality mode, and switching modes swaps values between the two. Construction fills in
 * defaults only; stored values arrive when loadParamFromJson is called.
 */
#include "module/og/color/COutputGroupColor.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/color/CDetect003d.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <typeinfo>

namespace {

// Indexed by mode number, in the same order as the rows in defaultModeParam. The suffixes are part
// of the stored JSON keys, so renaming or reordering them would make existing files load into the
// wrong mode or fall back to defaults.
constexpr const char* kModeSuffix[COutputGroupColor::kModeCount] = {"_standard", "_eyeCare", "_document", "_video",
                                                                    "_meeting"};
constexpr uint16_t kDefaultBrightNits = 4000;
constexpr uint8_t kDefaultAutoBrightLevel = 255;

// Whole records of floats compare on their exact stored bits: a host that sends the same bytes again
// changes nothing, any other bytes change the setting.
template <class Record>
bool sameBits(const Record& a, const Record& b)
{
    // Unlike ==, this treats +0.0 and -0.0 as different and a NaN as equal to the same NaN, so
    // resending a record that holds a NaN is not reported as a change each time.
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Needs the caller to hold m_mutex, because the comparison and the store must be one step. For the
// record types it relies on their own operator==.
template <class Field>
bool storeChanged(Field& field, const Field& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

// The float-record counterpart of storeChanged, with the same return value and the same need for
// the lock.
template <class Record>
bool storeBitsChanged(Record& field, const Record& value)
{
    if (sameBits(field, value)) {
        return false;
    }
    field = value;
    return true;
}

// The value under `key` when it is a number: integers take their low bits (two's complement for a
// negative one). A value of another type is logged and counts as missing, as does null.
template <class Field>
bool readInteger(const nlohmann::json& object, const char* key, Field& field)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return false;
    }
    uint64_t bits = 0;
    if (!IBaseStoreParam::jsonToBits(*found, bits)) {
        spdlog::warn("COutputGroupColor {} is not a number, taken as missing", key);
        return false;
    }
    // Written only after every check has passed, so on failure the caller's preset value survives;
    // loadParamFromJson relies on this for its defaults. The cast drops high bits without a range
    // check: 70000 read into a 16-bit field becomes 4464.
    field = static_cast<Field>(bits);
    return true;
}

bool readFloat(const nlohmann::json& object, const char* key, float& field)
{
    const auto found = object.find(key);
    // The JSON library writes NaN and infinity as null, so a coordinate that was not finite when
    // dumped comes back as missing and keeps the default already in the field.
    if (found == object.end() || found->is_null()) {
        return false;
    }
    // Integers pass this test too, so a coordinate stored as 1 loads as 1.0.
    if (!found->is_number()) {
        spdlog::warn("COutputGroupColor {} is not a number, taken as missing", key);
        return false;
    }
    field = found->get<float>();
    return true;
}

// An integer field that loads as `fallback` when its key is missing.
template <class Field>
Field integerOr(const nlohmann::json& object, const char* key, Field fallback)
{
    Field value = fallback;
    return readInteger(object, key, value) ? value : fallback;
}

// Mode 1 with stem "OGBC_bright" gives "OGBC_bright_eyeCare", while the bare stem is the key of
// the live value. The index is not checked, so mode must be below kModeCount.
std::string modeKey(const char* stem, uint8_t mode)
{
    return std::string(stem) + kModeSuffix[mode];
}

using CS = tagSOGCustomOutputColorSpace;
using LXY = tagSOGScreenCustomLxy;

// Ties a JSON key to a member through a member pointer. Saving and loading walk the same table, so
// a new entry takes effect in both directions at once.
struct SSpaceKey {
    const char* key;
    float CS::*field;
};
constexpr SSpaceKey kSpaceKeys[] = {
    {"OGPCCS_customRx", &CS::redX},   {"OGPCCS_customRy", &CS::redY},   {"OGPCCS_customGx", &CS::greenX},
    {"OGPCCS_customGy", &CS::greenY}, {"OGPCCS_customBx", &CS::blueX},  {"OGPCCS_customBy", &CS::blueY},
    {"OGPCCS_customWx", &CS::whiteX}, {"OGPCCS_customWy", &CS::whiteY},
};

// One table serves both calibration records, since they share these members: "Rx" becomes
// "OGPCBCS_Rx" for the first and "OGPCACS_Rx" for the second.
struct SLxyKey {
    const char* stem;
    float LXY::*field;
};
// Keys follow the prefix "OGPCBCS_" (before calibration) or "OGPCACS_" (after).
constexpr SLxyKey kLxyKeys[] = {
    {"RBright", &LXY::redL}, {"Rx", &LXY::redX},        {"Ry", &LXY::redY},       {"GBright", &LXY::greenL},
    {"Gx", &LXY::greenX},    {"Gy", &LXY::greenY},      {"BBright", &LXY::blueL}, {"Bx", &LXY::blueX},
    {"By", &LXY::blueY},     {"WBright", &LXY::whiteL}, {"Wx", &LXY::whiteX},     {"Wy", &LXY::whiteY},
};

}  // namespace

// The screen pointer is kept as a plain pointer and used again in paramChangeNotify, so the screen
// must outlive this object. With no screen, or one without a save directory, no store path is set
// here, but the defaults are still filled in.
COutputGroupColor::COutputGroupColor(COutputGroup* screen) : m_screen(screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/ogColor.json";
    }
    init();
}

tagSOGImageQualityModeParam COutputGroupColor::defaultModeParam(uint8_t mode)
{
    struct SRow {
        uint16_t bright;
        uint16_t colorTemp;
        int16_t hue;
        uint16_t saturation;
        uint16_t contrast;
    };
    // Each row gives brightness, colour temperature, hue, saturation and contrast. Hue is the
    // signed column: the meeting row holds -3072, while the other rows hold 0.
    static constexpr SRow kRows[kModeCount] = {
        {10000, 6500, 0, 10000, 10000},     // standard
        {6000, 5500, 0, 10000, 10000},      // eye care
        {4000, 5500, 0, 10000, 9000},       // document
        {7000, 6000, 0, 11000, 11000},      // video
        {7000, 6500, -3072, 10000, 10000},  // meeting
    };
    // A mode outside the table falls back to the standard row instead of reading past the end, so
    // mode 7 yields the same values as mode 0.
    const SRow& row = kRows[mode < kModeCount ? mode : 0];
    tagSOGImageQualityModeParam param;
    param.bright = row.bright;
    param.colorTempEnable = 0;
    param.colorTemp = row.colorTemp;
    // These four settings do not vary by mode, so they are left out of the rows: the gains start
    // at 10000, and the colour temperature switch and brightness compensation at 0.
    param.red = param.green = param.blue = 10000;
    param.hue = row.hue;
    param.saturation = row.saturation;
    param.brightCompensation = 0;
    param.contrast = row.contrast;
    return param;
}

// Used twice: init takes it as the starting state, and loadParamFromJson takes it as the base that
// stored keys overwrite.
tagSOGPreciseColorManagement COutputGroupColor::defaultPreciseColorManagement()
{
    tagSOGPreciseColorManagement record;
    // Rec. 709 primaries with a D65 white.
    record.customOutputColorSpace = {0.64F, 0.33F, 0.30F, 0.60F, 0.15F, 0.06F, 0.3127F, 0.329F};
    // Four groups of brightness, x and y, for red, green, blue and white. The white brightness is
    // the sum of the other three: 244 + 584 + 55 = 883.
    record.beforeCaliScreen = {244, 0.687F, 0.3128F, 584, 0.188F, 0.711F, 55, 0.137F, 0.051F, 883, 0.3127F, 0.3295F};
    record.afterCaliBright = 1000;
    // Both records start out equal, so by default the screen is described as the same before and
    // after calibration.
    record.afterCaliScreen = record.beforeCaliScreen;
    return record;
}

// Takes m_mutex itself, so it must not be called with the lock held. The live values set here
// match the standard row of defaultModeParam, which fits mode 0 being selected; change one and the
// other has to follow. The HDR source fields are not touched.
void COutputGroupColor::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bright = 10000;
    m_colorTemperature.colorTemp = 6500;
    m_colorTemperature.red = m_colorTemperature.green = m_colorTemperature.blue = 10000;
    // Only two bits are written: the colour temperature switch goes off and better grey goes on.
    // The automatic brightness bit keeps whatever value it had.
    m_colorTemperature.flag = static_cast<uint8_t>((m_colorTemperature.flag & ~tagSOGColorTemperature::kEnable) |
                                                   tagSOGColorTemperature::kBetterGray);
    m_colorAdjust.hue = 0;
    m_colorAdjust.saturation = 10000;
    m_colorAdjust.brightCompensation = 0;
    m_colorAdjust.contrast = 10000;
    m_brightNits = kDefaultBrightNits;
    m_imageQualityMode.mode = 0;
    for (uint8_t mode = 0; mode < kModeCount; ++mode) {
        m_imageQualityMode.params[mode] = defaultModeParam(mode);
    }
    m_precise = defaultPreciseColorManagement();
    m_hdr.mode = 0;
    m_hdr.dynamicCalibration = 0;
    m_bitWidth = 0;
    m_maxFrameRate = kDefaultMaxFrameRate;
    m_autoBright = {0, kDefaultAutoBrightLevel};
}

uint16_t COutputGroupColor::GetOGBright() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bright;
}

uint16_t COutputGroupColor::GetOGBrightNits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_brightNits;
}

// Returns a copy taken under the lock, so the fields of one record belong together. Two getters
// called in a row may still straddle a change made by another thread.
tagSOGColorTemperature COutputGroupColor::GetOGColorTemperature() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_colorTemperature;
}

tagSOGColorAdjust COutputGroupColor::GetOGColorAdjust() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_colorAdjust;
}

// The entry of the selected mode may be older than the live values, because setters such as
// SetOGBright do not write to the table. It is brought up to date when ChangeOGImageQualityMode
// leaves the mode.
tagSOGImageQualityMode COutputGroupColor::GetOGImageQualityMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_imageQualityMode;
}

tagSOGHDR COutputGroupColor::GetOGHdr() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hdr;
}

tagSOGPreciseColorManagement COutputGroupColor::GetOGpreciseColorManagement() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_precise;
}

uint8_t COutputGroupColor::GetOGBitWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bitWidth;
}

uint16_t COutputGroupColor::GetOGMaxFrameRate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxFrameRate;
}

tagSOGAutoBright COutputGroupColor::GetOGAutoBright() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_autoBright;
}

bool COutputGroupColor::SetOGBright(uint16_t bright)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_bright, bright);
}

namespace {
// Stores bit 0 of `value` in `mask` of `flag`; true when the value differs from the stored bit.
bool storeFlagBit(uint8_t& flag, uint8_t mask, int value)
{
    // Reads the old bit before the next line overwrites it; the return value depends on this
    // order.
    const int stored = (flag & mask) != 0 ? 1 : 0;
    flag = static_cast<uint8_t>((value & 1) != 0 ? (flag | mask) : (flag & ~mask));
    return value != stored;
}
}  // namespace

bool COutputGroupColor::EnableOGColorTemperature(int enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeFlagBit(m_colorTemperature.flag, tagSOGColorTemperature::kEnable, enable);
}

bool COutputGroupColor::SetOGBetterGray(uint8_t flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeFlagBit(m_colorTemperature.flag, tagSOGColorTemperature::kBetterGray, flag);
}

// This bit lives in the colour temperature flag byte, so it is saved with it. Loading ignores the
// stored bit and init leaves it alone, so the running value survives both.
bool COutputGroupColor::SetOGAutoBrightEnable(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeFlagBit(m_colorTemperature.flag, tagSOGColorTemperature::kAutoBright, enable);
}

bool COutputGroupColor::SetOGColorTemperature(uint16_t colorTemp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorTemperature.colorTemp, colorTemp);
}

bool COutputGroupColor::SetOGR(uint16_t red)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorTemperature.red, red);
}

bool COutputGroupColor::SetOGG(uint16_t green)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorTemperature.green, green);
}

bool COutputGroupColor::SetOGB(uint16_t blue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorTemperature.blue, blue);
}

bool COutputGroupColor::SetOGHue(int16_t hue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorAdjust.hue, hue);
}

bool COutputGroupColor::SetOGSaturation(uint16_t saturation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorAdjust.saturation, saturation);
}

bool COutputGroupColor::SetOGBrightCompensation(int16_t compensation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorAdjust.brightCompensation, compensation);
}

bool COutputGroupColor::SetOGContrast(uint16_t contrast)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_colorAdjust.contrast, contrast);
}

namespace {
// Refuses an index outside the table as well as the mode already selected, and both give false, so
// a caller cannot tell them apart. The range check matters because the selected mode is later used
// directly as an index into params. The caller must hold m_mutex.
bool storeMode(tagSOGImageQualityMode& record, uint8_t mode)
{
    if (mode >= tagSOGImageQualityMode::kModeCount || mode == record.mode) {
        return false;
    }
    record.mode = mode;
    spdlog::info("tarvik COutputGroupColor::SetOGImageQualityMode mode{}", mode);
    return true;
}
}  // namespace

// Moves only the selection and leaves the live values alone. To bring in the mode's own
// parameters, use ChangeOGImageQualityMode.
bool COutputGroupColor::SetOGImageQualityMode(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeMode(m_imageQualityMode, mode);
}

// Saves the live values into the entry of the mode being left, then loads the entry of the new
// one. With brightness at 8000 in standard, switching to an untouched eye care stores 8000 in
// entry 0 and makes 6000 live; switching back restores 8000. All of it runs under one lock, so no
// reader sees a mix of two modes.
bool COutputGroupColor::ChangeOGImageQualityMode(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Has to be read before storeMode, which overwrites the selection; otherwise the live values
    // would be saved into the entry of the new mode.
    const uint8_t old = m_imageQualityMode.mode;
    if (!storeMode(m_imageQualityMode, mode)) {
        return false;
    }
    tagSOGImageQualityModeParam& kept = m_imageQualityMode.params[old];
    kept.bright = m_bright;
    kept.colorTempEnable = (m_colorTemperature.flag & tagSOGColorTemperature::kEnable) != 0 ? 1 : 0;
    kept.colorTemp = m_colorTemperature.colorTemp;
    kept.red = m_colorTemperature.red;
    kept.green = m_colorTemperature.green;
    kept.blue = m_colorTemperature.blue;
    kept.hue = m_colorAdjust.hue;
    kept.saturation = m_colorAdjust.saturation;
    kept.brightCompensation = m_colorAdjust.brightCompensation;
    kept.contrast = m_colorAdjust.contrast;

    const tagSOGImageQualityModeParam& taken = m_imageQualityMode.params[mode];
    m_bright = taken.bright;
    // Only the colour temperature switch belongs to a mode. Better grey and automatic brightness
    // share the flag byte and carry over unchanged. The result is ignored because the switch of
    // mode already counts as a change.
    storeFlagBit(m_colorTemperature.flag, tagSOGColorTemperature::kEnable, taken.colorTempEnable & 1);
    m_colorTemperature.colorTemp = taken.colorTemp;
    m_colorTemperature.red = taken.red;
    m_colorTemperature.green = taken.green;
    m_colorTemperature.blue = taken.blue;
    m_colorAdjust.hue = taken.hue;
    m_colorAdjust.saturation = taken.saturation;
    m_colorAdjust.brightCompensation = taken.brightCompensation;
    m_colorAdjust.contrast = taken.contrast;
    return true;
}

// Works only on the selected mode, because it overwrites the live values too. It returns true even
// when everything already had its default, so the caller sends and saves regardless.
bool COutputGroupColor::ResetCurrOGImageQualityModeParam(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (mode != m_imageQualityMode.mode || mode >= kModeCount) {
        return false;
    }
    const tagSOGImageQualityModeParam defaults = defaultModeParam(mode);
    // The table entry and the live values are reset together. Resetting only the entry would be
    // undone on the next mode switch, which copies the live values back over it.
    m_imageQualityMode.params[mode] = defaults;
    m_bright = defaults.bright;
    m_colorTemperature.flag = static_cast<uint8_t>(m_colorTemperature.flag & ~tagSOGColorTemperature::kEnable);
    m_colorTemperature.colorTemp = defaults.colorTemp;
    m_colorTemperature.red = defaults.red;
    m_colorTemperature.green = defaults.green;
    m_colorTemperature.blue = defaults.blue;
    m_colorAdjust.hue = defaults.hue;
    m_colorAdjust.saturation = defaults.saturation;
    m_colorAdjust.brightCompensation = defaults.brightCompensation;
    m_colorAdjust.contrast = defaults.contrast;
    return true;
}

bool COutputGroupColor::SetOGHDRMode(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_hdr.mode, mode);
}

bool COutputGroupColor::SetOGHDRDynamicCali(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_hdr.dynamicCalibration, enable);
}

// Sets the mode together with the port the HDR source comes from. Starting from a copy of the
// current record keeps the dynamic calibration setting, and comparing the whole record makes a
// move to another port count as a change even when the mode stays the same.
bool COutputGroupColor::SetOGHDRMode(uint8_t mode, const tagSSetOGHDRBoardInfo& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    tagSOGHDR wanted = m_hdr;
    wanted.mode = mode;
    wanted.sourceSlot = source.slot;
    wanted.sourceBoardType = source.boardType;
    wanted.boardIndex = source.boardIndex;
    wanted.videoType = source.videoType;
    wanted.videoIndex = source.videoIndex;
    return storeChanged(m_hdr, wanted);
}

bool COutputGroupColor::SetOGHDR(const tagSOGHDR& hdr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_hdr, hdr);
}

bool COutputGroupColor::EnableOGPreciseColorManagement(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_precise.enable, enable);
}

bool COutputGroupColor::SetOGOutputColorSpace(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_precise.outputColorSpaceMode, mode);
}

bool COutputGroupColor::SetOGCustomOutputColorSpace(const tagSOGCustomOutputColorSpace& space)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeBitsChanged(m_precise.customOutputColorSpace, space);
}

bool COutputGroupColor::SetOGBeforeCaliScreenLxyMode(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_precise.beforeCaliMode, mode);
}

bool COutputGroupColor::SetOGBeforeCaliScreenCustomLxy(const tagSOGBeforeCaliScreenCustomLxy& lxy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeBitsChanged(m_precise.beforeCaliScreen, lxy);
}

bool COutputGroupColor::SetOGAfterCaliScreenLxyMode(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_precise.afterCaliMode, mode);
}

bool COutputGroupColor::SetOGAfterCaliScreenColorSpace(uint8_t space)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_precise.afterCaliColorSpace, space);
}

bool COutputGroupColor::SetOGAfterCaliScreenColorSpaceBright(uint16_t bright)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_precise.afterCaliBright, bright);
}

bool COutputGroupColor::SetOGAfterCaliScreenCustomLxy(const tagSOGAfterCaliScreenCustomLxy& lxy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeBitsChanged(m_precise.afterCaliScreen, lxy);
}

bool COutputGroupColor::SetOGBitWidth(uint8_t width)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_bitWidth, width);
}

bool COutputGroupColor::SetOGMaxFrameRate(uint16_t rate)
{
    // Both limits are themselves allowed. A rate outside them is refused and gives false, the same
    // answer as an unchanged rate. The check needs no lock because it touches no member state.
    if (rate < kMinMaxFrameRate || rate > kMaxMaxFrameRate) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_maxFrameRate, rate);
}

// The pair is compared as one, so a new level counts as a change even while the switch stays off.
// This record is separate from the bit set by SetOGAutoBrightEnable, and paramToJson does not
// write it.
bool COutputGroupColor::SetOGAutoBright(uint8_t bEnable, uint8_t brightness)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return storeChanged(m_autoBright, tagSOGAutoBright{bEnable, brightness});
}

// The setters from here on replace a whole record without comparing, so they give no hint whether
// anything changed.
void COutputGroupColor::SetOGPreciseColorManagement(const tagSOGPreciseColorManagement& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_precise = record;
}

void COutputGroupColor::SetOGColorTemperatureInfo(const tagSOGColorTemperature& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the flag byte as well, including the automatic brightness bit that loading takes
    // care to preserve.
    m_colorTemperature = record;
}

void COutputGroupColor::SetOGColorAdjustInfo(const tagSOGColorAdjust& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_colorAdjust = record;
}

// Call this after a setter has returned true. It takes no lock of its own; paramToJson locks
// m_mutex itself, and that mutex is not recursive.
void COutputGroupColor::paramChangeNotify(EAnsHeaderType type, const uint16_t& sequence, const tagSInterface& from)
{
    // Comes before the switch so that the save is queued for any answer type, even one that has no
    // push here, and also when there is no screen.
    SStoreParamItem({this}, {}, false).activeSaveThread();
    std::shared_ptr<IDataToHost> push;
    switch (type) {
        case AnsHeader_OGColorAndBright: push = std::make_shared<CUpload003d>("CUpload003d"); break;
        case AnsHeader_OGPreciseColor: push = std::make_shared<CUpload003e>("CUpload003e"); break;
        case AnsHeader_OGHdr: push = std::make_shared<CUpload003f>("CUpload003f"); break;
        default: return;
    }
    if (m_screen == nullptr) {
        return;
    }
    push->setCmdIDAndInterface(sequence, from);
    // The cast to a reference throws std::bad_cast if the object is of another type, so a push
    // class added to the switch must derive from CUploadOutputGrpoup. Naming this one screen
    // limits the push to it.
    dynamic_cast<CUploadOutputGrpoup&>(*push).setOutputGroups({m_screen->getOutputGroupIdx()});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

// Builds the whole block under one lock, so the live values and the mode table come from the same
// moment. It always returns true. The nits value is not written, so after a restart it begins
// again at its default.
bool COutputGroupColor::paramToJson(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    nlohmann::json bright = {
        {"OGBC_bright", m_bright},
        {"OGBC_flag", m_colorTemperature.flag},
        {"OGBC_colorTemp", m_colorTemperature.colorTemp},
        {"OGBC_r", m_colorTemperature.red},
        {"OGBC_g", m_colorTemperature.green},
        {"OGBC_b", m_colorTemperature.blue},
        {"OGBC_hue", static_cast<int>(m_colorAdjust.hue)},
        {"OGBC_saturation", m_colorAdjust.saturation},
        {"OGBC_brightCompensation", static_cast<int>(m_colorAdjust.brightCompensation)},
        {"OGBC_contrast", m_colorAdjust.contrast},
        {"OGBC_hdr_dynamic_cali_enable", m_hdr.dynamicCalibration},
        {"OGBC_hdr_mode", m_hdr.mode},
        {"OGBC_subboard_slot_hdr", m_hdr.sourceSlot},
        {"OGBC_subboard_board_hdr", static_cast<int>(m_hdr.sourceBoardType)},
        {"OGBC_subboard_boardIdx_hdr", m_hdr.boardIndex},
        {"OGBC_subboard_videoType_hdr", static_cast<int>(m_hdr.videoType)},
        {"OGBC_subboard_videoIdx_hdr", m_hdr.videoIndex},
        {"OGBC_imageQualityMode", m_imageQualityMode.mode},
    };
    // Writes each mode's entry under its suffixed keys, next to the live values under the bare
    // ones. For the selected mode the two can differ, and loading restores them separately.
    for (uint8_t mode = 0; mode < kModeCount; ++mode) {
        const tagSOGImageQualityModeParam& p = m_imageQualityMode.params[mode];
        bright[modeKey("OGBC_bright", mode)] = p.bright;
        bright[modeKey("OGBC_enable", mode)] = p.colorTempEnable;
        bright[modeKey("OGBC_colorTemp", mode)] = p.colorTemp;
        bright[modeKey("OGBC_r", mode)] = p.red;
        bright[modeKey("OGBC_g", mode)] = p.green;
        bright[modeKey("OGBC_b", mode)] = p.blue;
        bright[modeKey("OGBC_hue", mode)] = static_cast<int>(p.hue);
        bright[modeKey("OGBC_saturation", mode)] = p.saturation;
        bright[modeKey("OGBC_brightCompensation", mode)] = static_cast<int>(p.brightCompensation);
        bright[modeKey("OGBC_contrast", mode)] = p.contrast;
    }
    nlohmann::json precise = {
        {"OGPC_enable", m_precise.enable},
        {"OGPCCS_mode", m_precise.outputColorSpaceMode},
        {"OGPCBCS_mode", m_precise.beforeCaliMode},
        {"OGPCACS_mode", m_precise.afterCaliMode},
        {"OGPCACS_csMode", m_precise.afterCaliColorSpace},
        {"OGPCACS_csBright", m_precise.afterCaliBright},
    };
    for (const SSpaceKey& k : kSpaceKeys) {
        precise[k.key] = m_precise.customOutputColorSpace.*k.field;
    }
    for (const SLxyKey& k : kLxyKeys) {
        precise[std::string("OGPCBCS_") + k.stem] = m_precise.beforeCaliScreen.*k.field;
        precise[std::string("OGPCACS_") + k.stem] = m_precise.afterCaliScreen.*k.field;
    }
    // These names must match the ones loadParamFromJson looks up, letter for letter; stored files
    // already carry them.
    json["OGBrightColor"] = std::move(bright);
    json["OGPrciseColor"] = std::move(precise);
    json["OG_BitWidth"] = m_bitWidth;
    json["OG_maxFrameRate"] = m_maxFrameRate;
    return true;
}

// Loads in two stages, each under its own lock: first brightness, modes and HDR, then precise
// colour, bit width and frame rate. False does not mean that nothing was taken: if only the second
// block is missing, the first stage has already been applied.
bool COutputGroupColor::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("tarvik {}::{}", typeid(*this).name(), "loadParamFromJson");
    // A root that is not an object is treated like one without the block, so both end in the same
    // warning and leave the settings untouched.
    const auto brightIt = json.is_object() ? json.find("OGBrightColor") : json.end();
    if (!json.is_object() || brightIt == json.end()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    if (!brightIt->is_object()) {
        if (!brightIt->is_null()) {
            spdlog::warn("COutputGroupColor OGBrightColor is not an object, not taken");
        }
        return false;
    }
    const nlohmann::json& b = *brightIt;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (uint8_t mode = 0; mode < kModeCount; ++mode) {
            // A key missing for a mode falls back to that mode's own default, not to the value in
            // memory. A file without "OGBC_bright_video" therefore gives 7000 for video.
            const tagSOGImageQualityModeParam d = defaultModeParam(mode);
            tagSOGImageQualityModeParam& p = m_imageQualityMode.params[mode];
            p.bright = integerOr(b, modeKey("OGBC_bright", mode).c_str(), d.bright);
            p.colorTempEnable = integerOr(b, modeKey("OGBC_enable", mode).c_str(), d.colorTempEnable);
            p.colorTemp = integerOr(b, modeKey("OGBC_colorTemp", mode).c_str(), d.colorTemp);
            p.red = integerOr(b, modeKey("OGBC_r", mode).c_str(), d.red);
            p.green = integerOr(b, modeKey("OGBC_g", mode).c_str(), d.green);
            p.blue = integerOr(b, modeKey("OGBC_b", mode).c_str(), d.blue);
            p.hue = integerOr(b, modeKey("OGBC_hue", mode).c_str(), d.hue);
            p.saturation = integerOr(b, modeKey("OGBC_saturation", mode).c_str(), d.saturation);
            p.brightCompensation = integerOr(b, modeKey("OGBC_brightCompensation", mode).c_str(), d.brightCompensation);
            p.contrast = integerOr(b, modeKey("OGBC_contrast", mode).c_str(), d.contrast);
        }
        // A stored index of 5 or more is refused and the current selection stays; a missing one
        // selects standard. The live values are not taken from the mode's entry but from their own
        // keys below.
        storeMode(m_imageQualityMode, integerOr<uint8_t>(b, "OGBC_imageQualityMode", 0));
        // For the live values a missing key loads as 0, unlike the mode entries above, which fall
        // back to their defaults.
        m_bright = integerOr<uint16_t>(b, "OGBC_bright", 0);
        m_colorTemperature.colorTemp = integerOr<uint16_t>(b, "OGBC_colorTemp", 0);
        m_colorTemperature.red = integerOr<uint16_t>(b, "OGBC_r", 0);
        m_colorTemperature.green = integerOr<uint16_t>(b, "OGBC_g", 0);
        m_colorTemperature.blue = integerOr<uint16_t>(b, "OGBC_b", 0);
        m_colorAdjust.contrast = integerOr<uint16_t>(b, "OGBC_contrast", 0);
        m_colorAdjust.hue = integerOr<int16_t>(b, "OGBC_hue", 0);
        m_colorAdjust.saturation = integerOr<uint16_t>(b, "OGBC_saturation", 0);
        m_colorAdjust.brightCompensation = integerOr<int16_t>(b, "OGBC_brightCompensation", 0);
        // Bit 2 (automatic brightness) belongs to the running back board, not to the file.
        constexpr uint8_t kFileBits = tagSOGColorTemperature::kEnable | tagSOGColorTemperature::kBetterGray;
        const uint8_t flag = integerOr<uint8_t>(b, "OGBC_flag", 0);
        m_colorTemperature.flag = static_cast<uint8_t>((m_colorTemperature.flag & ~kFileBits) | (flag & kFileBits));
        m_hdr.dynamicCalibration = integerOr<uint8_t>(b, "OGBC_hdr_dynamic_cali_enable", 0);
        m_hdr.mode = integerOr<uint8_t>(b, "OGBC_hdr_mode", 0);
        m_hdr.sourceSlot = integerOr<uint16_t>(b, "OGBC_subboard_slot_hdr", 0);
        m_hdr.sourceBoardType = integerOr<uint8_t>(b, "OGBC_subboard_board_hdr", 0);
        m_hdr.boardIndex = integerOr<uint8_t>(b, "OGBC_subboard_boardIdx_hdr", 0);
        m_hdr.videoType = integerOr<uint8_t>(b, "OGBC_subboard_videoType_hdr", 0);
        m_hdr.videoIndex = integerOr<uint8_t>(b, "OGBC_subboard_videoIdx_hdr", 0);
    }

    const auto preciseIt = json.find("OGPrciseColor");
    if (preciseIt == json.end()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    if (!preciseIt->is_object()) {
        if (!preciseIt->is_null()) {
            spdlog::warn("COutputGroupColor OGPrciseColor is not an object, not taken");
        }
        return false;
    }
    const nlohmann::json& p = *preciseIt;
    // Filled in a local record first and copied over in one step below, so the lock is not held
    // during parsing and no reader sees a half-loaded record. Keys that are missing keep the
    // defaults set here.
    tagSOGPreciseColorManagement record = defaultPreciseColorManagement();
    if (readInteger(p, "OGPC_enable", record.enable)) {
        spdlog::info("tarvik OGPreciseColorManagement.enable{}", record.enable);
    }
    readInteger(p, "OGPCCS_mode", record.outputColorSpaceMode);
    readInteger(p, "OGPCBCS_mode", record.beforeCaliMode);
    readInteger(p, "OGPCACS_mode", record.afterCaliMode);
    readInteger(p, "OGPCACS_csMode", record.afterCaliColorSpace);
    readInteger(p, "OGPCACS_csBright", record.afterCaliBright);
    for (const SSpaceKey& k : kSpaceKeys) {
        readFloat(p, k.key, record.customOutputColorSpace.*k.field);
    }
    for (const SLxyKey& k : kLxyKeys) {
        readFloat(p, (std::string("OGPCBCS_") + k.stem).c_str(), record.beforeCaliScreen.*k.field);
        readFloat(p, (std::string("OGPCACS_") + k.stem).c_str(), record.afterCaliScreen.*k.field);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_precise = record;
        // These two sit at the root of the JSON, outside both blocks. When a key is missing, the
        // value in memory stays as it is. They are reached only if the precise colour block was
        // present and valid.
        readInteger(json, "OG_BitWidth", m_bitWidth);
        readInteger(json, "OG_maxFrameRate", m_maxFrameRate);
    }
    spdlog::debug("LoadOGBrightColor");
    spdlog::info("tarvik {}::{}", typeid(*this).name(), "loadParamFromJson");
    return true;
}
