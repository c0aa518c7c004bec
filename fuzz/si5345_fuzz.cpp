// Arbitrary bytes as a Si5345 register export, read by both parsers.
#include "FuzzScratch.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
struct ScratchFile : FuzzScratch {
    fs::path file = folder / "regs";
    ScratchFile() : FuzzScratch("si5345-fuzz") {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    static ScratchFile scratch;
    {
        std::ofstream out(scratch.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const auto parse : {&CFileHandler::parseSI5345File_H, &CFileHandler::parseSI5345File_TXT}) {
        std::vector<std::uint8_t> values;
        const int status = parse(scratch.file.string(), values);
        // Only a missing marker is possible here, and every value takes input bytes of its own.
        if (status != 0 && status != 2) {
            __builtin_trap();
        }
        if (values.size() > size / 2) {
            __builtin_trap();
        }
    }
    return 0;
}
