#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/* Helpers that need JUCE alone: no test framework and no processor, so the benchmarks and the
   host test use them as the unit tests do. */
namespace testing_support
{
/** Points HOME at `folder`, so the documents folder and the settings file of the code under
    test are looked for there. */
inline void setHome (const juce::File& folder)
{
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

/** Makes a fresh, empty folder from `pattern` (a path ending in XXXXXX, as for mkdtemp) and
    points HOME at it: a run never reads or writes the real home folder. Returns the folder, or
    the empty file (and HOME unchanged) when none could be made. */
inline juce::File makeScratchHome (std::string pattern)
{
    const char* dir = mkdtemp (pattern.data());
    if (dir == nullptr)
        return {};

    const juce::File home (dir);
    setHome (home);
    return home;
}

/** The documents folder of the test's own HOME. */
inline juce::File documentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

/** A scratch folder inside the test's HOME. */
inline juce::File scratchFolder()
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch");
    dir.createDirectory();
    return dir;
}

#if JUCE_MODULE_AVAILABLE_juce_audio_formats // the host test links no audio formats
/** Writes `buffer` with `format` into `file` and returns the file. */
inline juce::File writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                             double rate, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return file;
}

/** Writes `buffer` as a PCM WAV file and returns it. */
inline juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                            double rate = 44100.0, int bits = 24)
{
    juce::WavAudioFormat wav;
    return writeWith (wav, file, buffer, rate, bits);
}
#endif

/** A buffer filled by `f(channel, index)`. */
inline juce::AudioBuffer<float> makeBuffer (int channels, int length, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, f (c, i));
    return buffer;
}

/** `channels` channels of `length` samples, each sample `value`; with `right`, the channels
    after the first hold that value instead. */
inline juce::AudioBuffer<float> makeConstant (int channels, int length, float value, std::optional<float> right = {})
{
    const float second = right.value_or (value);
    return makeBuffer (channels, length, [=] (int c, int) { return c == 0 ? value : second; });
}

/** A sine of `hz` at `rate`, optionally decaying with time constant `tau` seconds. */
inline juce::AudioBuffer<float> makeSine (double hz, double seconds, double rate = 44100.0,
                                          float level = 0.8f, int channels = 1, double tau = 0.0)
{
    const int length = (int) std::lround (seconds * rate);
    return makeBuffer (channels, length, [=] (int, int i)
    {
        const double t = i / rate;
        const double env = tau > 0.0 ? std::exp (-t / tau) : 1.0;
        return (float) (level * env * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t));
    });
}

/** True when no sample of the buffer is NaN or infinite. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
} // namespace testing_support
