#pragma once

#include <JuceHeader.h>
#include <array>

#include "SlotSettings.h"

constexpr int numParameters = numSlots * numSlotKeys + 2;
constexpr int masterIndex = 200;
constexpr int punchIndex = 201;

extern const std::array<const char*, numSlots> slotNamePrefixes;

/** "tune" and 3 give "tune3". */
juce::String slotParameterId (const juce::String& key, int slot);

/** Index into `params` of a per-slot key and slot. */
constexpr int paramIndex (int keyIndex, int slot) noexcept { return keyIndex * numSlots + slot; }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
