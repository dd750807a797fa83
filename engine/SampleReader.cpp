#include "SampleReader.h"
#include "CpuForms.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64)
 #include <emmintrin.h>
 #define THUMPWRIGHT_SINC_SSE2 1
#endif

#if defined (_MSC_VER)
 #define THUMPWRIGHT_NOINLINE __declspec (noinline)
 #define THUMPWRIGHT_ALWAYS_INLINE __forceinline
#else
 #define THUMPWRIGHT_NOINLINE __attribute__ ((noinline))
 #define THUMPWRIGHT_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

namespace
{
/** I0(8), the window's value at its centre, as a literal so every build gets the same table. */
constexpr double kaiserNormaliser = 427.56411572180474;
}

double besselI0 (double y)
{
    const double half = y / 2.0;
    double term = 1.0;
    double sum = 1.0;

    for (int k = 1; k < 30; ++k)
    {
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
    }

    return sum;
}

SincTable::SincTable()
{
    for (int i = 0; i <= lastEntry; ++i)
    {
        const double edge = (double) i / lastEntry;
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (1.0 - edge * edge, 0.0))) / kaiserNormaliser;
        const double x = (double) i / entriesPerZeroCrossing;
        const double piX = juce::MathConstants<double>::pi * x;
        table[(size_t) i] = (float) (i == 0 ? window : std::sin (piX) / piX * window);
    }

    table[(size_t) lastEntry + 1] = 0.0f;
}

const SincTable sincTable;

namespace
{
/** Reads whose taps lie more than this many table entries apart take the plain path, so a
    padded run never looks further than four such steps past the window's edge. */
constexpr int maxPaddedStepEntries = SincTable::entriesPerZeroCrossing;

/** The kernel as pairs for interpolating between an entry e and the next, n, one 8-byte load
    for a tap: (e + (n - e) / 2, (n - e) x 2^-32). A tap's weight is then the first plus the
    second times its fraction bits taken as a signed offset from the middle of the entry (see
    `centredFraction`): the same line through e and n, which differs from interpolating from e
    by float rounding only.

    The pairs run over signed distances, the kernel mirrored below zero: a run of taps can then
    cross the read position with its distance growing by one step per tap. Past the window's
    edge the kernel is zero on both sides (a tap that reaches the edge weighs nothing, which is
    what skipping it means), far enough for the padding taps at the end of a run. Built right
    after the table, in the same translation unit. */
struct SincPairs
{
    static constexpr int numBelowZero = SincTable::lastEntry + 8;
    static constexpr int numFromZero = SincTable::lastEntry + 4 * maxPaddedStepEntries + 8;

    SincPairs()
    {
        const auto kernel = [] (int i)
        {
            const int j = std::abs (i);
            return j < SincTable::lastEntry ? sincTable.table[(size_t) j] : 0.0f;
        };

        for (int i = -numBelowZero; i < numFromZero - 1; ++i)
        {
            // Up to the edge the slope comes from the table itself, trailing entry included.
            const float entry = kernel (i);
            const float next = i >= 0 ? sincTable.table[(size_t) std::min (i + 1, SincTable::size - 1)] : kernel (i + 1);
            const float slope = i >= SincTable::lastEntry ? 0.0f : next - entry;
            const size_t at = 2 * (size_t) (i + numBelowZero);
            pairs[at] = (float) ((double) entry + 0.5 * (double) slope);
            pairs[at + 1] = slope * 0x1p-32f;
        }
    }

    /** The pair at distance zero, for distances from -numBelowZero to numFromZero - 1 entries. */
    const float* atZero() const noexcept    { return pairs.data() + 2 * numBelowZero; }

