#include "OfflineRender.h"
#include "SampleReader.h"
#include "ThumpwrightProcessor.h"

#include <algorithm>
#include <cmath>

/** Everything one offline render of a slot needs, set up once at the render's start.
    The clock of an offline voice is the output index: the render's first sample is the trigger. */
struct OfflineVoice
{
    VoiceConstants constants;
    VoiceCursor cursor;
    VoiceChain chain;
    VoiceChainState chainState;
    const float* left = nullptr;
    const float* right = nullptr;
    int sourceLength = 0;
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

    const float mix = processor.slotParam (keyMix, slot);
    const float tune = processor.slotParam (keyTune, slot);
    const double pitchRatio = std::pow (2.0, (double) tune / 12.0);

    auto& c = voice.constants;
    c = VoiceConstants();
    c.rateRatio = pitchRatio * state.sampleRate / rate;
    c.outputScale = mix * mix * (inverted ? -1.0f : 1.0f);
    c.outputRate = rate;
    c.punchOn = slot == 0;
    c.kickFadeOn = false;
    c.kickLength = 0.0;
    c.fadeStart = 0.0;
    c.trim = processor.computeTrimSegment (slot);

    const double off = offsetMs;
    c.envelopeOffset = (juce::jmax (-off, 0.0) - juce::jmax (off, 0.0)) * 0.001 * rate;
    processor.computeVoiceConstants (c, slot, rate);

    if (! c.trim.valid)
        return false;

    voice.cursor = VoiceCursor();
    voice.cursor.position = off < 0.0 ? -off * 0.001 * state.sampleRate * pitchRatio : 0.0;

    // A delay at or beyond the render leaves it silent; limiting it first keeps the truncation in range.
    const double delay = off > 0.0 ? off * 0.001 * rate : 0.0;
    voice.delay = (int) juce::jmin (delay, (double) renderLength);
    voice.left = state.sample.getReadPointer (0);
    voice.right = state.sample.getReadPointer (state.sample.getNumChannels() > 1 ? 1 : 0);
    voice.sourceLength = n;

    voice.chain = VoiceChain();
    processor.prepareVoiceChain (voice.chain, slot, rate, c.slotGain);
    voice.chainState = VoiceChainState();
    return true;
}

/** The voice's input, after the input gain, and its output factor for a short stretch of output. */
struct OfflineStretch
{
    static constexpr int capacity = 256;
    float left[capacity];
    float right[capacity];
    float gain[capacity];
};

/** Runs the voice from its delay to `renderLength` or until it ends. The envelope and the reads
    fill a stretch at a time, and `mix (start, count, stretch)` runs that stretch through the chain,
    so the chain's loop holds nothing but the filters. */
template <typename Mix>
static void runOfflineVoice (const ThumpwrightProcessor& processor, OfflineVoice& voice, int renderLength, Mix&& mix)
{
    const auto& c = voice.constants;
    OfflineStretch stretch;
    bool playing = true;

    for (int i = voice.delay; playing && i < renderLength;)
    {
        const int start = i;
        const int end = juce::jmin (renderLength, start + OfflineStretch::capacity);

        for (; i < end; ++i)
        {
            double sourceIndex = 0.0, step = 0.0;
            float inputGain = 0.0f, envelope = 0.0f;

            if (! processor.advanceEnvelope (c, voice.cursor, (double) i, sourceIndex, inputGain, envelope, step))
            {
                playing = false;
                break;
            }

            float l = 0.0f, r = 0.0f;
            readSample (voice.left, voice.right, voice.sourceLength, sourceIndex, step, l, r, voice.sincShape);
            stretch.left[i - start] = l * inputGain;
            stretch.right[i - start] = r * inputGain;
            stretch.gain[i - start] = envelope * c.outputScale;
        }

        if (i > start)
            mix (start, i - start, stretch);
    }
}

/** Runs a prepared voice into a new mono preview of `length` samples. */
static std::vector<float> renderPreviewVoice (const ThumpwrightProcessor& processor, OfflineVoice& voice, int length)
{
    std::vector<float> output ((size_t) length, 0.0f);

    runOfflineVoice (processor, voice, length, [&] (int start, int count, const OfflineStretch& stretch)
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
    const bool inverted = forcedPolarity >= 0 ? forcedPolarity != 0 : slotParam (keyPol, slot) > 0.5f;

    OfflineVoice voice;
    if (! prepareOfflineVoice (*this, slot, previewRate, length, offsetMs, inverted, voice))
        return std::vector<float> ((size_t) length, 0.0f);

    return renderPreviewVoice (*this, voice, length);
}

//==============================================================================
OffsetPreviewRenderer::OffsetPreviewRenderer (const ThumpwrightProcessor& p, int slotIndex, int numSamples)
    : processor (p), slot (slotIndex), length (juce::jmax (0, numSamples))
{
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

std::vector<float> OffsetPreviewRenderer::render (float offsetMs)
{
    OfflineVoice voice;
    if (! prepareOfflineVoice (processor, slot, previewRate, length, offsetMs, false, voice))
        return std::vector<float> ((size_t) length, 0.0f);

    if (! offsetOnlyDelays (voice))
        return renderPreviewVoice (processor, voice, length);

    const int decayStart = decayStartOf (voice, length);
    const int delay = voice.delay;

    for (const auto& earlier : rendered)
    {
        if (earlier.decayStart != decayStart || earlier.delay > delay)
            continue;

        // The same voice, started `delay - earlier.delay` samples later.
        std::vector<float> output ((size_t) length, 0.0f);
        std::copy (earlier.preview.begin() + earlier.delay, earlier.preview.end() - (delay - earlier.delay),
                   output.begin() + delay);
        return output;
    }

    auto output = renderPreviewVoice (processor, voice, length);

    // Keep the earliest start for each decay start: it serves every later one.
    auto same = std::find_if (rendered.begin(), rendered.end(), [decayStart] (const Rendered& r) { return r.decayStart == decayStart; });
    if (same == rendered.end())
        rendered.push_back ({ delay, decayStart, output });
    else
        *same = { delay, decayStart, output };

    return output;
}

void ThumpwrightProcessor::renderSlotForCook (juce::AudioBuffer<float>& buffer, int slot, double renderRate) const
{
    if (buffer.getNumChannels() < 2 || ! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const int length = buffer.getNumSamples();
    OfflineVoice voice;

    if (! prepareOfflineVoice (*this, slot, renderRate, length, slotParam (keyOff, slot), slotParam (keyPol, slot) > 0.5f, voice))
        return;

    // Asking for write access marks the buffer as holding data.
    float* const out0 = buffer.getWritePointer (0);
    float* const out1 = buffer.getWritePointer (1);

    runOfflineVoice (*this, voice, length, [&] (int start, int count, OfflineStretch& stretch)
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
