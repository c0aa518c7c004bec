/*
 * Keeps the active flag of one connector and makes the partner connector follow it. Changes go
 * through exchange, which reports whether the flag differed; callers then run
 * checkSelectActiveFlag to settle the pair. Each object locks only its own flag, and the partner
 * is reached through the port.
 */
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"

#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <nlohmann/json.hpp>

namespace {
constexpr const char* kActiveKey = "video_select_active";
// The port kinds that start inactive on a paired card: DP 1.2 and kind 41.
constexpr EVideoPortType kDp12Port = 33;
constexpr EVideoPortType kInactivePort = 41;
}  // namespace

bool CVideoPortSelect::exchange(bool flag)
{
    std::lock_guard lock(m_mutex);
    if (m_active == flag) {
        return false;
    }
    m_active = flag;
    return true;
}

void CVideoPortSelect::init()
{
    // With this port of kind 33 inactive and its partner active, this step swaps the two and the
    // step below swaps them back, so the pair ends as it began.
    if (exchange(true)) {
        checkSelectActiveFlag();
    }
    if (m_port == nullptr || dynamic_cast<CPort2Sel1BoardBoardSimulator*>(m_port->getBoard()) == nullptr) {
        return;
    }
    const EVideoPortType type = m_port->GetPortType();
    if ((type == kInactivePort || type == kDp12Port) && exchange(false)) {
        checkSelectActiveFlag();
    }
}

bool CVideoPortSelect::getSelectActiveFlag() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

bool CVideoPortSelect::setSelectActiveFlag(bool flag, bool propagate)
{
    const bool changed = exchange(flag);
    if (changed && propagate) {
        checkSelectActiveFlag();
    }
    return changed;
}

bool CVideoPortSelect::checkSelectActiveFlag()
{
    // Call this without holding m_mutex, since the flag is read through the locking getter. A port
    // partnered with itself is turned away, as it would otherwise flip its own flag endlessly.
    CInputPortSimulator* partner = m_port != nullptr ? m_port->getMutexPort() : nullptr;
    CVideoPortSelect* other = partner != nullptr ? partner->getVideoSelectActive() : nullptr;
    if (other == nullptr || other == this) {
        return false;
    }
    const bool mine = getSelectActiveFlag();
    if (other->getSelectActiveFlag() != mine) {
        return false;
    }
    const bool changed = other->exchange(!mine);
    if (changed) {
        // Finds the pair consistent and stops.
        other->checkSelectActiveFlag();
    }
    return changed;
}

bool CVideoPortSelect::prarmToJson(nlohmann::json& json) const
{
    json[kActiveKey] = getSelectActiveFlag();
    return true;
}

bool CVideoPortSelect::loadParamFormJson(const nlohmann::json& json)
{
    const auto found = json.is_object() ? json.find(kActiveKey) : json.end();
    // The partner follows a loaded change too, so if both ports of a pair were saved as active,
    // the one whose load last changes a flag wins.
    if (found != json.end() && found->is_boolean() && exchange(found->get<bool>())) {
        checkSelectActiveFlag();
    }
    return true;
}
