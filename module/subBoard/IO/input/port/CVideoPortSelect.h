#pragma once

#include <nlohmann/json_fwd.hpp>

#include <mutex>

class CInputPortSimulator;

// The connector selection of a port on a card whose connectors come in pairs
// (one at a time carries the picture): exactly one port of a pair is the active
// one. The flag is saved in the card file as "video_select_active". On other
// cards the flag stays set and does not matter.
class CVideoPortSelect {
public:
    // `port` (not owned) is the port the selection belongs to; the flag starts set.
    explicit CVideoPortSelect(CInputPortSimulator* port) : m_port(port) {}
    CVideoPortSelect(const CVideoPortSelect&) = delete;
    CVideoPortSelect& operator=(const CVideoPortSelect&) = delete;

    // The port becomes the active one, except a DP 1.2 (33) or type-41 port of a paired card,
    // which starts inactive; the partner follows each change.
    void init();
    bool getSelectActiveFlag() const;
    // Stores a different flag; with `propagate` the partner then takes the opposite. True when
    // the flag changed.
    bool setSelectActiveFlag(bool flag, bool propagate);
    // When the partner carries the same flag it takes the opposite (and checks its own partner in
    // turn). True when the partner's flag changed. The two flags are read one after the other,
    // never under both locks, so two partners checking each other cannot deadlock.
    bool checkSelectActiveFlag();

    // Writes the flag under "video_select_active"; true.
    bool prarmToJson(nlohmann::json& json) const;
    // Takes "video_select_active" when it is a boolean; anything else is ignored. True.
    bool loadParamFormJson(const nlohmann::json& json);

private:
    // Stores `flag`; true when it differed.
    bool exchange(bool flag);

    CInputPortSimulator* const m_port;
    mutable std::mutex m_mutex;
    bool m_active = true;
};
