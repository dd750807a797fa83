#pragma once

#include "SampleReader.h"
#include "VoiceChain.h"
#include "VoiceEnvelope.h"
#include "Voice.h"

#include <algorithm>
#include <atomic>

class ThumpwrightProcessor;

/* The one loop that every render of a slot voice runs, live or offline: the envelope moves the
   cursor, the sample is read there, and the results gather in a stretch that then goes through
   the chain in one tight run. The renders differ only in what they do with each read and with
   each full stretch, which they pass in. */

/** The sample a voice reads: one channel is read as both. */
struct VoiceSource
{
    const float* left = nullptr;
    const float* right = nullptr;
    int numSamples = 0;
};

/** What the render asks of a voice; the slot's own parameters give the rest. The offline
    renders ask for no kick-end fade (`kickLength` 0) at velocity and master 1. */
struct VoiceRequest
{
    double rate = 44100.0;
    TrimSegment trim;
    float offsetMs = 0.0f;
    bool inverted = false;
    float velocity = 1.0f;
    float master = 1.0f;
    double kickLength = 0.0;
    double fadeStart = 0.0;
};

/** Sets a voice of `slot` up for `request`: its constants and chain from the slot's parameters
    and its source from the slot's sample. The one set-up of the live voice and the offline renders. */
void setUpVoice (const ThumpwrightProcessor& processor, int slot, const VoiceRequest& request,
                 VoiceConstants& constants, VoiceChain& chain, VoiceSource& source);

/** Where a voice of `slot` starts reading its sample: a negative offset starts it that far into
    its segment, at the tuned speed. The one formula of the live voice and the offline renders. */
double voiceStartPosition (const ThumpwrightProcessor& processor, int slot, double offsetMs);

/** Up to `capacity` samples of a voice on their way into the chain: the chain's input per
    channel (for a one-channel output, `left` holds the channels' average) and the output factor. */
struct VoiceStretch
{
    static constexpr int capacity = 256;
    float left[capacity];
    float right[capacity];
    float gain[capacity];

    /** Entry `n` from a read `l`, `r` at input gain `inputGain`, folded to one channel when asked. */
    void put (int n, float l, float r, float inputGain, float outputGain, bool foldToMono) noexcept
    {
        left[n] = foldToMono ? (l * inputGain + r * inputGain) * 0.5f : l * inputGain;
        right[n] = r * inputGain;
        gain[n] = outputGain;
    }
};

/** Runs a voice over the output samples `begin` to `end`, whose clock reads `clockAtZero + j`
    at sample j. Before each sample `carryOn()` may stop the voice; then the envelope moves the
    cursor and the read goes to `take (n, l, r, inputGain, envelope)` as entry n of the current
    stretch. Each stretch of at most VoiceStretch::capacity samples that holds anything ends in
    `flush (first, count)`. Returns true when the voice ended (its envelope or `carryOn`) before `end`. */
template <typename CarryOn, typename Take, typename Flush>
inline bool runVoiceLoop (const VoiceConstants& constants, VoiceCursor& cursor, const VoiceSource& source,
                          SincShape& sincShape, const std::atomic<float>& punch, double clockAtZero,
                          int begin, int end, CarryOn&& carryOn, Take&& take, Flush&& flush)
{
    for (int j = begin; j < end;)
    {
        const int first = j;
        const int stretchEnd = std::min (end, j + VoiceStretch::capacity);
        bool ended = false;

        for (; j < stretchEnd; ++j)
        {
            double sourceIndex = 0.0, step = 0.0;
            float inputGain = 0.0f, envelope = 0.0f;

            // Read per sample, as the host may move the punch while the voice plays.
            const float punchValue = constants.punchOn ? punch.load (std::memory_order_relaxed) : 0.0f;
            if (! carryOn()
                || ! advanceVoiceEnvelope (constants, cursor, clockAtZero + j, punchValue, sourceIndex, inputGain, envelope, step))
            {
                ended = true;
                break;
            }

            float l = 0.0f, r = 0.0f;
            readSampleInline (source.left, source.right, source.numSamples, sourceIndex, step, l, r, sincShape);
            take (j - first, l, r, inputGain, envelope);
        }

        if (j > first)
            flush (first, j - first);

        if (ended)
            return true;
    }

    return false;
}

/** For a voice that never stops before its envelope does. */
struct AlwaysCarryOn
{
    bool operator()() const noexcept { return true; }
};
