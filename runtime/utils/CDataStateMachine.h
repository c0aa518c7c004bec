#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

// Pending data changes, each handled by the action of its kind. start() runs
// the actions in priority order until nothing is pending, including states the
// actions themselves add. No lock of its own: the owner's lock guards it.
class CDataStateMachine {
public:
    using Action = std::function<void()>;

    explicit CDataStateMachine(std::map<std::uint16_t, Action> actions);
    virtual ~CDataStateMachine() = default;

    // Smaller ids come first. Only asked while a state is pending; an override
    // must return one of the pending states.
    virtual std::uint16_t getHighestPriorityDataState() const;

    void addDataState(std::uint16_t id);
    // Also replaces the element ids recorded for the state.
    void addDataState(std::uint16_t id, const std::vector<std::uint32_t>& ids);
    std::vector<std::uint32_t> getChangedDataIds(std::uint16_t id) const;
    void removeDataState(std::uint16_t id);
    bool currDataStateEmpty() const;

    // Drops every pending state and recorded id list; the actions stay.
    void stop();
    // Runs the action of the highest-priority state, then removes that state
    // (so the action can still read its ids), until none is pending. An entry
    // without a callable throws std::bad_function_call.
    void start();

protected:
    std::set<std::uint16_t> m_dataStates;
    std::map<std::uint16_t, std::vector<std::uint32_t>> m_changedDataIds;
    const std::map<std::uint16_t, Action> m_actions;
};
