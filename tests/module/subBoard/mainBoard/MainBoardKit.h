/*
 * Replaces process-wide hooks of the platform and the main board for as long as a
 * MainBoardSurroundings object lives, and clears them in its destructor. Create it before the
 * board under test, because the board takes its chips from the GPIO levels, and keep only one
 * alive at a time, since the first to go clears the hooks for both. Board code then reads levels
 * and temperature from files, while its commands, process lookups and waits are collected for the
 * test to compare. Lookups and waits can come from a worker thread, so they are recorded under a
 * mutex.
 */
#pragma once

// The main board's surroundings for one test: GPIO and thermal files under a device root of its
// own, recorded platform commands, scripted processes and waits that return at once (recorded).
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"
#include "support/FileText.h"
#include "support/ScopedSysRoot.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mainboardkit {

// Finds just the processes a test enters in `pids`; other names give -1. While a worker may still
// be looking, read the number of lookups through lookCount(), which takes the lock, and not from
// `looks`.
class ScriptedProcesses : public IProcessControl {
public:
    int findPidByName(const std::string& name) override
    {
        std::lock_guard lock(m_mutex);
        looks.push_back(name);
        const auto found = pids.find(name);
        return found == pids.end() ? -1 : found->second;
    }
    bool killProcess(int /*pid*/) override { return true; }
    std::size_t lookCount()
    {
        std::lock_guard lock(m_mutex);
        return looks.size();
    }
    std::map<std::string, int> pids;
    std::vector<std::string> looks;

private:
    std::mutex m_mutex;
};

class MainBoardSurroundings {
public:
    // GPIO 155, 153, 151 at the levels given (all three high by default: no ARM chip).
    explicit MainBoardSurroundings(std::vector<uint8_t> pattern = {1, 1, 1})
    {
        setGpioPattern(pattern);
        CProcessPlatform::setCommandRunner(commands);
        CProcessPlatform::setProcessControl(processes);
        // Samples the FPGA reset line at each wait, so a test can see the level held during a
        // reset pulse and not just the level after it.
        CMainBoardSimulator::sleepSeam().set([this](std::chrono::milliseconds ms) {
            std::lock_guard lock(m_mutex);
            sleeps.push_back(static_cast<int>(ms.count()));
            levelsDuringSleep.push_back(gpioLevel(CMainBoardSimulator::kFpgaResetGpio));
        });
    }
    ~MainBoardSurroundings()
    {
        // The hook captured `this`, so it has to go before the members it writes to are destroyed.
        CMainBoardSimulator::sleepSeam().set(nullptr);
        CProcessPlatform::setCommandRunner(nullptr);
        CProcessPlatform::setProcessControl(nullptr);
        // An empty pattern drops the cached levels, so the next test does not inherit this one's.
        CMainBoardSimulator::setNowGPIOForTesting({});
    }
    MainBoardSurroundings(const MainBoardSurroundings&) = delete;
    MainBoardSurroundings& operator=(const MainBoardSurroundings&) = delete;

    // Rewrites the GPIO file and makes the board read it again.
    void setGpioPattern(const std::vector<uint8_t>& pattern)
    {
        // The file holds one byte per GPIO, and the GPIO number is the offset. 160 bytes are
        // enough for the highest pin of the pattern, 155.
        std::string bytes(160, '\0');
        bytes[155] = char(pattern.at(0));
        bytes[153] = char(pattern.at(1));
        bytes[151] = char(pattern.at(2));
        // The reset line starts high, so a 0 seen later comes from the board.
        bytes[CMainBoardSimulator::kFpgaResetGpio] = 1;
        filetext::writeFile(gpioFile().string(), bytes);
        CMainBoardSimulator::setNowGPIOForTesting({});
    }
    void setThermal(const std::string& text)
    {
        const auto path = sysRoot.path() / "sys/devices/virtual/thermal/thermal_zone0/temp";
        std::filesystem::create_directories(path.parent_path());
        filetext::writeFile(path.string(), text);
    }
    // Reads the level back from the file, or gives -1 when the file is too short to hold that pin.
    int gpioLevel(int gpio) const
    {
        const std::string bytes = filetext::readFile(gpioFile().string());
        return gpio < int(bytes.size()) ? int(uint8_t(bytes[std::size_t(gpio)])) : -1;
    }
    std::vector<int> sleepsSoFar()
    {
        std::lock_guard lock(m_mutex);
        return sleeps;
    }

    ScopedSysRoot sysRoot;
    std::shared_ptr<CCommandRecorder> commands = std::make_shared<CCommandRecorder>();
    std::shared_ptr<ScriptedProcesses> processes = std::make_shared<ScriptedProcesses>();
    std::vector<int> sleeps;
    std::vector<int> levelsDuringSleep;

private:
    std::filesystem::path gpioFile() const { return sysRoot.path() / "dev" / "universalGpio"; }
    std::mutex m_mutex;
};

}  // namespace mainboardkit
