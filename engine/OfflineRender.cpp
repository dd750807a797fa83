#include "OfflineRender.h"
#include "VoiceLoop.h"
#include "SettingThresholds.h"
#include "ThumpwrightProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

/** Everything one offline render of a slot needs, set up once at the render's start.
    The clock of an offline voice is the output index: the render's first sample is the trigger. */
struct OfflineVoice
{
    VoiceConstants constants;
    VoiceCursor cursor;
    VoiceChain chain;
    VoiceChainState chainState;
    VoiceSource source;
    int delay = 0;
    SincShape sincShape;
};

/** Fills `voice` for `slot` at `rate`. Returns false when the slot has nothing to play:
    too short a sample or an invalid trim segment. */
static bool prepareOfflineVoice (const ThumpwrightProcessor& processor, int slot, double rate, int renderLength,
                                 float offsetMs, bool inverted, OfflineVoice& voice)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return false;

    const auto& state = processor.slots[(size_t) slot];
    const int n = state.sample.getNumSamples();

    if (state.sample.getNumChannels() < 1 || n < 2)
        return false;

    const VoiceRequest request { rate, processor.computeTrimSegment (slot), offsetMs, inverted };
    if (! request.trim.valid)
        return false;

    setUpVoice (processor, slot, request, voice.constants, voice.chain, voice.source);

    const double off = offsetMs;
    voice.cursor = VoiceCursor();
    voice.cursor.position = voiceStartPosition (processor, slot, off);

    // A delay at or beyond the render leaves it silent; limiting it first keeps the truncation in range.
    const double delay = off > 0.0 ? off * 0.001 * rate : 0.0;
    voice.delay = (int) juce::jmin (delay, (double) renderLength);
    voice.chainState = VoiceChainState();
    return true;
}

/** Runs the voice from its delay to `renderLength` or until it ends. The envelope and the reads
    fill a stretch at a time, and `mix (start, count, stretch)` runs that stretch through the chain,
    so the chain's loop holds nothing but the filters. */
template <typename Mix>
static void runOfflineVoice (const ThumpwrightProcessor& processor, OfflineVoice& voice, int renderLength, Mix&& mix)
{
    VoiceStretch stretch;
    runVoiceLoop (voice.constants, voice.cursor, voice.source, voice.sincShape, *processor.params[punchIndex], 0.0,
                  voice.delay, renderLength, AlwaysCarryOn(),
                  [&] (int n, float l, float r, float inputGain, float envelope)
                  {
                      stretch.put (n, l, r, inputGain, envelope * voice.constants.outputScale, false);
                  },
                  [&] (int start, int count) { mix (start, count, stretch); });
}

/** Runs a prepared voice into a new mono preview of `length` samples. */
static std::vector<float> renderPreviewVoice (const ThumpwrightProcessor& processor, OfflineVoice& voice, int length)
{
    std::vector<float> output ((size_t) length, 0.0f);

    runOfflineVoice (processor, voice, length, [&] (int start, int count, const VoiceStretch& stretch)
    {
        // Local copies: no store into the output can alias the filter memory or the coefficients.
        const auto chain = voice.chain;
        auto state = voice.chainState;
        float* const out = output.data() + start;

        for (int j = 0; j < count; ++j)
            out[j] = processVoiceChain (chain, state, 0, (stretch.left[j] + stretch.right[j]) * 0.5f) * stretch.gain[j];

        voice.chainState = state;
    });

    return output;
}

std::vector<float> ThumpwrightProcessor::renderSlotPreview (int slot, int numSamples, float forcedOffsetMs, int forcedPolarity) const
{
    const int length = juce::jmax (0, numSamples);

    if (! juce::isPositiveAndBelow (slot, numSlots))
        return std::vector<float> ((size_t) length, 0.0f);

    const float offsetMs = forcedOffsetMs > ownOffsetThreshold ? forcedOffsetMs : slotParam (keyOff, slot);
    const bool inverted = forcedPolarity >= 0 ? forcedPolarity != 0 : slotParam (keyPol, slot) > toggleThreshold;

    OfflineVoice voice;
    if (! prepareOfflineVoice (*this, slot, previewRate, length, offsetMs, inverted, voice))
        return std::vector<float> ((size_t) length, 0.0f);

    return renderPreviewVoice (*this, voice, length);
}