    alignas (16) std::array<float, 2 * (numBelowZero + numFromZero)> pairs {};
};

const SincPairs sincPairs;

/** Distances into the table are carried as fixed point, 32 fraction bits per table entry. Along
    a run of taps the distance then grows by one constant integer per tap, which gives each tap's
    entry and fraction without a conversion from double. The rounding of the step adds at most
    97 x 2^-33 of an entry over a run, far below what the float weights resolve. */
constexpr int fractionBits = 32;
constexpr double fixedPointOne = 4294967296.0;

/** A distance's fraction bits as a signed offset from the middle of its entry, which a signed
    conversion to float takes as it is. In 32-bit lanes the offset moves by the step's low bits
    alone: what carries out belongs to the entry. */
inline int32_t centredFraction (int64_t distance) noexcept
{
    return (int32_t) ((uint32_t) (uint64_t) distance ^ 0x80000000u);
}

/** Rounds a distance that is not negative, by adding a half and truncating. */
inline int64_t toFixedPoint (double distance) noexcept
{
    return (int64_t) (distance * fixedPointOne + 0.5);
}

/** floor and ceil for values well inside the int range, without a library call. */
inline int floorOf (double x) noexcept
{
    const int i = (int) x;
    return (double) i > x ? i - 1 : i;
}

inline int ceilOf (double x) noexcept
{
    const int i = (int) x;
    return (double) i < x ? i + 1 : i;
}

inline float tapWeight (int64_t distance) noexcept
{
    const float* pair = sincPairs.atZero() + 2 * (distance >> fractionBits);
    return pair[0] + pair[1] * (float) centredFraction (distance);
}

/** Four lanes of partial sums of the weights and of both channels' products. */
struct SincSums
{
    alignas (16) float weights[4] {};
    alignas (16) float left[4] {};
    alignas (16) float right[4] {};
};

/** Sums four lanes in a fixed order, so every build adds them alike. */
inline float sumOfLanes (const float* lanes) noexcept
{
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

/** The weights of `count` consecutive taps whose table distances are start, start + step, ...
    (step is negative for the taps before the read position, whose distance shrinks), added into
    `sums`, tap m in lane m % 4. With `channels` 1 or 2 the taps' samples, from `left` and
    `right` on, are weighed and added as well; with 0 the weights are stored in `weights` for a
    separate pass. Only the reads that one padded run cannot take come here (those near the
    sample's ends), so a plain loop serves. */
template <int channels>
void runTaps (int count, int64_t start, int64_t step, const float* left, const float* right,
              float* weights, SincSums& sums) noexcept
{
    int64_t distance = start;

    for (int m = 0; m < count; ++m, distance += step)
    {
        const float w = tapWeight (distance);
        sums.weights[m % 4] += w;
        if (channels == 0)
            weights[m] = w;
        if (channels >= 1)
            sums.left[m % 4] += w * left[m];
        if (channels == 2)
            sums.right[m % 4] += w * right[m];
    }
}

/** Adds weights[m] x samples[m] for m < count into four lanes, tap m in lane m % 4. */
void addProducts (const float* weights, const float* samples, int count, float* lanes) noexcept
{
    for (int m = 0; m < count; ++m)
        lanes[m % 4] += weights[m] * samples[m];
}

#if THUMPWRIGHT_SINC_SSE2
/** Loading four words at [n] masks out the n high lanes (n up to 4). */
alignas (16) constexpr uint32_t keepAllButHigh[8] { ~0u, ~0u, ~0u, ~0u, 0, 0, 0, 0 };

inline __m128 laneMask (const uint32_t* words) noexcept
{
    return _mm_castsi128_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (words)));
}

/** Sums four lanes as (0 + 2) + (1 + 3), the order that needs the fewest shuffles. */
inline float sumOfLanes (__m128 v) noexcept
{
    const __m128 halves = _mm_add_ps (v, _mm_movehl_ps (v, v));
    return _mm_cvtss_f32 (_mm_add_ss (halves, _mm_shuffle_ps (halves, halves, _MM_SHUFFLE (1, 1, 1, 1))));
}

/** Sums of a run's weights and weighed samples, four lanes each. A run keeps two sets, for its
    even and its odd groups of taps, so that consecutive groups do not wait on each other's adds. */
