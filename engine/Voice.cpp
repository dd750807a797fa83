#include "Voice.h"
#include "ThumpwrightProcessor.h"
#include "SampleReader.h"
#include "VoiceEnvelope.h"
#include "Cook.h"
#include "Tuning.h"

#include <cmath>

namespace
{
/** What both voices of a slot need for one render call, rebuilt from the current parameters. */
struct VoiceSetUp
{
    VoiceConstants constants;
    VoiceChain chain;
    const float* left = nullptr;
    const float* right = nullptr;
    int numSamples = 0;
    SincShape sincShape;
};

void setUpVoice (const ThumpwrightProcessor& processor, const SlotState& slot, int slotIndex,
                 const TrimSegment& trim, float velocity, double kickLength, double fadeStart,
                 float master, double rate, VoiceSetUp& voice)
{
    const float tune = processor.slotParam (keyTune, slotIndex);
    const float mix = processor.slotParam (keyMix, slotIndex);
    const float off = processor.slotParam (keyOff, slotIndex);
    const bool inverted = processor.slotParam (keyPol, slotIndex) > 0.5f;

    auto& c = voice.constants;
    c.rateRatio = semitoneRatio (tune) * slot.sampleRate / rate;
    c.outputScale = mix * mix * velocity * master * (inverted ? -1.0f : 1.0f);
    c.outputRate = rate;
    c.punchOn = slotIndex == 0;
    c.kickLength = kickLength;
    c.fadeStart = fadeStart;
    c.kickFadeOn = kickLength > 0.0;
    c.trim = trim;
    c.envelopeOffset = (std::max (-off, 0.0f) - std::max (off, 0.0f)) * 0.001 * rate;
    processor.computeVoiceConstants (c, slotIndex, rate);

    voice.chain = VoiceChain();
    processor.prepareVoiceChain (voice.chain, slotIndex, rate, c.slotGain);

    voice.left = slot.sample.getReadPointer (0);
    voice.right = slot.sample.getNumChannels() > 1 ? slot.sample.getReadPointer (1) : voice.left;
    voice.numSamples = slot.sample.getNumSamples();
}

/** A run of a voice's samples on their way into the chain: the chain's input per channel (for
    a one-channel output, `left` holds the channels' average) and the output factor. Reading
    and envelope first, the chain after, keeps the chain's filters in a tight loop. */
struct VoiceStretch
{
    static constexpr int capacity = 256;
    float left[capacity];
    float right[capacity];
    float gain[capacity];
};

/** Runs `count` samples of a stretch through the chain and adds them into the output. */
void mixStretch (const VoiceChain& chain, VoiceChainState& state, VoiceStretch& stretch, int count,
                 float* out0, float* out1)
{
    if (out1 != nullptr)
    {
        processVoiceChainStereo (chain, state, stretch.left, stretch.right, count);
        for (int j = 0; j < count; ++j)
        {
            out0[j] += stretch.left[j] * stretch.gain[j];
            out1[j] += stretch.right[j] * stretch.gain[j];
        }
    }
    else
    {
        for (int j = 0; j < count; ++j)
            out0[j] += processVoiceChain (chain, state, 0, stretch.left[j]) * stretch.gain[j];
    }
}
} // namespace