//==============================================================================
/** Renders two prepared voices of one slot side by side, each into its own new preview exactly
    as renderPreviewVoice would. Their chains share one design, so the two-channel chain runs
    one voice in each lane. Each voice keeps its own clock: a lane pairs the k-th sample after
    one voice's delay with the k-th after the other's. A lane whose voice has ended carries
    zeros, whose results are dropped. */
static void renderPreviewVoicePair (const ThumpwrightProcessor& processor, OfflineVoice& first, OfflineVoice& second,
                                    int length, std::vector<float>& firstOutput, std::vector<float>& secondOutput)
{
    constexpr int capacity = VoiceStretch::capacity;
    OfflineVoice* const voices[2] { &first, &second };
    std::vector<float>* const outputs[2] { &firstOutput, &secondOutput };
    float input[2][capacity];
    float gain[2][capacity];
    bool playing[2];

    for (int v = 0; v < 2; ++v)
    {
        outputs[v]->assign ((size_t) length, 0.0f);
        playing[v] = voices[v]->delay < length;
    }

    // Channel 0 of the memory belongs to the first voice, channel 1 to the second.
    const auto chain = first.chain;
    VoiceChainState state;

    for (int k = 0; playing[0] || playing[1]; k += capacity)
    {
        int counts[2] {};

        for (int v = 0; v < 2; ++v)
        {
            auto& voice = *voices[v];
            const auto& c = voice.constants;
            int j = 0;

            if (playing[v])
            {
                const int begin = voice.delay + k;
                const int end = begin + juce::jmin (capacity, length - begin);
                runVoiceLoop (c, voice.cursor, voice.source, voice.sincShape, *processor.params[punchIndex], 0.0, begin, end,
                              AlwaysCarryOn(),
                              [&] (int n, float l, float r, float inputGain, float envelope)
                              {
                                  input[v][n] = (l * inputGain + r * inputGain) * 0.5f;
                                  gain[v][n] = envelope * c.outputScale;
                              },
                              [&j] (int, int count) { j = count; });

                playing[v] = j == capacity && voice.delay + k + capacity < length;
            }

            counts[v] = j;
            std::fill (input[v] + j, input[v] + capacity, 0.0f);
        }

        const int count = juce::jmax (counts[0], counts[1]);
        if (count == 0)
            break;

        processVoiceChainStereo (chain, state, input[0], input[1], count);

        for (int v = 0; v < 2; ++v)
        {
            float* const out = outputs[v]->data() + voices[v]->delay + k;
            for (int j = 0; j < counts[v]; ++j)
                out[j] = input[v][j] * gain[v][j];
        }
    }
}

/** The first output index, counted from the voice's delay, at which the decay starts to fall:
    the first t from the delay on with t + envelopeOffset >= attackLength, the very test the
    envelope makes. The envelope time only grows with t, so from there on the test holds. */
static int decayStartOf (const OfflineVoice& voice, int length)
{
    const auto& c = voice.constants;
    if (! c.decayOn)
        return 0;

    int k = 0;
    while (voice.delay + k < length && ! ((double) (voice.delay + k) + c.envelopeOffset >= c.attackLength))
        ++k;
    return k;
}

/** True when the offset reaches this voice only as a delay in whole output samples: the voice
    starts at the head of its segment, and the envelope reads the clock nowhere but in the
    decay's start test. Two such voices whose decays start the same number of samples after
    their delays do the same arithmetic on the same values, sample for sample. */
static bool offsetOnlyDelays (const OfflineVoice& voice)
{
    const auto& c = voice.constants;
    return voice.cursor.position == 0.0 && ! c.punchOn && ! c.kickFadeOn && ! c.attackOn && ! c.dropOn;
}

static bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

