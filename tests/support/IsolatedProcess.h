#pragma once

#include "platform/CEnvironment.h"
#include "support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

// Every test and benchmark process gets a root folder of its own, an empty /dev, no real FPGA
// interface and no fixed HTTP port, so that neither what it constructs (the centre manager, the
// in-process loop, log and parameter files) nor a service it starts touches the machine's files,
// device nodes or network interfaces. Settings already made by the caller are kept.
class IsolatedProcess {
public:
    IsolatedProcess()
    {
        // The in-process event loop starts the HTTP server too: never on the machine's 8080.
        if (std::getenv("VORA_HTTP_PORT") == nullptr) {
            CEnvironment::set("VORA_HTTP_PORT", std::string("0"));
        }
        // The event loop and the raw sender open the FPGA link: never on one of the machine's
        // real interfaces (it would be made promiscuous).
        if (std::getenv("VORA_FPGA_LINK") == nullptr && std::getenv("VORA_FPGA_IFACE") == nullptr) {
            CEnvironment::set("VORA_FPGA_IFACE", std::string("vora-none0"));
        }
        // The network settings read interfaces by name (eth0, eth1): never the machine's own.
        if (std::getenv("VORA_NET_IFACE_PREFIX") == nullptr) {
            CEnvironment::set("VORA_NET_IFACE_PREFIX", std::string("vora-none-"));
        }
        if (std::getenv("VORA_ROOT") == nullptr) {
            m_root = std::make_unique<TempRoot>(true);
            std::filesystem::create_directories(m_root->path() / "tmp");
        }
        // Device nodes: an empty /dev, so that nothing opens and reconfigures the machine's serial
        // lines, SPI or I2C nodes. /proc, /sys and the pseudo-terminals (/dev/pts, which tests use
        // as serial lines) stay the real ones.
        if (std::getenv("VORA_SYS_ROOT") == nullptr) {
            m_sysRoot = std::make_unique<TempRoot>(false);
            std::filesystem::create_directories(m_sysRoot->path() / "dev");
            std::filesystem::create_directory_symlink("/dev/pts", m_sysRoot->path() / "dev" / "pts");
            std::filesystem::create_directory_symlink("/proc", m_sysRoot->path() / "proc");
            std::filesystem::create_directory_symlink("/sys", m_sysRoot->path() / "sys");
            CEnvironment::set("VORA_SYS_ROOT", m_sysRoot->path());
        }
    }

private:
    // Kept to process exit: singletons built meanwhile still log into them.
    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<TempRoot> m_sysRoot;
};
