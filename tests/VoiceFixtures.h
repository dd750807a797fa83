#pragma once

#include "TestAudio.h"
#include "engine/ThumpwrightProcessor.h"

#include <cmath>

namespace voice_fixtures
{
/** Writes a parameter's plain value straight into the value the engine reads. */
inline void setSlotValue (ThumpwrightProcessor& p, int key, int slot, float value)
{
    p.params[(size_t) paramIndex (key, slot)]->store (value);
}

inline void setGlobalValue (ThumpwrightProcessor& p, int index, float value)
{
    p.params[(size_t) index]->store (value);
}

/** A reader that serves a buffer as float data, for installing exact samples through the slot store. */
class BufferReader : public juce::AudioFormatReader
{
public:
    BufferReader (const juce::AudioBuffer<float>& source, double rate)
        : juce::AudioFormatReader (nullptr, "Buffer"), buffer (source)
    {
        lengthInSamples = source.getNumSamples();
        sampleRate = rate;
        numChannels = (unsigned int) source.getNumChannels();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        for (int c = 0; c < numDest; ++c)
        {
            if (dest[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*> (dest[c]) + offset;
            for (int i = 0; i < count; ++i)
            {
                const auto index = start + i;
                out[i] = c < buffer.getNumChannels() && index < buffer.getNumSamples()
                       ? buffer.getSample (c, (int) index) : 0.0f;
            }
        }
        return true;
    }

private:
    const juce::AudioBuffer<float>& buffer;
};

/** Loads a sample into a slot through the slot store's install, bit-exact, as if read from a
    file that is not there: named `name`, or "kick" and the slot's number. */
inline bool installBuffer (ThumpwrightProcessor& p, int slot, const juce::AudioBuffer<float>& sample,
                           double rate = 44100.0, const juce::String& name = {})
{
    BufferReader reader (sample, rate);
    const auto shown = name.isNotEmpty() ? name : "kick" + juce::String (slot);
    return p.installSample (slot, reader, shown, "/samples/" + shown + ".wav");
}

/** Puts a sample into a slot directly, the way the slot store hands one to the audio thread,
    without its analysis: for tests that need many slots set up quickly. */
inline void putSample (ThumpwrightProcessor& p, int slot, juce::AudioBuffer<float> sample, double rate,
                       const juce::String& name = "sample")
{
    {
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        auto& state = p.slots[(size_t) slot];
        std::swap (state.sample, sample);
        state.sampleRate = rate;
        state.playPosition = -1.0;
        state.fadingActive = false;
    }
    p.sampleNames[(size_t) slot] = name;
}

using testing_support::makeConstant;

/** A rising ramp: sample i holds i / length, so a read tells where it was taken. */
inline juce::AudioBuffer<float> makeRamp (int length)
{
    return testing_support::makeBuffer (1, length, [=] (int, int i) { return (float) i / (float) length; });
}

/** A kick-like sound: a sine gliding from 150 Hz to 50 Hz under a decaying level. */
inline juce::AudioBuffer<float> makeKick (double seconds, double rate, int channels = 1)
{
    const int length = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> buffer (channels, length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double hz = 50.0 + 100.0 * std::exp (-t / 0.04);
        phase += 2.0 * juce::MathConstants<double>::pi * hz / rate;
        const auto value = (float) (0.9 * std::exp (-t / 0.25) * std::sin (phase));
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, c == 0 ? value : 0.8f * value);
    }
    return buffer;
}

/** Switches every stage of a slot's chain on, with its envelope, as the heavy kits use it:
    filters, three EQ bands, drive, clip, attack, decay and gain. */
inline void setHeavyChain (ThumpwrightProcessor& p, int slot)
{
    setSlotValue (p, keyHp, slot, 40.0f);
    setSlotValue (p, keyLp, slot, 12000.0f);
    setSlotValue (p, keyEqLo, slot, 3.0f);
    setSlotValue (p, keyEqMid, slot, -4.0f);
    setSlotValue (p, keyEqHi, slot, 2.0f);
    setSlotValue (p, keyDrive, slot, 30.0f);
    setSlotValue (p, keyClip, slot, 20.0f);
    setSlotValue (p, keyAtk, slot, 2.0f);
    setSlotValue (p, keyDec, slot, 800.0f);
    setSlotValue (p, keyGain, slot, 3.0f);
}

/** Makes every slot a plain pass-through: mix, master and velocity 1, no other shaping. */
inline void setUnityLevels (ThumpwrightProcessor& p)
{
    for (int slot = 0; slot < numSlots; ++slot)
        setSlotValue (p, keyMix, slot, 1.0f);
    setGlobalValue (p, masterIndex, 1.0f);
}

inline juce::MidiBuffer noteOnAt (int position, juce::uint8 velocity = 127)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, velocity), position);
    return midi;
}

using testing_support::allFinite;
} // namespace voice_fixtures