OffsetPreviewRenderer::OffsetPreviewRenderer (const ThumpwrightProcessor& p, int slotIndex, int numSamples,
                                              const std::vector<float>& offsetsMs)
    : processor (p), slot (slotIndex), length (juce::jmax (0, numSamples)), offsets (offsetsMs),
      previews (offsetsMs.size()), taken (offsetsMs.size(), false)
{
    const size_t count = offsets.size();
    std::vector<OfflineVoice> voices (count);
    std::vector<size_t> own;                      // the offsets whose voices are rendered
    std::vector<size_t> shiftOf (count, count);   // for the rest, the offset whose preview they shift
    std::vector<int> decayStarts (count, 0);

    struct Group
    {
        int decayStart;
        size_t earliest;
    };
    std::vector<Group> groups;

    for (size_t n = 0; n < count; ++n)
    {
        const float offsetMs = offsets[n] > ownOffsetThreshold ? offsets[n] : processor.slotParam (keyOff, slot);
        bool repeat = false;
        for (size_t m = 0; m < n && ! repeat; ++m)
            repeat = sameBits (offsets[m], offsets[n]);

        // A repeat is rendered when it is asked for; an empty slot gives silence.
        if (repeat || ! juce::isPositiveAndBelow (slot, numSlots)
            || ! prepareOfflineVoice (processor, slot, previewRate, length, offsetMs, false, voices[n]))
        {
            previews[n].assign ((size_t) length, 0.0f);
            taken[n] = repeat;
            continue;
        }

        if (! offsetOnlyDelays (voices[n]))
        {
            own.push_back (n);
            continue;
        }

        // Of the voices that differ only by their delay, the earliest is rendered and serves the rest.
        const int decayStart = decayStarts[n] = decayStartOf (voices[n], length);
        auto group = std::find_if (groups.begin(), groups.end(), [decayStart] (const Group& g) { return g.decayStart == decayStart; });
        if (group == groups.end())
            groups.push_back ({ decayStart, n });
        else if (voices[n].delay < voices[group->earliest].delay)
            group->earliest = n;

        shiftOf[n] = n;
    }

    for (const auto& group : groups)
    {
        own.push_back (group.earliest);
        for (size_t n = 0; n < count; ++n)
            if (shiftOf[n] < count && decayStarts[n] == group.decayStart)
                shiftOf[n] = group.earliest;
    }

    for (size_t pair = 0; pair + 1 < own.size(); pair += 2)
        renderPreviewVoicePair (processor, voices[own[pair]], voices[own[pair + 1]], length,
                                previews[own[pair]], previews[own[pair + 1]]);
    if (own.size() % 2 != 0)
        previews[own.back()] = renderPreviewVoice (processor, voices[own.back()], length);

    for (size_t n = 0; n < count; ++n)
    {
        const size_t source = shiftOf[n];
        if (source >= count || source == n)
            continue;

        // The same voice as the source's, started `delay - earlier` samples later.
        const int delay = voices[n].delay;
        const int earlier = voices[source].delay;
        const auto& from = previews[source];
        previews[n].assign ((size_t) length, 0.0f);
        std::copy (from.begin() + earlier, from.end() - (delay - earlier), previews[n].begin() + delay);
    }
}

std::vector<float> OffsetPreviewRenderer::render (float offsetMs)
{
    for (size_t n = 0; n < offsets.size(); ++n)
    {
        if (! taken[n] && sameBits (offsets[n], offsetMs))
        {
            taken[n] = true;
            return std::move (previews[n]);
        }
    }

    return processor.renderSlotPreview (slot, length, offsetMs, 0);
}

void ThumpwrightProcessor::renderSlotForCook (juce::AudioBuffer<float>& buffer, int slot, double renderRate) const
{
    if (buffer.getNumChannels() < 2 || ! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const int length = buffer.getNumSamples();
    OfflineVoice voice;

    if (! prepareOfflineVoice (*this, slot, renderRate, length, slotParam (keyOff, slot), slotParam (keyPol, slot) > toggleThreshold, voice))
        return;

    // Asking for write access marks the buffer as holding data.
    float* const out0 = buffer.getWritePointer (0);
    float* const out1 = buffer.getWritePointer (1);

    runOfflineVoice (*this, voice, length, [&] (int start, int count, VoiceStretch& stretch)
    {
        // Both channels through the chain side by side, in place, then scaled into the output.
        processVoiceChainStereo (voice.chain, voice.chainState, stretch.left, stretch.right, count);
        float* const left = out0 + start;
        float* const right = out1 + start;

        for (int j = 0; j < count; ++j)
        {
            left[j] += stretch.left[j] * stretch.gain[j];
            right[j] += stretch.right[j] * stretch.gain[j];
        }
    });
}
