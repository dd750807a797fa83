/*
 * Tests how the pitch of a slot's sample is found, mostly with synthetic tones whose frequency is
 * known. The sample is low-passed and decimated to a rate near 8 kHz, cut into overlapping frames
 * that start 20 ms after the onset, and each frame is judged voiced or not. estimatePitch then
 * looks for the longest run of agreeing voiced frames and takes pitch and confidence from it. The
 * tests follow that path, from the settings and the filter through whole samples and unusable
 * input to the run logic on hand-made frames.
 */
#include "TestSupport.h"
#include "engine/Pitch.h"

#include <complex>
#include <random>

using namespace testing_support;

namespace
{
// Runs the processor's own entry point, with the onset given in samples of the original rate.
SlotAnalysis measure (const juce::AudioBuffer<float>& sample, double rate, int onset = 0)
{
    SlotAnalysis out;
    out.pitchHz = -1.0;   // proves the detector writes both fields, also on an early exit
    out.pitchConfidence = -1.0;
    ThumpwrightProcessor::detectPitch (sample, rate, onset, out);
    return out;
}

// The fixed seed makes the noise repeat from run to run, so a threshold can't pass one day and
// miss the next.
juce::AudioBuffer<float> whiteNoise (double seconds, double rate, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.8f, 0.8f);
    return makeBuffer (1, (int) (seconds * rate), [&] (int, int) { return uniform (random); });
}

// Hand-made frames let the run tests choose pitch and clarity directly, without audio. Pitch is in
// MIDI note numbers, where 1.0 is a semitone.
PitchFrame voicedAt (double midi, double clarity = 0.9) { return { midi, clarity, true }; }
PitchFrame unvoiced() { return {}; }

// Counts voiced frames wherever they are; estimatePitch's runLength counts only those in the
// winning run, so the two can differ.
int countVoiced (const std::vector<PitchFrame>& frames)
{
    return (int) std::count_if (frames.begin(), frames.end(), [] (const PitchFrame& f) { return f.voiced; });
}
} // namespace

