#pragma once

#include <JuceHeader.h>
#include <array>

constexpr int numSlots = 10;
constexpr int numSlotKeys = 20;
constexpr int numParameters = numSlots * numSlotKeys + 2;
constexpr int masterIndex = 200;
constexpr int punchIndex = 201;

/** The per-slot keys in key-index order; `params` is ordered by this index, then by slot. */
enum SlotKey
{
    keyMix, keyMute, keyTune, keyOff, keyPol, keyHp, keyLp, keyEqLo, keyEqMid, keyEqHi,
    keyDrive, keyClip, keyAtk, keyDec, keyPdrp, keyPdrt, keyStrt, keyEnd, keyRev, keyGain
};

extern const std::array<const char*, numSlotKeys> slotParameterKeys;
extern const std::array<const char*, numSlots> slotNamePrefixes;

/** Every per-slot key but "mute" and "rev": the settings a user can lock. */
extern const std::array<const char*, 18> lockableKeys;

/** "tune" and 3 give "tune3". */
juce::String slotParameterId (const juce::String& key, int slot);

/** Index into `params` of a per-slot key and slot. */
constexpr int paramIndex (int keyIndex, int slot) noexcept { return keyIndex * numSlots + slot; }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Value-to-text functions: each takes the plain value and a maximum length it ignores.
juce::String percentText (float value, int);
juce::String semitoneText (float value, int);
juce::String millisecondText (float value, int);
juce::String frequencyText (float value, int);
juce::String decibelText (float value, int);
juce::String wholePercentText (float value, int);
juce::String attackText (float value, int);
juce::String decayText (float value, int);
juce::String pitchDropText (float value, int);
juce::String trimPercentText (float value, int);
juce::String reverseText (bool value, int);
juce::String gainText (float value, int);

// The cubic range of the time offset: fine steps around 0 ms, the full second at the ends.
float offsetFromNormalised (float start, float end, float normalised);
float offsetToNormalised (float start, float end, float value);
float offsetSnap (float start, float end, float value);
juce::NormalisableRange<float> makeOffsetRange();
