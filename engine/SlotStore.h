#pragma once

#include <JuceHeader.h>
#include "VoiceChain.h"

#include <array>
#include <vector>

constexpr int numOverviewPoints = 512;
constexpr double maxSampleSeconds = 10.0;
constexpr double maxLengthSampleRate = 768000.0;   // the highest rate the ten-second cap is counted at
/** The largest magnitude a decoded sample keeps, 2^24 (about +144 dB over full scale). Far above
    anything a recording means, even a float file that stores 24-bit integer values unscaled, yet
    low enough that nothing downstream overflows: the sinc read (97 taps), the EQ boosts, the gain,
    ten layered voices and their fades stay below about 1e15, whose square, as the phase check
    takes it in single precision, is still far below the float limit of 3.4e38. */
constexpr float maxSampleMagnitude = 16777216.0f;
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
    finite, the buffer holds silence; finite values beyond `maxSampleMagnitude` are held at it.
    Length and channels are those the reader declares when called: a damaged stream can declare
    another format part-way (a FLAC stream with a second STREAMINFO block), so a caller takes the
    rate from the reader before, never after. */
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

/** The reader's sample, decoded as decodeCapped does at the rate the reader declares before the
    decode, and analysed. */
AnalysedSample decodeAndAnalyse (juce::AudioFormatReader& reader);

/** What reading a sample file for a slot gave. */
struct SampleFileRead
{
    bool regularFile = false;   // the file is a regular file, the only kind a reader is asked for
    bool decoded = false;       // a registered format read loadable audio from it into `sample`
    AnalysedSample sample;
    juce::String name;          // what the slot shows: the file's name without its ending (see shownSampleName)
    juce::String path;          // the file's full path, which the slot records
};

/** The one way a sample file is read for a slot, by a load and by a restore alike: the reader
    createSampleReader chooses by the file's bytes, then decodeAndAnalyse. Reads the file and
    writes nothing, so that several files can be read side by side. */
SampleFileRead readSampleFile (juce::AudioFormatManager& formats, const juce::File& file);
