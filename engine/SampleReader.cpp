#include "SampleReader.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>

namespace
{
/** I0(8), the window's value at its centre, as a literal so every build gets the same table. */
constexpr double kaiserNormaliser = 427.56411572180474;

/** Four partial sums let the compiler keep the tap loops in vector registers; the order of
    additions differs from a running sum only by float rounding. */
struct LaneSum
{
    float lane[4] { 0.0f, 0.0f, 0.0f, 0.0f };

    float total() const noexcept { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
};

inline float sumOf (const float* values, int count) noexcept
{
    LaneSum sum;
    int m = 0;

    for (; m + 4 <= count; m += 4)
        for (int lane = 0; lane < 4; ++lane)
            sum.lane[lane] += values[m + lane];

    for (int lane = 0; m < count; ++m, ++lane)
        sum.lane[lane] += values[m];

    return sum.total();
}

inline float dotOf (const float* weights, const float* samples, int count) noexcept
{
    LaneSum sum;
    int m = 0;

    for (; m + 4 <= count; m += 4)
        for (int lane = 0; lane < 4; ++lane)
            sum.lane[lane] += weights[m + lane] * samples[m + lane];

    for (int lane = 0; m < count; ++m, ++lane)
        sum.lane[lane] += weights[m] * samples[m];

    return sum.total();
}
} // namespace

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
    const double pi = juce::MathConstants<double>::pi;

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

void readSampleSinc (const float* left, const float* right, int numSamples, double position,
                     double rateRatio, float& outLeft, float& outRight)
{
    outLeft = outRight = 0.0f;

    if (! (rateRatio > 0.0))
        return;

    // The cutoff follows the rate, as a fraction of the source's Nyquist frequency.
    const double cutoff = 0.92 / rateRatio;
    const double halfWidth = std::min (maxSincHalfWidth, SincTable::zeroCrossings / cutoff);
    const int first = (int) std::ceil (position - halfWidth);
    const int last = (int) std::floor (position + halfWidth);
    const double scale = cutoff * SincTable::entriesPerZeroCrossing;

    const int count = std::min (last - first + 1, maxSincTaps);
    if (count <= 0)
        return;

    // The weights are shared by both channels: computed once per tap, then summed and
    // applied in vector-friendly loops.
    float weights[maxSincTaps];
    const float* const table = sincTable.table.data();
    int firstWeighted = count, lastWeighted = -1;

    for (int m = 0; m < count; ++m)
    {
        const double d = std::abs (position - (first + m)) * scale;
        const int j = (int) d;

        if (j < SincTable::lastEntry)
        {
            weights[m] = table[j] + (table[j + 1] - table[j]) * (float) (d - j);
            firstWeighted = std::min (firstWeighted, m);
            lastWeighted = m;
        }
        else
        {
            weights[m] = 0.0f;
        }
    }

    if (lastWeighted < firstWeighted)
        return;

    const float weightSum = sumOf (weights + firstWeighted, lastWeighted - firstWeighted + 1);
    if (! (weightSum > 1.0e-6f))
        return;

    // Taps outside the sample add nothing but still count in the weight sum.
    const int from = std::max (firstWeighted, -first);
    const int to = std::min (lastWeighted, numSamples - 1 - first);
    const float gain = 1.0f / weightSum;

    if (from > to)
        return;

    const float sumLeft = dotOf (weights + from, left + first + from, to - from + 1);
    const float sumRight = right == left ? sumLeft : dotOf (weights + from, right + first + from, to - from + 1);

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
