#include "Parameters.h"
#include "ThumpwrightProcessor.h"

#include <algorithm>

juce::String slotParameterId (const juce::String& key, int slot)
{
    return key + juce::String (slot);
}

juce::String slotParameterId (SlotKey key, int slot)
{
    return slotParameterId (slotKeyName (key), slot);
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

/* JUCE reads typed text through a function that cannot see the parameter's current value, and
   these parameters need it: text that names no value leaves the parameter where it is. So each
   kind is a JUCE AudioParameterFloat or AudioParameterBool to hosts and stored states, and
   reads text itself. */

/** The parameter's current normalised value; JUCE's classes keep getValue private. */
float currentValue (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

class TextReadingFloat final : public juce::AudioParameterFloat
{
public:
    TextReadingFloat (const juce::ParameterID& id, const juce::String& parameterName,
                      juce::NormalisableRange<float> valueRange, float defaultValue,
                      const juce::AudioParameterFloatAttributes& attributes, FloatValue read)
        : AudioParameterFloat (id, parameterName, valueRange, defaultValue, attributes), readValue (read)
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto plain = readValue (text);
        if (! plain.has_value())
            return currentValue (*this);

        // Normalised as it is, not snapped first: the time offset's step snaps a value just below
        // zero to -0 ("-0.0 ms"), which would normalise to the middle and show "0.0 ms". Whoever
        // sets the normalised value snaps it anyway.
        const auto& r = getNormalisableRange();
        return r.convertTo0to1 (juce::jlimit (r.start, r.end, *plain));
    }

private:
    const FloatValue readValue;
};

class TextReadingBool final : public juce::AudioParameterBool
{
public:
    TextReadingBool (const juce::ParameterID& id, const juce::String& parameterName, bool defaultValue,
                     const juce::AudioParameterBoolAttributes& attributes, BoolValue read)
        : AudioParameterBool (id, parameterName, defaultValue, attributes), readValue (read)
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        if (const auto on = readValue (text))
            return *on ? 1.0f : 0.0f;
        return currentValue (*this);
    }

private:
    const BoolValue readValue;
};

void addFloat (Layout& layout, const juce::String& id, int versionHint, const juce::String& name,
               juce::NormalisableRange<float> range, float defaultValue, FloatText text, FloatValue read,
               bool automatable = true)
{
    auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (text);
    if (! automatable)
        attributes = attributes.withAutomatable (false);

    layout.add (std::make_unique<TextReadingFloat> (juce::ParameterID { id, versionHint }, name,
                                                    range, defaultValue, attributes, read));
}

void addSlotSetting (Layout& layout, const SlotSetting& setting, int slot)
{
    const auto id = slotParameterId (setting.key, slot);
    const auto name = juce::String (slotNamePrefixes[(size_t) slot]) + " " + setting.name;

    if (! setting.isToggle)
    {
        addFloat (layout, id, setting.versionHint, name, slotSettingRange (setting),
                  slotSettingDefault (setting, slot), setting.floatText, setting.floatValue,
                  setting.automatable);
        return;
    }

    auto attributes = juce::AudioParameterBoolAttributes();
    if (setting.boolText != nullptr)
        attributes = attributes.withStringFromValueFunction (setting.boolText);
    if (! setting.automatable)
        attributes = attributes.withAutomatable (false);

    layout.add (std::make_unique<TextReadingBool> (juce::ParameterID { id, setting.versionHint }, name,
                                                   false, attributes, setting.boolValue));
}

void addSlotGroup (Layout& layout, int versionHint)
{
    for (int slot = 0; slot < numSlots; ++slot)
        for (const auto& setting : slotSettings)
            if (setting.versionHint == versionHint)
                addSlotSetting (layout, setting, slot);
}

constexpr int latestVersionHint()
{
    int latest = 1;
    for (const auto& setting : slotSettings)
        latest = std::max (latest, setting.versionHint);
    return latest;
}

constexpr bool everyVersionHintIsSet()
{
    for (const auto& setting : slotSettings)
        if (setting.versionHint < 1)
            return false;
    return true;
}

static_assert (everyVersionHintIsSet(), "a per-slot setting without a version hint of 1 or more is never created");
} // namespace

/* Hosts see the parameters in the order they were added, and a stored session finds them by ID:
   the settings of version 1 for every slot, then "master" and "punch", then each later version's
   settings for every slot, so a new version only adds at the end. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    addSlotGroup (layout, 1);
    addFloat (layout, "master", 1, "Master", { 0.0f, 1.25f, 0.0f, 1.0f }, 0.9f, percentText, percentValue);
    addFloat (layout, "punch", 1, "Punch", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, percentText, percentValue);

    for (int versionHint = 2; versionHint <= latestVersionHint(); ++versionHint)
        addSlotGroup (layout, versionHint);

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
