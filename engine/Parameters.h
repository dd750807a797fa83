#pragma once

#include <JuceHeader.h>
#include <array>

#include "SlotSettings.h"

/* `params` holds every per-slot setting (by key, then slot) and then the two global ones, so
   their places follow from the table's size. */
constexpr int masterIndex = numSlots * numSlotKeys;
constexpr int punchIndex = masterIndex + 1;
constexpr int numParameters = punchIndex + 1;

/** The slots' names, by slot index; a per-slot parameter's name begins with its slot's. The card
    and the phase report show them in capitals. */
inline constexpr std::array<const char*, numSlots> slotNamePrefixes {
    "Base", "Core", "Spark", "Ember", "Rune", "Aether", "Soot", "Salt", "Venom", "Myrrh"
};

/** "tune" and 3 give "tune3". */
juce::String slotParameterId (const juce::String& key, int slot);

/** keyTune and 3 give "tune3". */
juce::String slotParameterId (SlotKey key, int slot);

/** Index into `params` of a per-slot key and slot. */
constexpr int paramIndex (int keyIndex, int slot) noexcept { return keyIndex * numSlots + slot; }

static_assert (paramIndex (numSlotKeys - 1, numSlots - 1) < masterIndex && masterIndex != punchIndex,
               "the per-slot settings must not reach the places of master and punch");

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
