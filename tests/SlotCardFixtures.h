#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/ThumpwrightProcessor.h"

#include <cmath>

namespace slotcard
{
using testing_support::pumpMessages;
using testing_support::param;
using testing_support::scratchFolder;

/** A mono WAV: a decaying sine at `hz`, `seconds` long, loud from its start. */
inline juce::File writeSineWav (const juce::File& file, double hz, double seconds, double rate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    return testing_support::writeWav (file, testing_support::makeSine (hz, seconds, rate, 0.9f, 1, seconds / 3.0), rate);
}

/** A mouse release at a point of the component, as if the user had clicked there. */
inline void clickAt (juce::Component& component, juce::Point<int> position)
{
    const auto p = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, {},
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                              juce::MouseInputSource::defaultTiltY, &component, &component, now, p, now, 1, false);
    component.mouseUp (e);
}

/** Marks a slot as missing the way a restore does: no sample, only the old path and the flag. */
inline void makeMissing (ThumpwrightProcessor& processor, int slot, const juce::String& path)
{
    processor.clearSlot (slot);
    processor.samplePaths[(size_t) slot] = path;
    processor.sampleMissing[(size_t) slot] = true;
}

/** Gives a loaded slot a confident pitch, as the pitch detector would. */
inline void makePitched (ThumpwrightProcessor& processor, int slot, double hz)
{
    processor.analysis[(size_t) slot].pitchHz = hz;
    processor.analysis[(size_t) slot].pitchConfidence = 0.9;
}

inline void setParameter (ThumpwrightProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Counts every property written on the processor's state tree. */
struct StateWriteCounter : juce::ValueTree::Listener
{
    explicit StateWriteCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~StateWriteCounter() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property.toString().startsWith ("lock_"))
            ++lockWrites;
    }
    juce::ValueTree tree;
    int lockWrites = 0;
};
} // namespace slotcard
