#pragma once

#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "TestAudio.h"
#include "engine/ThumpwrightProcessor.h"

#include <cstring>
#include <functional>
#include <string>

namespace testing_support
{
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
