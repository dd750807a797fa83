#pragma once

#include "TestSupport.h"

#include <cmath>

namespace offline_fixtures
{
/** Puts `buffer` into a slot through the ordinary install path, bit-exact (32-bit float WAV in memory). */
inline bool installBuffer (ThumpwrightProcessor& p, int slot, const juce::AudioBuffer<float>& buffer,
                           double rate = 44100.0, const juce::String& name = "take")
{
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (block, false), true));
    return reader != nullptr && p.installSample (slot, *reader, name, "/nowhere/" + name + ".wav");
}

/** Deterministic noise in -level .. level: every sample differs, so shifts and swaps show. */
inline juce::AudioBuffer<float> makeNoise (int channels, int length, float level = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    return testing_support::makeBuffer (channels, length, [&] (int, int)
    {
        return (random.nextFloat() * 2.0f - 1.0f) * level;
    });
}

inline juce::AudioBuffer<float> makeConstant (int channels, int length, float value)
{
    return testing_support::makeBuffer (channels, length, [=] (int, int) { return value; });
}

/** Sets a parameter through the engine's own host gesture and returns the value it now holds. */
inline float setParam (ThumpwrightProcessor& p, const juce::String& id, float value)
{
    p.setParameterValue (id, value);
    return testing_support::param (p, id);
}

struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (ThumpwrightProcessor& processor) : p (processor) { p.addChangeListener (this); }
    ~ChangeCounter() override { p.removeChangeListener (this); }

    /** Delivers pending change messages now and returns how many arrived since the last call. */
    int take()
    {
        p.dispatchPendingMessages();
        const int n = count;
        count = 0;
        return n;
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    ThumpwrightProcessor& p;
    int count = 0;
};
} // namespace offline_fixtures