struct Accumulators
{
    template <int channels>
    THUMPWRIGHT_ALWAYS_INLINE void add (__m128 w, const float* left, const float* right) noexcept
    {
        weights = _mm_add_ps (weights, w);
        sumsLeft = _mm_add_ps (sumsLeft, _mm_mul_ps (w, _mm_loadu_ps (left)));
        if (channels == 2)
            sumsRight = _mm_add_ps (sumsRight, _mm_mul_ps (w, _mm_loadu_ps (right)));
    }

    /** Each channel's even and odd sets added lane by lane, then across the lanes. */
    template <int channels>
    THUMPWRIGHT_ALWAYS_INLINE void sumChannels (const Accumulators& odd, float& sumLeft, float& sumRight) const noexcept
    {
        sumLeft = sumOfLanes (_mm_add_ps (sumsLeft, odd.sumsLeft));
        sumRight = channels == 2 ? sumOfLanes (_mm_add_ps (sumsRight, odd.sumsRight)) : sumLeft;
    }

    __m128 weights = _mm_setzero_ps();
    __m128 sumsLeft = _mm_setzero_ps();
    __m128 sumsRight = _mm_setzero_ps();
};

/** The read when all its taps, and up to three more, lie inside the sample: one run of taps in
    sample order from `left` and `right` on, `groups` groups of four, the first tap at signed
    table distance `start` and each next one a `step` further. The run's `count` taps are
    padded to whole groups with taps that the last group masks out. Gives the weight sum and
    the channels' sums; with `keep` not null, stores the weights there as well. */
template <int channels>
THUMPWRIGHT_ALWAYS_INLINE void readRun (const float* left, const float* right, int groups, int count,
                                        int64_t start, int64_t step, float* keep,
                                        float& weightSum, float& sumLeft, float& sumRight) noexcept
{
    const float* const pairs = sincPairs.atZero();

    // (entry, slope) of two taps in one register: one 8-byte load each.
    const auto pairsOf = [pairs] (int64_t d0, int64_t d1)
    {
        const auto at = [pairs] (int64_t d) { return pairs + 2 * (d >> fractionBits); };
        return _mm_loadh_pi (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (at (d0)))),
                             reinterpret_cast<const __m64*> (at (d1)));
    };

    // The four taps' centred fractions, lane i at start + i x step.
    const __m128i steps = _mm_shuffle_epi32 (_mm_cvtsi32_si128 ((int) (uint32_t) (uint64_t) step), 0);
    const __m128i laneSteps = _mm_add_epi32 (_mm_add_epi32 (_mm_slli_si128 (steps, 4), _mm_slli_si128 (steps, 8)),
                                             _mm_slli_si128 (steps, 12));
    const __m128i groupStep = _mm_slli_epi32 (steps, 2);
    __m128i fractions = _mm_add_epi32 (_mm_shuffle_epi32 (_mm_cvtsi32_si128 (centredFraction (start)), 0), laneSteps);

    int64_t distance = start;
    Accumulators even, odd;
    const __m128 padding = laneMask (keepAllButHigh + (4 * groups - count));

    const auto group = [&] (auto last, Accumulators& sums)
    {
        const __m128 pairs01 = pairsOf (distance, distance + step);
        const __m128 pairs23 = pairsOf (distance + 2 * step, distance + 3 * step);
        const __m128 entry = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 slope = _mm_shuffle_ps (pairs01, pairs23, _MM_SHUFFLE (3, 1, 3, 1));
        __m128 w = _mm_add_ps (entry, _mm_mul_ps (slope, _mm_cvtepi32_ps (fractions)));
        if constexpr (decltype (last)::value)
            w = _mm_and_ps (w, padding);
        if (keep != nullptr)
        {
            _mm_store_ps (keep, w);
            keep += 4;
        }

        sums.add<channels> (w, left, right);
        fractions = _mm_add_epi32 (fractions, groupStep);
        distance += 4 * step;
        left += 4;
        right += 4;
    };

    int g = 0;
    for (; g + 2 < groups; g += 2)
    {
        group (std::false_type {}, even);
        group (std::false_type {}, odd);
    }
    if (g + 1 < groups)
    {
        group (std::false_type {}, even);
        group (std::true_type {}, odd);
    }
    else
    {
        group (std::true_type {}, even);
    }

    weightSum = sumOfLanes (_mm_add_ps (even.weights, odd.weights));
    even.sumChannels<channels> (odd, sumLeft, sumRight);
}