void ThumpwrightProcessor::trigger (float velocity)
{
    triggerCount.fetch_add (1);

    const double rate = sampleRate;
    const double previousKickLength = kickLengthSamples;
    const double previousFadeStart = fadeStartSamples;

    // The live kick ends with the same fade as a cooked one.
    const double kickLength = computeKickLengthSamples (rate);
    kickLengthSamples = kickLength;
    fadeStartSamples = std::max (kickLength - rate * juce::jlimit (minCookFadeSeconds, maxCookFadeSeconds, cookFadeShare * kickLength / rate), 0.0);

    const int active = juce::jlimit (0, numSlots, numActiveSlots.load());

    for (int i = 0; i < active; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.sample.getNumSamples() <= 0)
            continue;

        slot.fadingActive = false;

        if (slot.playPosition >= 0.0 && slot.delayRemaining == 0 && slot.clock > 0.0)
        {
            // A sounding voice is released rather than cut, so a re-trigger does not click.
            slot.fadingActive = true;
            slot.fadingTrim = slot.trim;
            slot.fadingCursor = slot.cursor;
            slot.fadingClock = slot.clock;
            slot.fadingVelocity = slot.velocity;
            slot.fadingKickLength = previousKickLength;
            slot.fadingFadeStart = previousFadeStart;
            slot.fadingChainState = slot.chainState;
            slot.fadeGain = 1.0f;
            slot.fadeStep = (float) (1.0 / std::max (releaseFadeSeconds * rate, 1.0));
        }

        slot.trim = computeTrimSegment (i);

        const float off = slotParam (keyOff, i);
        slot.delayRemaining = off > 0.0f ? (int32_t) (off * 0.001 * rate) : 0;

        // A negative offset starts the voice that far into its segment, at the tuned speed.
        slot.cursor.decayLevel = 1.0;
        slot.cursor.position = off < 0.0f ? semitoneRatio (slotParam (keyTune, i)) * (-off) * 0.001 * slot.sampleRate : 0.0;

        const bool playable = slot.trim.valid && slot.cursor.position < slot.trim.length;
        slot.playPosition = playable ? slot.cursor.position : -1.0;

        slot.velocity = velocity;
        slot.clock = 0.0;
        slot.chainState = VoiceChainState();
    }
}

void ThumpwrightProcessor::renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const double rate = sampleRate;
    if (numSamples <= 0 || buffer.getNumChannels() < 1 || ! (rate > 0.0))
        return;

    const float master = paramValue (masterIndex);
    float* const out0 = buffer.getWritePointer (0, startSample);
    float* const out1 = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    const int active = juce::jlimit (0, numSlots, numActiveSlots.load());

    for (int i = 0; i < active; ++i)
    {
        auto& slot = slots[(size_t) i];
        if (slot.sample.getNumSamples() <= 0)
            continue;

        if (slot.fadingActive)
            renderFadingVoice (slot, i, out0, out1, numSamples, master);

        if (slot.playPosition < 0.0)
            continue;

        const double t0 = slot.clock;
        slot.clock += numSamples;

        // A muted voice holds its place while its clock runs on.
        if (slotParam (keyMute, i) > 0.5f)
            continue;

        int j0 = 0;
        if (slot.delayRemaining > 0)
        {
            j0 = std::min (numSamples, (int) slot.delayRemaining);
            slot.delayRemaining -= j0;
            if (j0 == numSamples)
                continue;
        }

        VoiceSetUp voice;
        setUpVoice (*this, slot, i, slot.trim, slot.velocity, kickLengthSamples, fadeStartSamples, master, rate, voice);
        const auto& constants = voice.constants;

        VoiceStretch stretch;
        bool ended = false;

        for (int j = j0; j < numSamples && ! ended;)
        {
            const int stretchStart = j;
            const int stretchEnd = std::min (numSamples, j + VoiceStretch::capacity);

            for (; j < stretchEnd; ++j)
            {
                double sourceIndex = 0.0, step = 0.0;
                float inputGain = 0.0f, envelope = 0.0f;

                const float punch = constants.punchOn ? paramValue (punchIndex) : 0.0f;
                if (! advanceVoiceEnvelope (constants, slot.cursor, t0 + j, punch, sourceIndex, inputGain, envelope, step))
                {
                    ended = true;
                    break;
                }

                float l, r;
                readSampleInline (voice.left, voice.right, voice.numSamples, sourceIndex, step, l, r, voice.sincShape);
                l *= inputGain;
                r *= inputGain;

                const int n = j - stretchStart;
                stretch.left[n] = out1 != nullptr ? l : (l + r) * 0.5f;
                stretch.right[n] = r;
                stretch.gain[n] = envelope * constants.outputScale;
            }

            mixStretch (voice.chain, slot.chainState, stretch, j - stretchStart,
                        out0 + stretchStart, out1 != nullptr ? out1 + stretchStart : nullptr);
        }

        slot.playPosition = ended ? -1.0 : slot.cursor.position;
    }
}

