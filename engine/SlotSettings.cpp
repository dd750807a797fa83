#include "SlotSettings.h"

#include <cmath>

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

float slotSettingDefault (const SlotSetting& setting, int slot)
{
    if (setting.index == keyMix && slot < 2)
        return slot == 0 ? 0.85f : 1.0f;
    return setting.defaultValue;
}

juce::NormalisableRange<float> slotSettingRange (const SlotSetting& setting)
{
    if (setting.index == keyOff)
        return makeOffsetRange();
    return { setting.start, setting.end, setting.interval, setting.skew };
}
