#include "SampleReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || defined (_M_AMD64)
 #include <emmintrin.h>
 #define THUMPWRIGHT_SINC_SSE2 1
#endif

namespace
{
/** I0(8), the window's value at its centre, as a literal so every build gets the same table. */
constexpr double kaiserNormaliser = 427.56411572180474;
constexpr double pi = 3.141592653589793238462643383279502884;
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
        table[(size_t) i] = (float) (i == 0 ? window : std::sin (pi * x) / (pi * x) * window);
    }

    table[(size_t) lastEntry + 1] = 0.0f;
}

const SincTable sincTable;

namespace
{
/** The kernel as (entry, next entry - entry) pairs, so one 8-byte load gives a tap both values
    it interpolates between. The pair at the window's edge and a few beyond it are zero: a tap
    that reaches the edge weighs nothing, which is what skipping it means. Built right after the
    table, in the same translation unit. */
struct SincPairs
{
    static constexpr int numPairs = SincTable::lastEntry + 8;

    SincPairs()
    {
        const auto& t = sincTable.table;
        for (size_t j = 0; j < (size_t) SincTable::lastEntry; ++j)
        {
            pairs[2 * j] = t[j];
            pairs[2 * j + 1] = t[j + 1] - t[j];
        }
    }

    alignas (16) std::array<float, 2 * numPairs> pairs {};
};

const SincPairs sincPairs;

/** Distances into the table are carried as fixed point, 31 fraction bits per table entry. Along
    a run of taps the distance then grows by one constant integer per tap, which gives each tap's
    entry and fraction without a conversion from double. The rounding of the step adds at most
    48 x 2^-32 of an entry over a run, far below what the float weights resolve. */
constexpr int fractionBits = 31;
constexpr double fixedPointOne = 2147483648.0;
constexpr int64_t fractionMask = ((int64_t) 1 << fractionBits) - 1;

/** Distances are never negative, so rounding is adding a half and truncating. */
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
    const float* pair = sincPairs.pairs.data() + 2 * (distance >> fractionBits);
    const float fraction = (float) (int32_t) (distance & fractionMask) * 0x1p-31f;
    return pair[0] + pair[1] * fraction;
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
    separate pass. */
template <int channels>
void runTaps (int count, int64_t start, int64_t step, const float* left, const float* right,
              float* weights, SincSums& sums) noexcept
{
    int m = 0;
    int64_t distance = start;

   #if THUMPWRIGHT_SINC_SSE2
    // The fraction bits of four taps move by a constant in 32-bit lanes too (the wrap-around
    // of the lanes only ever touches bits above the fraction).
    const auto lowBits = [] (int64_t v) { return (int) (uint32_t) (uint64_t) v; };
    __m128i fractions = _mm_set_epi32 (lowBits (start + 3 * step), lowBits (start + 2 * step),
                                       lowBits (start + step), lowBits (start));
    const __m128i groupStep = _mm_set1_epi32 (lowBits (4 * step));
    const __m128i mask = _mm_set1_epi32 ((int) fractionMask);
    const __m128 toFraction = _mm_set1_ps (0x1p-31f);
    const float* const pairs = sincPairs.pairs.data();

    const auto pairAt = [pairs] (int64_t d)
    {
        double bothValues;
        std::memcpy (&bothValues, pairs + 2 * (d >> fractionBits), sizeof (bothValues));
        return _mm_castpd_ps (_mm_set_sd (bothValues));
    };

    __m128 weightSum = _mm_load_ps (sums.weights);
    __m128 leftSum = _mm_load_ps (sums.left);
    __m128 rightSum = _mm_load_ps (sums.right);

    for (; m + 4 <= count; m += 4)
    {
        const __m128 p01 = _mm_unpacklo_ps (pairAt (distance), pairAt (distance + step));
        const __m128 p23 = _mm_unpacklo_ps (pairAt (distance + 2 * step), pairAt (distance + 3 * step));
        const __m128 entry = _mm_movelh_ps (p01, p23);
        const __m128 slope = _mm_movehl_ps (p23, p01);
        const __m128 fraction = _mm_mul_ps (_mm_cvtepi32_ps (_mm_and_si128 (fractions, mask)), toFraction);
        const __m128 w = _mm_add_ps (entry, _mm_mul_ps (slope, fraction));

        weightSum = _mm_add_ps (weightSum, w);
        if (channels == 0)
            _mm_storeu_ps (weights + m, w);
        if (channels >= 1)
            leftSum = _mm_add_ps (leftSum, _mm_mul_ps (w, _mm_loadu_ps (left + m)));
        if (channels == 2)
            rightSum = _mm_add_ps (rightSum, _mm_mul_ps (w, _mm_loadu_ps (right + m)));

        fractions = _mm_add_epi32 (fractions, groupStep);
        distance += 4 * step;
    }

    _mm_store_ps (sums.weights, weightSum);
    _mm_store_ps (sums.left, leftSum);
    _mm_store_ps (sums.right, rightSum);
   #endif

    for (; m < count; ++m, distance += step)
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
} // namespace

void SincShape::follow (double ratio) noexcept
{
    if (ratio == rateRatio)
        return;

    // The cutoff follows the rate, as a fraction of the source's Nyquist frequency.
    rateRatio = ratio;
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

void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    outLeft = outRight = 0.0f;

    if (! (rateRatio > 0.0))
        return;

    shape.follow (rateRatio);
    const double halfWidth = shape.halfWidth;
    const double scale = shape.scale;
    const int64_t step = shape.step;

    const int first = ceilOf (position - halfWidth);
    const int count = std::min (floorOf (position + halfWidth) - first + 1, maxSincTaps);
    if (count <= 0)
        return;

    // The taps up to the read position, whose distance falls towards it, then the taps after it.
    // Each run starts from the exact distance of the tap next to the position.
    const int below = floorOf (position);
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

void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight)
{
    SincShape shape;
    readSample (left, right, numSamples, position, rateRatio, outLeft, outRight, shape);
}

void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight, SincShape& shape)
{
    if (rateRatio <= linearOnlyRatio)
    {
        readSampleLinear (left, right, position, outLeft, outRight);
        return;
    }

    float sincLeft, sincRight;
    readSampleSinc (left, right, numSamples, position, rateRatio, sincLeft, sincRight, shape);

    if (rateRatio >= sincOnlyRatio)
    {
        outLeft = sincLeft;
        outRight = sincRight;
        return;
    }

    float linearLeft, linearRight;
    readSampleLinear (left, right, position, linearLeft, linearRight);
    const float blend = (float) ((rateRatio - linearOnlyRatio) * 4.0);
    outLeft = linearLeft + (sincLeft - linearLeft) * blend;
    outRight = linearRight + (sincRight - linearRight) * blend;
}
