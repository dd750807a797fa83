#include "SampleReader.h"

#include <algorithm>
#include <cmath>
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
    it interpolates between. Built right after the table, in the same translation unit. */
struct SincPairs
{
    SincPairs()
    {
        const auto& t = sincTable.table;
        for (size_t j = 0; j <= (size_t) SincTable::lastEntry; ++j)
        {
            pairs[2 * j] = t[j];
            pairs[2 * j + 1] = t[j + 1] - t[j];
        }
    }

    alignas (16) std::array<float, 2 * (SincTable::lastEntry + 1)> pairs {};
};

const SincPairs sincPairs;

/** The read's kernel: which taps it visits and how its distance maps onto the table. */
struct SincKernel
{
    int first = 0, count = 0;
    double scale = 0.0;
};

inline float tapWeight (double position, int k, double scale, bool& inside) noexcept
{
    const double d = std::abs (position - k) * scale;
    const int j = (int) d;
    inside = j < SincTable::lastEntry;
    if (! inside)
        return 0.0f;
    const float* pair = sincPairs.pairs.data() + 2 * j;
    return pair[0] + pair[1] * (float) (d - j);
}

/** Taps that reach beyond the sample: tap by tap, with the bounds tested per tap. */
void readAtTheEdges (const float* left, const float* right, int numSamples, double position,
                     const SincKernel& kernel, float& sumLeft, float& sumRight, float& weightSum) noexcept
{
    for (int k = kernel.first; k < kernel.first + kernel.count; ++k)
    {
        bool inside = false;
        const float w = tapWeight (position, k, kernel.scale, inside);
        if (! inside)
            continue;

        weightSum += w;
        if (k >= 0 && k < numSamples)
        {
            sumLeft += w * left[k];
            sumRight += w * right[k];
        }
    }
}

/** Every tap inside the sample: four taps at a time, each weight computed once for both
    channels. The last group is padded with taps of weight 0, which is why the caller leaves
    room for a whole group inside the sample. */
template <bool twoChannels>
void readInside (const float* left, const float* right, double position, const SincKernel& kernel,
                 float& sumLeft, float& sumRight, float& weightSum) noexcept
{
    const int groups = (kernel.count + 3) / 4;

   #if THUMPWRIGHT_SINC_SSE2
    const __m128d pos = _mm_set1_pd (position);
    const __m128d scale = _mm_set1_pd (kernel.scale);
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d four = _mm_set1_pd (4.0);
    const __m128i lastEntry = _mm_set1_epi32 (SincTable::lastEntry);
    const __m128i fourTaps = _mm_set1_epi32 (4);
    const __m128i count = _mm_set1_epi32 (kernel.count);
    const float* const pairs = sincPairs.pairs.data();

    __m128d kLow = _mm_set_pd (kernel.first + 1.0, (double) kernel.first);
    __m128d kHigh = _mm_set_pd (kernel.first + 3.0, kernel.first + 2.0);
    __m128i tap = _mm_set_epi32 (3, 2, 1, 0);
    __m128 weights4 = _mm_setzero_ps(), left4 = _mm_setzero_ps(), right4 = _mm_setzero_ps();
    const float* l = left + kernel.first;
    const float* r = right + kernel.first;

    for (int g = 0; g < groups; ++g)
    {
        // Per lane exactly the scalar steps: |position - k| x scale in double, truncated,
        // the fraction rounded to float, then the table interpolated in float.
        const __m128d dLow = _mm_mul_pd (_mm_andnot_pd (sign, _mm_sub_pd (pos, kLow)), scale);
        const __m128d dHigh = _mm_mul_pd (_mm_andnot_pd (sign, _mm_sub_pd (pos, kHigh)), scale);
        const __m128i jLow = _mm_cvttpd_epi32 (dLow);
        const __m128i jHigh = _mm_cvttpd_epi32 (dHigh);
        const __m128 frac = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (dLow, _mm_cvtepi32_pd (jLow))),
                                           _mm_cvtpd_ps (_mm_sub_pd (dHigh, _mm_cvtepi32_pd (jHigh))));
        const __m128i j = _mm_unpacklo_epi64 (jLow, jHigh);

        alignas (16) int index[4];
        _mm_store_si128 ((__m128i*) index, j);
        const auto pairAt = [pairs] (int entry)
        {
            // Padding taps may lie beyond the table; their weight is masked off below.
            const auto clamped = std::min ((unsigned) entry, (unsigned) SincTable::lastEntry);
            double bothValues;
            std::memcpy (&bothValues, pairs + 2 * clamped, sizeof (bothValues));
            return _mm_castpd_ps (_mm_set_sd (bothValues));
        };
        const __m128 p01 = _mm_unpacklo_ps (pairAt (index[0]), pairAt (index[1]));
        const __m128 p23 = _mm_unpacklo_ps (pairAt (index[2]), pairAt (index[3]));
        const __m128 entry = _mm_movelh_ps (p01, p23);
        const __m128 slope = _mm_movehl_ps (p23, p01);

        // Taps at or beyond the window's edge, and the padding, weigh nothing.
        const __m128i kept = _mm_and_si128 (_mm_cmplt_epi32 (j, lastEntry), _mm_cmplt_epi32 (tap, count));
        const __m128 w = _mm_and_ps (_mm_add_ps (entry, _mm_mul_ps (slope, frac)), _mm_castsi128_ps (kept));

        weights4 = _mm_add_ps (weights4, w);
        left4 = _mm_add_ps (left4, _mm_mul_ps (w, _mm_loadu_ps (l)));
        if (twoChannels)
            right4 = _mm_add_ps (right4, _mm_mul_ps (w, _mm_loadu_ps (r)));

        kLow = _mm_add_pd (kLow, four);
        kHigh = _mm_add_pd (kHigh, four);
        tap = _mm_add_epi32 (tap, fourTaps);
        l += 4;
        r += 4;
    }

    alignas (16) float lanes[3][4];
    _mm_store_ps (lanes[0], weights4);
    _mm_store_ps (lanes[1], left4);
    _mm_store_ps (lanes[2], right4);
   #else
    float lanes[3][4] {};
    for (int m = 0; m < groups * 4; ++m)
    {
        const int lane = m % 4;
        const int k = kernel.first + m;
        bool inside = false;
        const float w = m < kernel.count ? tapWeight (position, k, kernel.scale, inside) : 0.0f;
        lanes[0][lane] += w;
        lanes[1][lane] += w * left[k];
        if (twoChannels)
            lanes[2][lane] += w * right[k];
    }
   #endif

    weightSum = (lanes[0][0] + lanes[0][1]) + (lanes[0][2] + lanes[0][3]);
    sumLeft = (lanes[1][0] + lanes[1][1]) + (lanes[1][2] + lanes[1][3]);
    sumRight = twoChannels ? (lanes[2][0] + lanes[2][1]) + (lanes[2][2] + lanes[2][3]) : sumLeft;
}
} // namespace

