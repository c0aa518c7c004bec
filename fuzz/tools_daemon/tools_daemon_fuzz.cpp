// Arbitrary datagrams to the tools daemon's command port, answered as its server loop answers them
// (at most the loop's buffer, cut at the first NUL). The first input byte says whether the sender is
// on the loopback network; the rest is the datagram. Every input meets the same scratch root, with a
// saved parameter folder, a waiting package and a main program that runs; the platform's commands are
// recorded, never run. A reply is one of the daemon's, and a sender from elsewhere never reaches the
// upgrade.
#include "CUdpConfigAdb.h"
#include "FuzzScratch.h"

#include "platform/process/CCommandRecorder.h"
#include "platform/process/CInitServiceRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"
#include "platform/system/CMachineActions.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ScratchRoot : FuzzScratch {
    ScratchRoot() : FuzzScratch("tools-daemon-fuzz") { setenv("VORA_ROOT", folder.c_str(), 1); }
};

// The main program runs under a pid of its own; nothing else does.
class CRunningMainProgram : public IProcessControl {
public:
    int findPidByName(const std::string& name) override { return name == "VoraService" ? 4242 : -1; }
    bool killProcess(int) override { return true; }
};

void resetRoot(const fs::path& root)
{
    std::error_code ec;
    fs::remove_all(root / "data", ec);
    fs::remove_all(root / "system", ec);
    fs::create_directories(root / "data/local/videoProcessor/saveParam/og0", ec);
    std::ofstream(root / "data/local/videoProcessor/saveParam/og0/ogParam.json") << "{}";
    fs::create_directories(root / "system/bin", ec);
    std::ofstream(root / "system/bin/VoraService") << "program";
    // A package waits, so that an upgrade that is let through shows in the recorded remount.
    std::ofstream(root / "data/local/videoProcessor/update.tar.gz") << "not a package";
}

bool upgradeWasRun()
{
    for (const std::string& action : CMachineActions::recorded()) {
        if (action.find("remount") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchRoot scratch;
    static const bool ready = [] {
        spdlog::set_level(spdlog::level::off);
        CProcessPlatform::setProcessControl(std::make_shared<CRunningMainProgram>());
        return true;
    }();
    (void)ready;
    if (size == 0) {
        return 0;
    }

    resetRoot(scratch.folder);
    CProcessPlatform::setCommandRunner(std::make_shared<CCommandRecorder>());
    CProcessPlatform::setInitServices(std::make_shared<CInitServiceRecorder>());
    CMachineActions::clearRecordedForTesting();

    const bool fromLoopback = (data[0] & 1) != 0;
    // The server loop reads at most this much of a datagram and ends it with a NUL.
    char buffer[CUdpConfigAdb::kMaxCommand + 1];
    const std::size_t received = std::min(size - 1, CUdpConfigAdb::kMaxCommand);
    std::copy(data + 1, data + 1 + received, buffer);
    buffer[received] = '\0';

    CUdpConfigAdb server;
    const std::optional<std::string> reply = server.answer(buffer, received, fromLoopback);
    if (received == 0) {
        if (reply) {
            __builtin_trap();  // an empty datagram gets no answer
        }
        return 0;
    }
    if (!reply) {
        __builtin_trap();
    }
    const std::string text(buffer);
    const bool known = *reply == "cmd str is invalid" || *reply == "set adb ok" || *reply == text + " is ok" ||
                       *reply == text + " is failed";
    if (!known) {
        __builtin_trap();
    }
    if (!fromLoopback && upgradeWasRun()) {
        __builtin_trap();  // only the main program itself, over loopback, may start the upgrade
    }
    return 0;
}
