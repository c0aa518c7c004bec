#pragma once

#include "support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

// A benchmark process gets the same isolation as a test process: a root
// folder of its own, an empty /dev, no real FPGA interface and no fixed HTTP
// port, so that neither the in-process loop nor a started service touches
// the machine's files, device nodes or network interfaces.
class BenchEnvironment {
public:
    BenchEnvironment()
    {
        if (std::getenv("VORA_HTTP_PORT") == nullptr) {
            setenv("VORA_HTTP_PORT", "0", 1);
        }
        if (std::getenv("VORA_FPGA_LINK") == nullptr && std::getenv("VORA_FPGA_IFACE") == nullptr) {
            setenv("VORA_FPGA_IFACE", "vora-none0", 1);
        }
        if (std::getenv("VORA_ROOT") == nullptr) {
            m_root = std::make_unique<TempRoot>(true);
            std::filesystem::create_directories(m_root->path() / "tmp");
        }
        if (std::getenv("VORA_SYS_ROOT") == nullptr) {
            m_sysRoot = std::make_unique<TempRoot>(false);
            std::filesystem::create_directories(m_sysRoot->path() / "dev");
            std::filesystem::create_directory_symlink("/dev/pts", m_sysRoot->path() / "dev" / "pts");
            std::filesystem::create_directory_symlink("/proc", m_sysRoot->path() / "proc");
            std::filesystem::create_directory_symlink("/sys", m_sysRoot->path() / "sys");
            setenv("VORA_SYS_ROOT", m_sysRoot->path().c_str(), 1);
        }
    }

private:
    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<TempRoot> m_sysRoot;
};