void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight)
{
    outLeft = outRight = 0.0f;

    if (! (rateRatio > 0.0))
        return;

    // The cutoff follows the rate, as a fraction of the source's Nyquist frequency.
    const double cutoff = 0.92 / rateRatio;
    const double halfWidth = std::min (maxSincHalfWidth, SincTable::zeroCrossings / cutoff);

    SincKernel kernel;
    kernel.first = (int) std::ceil (position - halfWidth);
    kernel.count = std::min ((int) std::floor (position + halfWidth) - kernel.first + 1, maxSincTaps);
    kernel.scale = cutoff * SincTable::entriesPerZeroCrossing;

    if (kernel.count <= 0)
        return;

    float sumLeft = 0.0f, sumRight = 0.0f, weightSum = 0.0f;

    const int paddedCount = (kernel.count + 3) / 4 * 4;

    if (kernel.first < 0 || kernel.first + paddedCount > numSamples)
        readAtTheEdges (left, right, numSamples, position, kernel, sumLeft, sumRight, weightSum);
    else if (left == right)
        readInside<false> (left, right, position, kernel, sumLeft, sumRight, weightSum);
    else
        readInside<true> (left, right, position, kernel, sumLeft, sumRight, weightSum);

    // Taps outside the sample added nothing but their weights still count.
    const float gain = weightSum > 1.0e-6f ? 1.0f / weightSum : 0.0f;
    outLeft = gain * sumLeft;
    outRight = gain * sumRight;
}

void readSample (const float* left, const float* right, int numSamples, double position,
                 double rateRatio, float& outLeft, float& outRight)
{
    const int i = (int) position;
    const float frac = (float) (position - i);

    if (rateRatio <= linearOnlyRatio)
    {
        outLeft = (left[i + 1] - left[i]) * frac + left[i];
        outRight = (right[i + 1] - right[i]) * frac + right[i];
        return;
    }

    float sincLeft, sincRight;
    readSampleSinc (left, right, numSamples, position, rateRatio, sincLeft, sincRight);

    if (rateRatio >= sincOnlyRatio)
    {
        outLeft = sincLeft;
        outRight = sincRight;
        return;
    }

    const float linearLeft = (left[i + 1] - left[i]) * frac + left[i];
    const float linearRight = (right[i + 1] - right[i]) * frac + right[i];
    const float blend = (float) ((rateRatio - linearOnlyRatio) * 4.0);
    outLeft = linearLeft + (sincLeft - linearLeft) * blend;
    outRight = linearRight + (sincRight - linearRight) * blend;
}
