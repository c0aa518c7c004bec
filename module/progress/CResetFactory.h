#pragma once

#include "module/progress/CProcessBase.h"

#include <chrono>
#include <functional>
#include <string>

// The long part of a factory reset, on a pool thread: progress of work status 6 at 0, 2000,
// 4000, 6000 and 8000 a second apart, the web application's restore scripts, the final progress
// and the save of every parameter file, and, unless the network is kept, the default address on
// "eth0" announced with 0x0061. A second reset while one runs does nothing but log.
class CResetFactory : public CProcessBase {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    static constexpr const char* kRestoreScript = "/system/web/jetty/webapps/ROOT/temp_web2_restore.sh";
    static constexpr const char* kBackupScript = "/system/web/jetty/webapps/ROOT/web2_backup.sh";
    static constexpr const char* kThumbnailDir = "/data/local/masterControl/thumbnail";
    // The web application's own restore runs only for its own requests.
    static constexpr uint8_t kWebSource = 10;

    CResetFactory(unsigned short commandId, const tagSInterface& interface);

    void updateProcessInfo() override;

    void setKeepNetwork(bool keep) { m_keepNetwork = keep; }
    void setKeepUser(bool keep) { m_keepUser = keep; }
    bool getKeepNetwork() const { return m_keepNetwork; }
    bool getKeepUser() const { return m_keepUser; }

    // How the operation waits; tests put a clock of their own in place. Null: the real sleep.
    static void setSleeper(Sleeper sleeper);

private:
    static void sleep(std::chrono::milliseconds duration);
    void progress(uint16_t status, uint16_t value);
    void runWebScripts();
    void applyDefaultNetwork();

    bool m_keepNetwork = true;
    bool m_keepUser = true;
};
