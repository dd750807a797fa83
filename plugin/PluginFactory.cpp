// Where the plug-in wrappers meet the two halves: the factory that makes the processor and
// the processor's editor. Kept here so that the engine never depends on the user interface.
#include "engine/ThumpwrightProcessor.h"
#include "ui/ThumpwrightEditor.h"

juce::AudioProcessorEditor* ThumpwrightProcessor::createEditor()
{
    return new ThumpwrightEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ThumpwrightProcessor();
}
