/*
 * Estimates the pitch of a sample from the part just after its onset. analysePitchFrames
 * low-passes and decimates that window to roughly 8 kHz, cuts it into overlapping frames and has
 * analysePitchFrame look for the period of each one by autocorrelation. estimatePitch then takes
 * the median of the longest run of neighbouring frames that agree, so stray frames have little
 * say. Lags, hops and frame lengths are counted in decimated samples, so they belong with the
 * PitchSettings made for the same sample rate.
 */
#include "Pitch.h"
#include "ThumpwrightProcessor.h"
#include "Tuning.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double targetAnalysisRate = 8000.0;
// At an analysis rate of 8000 Hz the corner lies at 1440 Hz, well under the 4000 Hz limit.
constexpr double cornerFraction = 0.18;        // of the analysis rate, below its Nyquist limit
constexpr double firstSectionQ = 0.5412;       // with the second section: a fourth-order Butterworth
constexpr double secondSectionQ = 1.3066;
constexpr double windowDelaySeconds = 0.02;    // skip the click of the attack
constexpr double windowSeconds = 1.5;
// Long enough for two periods of the lowest pitch: 25 Hz has a period of 40 ms.
constexpr double frameSeconds = 0.09;
constexpr double hopSeconds = 0.01;
constexpr double lowestHz = 25.0;
constexpr double highestHz = 400.0;
constexpr double silentRms = 1.0e-7;
constexpr double quietFrameFraction = 0.01;
constexpr double keyMaximumFraction = 0.85;
constexpr double minClarity = 0.6;
constexpr double runToleranceSemitones = 0.15;
constexpr double framesForFullConfidence = 3.0;

struct Lobe
{
    int lag;
    double maximum;
};

/** The normalised square difference of the frame for lags 0 to maxLag + 1. */
std::vector<double> normalisedSquareDifference (const std::vector<double>& x, int maxLag)
{
    const int w = (int) x.size();
    // One entry beyond maxLag, so the peak refinement in analysePitchFrame can read the neighbour
    // on either side of a lag.
    std::vector<double> nsdf ((size_t) maxLag + 2, 0.0);

    double m = 0.0;
    for (const double v : x)
        m += 2.0 * v * v;

    for (int t = 0; t <= maxLag + 1; ++t)
    {
        // m is the energy of the two overlapping parts. Each further lag drops one value from the
        // front of the shifted part and one from the end of the other, which saves summing again.
        // The lag must not exceed the frame length.
        if (t >= 1)
            m = m - x[(size_t) (t - 1)] * x[(size_t) (t - 1)] - x[(size_t) (w - t)] * x[(size_t) (w - t)];

        // Four partial sums let the compiler keep several multiply-adds in flight.
        const double* a = x.data();
        const double* b = x.data() + t;
        const int n = w - t;
        double r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
        int j = 0;
        for (; j + 4 <= n; j += 4)
        {
            r0 += a[j] * b[j];
            r1 += a[j + 1] * b[j + 1];
            r2 += a[j + 2] * b[j + 2];
            r3 += a[j + 3] * b[j + 3];
        }
        for (; j < n; ++j)
            r0 += a[j] * b[j];
        const double r = (r0 + r1) + (r2 + r3);

        // 1 means the frame matches its shifted self exactly, as it does at lag 0. An overlap with
        // almost no energy gives 0 instead of a division by nearly nothing.
        nsdf[(size_t) t] = m > 1.0e-18 ? 2.0 * r / m : 0.0;
    }

    return nsdf;
}

