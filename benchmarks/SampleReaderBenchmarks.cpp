#include <benchmark/benchmark.h>

#include "engine/SampleReader.h"

#include <cmath>
#include <vector>

namespace
{
/** Reads the way a voice does: one SincShape kept across the reads. Arguments: the rate ratio,
    the channel count, and whether the position moves by the ratio itself (every read at one
    phase, reusing the weights) or by a step that is not a whole number (every read with its own
    fraction and tap count). */
void BM_SincReadKeptShape (benchmark::State& state)
{
    const double ratio = (double) state.range (0);
    const bool stereo = state.range (1) == 2;
    const bool whole = state.range (2) == 1;
    const int n = 44100;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = (float) std::sin (i * 0.01);
        right[(size_t) i] = (float) std::cos (i * 0.013);
    }

    const float* const r = stereo ? right.data() : left.data();
    const double step = whole ? ratio : ratio * 1.0137;
    SincShape shape;
    double position = 100.0;
    float l = 0, rr = 0;
    for (auto _ : state)
    {
        readSample (left.data(), r, n, position, ratio, l, rr, shape);
        benchmark::DoNotOptimize (l);
        benchmark::DoNotOptimize (rr);
        position = position > n - 200.0 ? 100.0 : position + step;
    }
}
} // namespace

BENCHMARK (BM_SincReadKeptShape)->ArgsProduct ({ { 2, 8 }, { 1, 2 }, { 0, 1 } });
