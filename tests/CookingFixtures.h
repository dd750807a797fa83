#pragma once

#include <JuceHeader.h>
#include "TestSupport.h"

namespace cooking_fixtures
{
using testing_support::runMessagesFor;
using testing_support::runMessagesUntil;
using testing_support::saveSnapshot;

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
