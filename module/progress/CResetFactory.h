#pragma once

#include "module/progress/CProcessBase.h"

#include <cstdint>

// The long part of a factory reset, on a pool thread while the handler resets the model: progress
// of work status 6 at 0, 2000, 4000, 6000 and 8000 a second apart, the web application's restore
// scripts, the thumbnails emptied, the final progress with the scripts' outcome, the whole new
// state to every host and the save of every parameter file, and, unless the network is kept, the
// default address on "eth0" announced with 0x0061. A second reset while one runs does nothing but
// log.
class CResetFactory : public CProcessBase {
public:
    static constexpr const char* kRestoreScript = "/system/web/jetty/webapps/ROOT/temp_web2_restore.sh";
    static constexpr const char* kThumbnailDir = "/data/local/masterControl/thumbnail";
    // The web application's own restore runs only for its own requests.
    static constexpr uint8_t kWebSource = 10;
    // The final status when a script of the web application failed.
    static constexpr uint16_t kStatusScriptFailed = 1;

    CResetFactory(unsigned short commandId, const tagSInterface& interface, CEventCreator* creator);

    void updateProcessInfo() override;

    void setKeepNetwork(bool keep) { m_keepNetwork = keep; }
    void setKeepUser(bool keep) { m_keepUser = keep; }
    bool getKeepNetwork() const { return m_keepNetwork; }
    bool getKeepUser() const { return m_keepUser; }

private:
    void progress(CBasicData& basic, uint16_t status, uint16_t value);
    // Whether the request came over a host connection that is still open and belongs to the web
    // application.
    bool fromWebApplication() const;
    // Runs the web application's scripts; false when one that ran failed.
    bool runWebScripts();
    void emptyThumbnails();
    void applyDefaultNetwork() const;

    bool m_keepNetwork = true;
    bool m_keepUser = true;
};
