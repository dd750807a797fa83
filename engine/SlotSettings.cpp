#include "SlotSettings.h"
#include "SettingThresholds.h"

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
    if (value < offThreshold)
        return "OFF";
    return juce::String (value, 1) + " ms";
}

juce::String decayText (float value, int)
{
    if (value >= decayOffMs)
        return "OFF";
    return (value >= 99.5f ? juce::String (juce::roundToInt (value)) : juce::String (value, 1)) + " ms";
}

juce::String pitchDropText (float value, int)
{
    if (value < offThreshold)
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

namespace
{
struct LeadingNumber
{
    double value;
    juce::String unit; // what follows the number, trimmed and in lower case
};

/** The number a text begins with: a sign, digits and one decimal point, spaces around it. */
std::optional<LeadingNumber> readLeadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    int end = 0;
    if (trimmed[end] == '+' || trimmed[end] == '-')
        ++end;

    int digits = 0, decimals = 0;
    for (; juce::CharacterFunctions::isDigit (trimmed[end]); ++end)
        ++digits;
    if (trimmed[end] == '.')
        for (++end; juce::CharacterFunctions::isDigit (trimmed[end]); ++end)
            ++decimals;

    if (digits + decimals == 0)
        return std::nullopt;

    auto value = trimmed.substring (0, end).getDoubleValue();

    // A shown "-0.0" (Tune and Time, just below zero) is a value that rounds to zero in the
    // digits shown: read it as the middle of what that text stands for, so it keeps its sign.
    if (value == 0.0 && trimmed[0] == '-' && decimals > 0)
        value = -0.25 * std::pow (10.0, -decimals);

    return LeadingNumber { value, trimmed.substring (end).trim().toLowerCase() };
}

std::optional<float> asFloat (double value)
{
    // Far past any range, but finite: the parameter clamps it to its ends.
    return (float) juce::jlimit (-1.0e9, 1.0e9, value);
}

bool isWord (const juce::String& text, const char* word)
{
    return text.trim().equalsIgnoreCase (word);
}

std::optional<float> numberOrOff (const juce::String& text, float offValue)
{
    if (isWord (text, "off"))
        return offValue;
    return numberValue (text);
}
} // namespace

std::optional<float> numberValue (const juce::String& text)
{
    if (const auto number = readLeadingNumber (text))
        return asFloat (number->value);
    return std::nullopt;
}

std::optional<float> percentValue (const juce::String& text)
{
    // The text shows hundredths of the plain value, so a typed number, with "%" or without, is hundredths too.
    if (const auto number = readLeadingNumber (text))
        return asFloat (number->value / 100.0);
    return std::nullopt;
}

std::optional<float> frequencyValue (const juce::String& text)
{
    if (const auto number = readLeadingNumber (text))
        return asFloat (number->unit.startsWithChar ('k') ? number->value * 1000.0 : number->value);
    return std::nullopt;
}

// "OFF" reads as the end of the range where the stage does nothing: no attack, no drop, and for
// the decay the longest time, where the sample plays out as it is.
std::optional<float> attackValue (const juce::String& text)    { return numberOrOff (text, slotSettings[keyAtk].start); }
std::optional<float> decayValue (const juce::String& text)     { return numberOrOff (text, slotSettings[keyDec].end); }
std::optional<float> pitchDropValue (const juce::String& text) { return numberOrOff (text, slotSettings[keyPdrp].start); }

std::optional<bool> toggleValue (const juce::String& text)
{
    for (auto* word : { "on", "yes", "true" })
        if (isWord (text, word))
            return true;
    for (auto* word : { "off", "no", "false" })
        if (isWord (text, word))
            return false;

    // A number is on from one half up, as the toggle's own text is.
    if (const auto number = readLeadingNumber (text))
        return std::abs (number->value) >= 0.5;
    return std::nullopt;
}

std::optional<bool> reverseValue (const juce::String& text)
{
    if (isWord (text, "rev"))
        return true;
    if (isWord (text, "fwd"))
        return false;
    return toggleValue (text);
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

const SlotSetting* findSlotSetting (const juce::String& key)
{
    for (const auto& setting : slotSettings)
        if (key == setting.key)
            return &setting;
    return nullptr;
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
