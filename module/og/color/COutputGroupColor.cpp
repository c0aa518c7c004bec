#include "module/og/color/COutputGroupColor.h"

#include <nlohmann/json.hpp>

namespace {
const char* const kBitWidthKey = "OG_BitWidth";
const char* const kMaxFrameRateKey = "OG_maxFrameRate";

template <class Field>
void takeNumber(const nlohmann::json& json, const char* key, Field& field)
{
    const auto found = json.find(key);
    if (found != json.end() && found->is_number_integer()) {
        field = static_cast<Field>(found->get<int64_t>());
    }
}
}  // namespace

COutputGroupColor::COutputGroupColor(COutputGroup* screen) : COutputGroupStoredFeature(screen, "ogColor.json") {}

void COutputGroupColor::init()
{
    COutputGroupStoredFeature::init();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bitWidth = 0;
    m_maxFrameRate = kDefaultMaxFrameRate;
    // The records kept only in memory are settings too: a screen revived from the manager's pool
    // would otherwise bring its old brightness, HDR and colour management to its new owner.
    m_bright = 0;
    m_colorTemperature = ColorTemperature{};
    m_preciseColorManagement = PreciseColorManagement{};
    m_colorAdjust = ColorAdjust{};
    m_hdr = tagSOGHDR{};
    m_autoBright = 0;
}

bool COutputGroupColor::paramToJson(nlohmann::json& json)
{
    COutputGroupStoredFeature::paramToJson(json);
    std::lock_guard<std::mutex> lock(m_mutex);
    json[kBitWidthKey] = m_bitWidth;
    json[kMaxFrameRateKey] = m_maxFrameRate;
    return true;
}

bool COutputGroupColor::loadParamFromJson(const nlohmann::json& json)
{
    if (!COutputGroupStoredFeature::loadParamFromJson(json)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    takeNumber(json, kBitWidthKey, m_bitWidth);
    takeNumber(json, kMaxFrameRateKey, m_maxFrameRate);
    return true;
}