/** readRun with weights an earlier run at the same phase kept: the same products added in the
    same lanes and order, so the sums are the same to the bit. */
template <int channels>
THUMPWRIGHT_ALWAYS_INLINE void readKeptRun (const float* left, const float* right, int groups, const float* kept,
                                            float& sumLeft, float& sumRight) noexcept
{
    Accumulators even, odd;

    int g = 0;
    for (; g + 2 <= groups; g += 2)
    {
        even.add<channels> (_mm_load_ps (kept + 4 * g), left + 4 * g, right + 4 * g);
        odd.add<channels> (_mm_load_ps (kept + 4 * g + 4), left + 4 * g + 4, right + 4 * g + 4);
    }
    if (g < groups)
        even.add<channels> (_mm_load_ps (kept + 4 * g), left + 4 * g, right + 4 * g);

    even.sumChannels<channels> (odd, sumLeft, sumRight);
}
#endif
} // namespace

void SincShape::follow (double ratio) noexcept
{
    if (ratio == rateRatio)
        return;

    // The cutoff follows the rate, as a fraction of the source's Nyquist frequency.
    rateRatio = ratio;
    wholeStep = ratio == std::floor (ratio);
    keptCount = 0;
    const double cutoff = 0.92 / ratio;
    halfWidth = std::min (maxSincHalfWidth, SincTable::zeroCrossings / cutoff);
    scale = cutoff * SincTable::entriesPerZeroCrossing;
    step = toFixedPoint (scale);
}