/** The positive lobes after the first zero crossing, each with the lag of its maximum. */
std::vector<Lobe> findLobes (const std::vector<double>& nsdf, int maxLag)
{
    // The peak around lag 0 is always the highest and says nothing about the period, so the search
    // starts where the curve first falls to zero or below. If it never does, t0 stays past maxLag
    // and no lobe is found.
    int t0 = maxLag + 1;
    for (int t = 1; t <= maxLag; ++t)
    {
        if (nsdf[(size_t) t] <= 0.0)
        {
            t0 = t;
            break;
        }
    }

    std::vector<Lobe> lobes;
    bool open = false;
    Lobe current { 0, 0.0 };

    for (int t = t0; t <= maxLag; ++t)
    {
        const double v = nsdf[(size_t) t];

        if (v > 0.0)
        {
            if (! open)
                current = { t, v };
            else if (v > current.maximum)
                current = { t, v };

            open = true;
        }
        else if (open)
        {
            lobes.push_back (current);
            open = false;
        }
    }

    // A lobe cut off by the end of the lag range only counts when its peak lies inside it.
    if (open && current.lag < maxLag)
        lobes.push_back (current);

    return lobes;
}

/** The key maximum: the first lobe that comes close enough to the highest one. */
const Lobe* chooseLobe (const std::vector<Lobe>& lobes, int minLag)
{
    // A periodic tone peaks at multiples of its period too, sometimes higher than at the period
    // itself. With peaks of 0.9 at lag 160 and 0.95 at lag 320 the bar is 0.85 * 0.95 = 0.8075, so
    // lag 160 wins and the pitch is not read an octave low. The returned pointer is into the
    // caller's vector.
    double best = 0.0;
    for (const auto& lobe : lobes)
        if (lobe.lag >= minLag)
            best = std::max (best, lobe.maximum);

    for (const auto& lobe : lobes)
        if (lobe.lag >= minLag && lobe.maximum >= keyMaximumFraction * best)
            return &lobe;

    return nullptr;
}

/** Tilts a decaying frame back towards an even level, so a fading tone still correlates
    with its own earlier periods; the tilt is bounded so noise cannot be blown up. */
void flattenDecay (std::vector<double>& x)
{
    const int w = (int) x.size();
    const int h = w / 2;
    double e1 = 0.0, e2 = 0.0;

    for (int k = 0; k < h; ++k)
        e1 += x[(size_t) k] * x[(size_t) k];
    for (int k = h; k < w; ++k)
        e2 += x[(size_t) k] * x[(size_t) k];

    if (e1 > 0.0 && e2 > 0.0 && e1 > e2)
    {
        // The halves lie w / 2 apart and energy goes with the square of the level, so log (e1 /
        // e2) / w is the decay rate per sample. An energy ratio of 4 gives gains from 0.5 at the
        // start to about 2 at the end. The cap of 8 / w limits them to between e^-4 and e^4.
        const double rate = std::min (8.0 / w, std::log (e1 / e2) / w);
        for (int k = 0; k < w; ++k)
            x[(size_t) k] *= std::exp (rate * (k - h));
    }
}

/** The channel sum through both low-pass sections from the sample's start, kept every
    D-th value from the window's start on. */
std::vector<double> decimateWindow (const juce::AudioBuffer<float>& sample, double fs, const PitchSettings& settings,
                                    juce::int64 start, juce::int64 end)
{
    const double corner = cornerFraction * settings.analysisRate;
    auto first = makeAnalysisLowPass (fs, corner, firstSectionQ);
    auto second = makeAnalysisLowPass (fs, corner, secondSectionQ);

    std::vector<double> decimated;
    decimated.reserve ((size_t) ((end - start) / settings.decimation + 1));

    const int numChannels = sample.getNumChannels();
    const float* const* channels = sample.getArrayOfReadPointers();

    // Filtering runs from the first sample, not from the window's start, so the filters have
    // settled when the first value is kept.
    for (juce::int64 i = 0; i < end; ++i)
    {
        double x = 0.0;
        for (int c = 0; c < numChannels; ++c)
            x += (double) channels[c][i];

        // A single NaN or infinity would stay in the filters' feedback and spoil all later output.
        if (! std::isfinite (x))
            x = 0.0;

        // The low-pass must come before values are dropped, or higher frequencies would fold down
        // into the pitch range.
        const double y = second.process (first.process (x));

        if (i >= start && (i - start) % settings.decimation == 0)
            decimated.push_back (y);
    }

    return decimated;
}
} // namespace

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double roundHalfEven (double x) noexcept
{
    const double below = std::floor (x);
    const double fraction = x - below;

    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1.0;
    return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
}

