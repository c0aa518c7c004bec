// The signal maths of one screen as the parameter frames need it: the output
// timing of its EDID record in both precisions and the colour conversion
// matrix (with the HDR chain through the before-calibration primaries), and
// separately the 256-byte EDID of an input port.
//
//   build/bench/signal_maths_bench
#include "core/color/CColorSpaceTransForm.h"
#include "core/edid/EDID.h"
#include "core/edid/videoTimingMatcher.h"
#include "tests/core/edid/EdidTestSupport.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <array>

namespace {
using edid_test::recordOf;

void quiet()
{
    spdlog::set_level(spdlog::level::warn);
}

// One screen: 3840x2160 at 59.94 Hz (no table row: CVT reduced blanking) on a
// four-pixel port, BT.2020 target on DCI-P3 primaries, HDR with calibration.
void BM_ScreenColourMatrixAndTiming(benchmark::State& state)
{
    quiet();
    const tagSVibVideoEDID record = recordOf(3840, 2160, 5994, 2 << 8);
    tagSSenderColorCordinate before = kScreenColorSpaces[0];
    before.green.L = 95.0F;
    for (auto _ : state) {
        tagSBlankTiming timing;
        tagSBlankTiming_lcd precise;
        CalVideoTiming(176, 0, 3, &record, &timing);
        CalVideoTiming(176, 0, 3, &record, &precise);
        std::array<float, 9> coef{};
        CColorSpaceTransForm().calcColorTransformCoef(kTargetColorSpaces[7], kScreenColorSpaces[0], before, 1, 1, 1,
                                                      coef.data());
        benchmark::DoNotOptimize(timing);
        benchmark::DoNotOptimize(precise);
        benchmark::DoNotOptimize(coef);
    }
}
BENCHMARK(BM_ScreenColourMatrixAndTiming);

// The EDID of an HDMI 2.0 input port at 1080p60 (base block and CTA extension).
void BM_InputPortEdid(benchmark::State& state)
{
    quiet();
    const tagSVibVideoEDID record = recordOf(1920, 1080, 6000, 2 << 8);
    std::array<uint8_t, kEdidLength> edid{};
    for (auto _ : state) {
        CalEDID(Board_HDMIx4In, 32, 0, 3, &record, edid.data(), 0, false);
        benchmark::DoNotOptimize(edid);
    }
}
BENCHMARK(BM_InputPortEdid);

}  // namespace

BENCHMARK_MAIN();
