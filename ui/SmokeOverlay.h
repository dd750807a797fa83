#pragma once

#include <JuceHeader.h>

#include <functional>

/** The page transition after a successful cook. It covers the whole content and takes every
    mouse click while it runs. */
class SmokeOverlay : public juce::Component
{
public:
    SmokeOverlay();
    ~SmokeOverlay() override;

    /** Runs the transition; onMidpoint swaps the pages while they are hidden. */
    void play (std::function<void()> onMidpoint);

private:
    std::function<void()> onMidpoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmokeOverlay)
};
