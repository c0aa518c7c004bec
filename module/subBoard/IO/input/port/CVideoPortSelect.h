#pragma once

// STAND-IN until the input port state lands: the connector selection of a
// port on a card whose connectors come in pairs. Exactly one port of a pair is
// the active one; the flag is saved in the card file as "video_select_active".

#include <nlohmann/json_fwd.hpp>

#include <mutex>

class CInputPortSimulator;

class CVideoPortSelect {
public:
    explicit CVideoPortSelect(CInputPortSimulator* port) : m_port(port) {}
    CVideoPortSelect(const CVideoPortSelect&) = delete;
    CVideoPortSelect& operator=(const CVideoPortSelect&) = delete;

    // The port becomes the active one; its partner, if any, follows.
    void init();
    bool getSelectActiveFlag() const;
    // Stores the flag; when it changed and `check` is set, the partner is made the opposite.
    void setSelectActiveFlag(bool active, bool check);
    // When the port has a partner carrying the same flag, the partner takes the
    // opposite and checks its own partner in turn. True when a flag changed.
    bool checkSelectActiveFlag();

    void prarmToJson(nlohmann::json& json) const;
    void loadParamFormJson(const nlohmann::json& json);

private:
    CInputPortSimulator* const m_port;
    mutable std::mutex m_mutex;
    bool m_active = true;
};
