#pragma once

#include <JuceHeader.h>

#include <functional>

class ThumpwrightProcessor;

/** The page that shows the freshly cooked elixir. */
class ResultPage : public juce::Component
{
public:
    ResultPage (ThumpwrightProcessor& processor, std::function<void()> onBack);
    ~ResultPage() override;

    /** Where the page's status messages go; messages are dropped while it is empty. */
    std::function<void (const juce::String&)> onStatus;

private:
    ThumpwrightProcessor& processor;
    std::function<void()> onBack;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultPage)
};
