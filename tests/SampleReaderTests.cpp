/*
 * Checks how a sample is read at a fractional position for a given read step (ratio): linear
 * interpolation at small steps, a table-driven windowed sinc at larger ones, and a blend between.
 * The table itself is checked first, against closed-form values. Later tests drive the reads with
 * impulses, sines, constants and seeded noise, and compare them with hand-derived numbers or with
 * a slow reference read that uses the same table. The last test also passes a caller-owned shape
 * through successive reads and demands the results of a read without one.
 */
#include "TestSupport.h"
#include "VoiceFixtures.h"
#include "engine/SampleReader.h"

#include <random>

namespace
{
// Needs 0 <= index < length, since the write is unchecked. Reading this signal returns the
// normalised weight of the single tap at index.
std::vector<float> impulseAt (int length, int index)
{
    std::vector<float> v ((size_t) length, 0.0f);
    v[(size_t) index] = 1.0f;
    return v;
}

// Passes the same pointer for both channels, so the tests built on this helper exercise the
// one-channel path; the right result is dropped because it equals the left.
float sincRead (const std::vector<float>& signal, double position, double ratio)
{
    float l = 0, r = 0;
    readSampleSinc (signal.data(), signal.data(), (int) signal.size(), position, ratio, l, r);
    return l;
}

/** The windowed-sinc read tap by tap, one running sum, exactly as the kernel is defined. */
void plainSincRead (const float* left, const float* right, int n, double position, double ratio, float& outL, float& outR)
{
    // The half-width grows with the ratio until it is held at 48. For ratio 2, fc is 0.46 and hw
    // is 8 / 0.46 = 17.39; from ratio 5.52 upward the cap applies and the kernel's outer part is
    // cut off.
    const double fc = 0.92 / ratio;
    const double hw = std::min (48.0, 8.0 / fc);
    const int first = (int) std::ceil (position - hw), last = (int) std::floor (position + hw);
    const double scale = fc * 256.0;
    float sumL = 0, sumR = 0, weightSum = 0;
    for (int k = first; k <= last; ++k)
    {
        // Distance in table entries, 256 per zero crossing. At ratio 2 the scale is 117.76, so a
        // tap 16.5 away lands at 1943.04: entry 1943, blended 0.04 of the way to entry 1944.
        const double d = std::abs (position - k) * scale;
        const int j = (int) d;
        // Entry 2048 is the eighth zero crossing, where the kernel ends. Rounding at the outermost
        // tap can reach it, and skipping it keeps the j + 1 lookup at 2048 or below.
        if (j >= 2048)
            continue;
        const float w = sincTable.table[(size_t) j] + (sincTable.table[(size_t) j + 1] - sincTable.table[(size_t) j]) * (float) (d - j);
        // Added before the range test, so taps outside the sample still count in the
        // normalisation. Moving it inside the test would lift the level near the sample's ends.
        weightSum += w;
        if (k >= 0 && k < n)
        {
            sumL += w * left[k];
            sumR += w * right[k];
        }
    }
    // Dividing by the weight sum gives unity gain for a constant signal whatever the phase; a
    // vanishing sum yields silence instead of a division by zero.
    const float g = weightSum > 1e-6f ? 1.0f / weightSum : 0.0f;
    outL = g * sumL;
    outR = g * sumR;
}
} // namespace

TEST (SincTable, KaiserWindowedKernel)
{
    const auto& t = sincTable.table;
    // Exact comparisons: the peak is one, and the entry after the eighth crossing at 2048 is a
    // plain zero.
    EXPECT_EQ (t[0], 1.0f);
    EXPECT_EQ (t[2049], 0.0f);

    EXPECT_DOUBLE_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (8.0), 427.56411572180474, 1e-9);
    EXPECT_NEAR (besselI0 (3.5), std::cyl_bessel_i (0.0, 3.5), 1e-12);

    // Zero crossings of the sinc every 256 entries.
    for (int crossing = 1; crossing <= 8; ++crossing)
        EXPECT_NEAR (t[(size_t) crossing * 256], 0.0f, 1e-7f) << crossing;

    // Between them: the sinc under the Kaiser window of beta 8.
    const double pi = juce::MathConstants<double>::pi;
    // The indices avoid 0, where the quotient below would be 0 / 0, and the multiples of 256
    // checked above. Index 128, for example, is x = 0.5, where the bare sinc is 0.637.
    for (int i : { 1, 128, 300, 640, 1111, 1800, 2047 })
    {
        const double x = i / 256.0;
        const double window = std::cyl_bessel_i (0.0, 8.0 * std::sqrt (1.0 - std::pow (i / 2048.0, 2.0)))
                            / std::cyl_bessel_i (0.0, 8.0);
        EXPECT_NEAR (t[(size_t) i], std::sin (pi * x) / (pi * x) * window, 1e-7) << i;
    }
}