void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight)
{
    SincShape shape;
    readSampleSinc (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
}

namespace
{
/** Any read, tap by tap in runs, with the taps outside the sample weighed but not added. Kept
    out of line, so the common read needs no room for its weights. */
THUMPWRIGHT_NOINLINE void readSincPlain (const float* left, const float* right, int numSamples, double position,
                                          const SincShape& shape, int first, int last, int below,
                                          float& outLeft, float& outRight)
{
    const double scale = shape.scale;
    const int64_t step = shape.step;

    const int count = std::min (last - first + 1, maxSincTaps);
    if (count <= 0)
    {
        outLeft = outRight = 0.0f;
        return;
    }

    // The taps up to the read position, whose distance falls towards it, then the taps after it.
    // Each run starts from the exact distance of the tap next to the position.
    const int before = std::max (0, std::min (below - first + 1, count));
    const int next = first + before;
    const int64_t beforeStart = toFixedPoint ((position - below) * scale) + (int64_t) (below - first) * step;
    const int64_t afterStart = toFixedPoint ((below + 1 - position) * scale) + (int64_t) (next - below - 1) * step;

    SincSums sums;
    const bool twoChannels = right != left;

    if (first >= 0 && first + count <= numSamples)
    {
        // Every tap inside the sample: weigh and add in one pass.
        if (twoChannels)
        {
            runTaps<2> (before, beforeStart, -step, left + first, right + first, nullptr, sums);
            runTaps<2> (count - before, afterStart, step, left + next, right + next, nullptr, sums);
        }
        else
        {
            runTaps<1> (before, beforeStart, -step, left + first, nullptr, nullptr, sums);
            runTaps<1> (count - before, afterStart, step, left + next, nullptr, nullptr, sums);
        }
    }
    else
    {
        // Near the sample's ends every weight counts, but only the taps inside add to the sums.
        float weights[maxSincTaps];
        runTaps<0> (before, beforeStart, -step, nullptr, nullptr, weights, sums);
        runTaps<0> (count - before, afterStart, step, nullptr, nullptr, weights + before, sums);

        const int lo = std::max (first, 0);
        const int hi = std::min (first + count, numSamples);
        if (hi > lo)
        {
            addProducts (weights + (lo - first), left + lo, hi - lo, sums.left);
            if (twoChannels)
                addProducts (weights + (lo - first), right + lo, hi - lo, sums.right);
        }
    }

    const float weightSum = sumOfLanes (sums.weights);
    const float sumLeft = sumOfLanes (sums.left);
    const float sumRight = twoChannels ? sumOfLanes (sums.right) : sumLeft;

    // Taps outside the sample added nothing but their weights still count.
    const float gain = weightSum > 1.0e-6f ? 1.0f / weightSum : 0.0f;
    outLeft = gain * sumLeft;
    outRight = gain * sumRight;
}

THUMPWRIGHT_ALWAYS_INLINE void readSincOnce (const float* left, const float* right, int numSamples, double position,
                                             double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    if (! (rateRatio > 0.0))
    {
        outLeft = outRight = 0.0f;
        return;
    }

    shape.follow (rateRatio);
    const int first = ceilOf (position - shape.halfWidth);
    const int last = floorOf (position + shape.halfWidth);

   #if THUMPWRIGHT_SINC_SSE2
    // All taps in one run from the first, padded to whole groups of four, as long as the
    // padding stays inside the sample and inside the table's zeros.
    const int count = last - first + 1;
    const int groups = (count + 3) >> 2;
    if (first >= 0 && first + 4 * groups <= numSamples && count > 0 && count <= maxSincTaps
        && shape.step <= (int64_t) maxPaddedStepEntries << fractionBits)
    {
        const int64_t start = -toFixedPoint ((position - first) * shape.scale);
        float weightSum, sumLeft, sumRight;
        if (count == shape.keptCount && start == shape.keptStart)
        {
            weightSum = shape.keptWeightSum;
            if (right != left)
                readKeptRun<2> (left + first, right + first, groups, shape.keptWeights, sumLeft, sumRight);
            else
                readKeptRun<1> (left + first, left + first, groups, shape.keptWeights, sumLeft, sumRight);
        }
        else
        {
            float* const keep = shape.wholeStep ? shape.keptWeights : nullptr;
            if (right != left)
                readRun<2> (left + first, right + first, groups, count, start, shape.step, keep, weightSum, sumLeft, sumRight);
            else
                readRun<1> (left + first, left + first, groups, count, start, shape.step, keep, weightSum, sumLeft, sumRight);

            if (keep != nullptr)
            {
                shape.keptCount = count;
                shape.keptStart = start;
                shape.keptWeightSum = weightSum;
            }
        }

        const float gain = weightSum > 1.0e-6f ? 1.0f / weightSum : 0.0f;
        outLeft = gain * sumLeft;
        outRight = gain * sumRight;
        return;
    }
   #endif

    readSincPlain (left, right, numSamples, position, shape, first, last, floorOf (position), outLeft, outRight);
}

THUMPWRIGHT_ALWAYS_INLINE void readOnce (const float* left, const float* right, int numSamples, double position,
                                         double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    if (rateRatio <= linearOnlyRatio)
    {
        readSampleLinear (left, right, position, outLeft, outRight);
        return;
    }

    if (rateRatio >= sincOnlyRatio)
    {
        readSincOnce (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
        return;
    }

    float sincLeft, sincRight;
    readSincOnce (left, right, numSamples, position, rateRatio, sincLeft, sincRight, shape);

    float linearLeft, linearRight;
    readSampleLinear (left, right, position, linearLeft, linearRight);
    const float blend = (float) ((rateRatio - linearOnlyRatio) * 4.0);
    outLeft = linearLeft + (sincLeft - linearLeft) * blend;
    outRight = linearRight + (sincRight - linearRight) * blend;
}
} // namespace

void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    readSincOnce (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
}

void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight)
{
    SincShape shape;
    readSample (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
}

THUMPWRIGHT_WITH_AVX2_FORM
void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    readOnce (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
}