TEST (PitchSettings, FollowFromTheSampleRate)
{
    struct Row { double fs; int d; double fa; int w, hop, minLag, maxLag; };
    // For 44100 Hz, 44100 / 8000 = 5.51 rounds to a decimation of 6 and an analysis rate of 7350
    // Hz. A frame of 90 ms is then 661.5 values, rounded to 662, and a hop of 10 ms is 73.5,
    // rounded to 74. Lags 18 to 295 at that rate reach from about 408 Hz down to 25 Hz.
    const Row rows[] {
        { 8000.0, 1, 8000.0, 720, 80, 20, 321 },
        { 11025.0, 1, 11025.0, 992, 110, 27, 442 },
        { 22050.0, 3, 7350.0, 662, 74, 18, 295 },
        { 44100.0, 6, 7350.0, 662, 74, 18, 295 },
        { 48000.0, 6, 8000.0, 720, 80, 20, 321 },
        { 88200.0, 11, 8018.18, 722, 80, 20, 322 },
        { 96000.0, 12, 8000.0, 720, 80, 20, 321 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        const auto s = makePitchSettings (row.fs);
        EXPECT_EQ (s.decimation, row.d);
        EXPECT_NEAR (s.analysisRate, row.fa, 0.01);
        EXPECT_EQ (s.frameLength, row.w);
        EXPECT_EQ (s.hop, row.hop);
        EXPECT_EQ (s.minLag, row.minLag);
        EXPECT_EQ (s.maxLag, row.maxLag);
    }
}

// The first two inputs are the frame and hop lengths at 7350 Hz. std::round would agree on both
// but gives 3 for 2.5, so the cases at 2.5 and -2.5 tell the two rules apart.
TEST (PitchSettings, RoundingSendsHalvesToTheEvenNeighbour)
{
    EXPECT_EQ (roundHalfEven (661.5), 662.0);
    EXPECT_EQ (roundHalfEven (73.5), 74.0);
    EXPECT_EQ (roundHalfEven (2.5), 2.0);
    EXPECT_EQ (roundHalfEven (-2.5), -2.0);
    EXPECT_EQ (roundHalfEven (-0.51), -1.0);
    EXPECT_EQ (roundHalfEven (5.5125), 6.0);
}

TEST (PitchSettings, LowPassPairIsAFourthOrderButterworth)
{
    // The corner is 0.18 of the decimated rate, 1323 Hz, well under the 3675 Hz above which
    // decimation would fold tones back.
    const double fs = 44100.0, corner = 0.18 * 7350.0;
    const auto first = makeAnalysisLowPass (fs, corner, 0.5412);
    const auto second = makeAnalysisLowPass (fs, corner, 1.3066);

    const auto gainAt = [&] (double hz)
    {
        // Holds the inverse of z on the unit circle, a delay of one sample at this frequency, so
        // the polynomials below read just like the difference equation.
        const auto z = std::polar (1.0, -6.283185307179586 * hz / fs);
        const auto response = [&] (const AnalysisBiquad& s)
        {
            return (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
        };
        return std::abs (response (first) * response (second));
    };

    EXPECT_NEAR (gainAt (0.0), 1.0, 1e-9);
    // A Butterworth filter is 3 dB down at its corner whatever its order. Neither section does
    // that alone; their product does.
    EXPECT_NEAR (gainAt (corner), std::sqrt (0.5), 1e-3);
    EXPECT_NEAR (gainAt (corner / 4.0), 1.0, 1e-3);      // flat pass band
    EXPECT_LT (gainAt (4.0 * corner), 0.005);           // about -48 dB two octaves up
    // New sections must start with empty delay memory, or the first samples would carry a
    // transient.
    EXPECT_EQ (first.x1 + first.x2 + first.y1 + first.y2, 0.0);
}

TEST (Pitch, SteadySineIsVoicedInEveryFrame)
{
    const auto sine = makeSine (55.0, 1.0);
    const auto frames = analysePitchFrames (sine, 44100.0, 0);
    // After the 882 samples skipped at the start, 43218 remain, or 7203 decimated by 6. Frames of
    // 662 every 74 values give (7203 - 662) / 74 + 1 = 89, rounded down.
    ASSERT_EQ (frames.size(), 89u);
    EXPECT_EQ (countVoiced (frames), 89);
    EXPECT_EQ (estimatePitch (frames).runLength, 89);

    const auto result = measure (sine, 44100.0);
    EXPECT_NEAR (result.pitchHz, 55.0, 0.005);
    EXPECT_GT (result.pitchConfidence, 0.99);
    EXPECT_LE (result.pitchConfidence, 1.0);
}

TEST (Pitch, DecayingSineStaysVoicedToTheEnd)
{
    const auto sine = makeSine (50.0, 1.0, 44100.0, 0.8f, 1, 1.0 / 3.0);
    const auto frames = analysePitchFrames (sine, 44100.0, 0);
    ASSERT_EQ (frames.size(), 89u);
    EXPECT_EQ (estimatePitch (frames).runLength, 89);
    // The level falls to about a twentieth over this second, yet the pitch must be as exact as for
    // the steady tone.
    EXPECT_NEAR (measure (sine, 44100.0).pitchHz, 50.0, 0.005);
}

TEST (Pitch, SameToneAtEveryCommonRate)
{
    for (const double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Two channels and rates from no decimation up to a factor of 12 go through the same
        // expectations.
        const auto result = measure (makeSine (62.0, 0.6, rate, 0.5f, 2), rate);
        EXPECT_NEAR (result.pitchHz, 62.0, 0.05);
        EXPECT_GT (result.pitchConfidence, 0.95);
    }
}

TEST (Pitch, ToneAboveTheRangeLandsOnASubharmonic)
{
    const auto result = measure (makeSine (1000.0, 0.5), 44100.0);
    // A period of 1000 Hz is 7.35 values at 7350 Hz, below the shortest lag of 18. Two periods,
    // 14.7, are still too short; three make 22.05, so the first match within reach is a third of
    // the true pitch.
    EXPECT_NEAR (result.pitchHz, 1000.0 / 3.0, 1.0);
    EXPECT_GE (result.pitchConfidence, 0.4);
}

TEST (Pitch, WindowStartsTwentyMillisecondsAfterTheOnset)
{
    // Noise up to the onset + 20 ms, a clean tone after it: only the tone is heard.
    auto sample = makeSine (70.0, 0.8);
    const auto noise = whiteNoise (0.8, 44100.0);
    // 882 samples are 20 ms at 44100 Hz, so the noise ends exactly where the analysis begins.
    const int onset = 4410, windowStart = onset + 882;
    for (int i = 0; i < windowStart; ++i)
        sample.setSample (0, i, noise.getSample (0, i));

    const auto result = measure (sample, 44100.0, onset);
    EXPECT_NEAR (result.pitchHz, 70.0, 0.05);
    EXPECT_GT (result.pitchConfidence, 0.95);
}

TEST (Pitch, NothingToMeasureGivesZero)
{
    // The channels are averaged or summed before analysis, and these two cancel to nothing
    // although each is a clear tone.
    const auto stereoOpposite = makeBuffer (2, 44100, [] (int c, int i)
    {
        const float v = 0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * i / 44100.0);
        return c == 0 ? v : -v;
    });

    struct Case { const char* what; juce::AudioBuffer<float> sample; double rate; int onset; };
    // Several rows stand just past a limit. At 44100 Hz the decimation D is 6, and an onset of
    // 44100 - 882 - 23 leaves 23 samples, one fewer than 4 D. Of 4848 samples, (4848 - 882) / 6 =
    // 661 values remain where a frame needs 662. A sine of amplitude 1e-7 has an rms of about
    // 0.7e-7.
    const Case cases[] {
        { "white noise", whiteNoise (0.5, 44100.0), 44100.0, 0 },
        { "63 samples", makeSine (55.0, 63.0 / 8000.0, 8000.0), 8000.0, 0 },
        { "rate of 800 Hz", makeSine (55.0, 1.0, 800.0), 800.0, 0 },
        { "rate not finite", makeSine (55.0, 1.0), std::numeric_limits<double>::infinity(), 0 },
        { "rate NaN", makeSine (55.0, 1.0), std::numeric_limits<double>::quiet_NaN(), 0 },
        { "fewer than 4 D samples after onset + 20 ms", makeSine (55.0, 1.0), 44100.0, 44100 - 882 - 23 },
        { "onset beyond the end", makeSine (55.0, 1.0), 44100.0, 100000 },
        { "661 decimated values, one short of a frame", makeSine (55.0, 4848.0 / 44100.0), 44100.0, 0 },
        { "loudest frame below 1e-7 rms", makeSine (55.0, 1.0, 44100.0, 1.0e-7f), 44100.0, 0 },
        { "equal and opposite channels", stereoOpposite, 44100.0, 0 },
        { "silence", makeBuffer (1, 44100, [] (int, int) { return 0.0f; }), 44100.0, 0 },
        { "a declared rate of 4 GHz", makeSine (55.0, 1.0), 4.0e9, 0 },
        { "an absurd declared rate", makeSine (55.0, 1.0), 1.0e300, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = measure (c.sample, c.rate, c.onset);
        // Exactly zero, which also shows that the -1 placed there by measure was overwritten on
        // each of these early ways out.
        EXPECT_EQ (result.pitchHz, 0.0);
        EXPECT_EQ (result.pitchConfidence, 0.0);
    }
}

TEST (Pitch, EdgesOfTheMeasurableInput)
{
    // One more decimated value than the case above makes exactly one frame.
    const auto oneFrame = analysePitchFrames (makeSine (55.0, 4854.0 / 44100.0), 44100.0, 0);
    // Six samples more than in the failing case give (4854 - 882) / 6 = 662 values, exactly one
    // frame. It is fatal because the next line reads that frame.
    ASSERT_EQ (oneFrame.size(), 1u);
    EXPECT_TRUE (oneFrame[0].voiced);
    // One frame earns a third of its clarity at most, so even a perfect tone stays at about 0.33.
    EXPECT_LT (measure (makeSine (55.0, 4854.0 / 44100.0), 44100.0).pitchConfidence, 0.34);

    // The silence threshold is absolute: ten times louder than above is measured.
    EXPECT_NEAR (measure (makeSine (55.0, 1.0, 44100.0, 1.0e-6f), 44100.0).pitchHz, 55.0, 0.01);
}

TEST (Pitch, AQuietFrameEndsTheAnalysis)
{
    // Tone, 0.2 s of near silence, then the same tone again: the second tone is never analysed.
    auto sample = makeSine (55.0, 1.2);
    // The gap of 0.2 s is longer than a 90 ms frame, so some frames lie wholly inside it.
    for (int i = 22050; i < 22050 + 8820; ++i)
        sample.setSample (0, i, 0.0f);

    const auto frames = analysePitchFrames (sample, 44100.0, 0);
    ASSERT_FALSE (frames.empty());

    size_t firstQuiet = 0;
    // Measures the unbroken voiced stretch at the start; the bound keeps the loop inside the list
    // if no quiet frame turns up.
    while (firstQuiet < frames.size() && frames[firstQuiet].voiced)
        ++firstQuiet;

    ASSERT_LT (firstQuiet, frames.size());
    // Frames that end before the gap at 0.5 s number about 40, so 20 is a loose lower limit that
    // shows the first tone was really analysed.
    EXPECT_GT (firstQuiet, 20u);
    // If the total equals the leading stretch, none of the frames over the returning tone were
    // voiced.
    EXPECT_EQ (countVoiced (frames), (int) firstQuiet) << "no frame after the first quiet one is voiced";
}

TEST (Pitch, DecayFlatteningKeepsAFastDecayVoiced)
{
    // Decaying to 1 % within 0.15 s: frames see a steep level drop across their 90 ms.
    const auto sample = makeSine (45.0, 0.5, 44100.0, 0.9f, 1, 0.03);
    const auto frames = analysePitchFrames (sample, 44100.0, 0);
    const auto estimate = estimatePitch (frames);
    EXPECT_GE (estimate.runLength, 12);
    EXPECT_NEAR (estimate.hz, 45.0, 0.05);
}

TEST (PitchRuns, LongestAgreeingRunDecides)
{
    const double m40 = 40.0, m50 = 50.0;
    // Converts a note number to hertz with note 69 at 440 Hz, so the expected results don't lean
    // on the code under test.
    const auto hzOf = [] (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); };

    // Equal lengths: the later run wins.
    auto e = estimatePitch ({ voicedAt (m40), voicedAt (m40), voicedAt (m40), unvoiced(),
                              voicedAt (m50), voicedAt (m50), voicedAt (m50) });
    EXPECT_NEAR (e.hz, hzOf (m50), 1e-9);
    EXPECT_EQ (e.runLength, 3);

    // A longer earlier run beats a shorter later one.
    e = estimatePitch ({ voicedAt (m40), voicedAt (m40), voicedAt (m40), voicedAt (m50), voicedAt (m50) });
    EXPECT_NEAR (e.hz, hzOf (m40), 1e-9);

    // 0.2 semitones from the run's median starts a new run; 0.15 does not.
    e = estimatePitch ({ voicedAt (60.0), voicedAt (60.0), voicedAt (60.0), voicedAt (60.2) });
    // The median of the three earlier frames is 60.0, so 60.2 opens a run of its own with length 1
    // and the run of three wins.
    EXPECT_EQ (e.runLength, 3);
    e = estimatePitch ({ voicedAt (60.0), voicedAt (60.0), voicedAt (60.0), voicedAt (60.15) });
    EXPECT_EQ (e.runLength, 4);

    // Without a voiced frame there is no run, and both results must be plain zeros rather than a
    // median of nothing.
    EXPECT_EQ (estimatePitch ({ unvoiced(), unvoiced() }).hz, 0.0);
    EXPECT_EQ (estimatePitch ({}).confidence, 0.0);
}

TEST (PitchRuns, ConfidenceGrowsWithTheRunUpToThreeFrames)
{
    // The confidence is the median clarity times min(frames, 3) / 3: 0.9 / 3 = 0.3 for one frame
    // and 0.6 * 2 / 3 = 0.4 for two. With four frames the factor is 1 and the median of the
    // clarities is (0.8 + 0.9) / 2 = 0.85, where a mean would give 0.8375.
    EXPECT_NEAR (estimatePitch ({ voicedAt (45.0, 0.9) }).confidence, 0.3, 1e-12);
    EXPECT_NEAR (estimatePitch ({ voicedAt (45.0, 0.6), voicedAt (45.0, 0.6) }).confidence, 0.4, 1e-12);
    EXPECT_NEAR (estimatePitch ({ voicedAt (45.0, 0.7), voicedAt (45.0, 0.95), voicedAt (45.0, 0.8),
                                  voicedAt (45.0, 0.9) }).confidence, 0.85, 1e-12);
    // Clarity above 1 can be handed in, but the reported confidence is capped at 1.
    EXPECT_EQ (estimatePitch ({ voicedAt (45.0, 1.3), voicedAt (45.0, 1.3), voicedAt (45.0, 1.3) }).confidence, 1.0);
}

TEST (PitchRuns, MedianAndRunClosing)
{
    EXPECT_EQ (medianOf ({ 3.0, 1.0, 2.0 }), 2.0);
    // The input need not be sorted, and an even count gives the mean of the two middle values,
    // here 2 and 3.
    EXPECT_EQ (medianOf ({ 4.0, 1.0, 3.0, 2.0 }), 2.5);
    EXPECT_EQ (medianOf ({ 7.0 }), 7.0);

    // The two lists run in parallel: entry i of each belongs to the same frame, so they must grow,
    // move and empty together.
    PitchRun current { { 1.0, 2.0 }, { 0.7, 0.8 } };
    PitchRun best { { 5.0, 5.0 }, { 0.9, 0.9 } };
    // Closing compares lengths, keeps the current run on a tie and empties it for the next one.
    // That tie rule is what makes the later of two equally long runs win in estimatePitch.
    closeRun (current, best);
    EXPECT_EQ (best.midi, (std::vector<double> { 1.0, 2.0 })) << "an equal length replaces the best run";
    EXPECT_EQ (best.clarity, (std::vector<double> { 0.7, 0.8 }));
    EXPECT_TRUE (current.midi.empty() && current.clarity.empty());

    current = { { 9.0 }, { 0.6 } };
    closeRun (current, best);
    // A shorter run leaves the best one in place.
    EXPECT_EQ (best.midi.size(), 2u);

    closeRun (current, best);   // an empty run never replaces anything
    EXPECT_EQ (best.midi.size(), 2u);
}
