#pragma once

#include <JuceHeader.h>
#include "TestSupport.h"

namespace cooking_fixtures
{
using testing_support::runMessagesFor;
using testing_support::runMessagesUntil;
using testing_support::saveSnapshot;

/** A mono WAV `name`.wav in the scratch folder: a sine at `hz`, `seconds` long, decaying fast. */
inline juce::File kickFile (const juce::String& name, double seconds = 0.3, double hz = 55.0)
{
    using namespace testing_support;
    return writeWav (scratchFolder().getChildFile (name + ".wav"), makeSine (hz, seconds, 44100.0, 0.8f, 1, 0.08));
}

/** The component drawn on an opaque ground at twice its size, as it looks on screen. */
inline juce::Image renderOn (juce::Component& c, juce::Colour ground, float scale = 2.0f)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (ground);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace cooking_fixtures
