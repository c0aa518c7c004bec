// Arbitrary bytes as a firmware upgrade package (.fw), unpacked as the device unpacks a package a
// host chose: trailer check, device check, and the walk over the introduce and data blocks, each
// block offered to a card in service with two FPGAs and an ARM. The package is read in pieces
// from its file. The first input byte's low bit asks the harness to write a correct trailer over
// the rest, so that the walk is reached; the rest is the package. Blocks the unpack keeps lie
// inside the package, and a package that is not accepted keeps none.
#include "FuzzScratch.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "runtime/utils/CCrc32.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A board type no real card uses, so that no other code takes the card for one of its own.
constexpr ESubBoardID kCardType = static_cast<ESubBoardID>(0xE7);
constexpr uint16_t kCardSlot = 4095;

class CFwFuzzCard : public CIOBoardSimluator {
public:
    CFwFuzzCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device)
        : CIOBoardSimluator(slot, type, set, valid, device)
    {
        InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                            {SAllChipIdx(1), BoardChipType_FPGA},
                            {SAllChipIdx(2), BoardChipType_ARM}});
        for (uint8_t idx = 0; idx < 3; ++idx) {
            CChipSimulator* chip = GetChipSimluator(SAllChipIdx(idx));
            if (tagSEachFpgaVersion* version = chip != nullptr ? chip->GetChipVersionInfo() : nullptr) {
                version->pcbVersion = 3;
                if (idx < 2) {
                    version->programLengthHigh = 0x400;
                    version->programLengthLow = 0;
                }
            }
        }
    }
    std::string name() override { return "FW_FUZZ_CARD"; }
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo&) override { return {}; }
    bool updateAllPortIdx() override { return false; }
};

CSubBoardSimulator* createCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device)
{
    return new CFwFuzzCard(slot, type, set, valid, device);
}

struct Scratch : FuzzScratch {
    fs::path package = folder / "Halden.upgrade.fw";
    Scratch() : FuzzScratch("fw-package-fuzz") {}
};

void writeLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        spdlog::set_level(spdlog::level::off);
        CSubBoardFactory::registerBoard(kCardType, BoardSet_Input, &createCard);
        CDeviceSimulator::getInstance()->createSubBoardSimulator(kCardSlot, kCardType, BoardSet_Input, 1);
        return true;
    }();
    (void)ready;
    static Scratch scratch;
    if (size == 0) {
        return 0;
    }

    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= 4) {
        std::ofstream(scratch.package, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 4));
        writeLe32(bytes, bytes.size() - 4, CCrc32::calculateCRC(scratch.package.string(), false));
    }
    std::ofstream(scratch.package, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // One unpacker per input: the blocks it keeps belong to that package only.
    CFwFileUnpack unpacker;
    unpacker.unpackFw(scratch.package.string(), false);
    if (unpacker.getStatus() != PackageUnpack_Success && !unpacker.getBlocks().empty()) {
        __builtin_trap();
    }
    for (const auto& block : unpacker.getBlocks()) {
        if (block->dataEndOffset > bytes.size() || block->dataStartOffset > block->dataEndOffset) {
            __builtin_trap();
        }
    }
    if (unpacker.getIntroducePayload().size() > bytes.size()) {
        __builtin_trap();
    }
    return 0;
}
