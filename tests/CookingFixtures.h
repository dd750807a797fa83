#pragma once

#include <JuceHeader.h>
#include "TestSupport.h"

namespace juce
{
// The message loop's own one-step dispatcher; JUCE's timed loop is only built with modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace cooking_fixtures
{
/** Runs the message loop for about `milliseconds`: timers fire, repaints and async messages are delivered. */
inline void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Runs the message loop until `done()` holds or `timeoutMs` passed; returns `done()`. */
template <typename Condition>
bool runMessagesUntil (Condition&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}
} // namespace cooking_fixtures

namespace cooking_fixtures
{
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
