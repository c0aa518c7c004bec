// Arbitrary bytes as one of the parameter files the device loads at start: the screens' list, a
// screen's own file and each of its feature files (OSD among them), its preset file, or a card's
// file. The harness saves a chassis once (an HDMI input card, a net-port output card with ports,
// two screens) to get the device's own files; every input puts those files back, replaces the one
// its first byte chooses (in the sorted order of their paths) by the rest of the input, and loads
// screens and cards as the start does. Every load replaces what the model held, so the files put
// back make each input start from the same model.
#include "FuzzOutputCard.h"
#include "FuzzScratch.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/configure/CConfigure.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ScratchRoot : FuzzScratch {
    ScratchRoot() : FuzzScratch("start-files-fuzz") { setenv("VORA_ROOT", folder.c_str(), 1); }
};

struct SavedChassis {
    std::vector<CSubBoardSimulator*> cards;
    // Every parameter file and backup copy as the device wrote it.
    std::map<fs::path, std::string> files;
    // The files an input may replace: the primary ones, not the backup copies.
    std::vector<fs::path> choices;
    std::vector<fs::path> folders;
};

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SavedChassis saveChassis()
{
    SavedChassis saved;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fuzzcards::registerOutputCard();
    for (const auto& [slot, type, set] : {std::tuple{uint16_t(4096), Board_HDMIx4In, BoardSet_Input},
                                          std::tuple{uint16_t(4106), Board_RJ45x8Netport, BoardSet_Output}}) {
        if (CSubBoardSimulator* card = device->createSubBoardSimulator(slot, type, set, 1)) {
            CDualBackupParamStore(card).saveParam();
            saved.cards.push_back(card);
        }
    }
    COutputGroupManger* screens = device->getDeviceSimulatorHelper()->getOgManger();
    screens->NewOutputGroup(SScreenGroupId(0), OgScreenType_VideoPort);
    screens->NewOutputGroup(SScreenGroupId(1), OgScreenType_VideoPort);
    screens->saveParam();

    const std::string params = CConfigure().getSaveProcessorParamPath();
    saved.folders = {params, params + "Backup"};
    for (const fs::path& folder : saved.folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file()) {
                saved.files[it->path()] = readAll(it->path());
                if (folder == saved.folders.front()) {
                    saved.choices.push_back(it->path());
                }
            }
        }
    }
    std::sort(saved.choices.begin(), saved.choices.end());
    if (saved.choices.empty()) {
        std::abort();
    }
    return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchRoot scratch;
    static const SavedChassis chassis = [] {
        spdlog::set_level(spdlog::level::off);
        return saveChassis();
    }();
    if (size == 0) {
        return 0;
    }

    for (const fs::path& folder : chassis.folders) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    for (const auto& [path, text] : chassis.files) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    const fs::path& chosen = chassis.choices[data[0] % chassis.choices.size()];
    std::ofstream(chosen, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

    CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger()->loadParam();
    for (CSubBoardSimulator* card : chassis.cards) {
        CDualBackupParamStore(card).loadParam();
    }
    return 0;
}
