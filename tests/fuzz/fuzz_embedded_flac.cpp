// The decode of an embedded FLAC stream, alone and in memory.
#include "ReaderFuzzing.h"
#include "engine/EmbeddedFlac.h"
#include "engine/SlotStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using fuzz_support::require;

/** Streams that declare more samples than this are left to the whole-path formula fuzzer: the
    decode allocates and clears the whole declared length (up to ten seconds at 768 kHz), which
    would make most inputs cost milliseconds. A stream of a low rate still runs past the
    ten-second cap. */
constexpr juce::int64 maxDeclaredSamples = 1 << 14;

// The pre-filter and the checks, left out of the coverage, tell the fuzzer nothing and cost
// little. They stay out of line: inlined, they would take the caller's coverage and trace every
// comparison of every sample.
#define OUTSIDE_COVERAGE __attribute__ ((no_sanitize ("coverage"), noinline))

/** JUCE's FLAC reader sizes a buffer from the stream's STREAMINFO block, channels times twice the
    largest block, before it reads anything else: up to 4 MB, which under AddressSanitizer costs
    more than all the rest of an input. Streams whose leading STREAMINFO asks for more than this
    (channels times largest block; the project's own encoder writes at most 2 x 4096) are left
    to the whole-path formula fuzzer. Frames larger than the block size they state still reach
    the reader, and grow its buffer. */
constexpr int maxStatedBlockSamples = 1 << 13;

/** The channels times the largest block that a STREAMINFO block right after the stream marker
    states, or 0 when the stream does not begin that way (the reader then tells). */
OUTSIDE_COVERAGE static int statedBlockSamples (const uint8_t* data, size_t size)
{
    constexpr size_t streamInfoEnd = 8 + 34;
    if (size < streamInfoEnd || memcmp (data, "fLaC", 4) != 0 || (data[4] & 0x7f) != 0)
        return 0;
    const int maxBlockSize = (data[10] << 8) | data[11];
    const int channels = ((data[20] >> 1) & 7) + 1;
    return channels * maxBlockSize;
}

OUTSIDE_COVERAGE static bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    bool same = true;
    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        const auto* x = a.getReadPointer (c);
        const auto* y = b.getReadPointer (c);
        for (int i = 0; i < a.getNumSamples(); ++i)
            same &= std::abs (x[i] - y[i]) <= tolerance;
    }
    return same;
}

/** The bits of the largest magnitude in the sample, in one pass. As unsigned integers, the bit
    patterns of magnitudes order as the values do, with infinity above every finite value and
    NaN above infinity: 0 is silence, and anything above the bits of 1.0f is beyond full scale
    or not finite. */
OUTSIDE_COVERAGE static uint32_t largestMagnitudeBits (const juce::AudioBuffer<float>& sample)
{
    uint32_t largest = 0;
    for (int c = 0; c < sample.getNumChannels(); ++c)
    {
        const auto* x = sample.getReadPointer (c);
        for (int i = 0; i < sample.getNumSamples(); ++i)
        {
            uint32_t bits;
            memcpy (&bits, x + i, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffffu);
        }
    }
    return largest;
}

constexpr uint32_t fullScaleBits = 0x3f800000u;  // 1.0f

/** Embeds the sample as the formula writer does and decodes it again; false when the encoder
    takes no such sample (a rate FLAC cannot state). */
static bool reencode (const juce::AudioBuffer<float>& sample, double rate, juce::AudioBuffer<float>& decoded)
{
    juce::MemoryBlock flac;
    double decodedRate = 0.0;
    if (! encodeSampleAsFlac (sample, rate, flac))
        return false;
    require (decodeEmbeddedFlac (flac, decoded, decodedRate), "a stream the encoder wrote decodes");
    require (decodedRate == rate, "a re-encoded stream keeps its rate");
    return true;
}

/** The two round trips cost several times the decode itself. Most damaged streams decode to
    silence, which tells the encoder nothing; of the streams that decode to sound, one in 16
    takes them, picked by its bytes so that a failing input replays. The reader keeps the
    fuzzer's speed, and the encoder still sees a steady share of the sound the reader lets
    through. */
OUTSIDE_COVERAGE static bool takesRoundTrip (const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash % 16 == 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (statedBlockSamples (data, size) > maxStatedBlockSamples)
        return 0;

    // The reader is opened once: its length, as JUCE's FLAC reader sees it, sizes the decode's
    // buffer, and opening costs about as much as decoding a short stream.
    const juce::MemoryBlock flac (data, size);
    const auto reader = openEmbeddedFlac (flac);
    if (reader == nullptr || reader->lengthInSamples > maxDeclaredSamples)
        return 0;

    juce::AudioBuffer<float> sample;
    double rate = -1.0;
    decodeEmbeddedFlac (*reader, sample, rate);

    require (rate > 0.0 && std::isfinite (rate), "a decoded stream has a positive, finite rate");
    require (sample.getNumChannels() == 1 || sample.getNumChannels() == 2, "one or two channels are decoded");
    const auto cap = (juce::int64) (juce::jlimit (1.0, maxLengthSampleRate, rate) * maxSampleSeconds);
    require (sample.getNumSamples() > 0 && sample.getNumSamples() <= cap, "at least one sample and at most ten seconds");
    const auto largest = largestMagnitudeBits (sample);
    require (largest <= fullScaleBits, "every decoded value is finite and within full scale");

    if (largest == 0 || ! takesRoundTrip (data, size))
        return 0;

    // Embedded again, the audio comes back to the nearest 24-bit step, and from then on exactly.
    juce::AudioBuffer<float> once, twice;
    if (! reencode (sample, rate, once))
        return 0;
    require (sameSamples (sample, once, 1.0f / 8388608.0f), "re-encoded audio is within one 24-bit step");
    require (reencode (once, rate, twice), "audio that was re-encoded once encodes again");
    require (sameSamples (once, twice, 0.0f), "24-bit audio comes back exactly");
    return 0;
}
