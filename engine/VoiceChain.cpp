#include "VoiceChain.h"
#include "ThumpwrightProcessor.h"

#include <cmath>

namespace
{
/** Angular frequency of a corner held below the output's Nyquist frequency. */
double limitedOmega (double frequency, double sampleRate)
{
    return 2.0 * juce::MathConstants<double>::pi * std::min (frequency, 0.45 * sampleRate) / sampleRate;
}

BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    BiquadCoefficients c;
    c.b0 = (float) (b0 / a0);
    c.b1 = (float) (b1 / a0);
    c.b2 = (float) (b2 / a0);
    c.a1 = (float) (a1 / a0);
    c.a2 = (float) (a2 / a0);
    return c;
}

/** Q of 1/sqrt(2): the maximally flat pass filters. */
constexpr double passFilterDivisor = 1.41421356;
} // namespace

BiquadCoefficients makeHighPass (double corner, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / passFilterDivisor;
    return normalised ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0,
                       1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

BiquadCoefficients makeLowPass (double corner, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / passFilterDivisor;
    return normalised ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0,
                       1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

BiquadCoefficients makeLowShelf (double corner, double gainDb, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double s = std::sqrt (2.0) * std::sqrt (a) * std::sin (w0);
    return normalised (a * ((a + 1.0) - (a - 1.0) * cosW + s),
                       2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                       a * ((a + 1.0) - (a - 1.0) * cosW - s),
                       (a + 1.0) + (a - 1.0) * cosW + s,
                       -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                       (a + 1.0) + (a - 1.0) * cosW - s);
}

BiquadCoefficients makeHighShelf (double corner, double gainDb, double sampleRate)
{
    const double w0 = limitedOmega (corner, sampleRate);
    const double cosW = std::cos (w0);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double s = std::sqrt (2.0) * std::sqrt (a) * std::sin (w0);
    return normalised (a * ((a + 1.0) + (a - 1.0) * cosW + s),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                       a * ((a + 1.0) + (a - 1.0) * cosW - s),
                       (a + 1.0) - (a - 1.0) * cosW + s,
                       2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                       (a + 1.0) - (a - 1.0) * cosW - s);
}

BiquadCoefficients makePeak (double centre, double gainDb, double q, double sampleRate)
{
    const double w0 = limitedOmega (centre, sampleRate);
    const double cosW = std::cos (w0);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w0) / (2.0 * q);
    return normalised (1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a,
                       1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}

void ThumpwrightProcessor::prepareVoiceChain (VoiceChain& chain, int slot, double rate, float slotGain) const
{
    const float hp = slotParam (keyHp, slot);
    const float lp = slotParam (keyLp, slot);
    const float eqLow = slotParam (keyEqLo, slot);
    const float eqMid = slotParam (keyEqMid, slot);
    const float eqHigh = slotParam (keyEqHi, slot);
    const float drive = slotParam (keyDrive, slot);
    const float clip = slotParam (keyClip, slot);

    // The defaults (20 Hz, 20 kHz, 0 dB) sit just beyond these thresholds, so an untouched
    // slot runs no filter at all.
    chain.hpOn = hp > 21.0f;
    chain.lpOn = lp < 19000.0f;
    chain.lowShelfOn = std::abs (eqLow) > 0.1f;
    chain.midPeakOn = std::abs (eqMid) > 0.1f;
    chain.highShelfOn = std::abs (eqHigh) > 0.1f;
    chain.driveOn = drive > 0.5f;
    chain.clipOn = clip > 0.5f;

    if (chain.hpOn)        chain.highPass = makeHighPass (hp, rate);
    if (chain.lpOn)        chain.lowPass = makeLowPass (lp, rate);
    if (chain.lowShelfOn)  chain.lowShelf = makeLowShelf (lowShelfCorner, eqLow, rate);
    if (chain.midPeakOn)   chain.midPeak = makePeak (midPeakCentre, eqMid, midPeakQ, rate);
    if (chain.highShelfOn) chain.highShelf = makeHighShelf (highShelfCorner, eqHigh, rate);

    if (chain.driveOn)
    {
        // A full-scale input after the slot gain leaves the drive at full scale.
        chain.driveAmount = 1.0f + 0.15f * drive;
        chain.driveNorm = 1.0f / tanhOf (chain.driveAmount * slotGain);
    }

    if (chain.clipOn)
    {
        chain.clipLevel = 1.0f - (clip * 0.01f) * 0.9f;
        chain.clipInverse = 1.0f / chain.clipLevel;
    }
}

void ThumpwrightProcessor::computeVoiceConstants (VoiceConstants& constants, int slot, double rate) const
{
    const float gainDb = slotParam (keyGain, slot);
    const float attackMs = slotParam (keyAtk, slot);
    const float decayMs = slotParam (keyDec, slot);
    const float dropSemitones = slotParam (keyPdrp, slot);
    const float dropMs = slotParam (keyPdrt, slot);

    if (std::abs (gainDb) <= 0.05f)
        constants.slotGain = 1.0f;
    else
        constants.slotGain = gainDb > -100.0f ? powf (10.0f, gainDb * 0.05f) : 0.0f;

    constants.attackOn = attackMs > 0.05f;
    constants.attackLength = attackMs * 0.001 * rate;
    constants.attackInverse = constants.attackLength > 0.0 ? 1.0 / constants.attackLength : 0.0;

    constants.decayOn = decayMs < 1900.0f;
    if (constants.decayOn)
        // Takes the level from 1 to 0.001 (-60 dB) in the decay time.
        constants.decayFactor = std::exp (std::log (0.001) / std::max (decayMs * 0.001 * rate, 1.0));

    constants.dropOn = dropSemitones > 0.05f;
    if (constants.dropOn)
    {
        constants.dropRatio = std::pow (2.0, dropSemitones / 12.0);
        constants.dropInverse = 1.0 / std::max (dropMs * 0.001 * rate, 1.0);
    }
}
