#pragma once

#include "VoiceChain.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>

/** The smooth 0-to-1 curve shared by the punch, the attack and the trim fades. */
inline float envelopeSmoothStep (float s) noexcept
{
    return (3.0f - 2.0f * s) * s * s;
}

/** One output sample of a voice's envelope: where to read, the input gain, the envelope and the
    step to the next position. `punch` is the current "punch" value, read only for the BASE slot.
    Returns false when the voice has ended. Inline, because every voice calls it once per sample. */
inline bool advanceVoiceEnvelope (const VoiceConstants& constants, VoiceCursor& cursor, double t, float punch,
                                  double& sourceIndex, float& inputGain, float& envelope, double& step) noexcept
{
    const auto& trim = constants.trim;
    if (cursor.position >= trim.length)
        return false;

    // Punch: the BASE slot starts lower and rises to full level within 0.03 + 0.09 p seconds.
    envelope = 1.0f;
    if (constants.punchOn && punch >= 0.01f)
    {
        const float floor = 1.0f - 0.85f * punch;
        const auto u = (float) std::clamp ((t / constants.outputRate) / (0.09 * punch + 0.03), 0.0, 1.0);
        envelope = floor + (1.0f - floor) * envelopeSmoothStep (u);
    }

    if (constants.kickFadeOn)
    {
        if (t >= constants.kickLength)
            return false;

        if (t > constants.fadeStart)
        {
            const auto x = (float) ((t - constants.fadeStart) / (constants.kickLength - constants.fadeStart));
            envelope = (std::cos (x * juce::MathConstants<float>::pi) + 1.0f) * 0.5f * envelope;
        }
    }

    sourceIndex = trim.direction * cursor.position + trim.start;

    inputGain = constants.slotGain;
    if (trim.hasFades)
    {
        if (cursor.position < trim.fadeInLength)
            inputGain = envelopeSmoothStep ((float) (cursor.position * trim.fadeInInverse)) * inputGain;

        const double remaining = trim.length - cursor.position;
        if (remaining < trim.fadeOutLength)
            inputGain = envelopeSmoothStep ((float) (remaining * trim.fadeOutInverse)) * inputGain;
    }

    // Attack, decay and pitch drop run on the envelope time, which starts when the sound does.
    const double te = t + constants.envelopeOffset;

    if (constants.attackOn)
        envelope = envelopeSmoothStep ((float) std::clamp (te * constants.attackInverse, 0.0, 1.0)) * envelope;

    if (constants.decayOn)
    {
        if (te >= constants.attackLength)
            cursor.decayLevel *= constants.decayFactor;

        if (cursor.decayLevel <= decaySilenceLevel)
            return false;

        envelope = (float) cursor.decayLevel * envelope;
    }

    step = constants.rateRatio;
    if (constants.dropOn)
    {
        const double u = std::clamp (te * constants.dropInverse, 0.0, 1.0);
        step = constants.rateRatio * (1.0 + (constants.dropRatio - 1.0) * (1.0 - u) * (1.0 - u));
    }

    cursor.position += step;
    return true;
}