AnalysisBiquad makeAnalysisLowPass (double designRate, double cornerHz, double q)
{
    const double w0 = juce::MathConstants<double>::twoPi * cornerHz / designRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cosW0 = std::cos (w0);
    // Dividing the coefficients by a0 leaves a gain of 1 for a constant input. The corner must
    // stay below half the design rate.
    const double a0 = 1.0 + alpha;

    AnalysisBiquad section;
    section.b0 = (1.0 - cosW0) * 0.5 / a0;
    section.b1 = (1.0 - cosW0) / a0;
    section.b2 = section.b0;
    section.a1 = -2.0 * cosW0 / a0;
    section.a2 = (1.0 - alpha) / a0;
    return section;
}

// Takes a copy because sorting would disturb the caller's order. An even count averages the middle
// two.
double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void closeRun (PitchRun& current, PitchRun& best)
{
    // On equal lengths the later run replaces the earlier one. An empty run is ignored, so closing
    // twice in a row does no harm.
    if (! current.midi.empty() && current.midi.size() >= best.midi.size())
        best = current;

    current.midi.clear();
    current.clarity.clear();
}

// For 48000 Hz this gives a decimation of 6, an analysis rate of 8000 Hz, frames of 720 values, a
// hop of 80 and lags from 20 to 321.
PitchSettings makePitchSettings (double sampleRate)
{
    PitchSettings s;
    s.decimation = std::max (1, (int) roundHalfEven (sampleRate / targetAnalysisRate));
    s.analysisRate = sampleRate / s.decimation;
    s.frameLength = (int) roundHalfEven (frameSeconds * s.analysisRate);
    s.hop = std::max (1, (int) roundHalfEven (hopSeconds * s.analysisRate));
    // The second bound keeps about a third of the frame overlapping at the longest lag, so the
    // correlation there still rests on enough values.
    s.maxLag = std::min ((int) std::ceil (s.analysisRate / lowestHz) + 1, s.frameLength - s.frameLength / 3);
    s.minLag = std::max (2, (int) (s.analysisRate / highestHz));
    return s;
}

PitchFrame analysePitchFrame (std::vector<double> frame, const PitchSettings& settings)
{
    PitchFrame result;
    const int w = (int) frame.size();
    if (w == 0)
        return result;

    // A constant offset would hold the correlation above zero and hide the crossing findLobes
    // needs. It goes before the decay is flattened, which would bend it into a slope.
    double mean = 0.0;
    for (const double v : frame)
        mean += v;
    mean /= w;
    for (auto& v : frame)
        v -= mean;

    flattenDecay (frame);

    const auto nsdf = normalisedSquareDifference (frame, settings.maxLag);
    const auto lobes = findLobes (nsdf, settings.maxLag);
    const auto* chosen = chooseLobe (lobes, settings.minLag);
    if (chosen == nullptr)
        return result;

    const int lag = chosen->lag;
    const double v = nsdf[(size_t) lag];
    if (v < minClarity)
        return result;

    // A parabola through the peak and its neighbours places the maximum between whole lags. With
    // 0.8, 0.9 and 0.85 delta is 0.5 * -0.05 / -0.15, about 0.17, so lag 160 becomes 160.17. A
    // flat top leaves the lag as it is.
    const double a = nsdf[(size_t) (lag - 1)];
    const double c = nsdf[(size_t) (lag + 1)];
    const double den = a - 2.0 * v + c;
    const double delta = std::abs (den) > 1.0e-12 ? juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / den) : 0.0;

    result.midi = midiNoteFromHz (settings.analysisRate / (lag + delta));
    result.clarity = v;
    result.voiced = true;
    return result;
}

