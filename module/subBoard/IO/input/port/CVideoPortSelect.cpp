#include "module/subBoard/IO/input/port/CVideoPortSelect.h"

#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <nlohmann/json.hpp>

namespace {
constexpr const char* kActiveKey = "video_select_active";
}

void CVideoPortSelect::init()
{
    setSelectActiveFlag(true, true);
}

bool CVideoPortSelect::getSelectActiveFlag() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

void CVideoPortSelect::setSelectActiveFlag(bool active, bool check)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = m_active != active;
        m_active = active;
    }
    if (changed && check) {
        checkSelectActiveFlag();
    }
}

bool CVideoPortSelect::checkSelectActiveFlag()
{
    CInputPortSimulator* partner = m_port != nullptr ? m_port->getMutexPort() : nullptr;
    if (partner == nullptr || partner->getVideoSelectActive() == nullptr) {
        return false;
    }
    const bool mine = getSelectActiveFlag();
    CVideoPortSelect* other = partner->getVideoSelectActive();
    if (other->getSelectActiveFlag() != mine) {
        return false;
    }
    // The partner's own check then finds the two flags different and stops.
    other->setSelectActiveFlag(!mine, true);
    return true;
}

void CVideoPortSelect::prarmToJson(nlohmann::json& json) const
{
    json[kActiveKey] = getSelectActiveFlag();
}

void CVideoPortSelect::loadParamFormJson(const nlohmann::json& json)
{
    const auto found = json.find(kActiveKey);
    if (found != json.end() && found->is_boolean()) {
        setSelectActiveFlag(found->get<bool>(), true);
    }
}
