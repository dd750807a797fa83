#pragma once

#include "TestSupport.h"
#include "VoiceFixtures.h"

#include <cmath>

namespace offline_fixtures
{
using voice_fixtures::installBuffer;
using testing_support::makeConstant;

/** Deterministic noise in -level .. level: every sample differs, so shifts and swaps show. */
inline juce::AudioBuffer<float> makeNoise (int channels, int length, float level = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    return testing_support::makeBuffer (channels, length, [&] (int, int)
    {
        return (random.nextFloat() * 2.0f - 1.0f) * level;
    });
}

/** Sets a parameter through the engine's own host gesture and returns the value it now holds. */
inline float setParam (ThumpwrightProcessor& p, const juce::String& id, float value)
{
    p.setParameterValue (id, value);
    return testing_support::param (p, id);
}

using testing_support::ChangeCounter;
} // namespace offline_fixtures