TEST (SampleReader, LinearUpToOneAndAQuarter)
{
    const float left[] { 0.0f, 1.0f, 3.0f, -1.0f };
    const float right[] { 2.0f, 2.0f, 0.0f, 4.0f };
    float l = 0, r = 0;

    for (double ratio : { 0.5, 1.0, 1.25 })
    {
        // A quarter of the way from index 1 to 2: left is 1 + 0.25 * 2 = 1.5, right is 2 - 0.25 *
        // 2 = 1.5. The ratio must not matter up to and including 1.25.
        readSample (left, right, 4, 1.25, ratio, l, r);
        EXPECT_FLOAT_EQ (l, 1.5f);
        EXPECT_FLOAT_EQ (r, 1.5f);
        readSample (left, right, 4, 2.0, ratio, l, r);
        EXPECT_EQ (l, 3.0f);
        EXPECT_EQ (r, 0.0f);
    }
}

TEST (SampleReader, BlendsIntoSincBetweenOneAndAQuarterAndOneAndAHalf)
{
    const auto signal = testing_support::makeSine (3000.0, 0.05, 44100.0, 0.8f, 2);
    const float* left = signal.getReadPointer (0);
    // The right channel is an inverted, offset copy, so swapped or shared channel sums would show.
    std::vector<float> right ((size_t) signal.getNumSamples());
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = 0.3f - left[i];
    const int n = signal.getNumSamples();
    const double position = 1000.37;

    float linL = 0, linR = 0, sincL = 0, sincR = 0, l = 0, r = 0;
    readSample (left, right.data(), n, position, 1.0, linL, linR);

    // 1.375 is the midpoint of 1.25 and 1.5, so both reads carry weight one half. At 1.5 the
    // linear part must be gone entirely, hence the exact comparison below.
    readSampleSinc (left, right.data(), n, position, 1.375, sincL, sincR);
    readSample (left, right.data(), n, position, 1.375, l, r);
    EXPECT_NEAR (l, (linL + sincL) * 0.5f, 1e-6f);
    EXPECT_NEAR (r, (linR + sincR) * 0.5f, 1e-6f);
    EXPECT_GT (std::abs (linL - sincL), 1e-3f) << "the two reads must differ for the blend to show";

    readSampleSinc (left, right.data(), n, position, 1.5, sincL, sincR);
    readSample (left, right.data(), n, position, 1.5, l, r);
    EXPECT_EQ (l, sincL);
    EXPECT_EQ (r, sincR);
}

TEST (SampleReader, SincVisitsTheTapsOfItsHalfWidth)
{
    // An impulse at k shows whether tap k was visited; the visited taps' weights add up to one.
    struct Case { double ratio; double position; int taps; int firstTap; };
    // Taps run from ceil(position - hw) to floor(position + hw). At ratio 2 and position 100.5
    // that is 83.11 to 117.89, so taps 84 to 117, 34 in all.
    const Case cases[] {
        { 2.0, 100.0, 35, 83 },    // half-width 17.39
        { 2.0, 100.5, 34, 84 },
        { 8.0, 100.0, 97, 52 },    // half-width held at 48
        { 8.0, 100.5, 96, 53 },
        { 1.5, 100.25, 26, 88 },   // half-width 13.04
    };

    for (const auto& c : cases)
    {
        int visited = 0, firstTap = -1;
        double total = 0.0;
        for (int k = 0; k < 200; ++k)
        {
            const float out = sincRead (impulseAt (200, k), c.position, c.ratio);
            if (out != 0.0f)
            {
                ++visited;
                firstTap = firstTap < 0 ? k : firstTap;
            }
            total += out;
        }
        EXPECT_EQ (visited, c.taps) << "ratio " << c.ratio << " at " << c.position;
        EXPECT_EQ (firstTap, c.firstTap) << "ratio " << c.ratio << " at " << c.position;
        EXPECT_NEAR (total, 1.0, 1e-5);
    }
}

