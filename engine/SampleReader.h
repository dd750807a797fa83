#pragma once

#include <array>
#include <cstdint>

/** Kaiser-windowed sinc kernel, 256 entries per zero crossing over 8 crossings, plus a
    trailing zero so interpolation between entries never reads past the end. */
struct SincTable
{
    static constexpr int entriesPerZeroCrossing = 256;
    static constexpr int zeroCrossings = 8;
    static constexpr int size = 2050;
    static constexpr int lastEntry = entriesPerZeroCrossing * zeroCrossings;
    static constexpr double kaiserBeta = 8.0;

    SincTable();
    std::array<float, size> table {};
};

/** Built at static initialisation, read-only afterwards. */
extern const SincTable sincTable;

/** The zeroth-order modified Bessel function of the first kind, by 30 terms of its power series. */
double besselI0 (double y);

/** Below this step the reader interpolates linearly; from `sincOnlyRatio` on it uses the
    band-limited read alone, and in between it cross-fades the two. */
constexpr double linearOnlyRatio = 1.25;
constexpr double sincOnlyRatio = 1.5;

/** The widest kernel, in source samples either side of the read position. */
constexpr double maxSincHalfWidth = 48.0;
constexpr int maxSincTaps = 2 * (int) maxSincHalfWidth + 1;

/** The sample's value at a fractional source position, read `rateRatio` source samples per
    output sample. The caller keeps 0 <= position and floor(position) + 1 < numSamples. */
void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight);

/** The windowed-sinc read alone, low-passed at 0.92 of the output's Nyquist frequency.
    Taps outside the sample add nothing but keep their weight, so the read fades out at
    the sample's ends. */
void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight);

/** What a band-limited read derives from its rate alone. A reader that keeps one across its
    reads (a voice over one render call) pays for the divisions only when its step changes. */
struct SincShape
{
    /** Re-derives the rest when `ratio` differs from the rate it was derived for. */
    void follow (double ratio) noexcept;

    double rateRatio = 0.0;
    double halfWidth = 0.0;
    double scale = 0.0;
    int64_t step = 0;

    /** A voice that steps a whole number of source samples per output sample (a file at twice
        the output rate, a slot tuned up an octave) reads every sample at the same phase, so one
        read's weights serve the next: the last run's weights, their sum and where they start
        are kept while the rate is whole. `keptCount` 0 means none are kept. */
    static constexpr int maxGroups = (maxSincTaps + 3) / 4;
    bool wholeStep = false;
    int keptCount = 0;
    int64_t keptStart = 0;
    float keptWeightSum = 0.0f;
    alignas (16) float keptWeights[4 * maxGroups];
};

/** The same reads, keeping their rate-derived values in `shape`. */
void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight, SincShape& shape);
void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight, SincShape& shape);

/** The linear read that readSample uses below `linearOnlyRatio`: the caller keeps
    0 <= position and floor(position) + 1 < numSamples. */
inline void readSampleLinear (const float* left, const float* right, double position,
                              float& outLeft, float& outRight) noexcept
{
    const int i = (int) position;
    const float frac = (float) (position - i);
    outLeft = (left[i + 1] - left[i]) * frac + left[i];
    outRight = (right[i + 1] - right[i]) * frac + right[i];
}

/** readSample with its linear case inline, for loops that read once per output sample. */
inline void readSampleInline (const float* left, const float* right, int numSamples, double position,
                              double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    if (rateRatio <= linearOnlyRatio)
        readSampleLinear (left, right, position, outLeft, outRight);
    else
        readSample (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
}
