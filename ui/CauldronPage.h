#pragma once

#include <JuceHeader.h>

class ThumpwrightProcessor;

/** The working page: the cauldron picture, the action row and the slot cards. */
class CauldronPage : public juce::Component
{
public:
    explicit CauldronPage (ThumpwrightProcessor& processor);
    ~CauldronPage() override;

    /** Brings the slot cards in line with the processor's active-slot count. */
    void rebuildSlots();

    /** Lets every card's lock buttons take the processor's lock flags again. */
    void refreshLocks();

private:
    ThumpwrightProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CauldronPage)
};
