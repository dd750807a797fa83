#pragma once

#include <JuceHeader.h>

#include <vector>

/** A slot counts as pitched when its confidence is at least this and its pitch is above 0. */
constexpr double minPitchConfidence = 0.4;

/** One analysis frame's verdict. */
struct PitchFrame
{
    double midi = 0.0;     // fractional MIDI note number
    double clarity = 0.0;  // height of the chosen normalised-autocorrelation peak
    bool voiced = false;
};

/** A second-order low-pass section in double precision with its Direct Form I memory. */
struct AnalysisBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** A stretch of consecutive voiced frames: their notes and, in parallel, their clarities. */
struct PitchRun
{
    std::vector<double> midi;
    std::vector<double> clarity;
};

/** The fixed analysis settings that follow from a sample rate. */
struct PitchSettings
{
    int decimation = 1;        // D
    double analysisRate = 0.0; // fa = fs / D
    int frameLength = 0;       // W, in decimated samples
    int hop = 1;
    int minLag = 2;
    int maxLag = 0;
};

/** What the frames add up to: the pitch, its confidence and how many frames agreed on it. */
struct PitchEstimate
{
    double hz = 0.0;
    double confidence = 0.0;
    int runLength = 0;
};

/** Round to the nearest integer, an exact half going to the even neighbour. */
double roundHalfEven (double x) noexcept;

/** The cookbook low-pass, designed at `designRate`. */
AnalysisBiquad makeAnalysisLowPass (double designRate, double cornerHz, double q);

/** Median of the values: the middle one, or the mean of the two middle ones. */
double medianOf (std::vector<double> values);

/** Keeps the current run as the best one when it is at least as long, then empties it. */
void closeRun (PitchRun& current, PitchRun& best);

PitchSettings makePitchSettings (double sampleRate);

/** Decimates the window after the onset and judges every frame of it. Empty when the
    sample gives nothing to measure (too short, rate unusable, window silent...). */
std::vector<PitchFrame> analysePitchFrames (const juce::AudioBuffer<float>& sample, double sampleRate, int onsetSample);

/** Judges one frame of decimated values (taken by copy: it is flattened in place). */
PitchFrame analysePitchFrame (std::vector<double> frame, const PitchSettings& settings);

/** The longest run of agreeing voiced frames decides the pitch. */
PitchEstimate estimatePitch (const std::vector<PitchFrame>& frames);