TEST (SampleReader, TapsBeyondTheSampleWeighButAddNothing)
{
    // Reading near the start equals reading a copy of the sample that was padded with zeros.
    const auto signal = testing_support::makeSine (700.0, 0.01, 44100.0, 0.9f, 1);
    const int n = signal.getNumSamples();
    // Must exceed the largest half-width of 48, so that in the padded copy every tap before the
    // original start falls on a stored zero.
    const int pad = 60;
    std::vector<float> padded ((size_t) (n + pad), 0.0f);
    std::copy (signal.getReadPointer (0), signal.getReadPointer (0) + n, padded.begin() + pad);

    for (double ratio : { 2.0, 8.0 })
        for (double position : { 0.0, 2.0, 5.5, (double) n - 3.25 })
        {
            float l = 0, r = 0;
            readSampleSinc (signal.getReadPointer (0), signal.getReadPointer (0), n, position, ratio, l, r);
            EXPECT_NEAR (l, sincRead (padded, position + pad, ratio), 1e-6f) << ratio << " " << position;
        }

    // A constant sample reads as itself in the middle and fades toward its ends.
    const std::vector<float> ones (400, 1.0f);
    EXPECT_NEAR (sincRead (ones, 200.3, 2.0), 1.0f, 1e-6f);
    // At position 0 the centre tap and one side remain. The weights sum to about 1 / 0.46 = 2.17,
    // so the result is near (1 + 0.59) / 2.17 = 0.73.
    const float atStart = sincRead (ones, 0.0, 2.0);
    EXPECT_GT (atStart, 0.5f);
    EXPECT_LT (atStart, 0.9f);
    EXPECT_GT (std::abs (sincRead (ones, 2.0, 2.0) - 1.0f), 0.01f);
}

TEST (SampleReader, MonoSampleGivesEqualChannels)
{
    const auto signal = testing_support::makeSine (440.0, 0.02, 44100.0);
    const float* data = signal.getReadPointer (0);
    // One ratio for the linear read, one inside the blend, and two for the sinc, below and at the
    // half-width cap.
    for (double ratio : { 1.0, 1.4, 2.0, 8.0 })
    {
        // The two start values differ, so a read that left its outputs untouched would fail.
        float l = 0, r = 1;
        readSample (data, data, signal.getNumSamples(), 300.6, ratio, l, r);
        EXPECT_EQ (l, r) << ratio;
    }
}

TEST (SampleReader, SincKeepsThePassBandAndStopsAliases)
{
    // Read at twice the source rate, a tone below the output's Nyquist frequency passes and
    // one far above it is removed.
    const double rate = 44100.0;
    // At ratio 2 the output rate is 22050 Hz, with Nyquist at 11025 Hz. The 2000 Hz tone lies
    // below it; the 19000 Hz tone would fold to 3050 Hz if it were not filtered out.
    const auto low = testing_support::makeSine (2000.0, 0.2, rate, 1.0f);
    const auto high = testing_support::makeSine (19000.0, 0.2, rate, 1.0f);

    const auto peakOf = [] (const juce::AudioBuffer<float>& s)
    {
        float peak = 0.0f;
        for (double position = 2000.0; position < 6000.0; position += 2.0)
        {
            float l = 0, r = 0;
            readSample (s.getReadPointer (0), s.getReadPointer (0), s.getNumSamples(), position + 0.3, 2.0, l, r);
            peak = std::max (peak, std::abs (l));
        }
        return peak;
    };

    EXPECT_NEAR (peakOf (low), 1.0f, 0.01f);
    EXPECT_LT (peakOf (high), 0.005f);
}

