/*
 * Keeps a sorted set of pending ids, with an optional list of changed elements for an id, and
 * drains it through a map of actions fixed at construction. Ids can be added in any order and more
 * than once, because the set holds each one a single time and its first element is the smallest.
 */
#include "runtime/utils/CDataStateMachine.h"

#include <utility>

CDataStateMachine::CDataStateMachine(std::map<std::uint16_t, Action> actions) : m_actions(std::move(actions)) {}

std::uint16_t CDataStateMachine::getHighestPriorityDataState() const
{
    return m_dataStates.empty() ? 0 : *m_dataStates.begin();
}

void CDataStateMachine::addDataState(std::uint16_t id)
{
    m_dataStates.insert(id);
}

void CDataStateMachine::addDataState(std::uint16_t id, const std::vector<std::uint32_t>& ids)
{
    m_dataStates.insert(id);
    m_changedDataIds[id] = ids;
}

std::vector<std::uint32_t> CDataStateMachine::getChangedDataIds(std::uint16_t id) const
{
    auto it = m_changedDataIds.find(id);
    return it == m_changedDataIds.end() ? std::vector<std::uint32_t>{} : it->second;
}

void CDataStateMachine::removeDataState(std::uint16_t id)
{
    m_dataStates.erase(id);
    m_changedDataIds.erase(id);
}

bool CDataStateMachine::currDataStateEmpty() const
{
    return m_dataStates.empty();
}

void CDataStateMachine::stop()
{
    m_dataStates.clear();
    m_changedDataIds.clear();
}

void CDataStateMachine::start()
{
    while (!m_dataStates.empty()) {
        const std::uint16_t id = getHighestPriorityDataState();
        auto action = m_actions.find(id);
        if (action != m_actions.end()) {
            action->second();
        }
        // An id without an action is dropped here as well; if it stayed, the loop would pick it
        // again and never end.
        removeDataState(id);
    }
}