void ThumpwrightProcessor::renderFadingVoice (SlotState& slot, int slotIndex, float* left, float* right,
                                              int numSamples, float master)
{
    const double t0 = slot.fadingClock;
    slot.fadingClock += numSamples;

    if (slotParam (keyMute, slotIndex) > 0.5f)
    {
        slot.fadeGain -= (float) numSamples * slot.fadeStep;
        slot.fadingActive = slot.fadeGain > 0.0f;
        return;
    }

    VoiceSetUp voice;
    setUpVoice (*this, slot, slotIndex, slot.fadingTrim, slot.fadingVelocity, slot.fadingKickLength,
                slot.fadingFadeStart, master, sampleRate, voice);
    const auto& constants = voice.constants;

    VoiceStretch stretch;
    bool ended = false;

    for (int j = 0; j < numSamples && ! ended;)
    {
        const int stretchStart = j;
        const int stretchEnd = std::min (numSamples, j + VoiceStretch::capacity);

        for (; j < stretchEnd; ++j)
        {
            double sourceIndex = 0.0, step = 0.0;
            float inputGain = 0.0f, envelope = 0.0f;

            const float punch = constants.punchOn ? paramValue (punchIndex) : 0.0f;
            if (slot.fadeGain <= 0.0f
                || ! advanceVoiceEnvelope (constants, slot.fadingCursor, t0 + j, punch, sourceIndex, inputGain, envelope, step))
            {
                slot.fadingActive = false;
                ended = true;
                break;
            }

            float l, r;
            readSampleInline (voice.left, voice.right, voice.numSamples, sourceIndex, step, l, r, voice.sincShape);

            const float g = slot.fadeGain;
            slot.fadeGain -= slot.fadeStep;

            const int n = j - stretchStart;
            stretch.left[n] = right != nullptr ? l * inputGain : (l * inputGain + r * inputGain) * 0.5f;
            stretch.right[n] = r * inputGain;
            stretch.gain[n] = g * constants.outputScale * envelope;
        }

        mixStretch (voice.chain, slot.fadingChainState, stretch, j - stretchStart,
                    left + stretchStart, right != nullptr ? right + stretchStart : nullptr);
    }
}

bool ThumpwrightProcessor::advanceEnvelope (const VoiceConstants& constants, VoiceCursor& cursor, double t,
                                            double& sourceIndex, float& inputGain, float& envelope, double& step) const
{
    const float punch = constants.punchOn ? paramValue (punchIndex) : 0.0f;
    return advanceVoiceEnvelope (constants, cursor, t, punch, sourceIndex, inputGain, envelope, step);
}

TrimSegment ThumpwrightProcessor::computeTrimSegment (int slot) const
{
    TrimSegment segment;
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return segment;

    const auto& state = slots[(size_t) slot];
    const int n = state.sample.getNumSamples();
    if (n < 4)
        return segment;

    // At least two samples are always kept, so every linear read stays inside the sample.
    int lo = (int) (slotParam (keyStrt, slot) * 0.01f * (float) n);
    lo = std::min (std::max (lo, 0), n - 2);

    int hi = (int) std::ceil (slotParam (keyEnd, slot) * 0.01 * n);
    hi = hi < lo + 2 ? lo + 2 : std::min (hi, n);

    segment.span = hi - lo;

    const bool reverse = slotParam (keyRev, slot) > 0.5f;
    if (reverse)
    {
        segment.start = std::min (hi - 1, n - 2);
        segment.direction = -1;
        segment.length = segment.start - lo;
    }
    else
    {
        segment.start = lo;
        segment.direction = 1;
        segment.length = hi - lo - 1;
    }

    if (segment.length < 1.0)
        return segment;

    // Fades only where the trims cut into the sound, at most 1.5 ms of the file long.
    const double fadeMax = trimFadeSeconds * state.sampleRate;
    const double cutFront = lo;
    const double cutBack = n - hi;
    segment.fadeInLength = std::min (reverse ? cutBack : cutFront, fadeMax);
    segment.fadeOutLength = std::min (reverse ? cutFront : cutBack, fadeMax);
    segment.fadeInInverse = segment.fadeInLength > 0.0 ? 1.0 / segment.fadeInLength : 0.0;
    segment.fadeOutInverse = segment.fadeOutLength > 0.0 ? 1.0 / segment.fadeOutLength : 0.0;
    segment.hasFades = segment.fadeInLength > 0.0 || segment.fadeOutLength > 0.0;
    segment.valid = true;
    return segment;
}