TEST (SampleReader, SharedWeightsMatchATapByTapReadToFloatRounding)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> left (3000), right (3000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = value (random);
        right[i] = value (random);
    }

    // Positions reach 10 beyond either end, so windows that overhang the sample are covered.
    // Ratios start above 1.25 and go past 5.52, where the half-width is capped.
    std::uniform_real_distribution<double> position (-10.0, 3010.0), ratio (1.26, 12.0);
    for (int trial = 0; trial < 2000; ++trial)
    {
        const double p = position (random), q = ratio (random);
        float l = 0, r = 0, refL = 0, refR = 0;
        readSampleSinc (left.data(), right.data(), 3000, p, q, l, r);
        plainSincRead (left.data(), right.data(), 3000, p, q, refL, refR);
        EXPECT_NEAR (l, refL, 2e-6f) << p << " " << q;
        EXPECT_NEAR (r, refR, 2e-6f) << p << " " << q;

        // The one-channel read takes its own path.
        readSampleSinc (left.data(), left.data(), 3000, p, q, l, r);
        plainSincRead (left.data(), left.data(), 3000, p, q, refL, refR);
        EXPECT_NEAR (l, refL, 2e-6f) << p << " " << q;
        EXPECT_EQ (l, r);
    }

    // Below the blend's range the band-limited read alone follows the kernel too, with its taps
    // furthest apart in the table.
    for (double q : { 0.5, 0.9, 0.92, 0.95, 1.0, 1.1, 1.25 })
        for (int trial = 0; trial < 200; ++trial)
        {
            const double p = position (random);
            float l = 0, r = 0, refL = 0, refR = 0;
            readSampleSinc (left.data(), right.data(), 3000, p, q, l, r);
            plainSincRead (left.data(), right.data(), 3000, p, q, refL, refR);
            EXPECT_NEAR (l, refL, 2e-6f) << p << " " << q;
            EXPECT_NEAR (r, refR, 2e-6f) << p << " " << q;
        }

    // A reader that keeps its rate-derived values reads alike, also when its step changes.
    SincShape shape;
    for (int trial = 0; trial < 500; ++trial)
    {
        // Every third read draws a new ratio and the two after it use 2.0, so the same shape meets
        // both a changed and a repeated rate.
        const double p = position (random), q = trial % 3 == 0 ? ratio (random) : 2.0;
        float l = 0, r = 0, refL = 0, refR = 0;
        readSample (left.data(), right.data(), 3000, std::clamp (p, 0.0, 2990.0), q, l, r, shape);
        readSample (left.data(), right.data(), 3000, std::clamp (p, 0.0, 2990.0), q, refL, refR);
        EXPECT_EQ (l, refL);
        EXPECT_EQ (r, refR);
    }

    // At a whole rate every read of a voice has the same phase and reuses the weights of the
    // one before: the same bits as a fresh read, also after a read at another phase, and for
    // a one-channel sample read through the same shape.
    for (double q : { 2.0, 3.0, 8.0 })
    {
        SincShape kept;
        const double start = 60.0 + position (random) * 0.01;
        for (int k = 0; k < 120; ++k)
        {
            // Read 50 breaks the phase and read 51 returns to it, so weights kept from read 50
            // must not be reused.
            const double p = k == 50 ? start + 0.37 : start + k * q;
            // Alternates 20 two-channel reads with 20 one-channel reads through the same shape.
            const float* const second = k % 40 < 20 ? right.data() : left.data();
            float l = 0, r = 0, refL = 0, refR = 0;
            readSample (left.data(), second, 3000, p, q, l, r, kept);
            readSample (left.data(), second, 3000, p, q, refL, refR);
            ASSERT_EQ (l, refL) << q << " " << k;
            ASSERT_EQ (r, refR) << q << " " << k;
        }
    }

    // Starting at one proves that a window wholly past the end writes zeros: its weights sum
    // normally, but no tap falls inside the sample.
    float l = 1, r = 1;
    readSampleSinc (left.data(), right.data(), 3000, 1.0e4, 2.0, l, r);
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}
