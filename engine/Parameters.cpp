#include "Parameters.h"
#include "ThumpwrightProcessor.h"

const std::array<const char*, numSlots> slotNamePrefixes {
    "Base", "Core", "Spark", "Ember", "Rune", "Aether", "Soot", "Salt", "Venom", "Myrrh"
};

juce::String slotParameterId (const juce::String& key, int slot)
{
    return key + juce::String (slot);
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addFloat (Layout& layout, const juce::String& id, int versionHint, const juce::String& name,
               juce::NormalisableRange<float> range, float defaultValue, FloatText text,
               bool automatable = true)
{
    auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (text);
    if (! automatable)
        attributes = attributes.withAutomatable (false);

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name,
                                                             range, defaultValue, attributes));
}

void addSlotSetting (Layout& layout, const SlotSetting& setting, int slot)
{
    const auto id = slotParameterId (setting.key, slot);
    const auto name = juce::String (slotNamePrefixes[(size_t) slot]) + " " + setting.name;

    if (! setting.isToggle)
    {
        addFloat (layout, id, setting.versionHint, name, slotSettingRange (setting),
                  slotSettingDefault (setting, slot), setting.floatText, setting.automatable);
        return;
    }

    auto attributes = juce::AudioParameterBoolAttributes();
    if (setting.boolText != nullptr)
        attributes = attributes.withStringFromValueFunction (setting.boolText);
    if (! setting.automatable)
        attributes = attributes.withAutomatable (false);

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, setting.versionHint }, name,
                                                            false, attributes));
}

/** Hosts see the settings of version 1 for every slot, then "master" and "punch", then those of version 2. */
void addSlotGroup (Layout& layout, int versionHint)
{
    for (int slot = 0; slot < numSlots; ++slot)
        for (const auto& setting : slotSettings)
            if (setting.versionHint == versionHint)
                addSlotSetting (layout, setting, slot);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    addSlotGroup (layout, 1);
    addFloat (layout, "master", 1, "Master", { 0.0f, 1.25f, 0.0f, 1.0f }, 0.9f, percentText);
    addFloat (layout, "punch", 1, "Punch", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, percentText);
    addSlotGroup (layout, 2);

    return layout;
}

void ThumpwrightProcessor::setParameterValue (const juce::String& parameterId, float value)
{
    if (auto* parameter = apvts.getParameter (parameterId))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}
