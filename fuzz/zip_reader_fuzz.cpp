// Arbitrary bytes as an archive file: opened, listed and every entry extracted
// below a scratch folder. Nothing may appear beside that folder.
#include "FuzzScratch.h"
#include "runtime/zip/CZipImplement.h"
#include "runtime/zip/TUnzip.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {
struct Scratch : FuzzScratch {
    // The base class is built before these members, so `folder` is already set when both paths are
    // derived from it.
    fs::path archive = folder / "in.zip";
    fs::path out = folder / "out";
    Scratch() : FuzzScratch("zip-fuzz") {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
    static Scratch scratch;

    {
        // The inner block closes the stream, so all bytes are written out before the archive is
        // opened by its path.
        std::ofstream file(scratch.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ec;
    // The scratch folder is shared by all inputs, so what the last one extracted must go first.
    fs::remove_all(scratch.out, ec);
    fs::create_directory(scratch.out, ec);

    (void)CZipImplement::isZipFile(scratch.archive.string());
    // A null handle is a normal outcome for arbitrary bytes; only the folder check at the end
    // remains then.
    HZIP hz = OpenZip(scratch.archive.string(), nullptr);
    if (hz != nullptr) {
        if (SetUnzipBaseDir(hz, scratch.out.string()) != ZR_OK) {
            __builtin_trap();
        }
        ZIPENTRY entry{};
        // Index -1 asks about the archive itself and leaves the number of entries in
        // `entry.index`.
        if (GetZipItem(hz, -1, &entry) == ZR_OK) {
            // The cap bounds the work per input; a count of zero or less skips both loops.
            const int count = std::min(entry.index, 64);
            for (int i = 0; i < count; ++i) {
                GetZipItem(hz, i, &entry);
                UnzipItem(hz, i, entry.name);
            }
            // Reading backwards restarts the walk through the central directory.
            for (int i = count - 1; i >= 0 && i >= count - 4; --i) {
                // With 64 entries this reads 63, 62, 61 and 60; with two, 1 and 0.
                GetZipItem(hz, i, &entry);
            }
        }
        if (CloseZipU(hz) != ZR_OK) {
            __builtin_trap();
        }
    }

    // An entry named `../x` would land next to `out` and be found here.
    for (const auto& item : fs::directory_iterator(scratch.folder)) {
        if (item.path() != scratch.archive && item.path() != scratch.out) {
            __builtin_trap();  // an entry escaped the extraction folder
        }
    }
    return 0;
}
