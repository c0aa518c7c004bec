// Arbitrary bytes as a backup archive a host asks the device to restore, run through the restore
// as the backup commands run it: the profile check, the entry check, the unpack beside the
// parameter folder and the web application's preparation. The harness refuses the first folder
// rename of the swap that follows, so the run stops where the device would start to be replaced.
// Whatever the archive holds, the parameter folder is as it was, and the restore's scratch and
// staging folders are gone.
#include "FuzzScratch.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "platform/web/CWebApplication.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ScratchRoot : FuzzScratch {
    fs::path archives = folder / "archives";
    ScratchRoot() : FuzzScratch("backup-restore-fuzz") { setenv("VORA_ROOT", folder.c_str(), 1); }
};

// Every entry below `dir` (relative path) with a file's content; a folder counts with no content.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string& content = files[fs::relative(it->path(), dir).string()];
        if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchRoot scratch;
    static CDeviceSimulatorHelper* const hub = [] {
        spdlog::set_level(spdlog::level::off);
        COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) {});
        COpBackUpFile::setFolderRenameForTesting([](const std::string&, const std::string&) { return false; });
        CDeviceSimulatorHelper* helper = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
        const fs::path store = helper->getStoreDir();
        fs::create_directories(store / "og0");
        std::ofstream(store / "basicParam.json") << R"({"network":{"ip":"10.0.0.2"}})";
        std::ofstream(store / "og0" / "ogParam.json") << R"({"og":{"id":0}})";
        return helper;
    }();
    static const std::map<std::string, std::string> before = snapshot(hub->getStoreDir());

    // Each input starts without what an earlier restore left for the web application.
    std::error_code ec;
    fs::remove_all(scratch.folder / "tmp", ec);
    fs::remove_all(scratch.folder / fs::path(CWebApplication::kImportFolder).relative_path(), ec);
    fs::remove_all(scratch.folder / fs::path(CWebApplication::kPreparedFolder).relative_path(), ec);
    fs::create_directories(scratch.archives, ec);
    const fs::path archive = scratch.archives / "show_idx1.zip";
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    COpBackUpFile restore(3, tagSInterface{}, nullptr);
    restore.m_fileName = archive.filename().string();
    restore.m_filePath = archive.parent_path().string();
    if (restore.loadParam()) {
        __builtin_trap();  // the swap was refused: no restore can have completed
    }
    if (snapshot(hub->getStoreDir()) != before) {
        __builtin_trap();  // the parameter folder changed for an archive that was not restored
    }
    if (fs::exists(hub->getStoreDir() + ".restore") || fs::exists(hub->getStoreDir() + ".previous")) {
        __builtin_trap();
    }
    for (const auto& entry : fs::directory_iterator(scratch.folder / "tmp", ec)) {
        (void)entry;
        __builtin_trap();  // the profile check's scratch folder stays behind
    }
    return 0;
}
