#pragma once

#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"
#include "platform/system/CMachineActions.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvotest {

namespace fs = std::filesystem;

// Sets one environment variable for a scope (nullopt removes it).
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // Copied before the change, as the pointer from getenv() may not survive a setenv() or
        // unsetenv().
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~CScopedEnv()
    {
        // A variable that was absent is removed again, which is not the same as setting it to an
        // empty text. Scopes for the same name have to end in reverse order of their start.
        if (m_previous) {
            ::setenv(m_name.c_str(), m_previous->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    // A copy would restore the old value a second time, possibly in the middle of another scope.
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// The daemon's lines in one ring for a scope, as "level text". A logger of its own, swapped in
// whole: the log's flush thread of a daemon started earlier walks the loggers' sinks meanwhile.
class CLogRing {
public:
    CLogRing() : m_before(spdlog::default_logger())
    {
        // Set on the ring alone, so the other sinks keep their own format. An error "x" is stored
        // as "error x", which lets count() match level and text together.
        m_ring->set_pattern("%l %v");
        // Takes over the present sinks, so lines still reach them while the ring collects.
        auto withRing =
            std::make_shared<spdlog::logger>(m_before->name(), m_before->sinks().begin(), m_before->sinks().end());
        withRing->sinks().push_back(m_ring);
        // With the same level the ring receives only what the replaced logger would have let
        // through.
        withRing->set_level(m_before->level());
        spdlog::set_default_logger(withRing);
    }
    ~CLogRing() { spdlog::set_default_logger(m_before); }
    CLogRing(const CLogRing&) = delete;
    CLogRing& operator=(const CLogRing&) = delete;

    // The lines that hold `part`.
    std::size_t count(const std::string& part) const
    {
        // Counts lines, not hits: a line that holds the part twice adds 1. Only the lines still in
        // the ring are searched.
        std::size_t n = 0;
        for (const std::string& line : m_ring->last_formatted()) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

private:
    // Holds the last 128 lines; older ones are overwritten and no longer counted.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_ring =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(128);
    std::shared_ptr<spdlog::logger> m_before;
};

// Process table of the test's making: entries are put into pids, and kill requests are collected
// in killed.
class CFakeProcesses : public IProcessControl {
public:
    int findPidByName(const std::string& name) override
    {
        const auto it = pids.find(name);
        return it == pids.end() ? -1 : it->second;
    }
    // Reports success but leaves pids as it is, so the name is still found after a kill.
    bool killProcess(int pid) override
    {
        killed.push_back(pid);
        return true;
    }
    std::map<std::string, int> pids;
    std::vector<int> killed;
};

// A missing file reads as an empty string; where the difference matters, existence is checked
// apart, as property() does.
inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the folders on the way and replaces earlier content. The stream is a temporary, so the
// file is closed before the function returns.
inline void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A root folder and a fake kernel tree of the test's own, with platform
// commands recorded and the process table faked.
class ToolsTestRoot : public ::testing::Test {
protected:
    // The base folder is made first, as the variables built after it contain its path.
    ToolsTestRoot()
        : m_base(makeBase()),
          m_rootEnv("VORA_ROOT", (m_base / "root").string()),
          m_sysEnv("VORA_SYS_ROOT", (m_base / "sys").string()),
          m_actionsEnv("VORA_MACHINE_ACTIONS", std::nullopt),
          m_logEnv("VORA_COMMAND_LOG", std::nullopt)
    {
        fs::create_directories(root());
        fs::create_directories(sys() / "dev");
        CProcessPlatform::setCommandRunner(commands);
        CProcessPlatform::setProcessControl(processes);
        CMachineActions::clearRecordedForTesting();
    }
    ~ToolsTestRoot() override
    {
        CProcessPlatform::setCommandRunner(nullptr);
        CProcessPlatform::setProcessControl(nullptr);
        CMachineActions::clearRecordedForTesting();
        std::error_code ec;
        // The error code keeps a failed removal from throwing out of the destructor. The
        // environment is restored after this body, when the members are destroyed.
        fs::remove_all(m_base, ec);
    }

    fs::path root() const { return m_base / "root"; }
    fs::path sys() const { return m_base / "sys"; }
    // The leading slash has to go, since joining with an absolute path would discard the left
    // side. "/data/x" becomes "data/x" below the root; a path without the slash would lose its
    // first letter.
    fs::path inRoot(const std::string& absolute) const { return root() / absolute.substr(1); }
    fs::path inSys(const std::string& absolute) const { return sys() / absolute.substr(1); }

    // A GPIO device stand-in: one byte per line, `levels` given by line.
    void setGpioLevels(const std::string& device, const std::map<int, std::uint8_t>& levels, std::size_t lines)
    {
        // Lines not listed are at 0. A line number at or beyond the file's length makes at()
        // throw: with 64 lines the highest is 63.
        std::string bytes(lines, '\0');
        for (const auto& [gpio, level] : levels) {
            bytes.at(static_cast<std::size_t>(gpio)) = static_cast<char>(level);
        }
        writeText(inSys(device), bytes);
    }
    int gpioLevel(const std::string& device, int gpio) const
    {
        const std::string bytes = readText(inSys(device));
        // Gives 0..255 for a line that exists and -1 when the file is missing or too short.
        return static_cast<std::size_t>(gpio) < bytes.size() ? static_cast<unsigned char>(bytes[gpio]) : -1;
    }
    // Keeps a property that was never written (nullopt) apart from one written as an empty text.
    std::optional<std::string> property(const std::string& name) const
    {
        const fs::path file = inRoot("/data/property/" + name);
        if (!fs::exists(file)) {
            return std::nullopt;
        }
        return readText(file);
    }

    // Shared with the platform layer, so a test can clear and inspect the same object the code
    // under test writes to.
    std::shared_ptr<CCommandRecorder> commands = std::make_shared<CCommandRecorder>();
    std::shared_ptr<CFakeProcesses> processes = std::make_shared<CFakeProcesses>();

private:
    static fs::path makeBase()
    {
        std::string pattern = (fs::temp_directory_path() / "kvotools.XXXXXX").string();
        // mkdtemp() replaces the six X in place with a unique ending, hence the writable string,
        // which then holds the folder's real name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        return pattern;
    }

    // Must stay ahead of the variables below: members are initialised in the order of declaration,
    // and their values are taken from this path.
    fs::path m_base;
    CScopedEnv m_rootEnv;
    CScopedEnv m_sysEnv;
    CScopedEnv m_actionsEnv;
    CScopedEnv m_logEnv;
};

using Commands = std::vector<std::vector<std::string>>;

}  // namespace kvotest
