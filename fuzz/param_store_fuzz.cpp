// Arbitrary bytes as a parameter file, loaded as the security data and the store profile read
// theirs (through the dual-backup store, as at start-up). Whatever the file holds, the load
// returns, a damaged file is moved aside, and a save afterwards writes a file that parses again.
#include "FuzzScratch.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/CStoreProfile.h"
#include "module/base/simulator/CSecurityData.h"
#include "platform/file/CStorageSync.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ScratchRoot : FuzzScratch {
    ScratchRoot() : FuzzScratch("param-store-fuzz") { setenv("VORA_ROOT", folder.c_str(), 1); }
};

void place(const std::string& path, const uint8_t* data, size_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void expectReadableAfterSave(IBaseStoreParam& param)
{
    const std::string saved = param.saveParam();
    if (saved.empty()) {
        __builtin_trap();
    }
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!nlohmann::json::accept(text)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        // What the store writes is read back; whether it would survive a power cut is not asked.
        CStorageSync::setEnabled(false);
        return true;
    }();
    (void)quiet;
    static ScratchRoot scratch;

    // Nothing of the last input stays: neither its files nor the damaged copies its loads set aside.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scratch.folder, ec)) {
        fs::remove_all(entry.path(), ec);
    }
    CSecurityData security;
    place(security.getStorePath(), data, size);
    CDualBackupParamStore(&security).loadParam();
    expectReadableAfterSave(security);

    CStoreProfile profile(nullptr);
    place(profile.getStorePath(), data, size);
    profile.loadParam();
    expectReadableAfterSave(profile);
    return 0;
}
