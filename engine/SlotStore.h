#pragma once

#include <JuceHeader.h>
#include "VoiceChain.h"

#include <array>
#include <vector>

constexpr int numOverviewPoints = 512;
constexpr double maxSampleSeconds = 10.0;
constexpr double maxLengthSampleRate = 768000.0;   // the highest rate the ten-second cap is counted at
constexpr double defaultDisplayLengthMs = 500.0;
constexpr double minDisplayLengthMs = 200.0;
constexpr double maxDisplayLengthMs = 3000.0;

/** One slot's decoded sample and its two voices: the current one and the fading one
    that a re-trigger leaves sounding. */
struct SlotState
{
    juce::AudioBuffer<float> sample;
    double sampleRate = 44100.0;

    double playPosition = -1.0;
    int32_t delayRemaining = 0;
    double clock = 0.0;
    float velocity = 1.0f;
    VoiceChainState chainState;
    TrimSegment trim;
    VoiceCursor cursor;

    bool fadingActive = false;
    TrimSegment fadingTrim;
    VoiceCursor fadingCursor;
    double fadingClock = 0.0;
    float fadingVelocity = 1.0f;
    double fadingKickLength = 0.0;
    double fadingFadeStart = 0.0;
    VoiceChainState fadingChainState;
    float fadeGain = 0.0f;
    float fadeStep = 0.0f;
};

struct SlotAnalysis
{
    int32_t onsetSample = 0;
    double pitchHz = 0.0;
    double pitchConfidence = 0.0;
};

/** What the user interface needs to place a slot's overview on the shared time axis. */
struct SlotInfo
{
    int32_t numSamples = 0;
    double sampleRate = 44100.0;
    double pitchRatio = 1.0;
    float offsetMs = 0.0f;
    int32_t onsetSample = 0;
};

extern const std::array<const char*, 12> noteNames;

/** True when the reader declares samples, channels and a positive, finite rate. */
bool hasLoadableAudio (const juce::AudioFormatReader& reader);

/** Decodes at most ten seconds and the first two channels of the reader. Wherever the reader
    cannot deliver (a truncated or damaged file) and wherever it delivers values that are not
    finite, the buffer holds silence. Length and channels are those the reader declares when
    called: a damaged stream can declare another format part-way (a FLAC stream with a second
    STREAMINFO block), so a caller takes the rate from the reader before, never after. */
juce::AudioBuffer<float> decodeCapped (juce::AudioFormatReader& reader);

/** The text after the last path separator ('/' or '\\') of a stored path. */
juce::String fileNameOfPath (const juce::String& path);

/** 512 peak values of the buffer's absolute sample values, all channels together. */
void computeOverview (const juce::AudioBuffer<float>& buffer, std::vector<float>& out);

/** Index of the sample where the sound starts. */
int detectOnset (const juce::AudioBuffer<float>& buffer);

/** A decoded sample with what an install keeps beside it: the overview, the onset and the
    pitch. Made before the install, on any thread, so that several can be made side by side. */
struct AnalysedSample
{
    juce::AudioBuffer<float> sample;
    double rate = 0.0;
    std::vector<float> overview;
    SlotAnalysis analysis;
};

/** Analyses a sample decoded as decodeCapped does, declared at `rate`. Reads nothing else. */
AnalysedSample analyseSample (juce::AudioBuffer<float> sample, double rate);

/** The name a sample installed from `path` goes by: `name`, or the file name of the path when
    `name` is empty, since an empty name means "no sample" everywhere else. */
juce::String shownSampleName (const juce::String& name, const juce::String& path);
