// Cost of the check a picture import makes of its file, in its two steps: the header read on the
// thread that takes the hosts' commands (what it costs every other host), and the whole decode, a
// row at a time, on a worker. Pictures: 0, a 2560 x 2560 progressive JPEG, colour at full
// resolution (its coefficients held whole); 1, the same in one scan; 2, a 2560 x 2560 interlaced
// PNG (its bitmap held whole).

#include "runtime/picture/CPictureImportCheck.h"
#include "support/PhotoJpeg.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 2560;

bool writeInterlacedPng(const std::string& path, int side)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<unsigned char> row(static_cast<std::size_t>(side) * 4);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const auto at = static_cast<std::size_t>(x) * 4;
                row[at] = static_cast<unsigned char>(x * 7 + y);
                row[at + 1] = static_cast<unsigned char>((x ^ y) * 3);
                row[at + 2] = static_cast<unsigned char>(x * y >> 5);
                row[at + 3] = 0xFF;
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The three pictures, written once for the whole run.
const std::vector<std::string>& pictures()
{
    static TempRoot root;
    static const std::vector<std::string> paths = [] {
        const std::string progressive = (root / "progressive.jpg").string();
        const std::string sequential = (root / "sequential.jpg").string();
        const std::string interlaced = (root / "interlaced.png").string();
        photojpeg::writeJpeg(progressive, kSide, kSide, true, false);
        photojpeg::writeJpeg(sequential, kSide, kSide, false, false);
        writeInterlacedPng(interlaced, kSide);
        return std::vector<std::string>{progressive, sequential, interlaced};
    }();
    return paths;
}

void BM_ImportCheckHeader(benchmark::State& state)
{
    const std::string& path = pictures()[static_cast<std::size_t>(state.range(0))];
    CPictureImportCheck::SPlan plan;
    for (auto _ : state) {
        plan = CPictureImportCheck::plan(path);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["checkMiB"] = static_cast<double>(plan.bytes) / (1 << 20);
    if (plan.plan != CPictureImportCheck::EPlan::Decode) {
        state.SkipWithError("the picture is not checked");
    }
}
BENCHMARK(BM_ImportCheckHeader)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ImportCheckDecode(benchmark::State& state)
{
    const std::string& path = pictures()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        if (!CPictureImportCheck::decodes(path)) {
            state.SkipWithError("the picture does not decode");
            break;
        }
    }
}
BENCHMARK(BM_ImportCheckDecode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
