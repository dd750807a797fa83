#pragma once

#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "TestAudio.h"
#include "engine/ThumpwrightProcessor.h"

#include <cstring>
#include <functional>
#include <string>

namespace juce
{
// JUCE's own one-message dispatch on this platform; the tests run on the message thread, and
// JUCE's timed loop is only built with modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testing_support
{
/** Runs the message loop until `done()` holds or `timeoutMs` passed; returns `done()`.
    Timers fire, repaints and async messages are delivered meanwhile. */
template <typename Condition>
bool runMessagesUntil (Condition&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

/** Runs the message loop for about `milliseconds`. */
inline void runMessagesFor (int milliseconds)
{
    runMessagesUntil ([] { return false; }, milliseconds);
}

/** Delivers the messages already posted (asynchronous clicks, change broadcasts) and returns
    as soon as none is left, or after `maxMilliseconds`. */
inline void pumpMessages (int maxMilliseconds = 200)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;
    while (juce::Time::getMillisecondCounter() < end && juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Counts the processor's change broadcasts while it exists. */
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

/** Runs `processBlock` once on a fresh buffer and returns it. */
inline juce::AudioBuffer<float> processOnce (ThumpwrightProcessor& p, int numSamples,
                                             juce::MidiBuffer midi = {}, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    p.processBlock (buffer, midi);
    return buffer;
}

/** The plain value the engine reads for parameter `id`. */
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
