#include "Parameters.h"
#include "ThumpwrightProcessor.h"

#include <cmath>

const std::array<const char*, numSlotKeys> slotParameterKeys {
    "mix", "mute", "tune", "off", "pol", "hp", "lp", "eqlo", "eqmid", "eqhi",
    "drive", "clip", "atk", "dec", "pdrp", "pdrt", "strt", "end", "rev", "gain"
};

const std::array<const char*, numSlots> slotNamePrefixes {
    "Base", "Core", "Spark", "Ember", "Rune", "Aether", "Soot", "Salt", "Venom", "Myrrh"
};

const std::array<const char*, 18> lockableKeys {
    "mix", "tune", "off", "pol", "hp", "lp", "eqlo", "eqmid", "eqhi",
    "drive", "clip", "atk", "dec", "pdrp", "pdrt", "strt", "end", "gain"
};

juce::String slotParameterId (const juce::String& key, int slot)
{
    return key + juce::String (slot);
}

juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String semitoneText (float value, int)
{
    const float v = std::abs (value) < 0.005f ? 0.0f : value;
    return juce::String (v, 1) + " st";
}

juce::String millisecondText (float value, int)
{
    if (std::abs (value) >= 99.95f)
        return juce::String (juce::roundToInt (value)) + " ms";
    return juce::String (value, 1) + " ms";
}

juce::String frequencyText (float value, int)
{
    if (value < 1000.0f)
        return juce::String (juce::roundToInt (value)) + " Hz";
    return juce::String (value / 1000.0f, 1) + " k";
}

juce::String decibelText (float value, int)
{
    return juce::String (value, 1) + " dB";
}

juce::String wholePercentText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String attackText (float value, int)
{
    if (value < 0.05f)
        return "OFF";
    return juce::String (value, 1) + " ms";
}

juce::String decayText (float value, int)
{
    if (value >= 1900.0f)
        return "OFF";
    return (value >= 99.5f ? juce::String (juce::roundToInt (value)) : juce::String (value, 1)) + " ms";
}

juce::String pitchDropText (float value, int)
{
    if (value < 0.05f)
        return "OFF";
    return "+" + juce::String (value, 1) + " st";
}

juce::String trimPercentText (float value, int)
{
    return juce::String (value, 2) + " %";
}

juce::String reverseText (bool value, int)
{
    return value ? "REV" : "FWD";
}

juce::String gainText (float value, int)
{
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

float offsetFromNormalised (float, float, float normalised)
{
    const float x = 2.0f * normalised - 1.0f;
    return x * x * x * 1000.0f;
}

float offsetToNormalised (float, float, float value)
{
    const float y = (std::cbrt (value / 1000.0f) + 1.0f) * 0.5f;
    return y < 0.0f ? 0.0f : std::min (1.0f, y);
}

float offsetSnap (float start, float end, float value)
{
    const float r = std::round (value * 10.0f) * 0.1f;
    return start > r ? start : std::min (end, r);
}

juce::NormalisableRange<float> makeOffsetRange()
{
    return { -1000.0f, 1000.0f, offsetFromNormalised, offsetToNormalised, offsetSnap };
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatText = juce::String (*) (float, int);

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

void addBool (Layout& layout, const juce::String& id, int versionHint, const juce::String& name,
              juce::AudioParameterBoolAttributes attributes = {})
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name,
                                                            false, attributes));
}

float defaultMix (int slot)
{
    return slot == 0 ? 0.85f : (slot == 1 ? 1.0f : 0.7f);
}

void addFirstSlotGroup (Layout& layout, int slot)
{
    const juce::String prefix (slotNamePrefixes[(size_t) slot]);
    const auto id = [slot] (const char* key) { return slotParameterId (key, slot); };

    addFloat (layout, id ("mix"), 1, prefix + " Mix", { 0.0f, 1.0f, 0.0f, 1.0f }, defaultMix (slot), percentText);
    addBool (layout, id ("mute"), 1, prefix + " Mute");
    addFloat (layout, id ("tune"), 1, prefix + " Tune", { -12.0f, 12.0f, 0.01f, 1.0f }, 0.0f, semitoneText);
    addFloat (layout, id ("off"), 1, prefix + " Time", makeOffsetRange(), 0.0f, millisecondText);
    addBool (layout, id ("pol"), 1, prefix + " Invert");
    addFloat (layout, id ("hp"), 1, prefix + " HP", { 20.0f, 2000.0f, 1.0f, 0.35f }, 20.0f, frequencyText);
    addFloat (layout, id ("lp"), 1, prefix + " LP", { 200.0f, 20000.0f, 1.0f, 0.35f }, 20000.0f, frequencyText);
    addFloat (layout, id ("eqlo"), 1, prefix + " EQ Low", { -12.0f, 12.0f, 0.1f, 1.0f }, 0.0f, decibelText);
    addFloat (layout, id ("eqmid"), 1, prefix + " EQ Mid", { -12.0f, 12.0f, 0.1f, 1.0f }, 0.0f, decibelText);
    addFloat (layout, id ("eqhi"), 1, prefix + " EQ High", { -12.0f, 12.0f, 0.1f, 1.0f }, 0.0f, decibelText);
    addFloat (layout, id ("drive"), 1, prefix + " Drive", { 0.0f, 100.0f, 0.5f, 1.0f }, 0.0f, wholePercentText);
    addFloat (layout, id ("clip"), 1, prefix + " Clip", { 0.0f, 100.0f, 0.5f, 1.0f }, 0.0f, wholePercentText);
}

void addSecondSlotGroup (Layout& layout, int slot)
{
    const juce::String prefix (slotNamePrefixes[(size_t) slot]);
    const auto id = [slot] (const char* key) { return slotParameterId (key, slot); };

    addFloat (layout, id ("atk"), 2, prefix + " Attack", { 0.0f, 200.0f, 0.1f, 0.35f }, 0.0f, attackText);
    addFloat (layout, id ("dec"), 2, prefix + " Decay", { 20.0f, 2000.0f, 1.0f, 0.3f }, 2000.0f, decayText);
    addFloat (layout, id ("pdrp"), 2, prefix + " Pitch Drop", { 0.0f, 12.0f, 0.1f, 1.0f }, 0.0f, pitchDropText);
    addFloat (layout, id ("pdrt"), 2, prefix + " Drop Time", { 2.0f, 300.0f, 0.5f, 0.35f }, 60.0f, millisecondText);
    addFloat (layout, id ("strt"), 2, prefix + " Start", { 0.0f, 100.0f, 0.01f, 1.0f }, 0.0f, trimPercentText, false);
    addFloat (layout, id ("end"), 2, prefix + " End", { 0.0f, 100.0f, 0.01f, 1.0f }, 100.0f, trimPercentText, false);
    addBool (layout, id ("rev"), 2, prefix + " Reverse",
             juce::AudioParameterBoolAttributes().withStringFromValueFunction (reverseText).withAutomatable (false));
    addFloat (layout, id ("gain"), 2, prefix + " Gain", { -24.0f, 12.0f, 0.1f, 1.0f }, 0.0f, gainText);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    for (int slot = 0; slot < numSlots; ++slot)
        addFirstSlotGroup (layout, slot);

    addFloat (layout, "master", 1, "Master", { 0.0f, 1.25f, 0.0f, 1.0f }, 0.9f, percentText);
    addFloat (layout, "punch", 1, "Punch", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f, percentText);

    for (int slot = 0; slot < numSlots; ++slot)
        addSecondSlotGroup (layout, slot);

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