std::vector<PitchFrame> analysePitchFrames (const juce::AudioBuffer<float>& sample, double fs, int onsetSample)
{
    if (sample.getNumSamples() < 64 || ! std::isfinite (fs) || fs < 1000.0)
        return {};

    // A declared rate so high that the 20 ms delay alone passes the sample's end leaves no
    // window; leaving here also keeps the integer settings below from overflowing.
    if (windowDelaySeconds * fs >= (double) sample.getNumSamples())
        return {};

    const auto settings = makePitchSettings (fs);
    const int d = settings.decimation;

    // 64-bit positions: the declared rate is not clamped, so the window may lie far beyond the sample.
    const juce::int64 start = (juce::int64) onsetSample + (juce::int64) (windowDelaySeconds * fs);
    const juce::int64 end = std::min ((juce::int64) sample.getNumSamples(), start + (juce::int64) (windowSeconds * fs));
    // This also catches a window that begins past the sample's end, whose negative length must not
    // reach the reserve in decimateWindow.
    if (end - start < 4 * (juce::int64) d)
        return {};

    const auto decimated = decimateWindow (sample, fs, settings, start, end);
    const int w = settings.frameLength;

    if ((int) decimated.size() < w || settings.maxLag <= settings.minLag + 2)
        return {};

    // At least one frame fits, by the check above. A full window at 48000 Hz holds 12000 values:
    // (12000 - 720) / 80 + 1 = 142 frames.
    const int numFrames = ((int) decimated.size() - w) / settings.hop + 1;
    std::vector<double> rms ((size_t) numFrames);
    double maxRms = 0.0;

    for (int f = 0; f < numFrames; ++f)
    {
        double sum = 0.0;
        for (int k = 0; k < w; ++k)
        {
            const double v = decimated[(size_t) (f * settings.hop + k)];
            sum += v * v;
        }
        rms[(size_t) f] = std::sqrt (sum / w);
        maxRms = std::max (maxRms, rms[(size_t) f]);
    }

    if (maxRms < silentRms)
        return {};

    std::vector<PitchFrame> frames ((size_t) numFrames);

    for (int f = 0; f < numFrames; ++f)
    {
        // The tail has faded into the noise floor: nothing after it is trusted.
        if (rms[(size_t) f] < quietFrameFraction * maxRms)
            break;

        const auto first = decimated.begin() + f * settings.hop;
        frames[(size_t) f] = analysePitchFrame (std::vector<double> (first, first + w), settings);
    }

    return frames;
}

PitchEstimate estimatePitch (const std::vector<PitchFrame>& frames)
{
    PitchRun current, best;

    for (const auto& frame : frames)
    {
        if (! frame.voiced)
        {
            closeRun (current, best);
            continue;
        }

        // Each note is held against the median of the run so far, so one slightly off frame hardly
        // moves the reference. After 33.0, 33.1 and 33.05 a note of 33.3 is 0.25 away and starts a
        // new run.
        if (! current.midi.empty() && std::abs (frame.midi - medianOf (current.midi)) > runToleranceSemitones)
            closeRun (current, best);

        current.midi.push_back (frame.midi);
        current.clarity.push_back (frame.clarity);
    }

    // A run that lasts to the final frame has nothing after it to close it.
    closeRun (current, best);

    PitchEstimate estimate;
    if (best.midi.empty())
        return estimate;

    const double length = (double) best.midi.size();
    estimate.hz = concertPitchHz * semitoneRatio (medianOf (best.midi) - concertPitchNote);
    // Short runs count for less: two frames with a median clarity of 0.9 give 2 / 3 * 0.9 = 0.6.
    estimate.confidence = juce::jlimit (0.0, 1.0, std::min (1.0, length / framesForFullConfidence) * medianOf (best.clarity));
    estimate.runLength = (int) best.midi.size();
    return estimate;
}

void ThumpwrightProcessor::detectPitch (const juce::AudioBuffer<float>& sample, double rate, int onsetSample, SlotAnalysis& out)
{
    out.pitchHz = 0.0;
    out.pitchConfidence = 0.0;

    const auto estimate = estimatePitch (analysePitchFrames (sample, rate, onsetSample));
    out.pitchHz = estimate.hz;
    out.pitchConfidence = estimate.confidence;
}
