#pragma once

#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"

#include <cstring>
#include <functional>
#include <string>

namespace testing_support
{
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

/** Writes `buffer` as a PCM WAV file and returns it. */
inline juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                            double rate = 44100.0, int bits = 24)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    return file;
}

/** A buffer filled by `f(channel, index)`. */
inline juce::AudioBuffer<float> makeBuffer (int channels, int length, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, f (c, i));
    return buffer;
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

/** Runs `processBlock` once on a fresh buffer and returns it. */
inline juce::AudioBuffer<float> processOnce (ThumpwrightProcessor& p, int numSamples,
                                             juce::MidiBuffer midi = {}, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    p.processBlock (buffer, midi);
    return buffer;
}

inline float param (const ThumpwrightProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

/** Keeps a picture for review in the build folder's snapshots directory. */
inline bool saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (THUMPWRIGHT_BINARY_DIR).getChildFile ("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** Empty when both images have the same size, format and bytes; otherwise where and how
    the first pixel differs. */
inline std::string imageDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getFormat() != b.getFormat())
        return "the images differ in size or format";

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0)
                    return "first difference at (" + std::to_string (x) + ", " + std::to_string (y) + "): "
                           + a.getPixelAt (x, y).toDisplayString (true).toStdString() + " against "
                           + b.getPixelAt (x, y).toDisplayString (true).toStdString();
    return {};
}
} // namespace testing_support
