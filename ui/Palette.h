#pragma once

#include <JuceHeader.h>

#include <array>
#include <string>

#include "engine/Parameters.h"

/** The interface's named colours. Every colour the editor draws with comes from here or
    from a slot's own colour in slotIdentities (beside JUCE's transparent black, and the plain
    black of the smoke's veil). */
namespace Palette
{
inline const juce::Colour background    { 0xff180d17 };
inline const juce::Colour inset         { 0xff0f070e };
inline const juce::Colour panel         { 0xff241a23 };
inline const juce::Colour raised        { 0xff2d2030 };
inline const juce::Colour outline       { 0xff31242f };
inline const juce::Colour muted         { 0xff6e5f6b };
inline const juce::Colour secondaryText { 0xffb0a3ad };
inline const juce::Colour text          { 0xfff7f3eb };
inline const juce::Colour gold          { 0xffe9b94d };
inline const juce::Colour bronze        { 0xffba8323 };
inline const juce::Colour magenta       { 0xffef45a0 };
inline const juce::Colour deepMagenta   { 0xffca2986 };
inline const juce::Colour purple        { 0xff6f2eac };
inline const juce::Colour violet        { 0xff8b4ec4 };

// The cauldron picture's own: the pot, the embers rising from it, and the liquid's two lower
// shades (its top shade is purple) before the slots' mixed colour blends in.
inline const juce::Colour potFill       { 0xff191410 };
inline const juce::Colour potEdge       { 0xff4b4237 };
inline const juce::Colour potHandle     { 0xff5a4f42 };
inline const juce::Colour potRivet      { 0xff3a332b };
inline const juce::Colour potLeg        { 0xff14100c };
inline const juce::Colour potMouth      { 0xff0a0806 };
inline const juce::Colour ember         { 0xfff0b45a };
inline const juce::Colour liquidMid     { 0xff3d1a5e };
inline const juce::Colour liquidDeep    { 0xff24103a };
} // namespace Palette

/** Every error message on the status line begins with this. */
inline constexpr const char* alertMarker = "(!)";

/** How a slot presents itself: its name, the line under it and its colour. */
struct SlotIdentity
{
    const char* name;
    const char* tagLine;
    juce::uint32 colour;
};

namespace SlotIdentities
{
/** A slot's name in capitals, as the card shows it. */
struct CapitalName
{
    char letters[8] {};
};

constexpr bool namesFit()
{
    for (const auto* name : slotNamePrefixes)
        if (std::char_traits<char>::length (name) >= sizeof (CapitalName::letters))
            return false;
    return true;
}

static_assert (namesFit(), "a slot's name must fit its capitals");

constexpr std::array<CapitalName, numSlots> capitalise()
{
    std::array<CapitalName, numSlots> capitals {};
    for (size_t slot = 0; slot < capitals.size(); ++slot)
        for (size_t i = 0; slotNamePrefixes[slot][i] != 0 && i + 1 < sizeof (CapitalName::letters); ++i)
        {
            const char c = slotNamePrefixes[slot][i];
            capitals[slot].letters[i] = c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c;
        }
    return capitals;
}

inline constexpr auto capitalNames = capitalise();

struct Look
{
    const char* tagLine;
    juce::uint32 colour;
};

/** The line under each slot's name and its colour, by slot index. */
inline constexpr std::array<Look, numSlots> looks { {
    { "the 808, the low end",     0xffe9b94d },
    { "the body of the kick",     0xffef45a0 },
    { "transient, the seasoning", 0xffaa77d9 },
    { "extra ingredient",         0xfff5793a },
    { "extra ingredient",         0xff9b63d8 },
    { "extra ingredient",         0xfff0cd79 },
    { "extra ingredient",         0xffb0a3ad },
    { "extra ingredient",         0xfff7f3eb },
    { "extra ingredient",         0xffba8323 },
    { "extra ingredient",         0xfffd6db4 },
} };

constexpr std::array<SlotIdentity, numSlots> identities()
{
    std::array<SlotIdentity, numSlots> all {};
    for (size_t slot = 0; slot < all.size(); ++slot)
        all[slot] = { capitalNames[slot].letters, looks[slot].tagLine, looks[slot].colour };
    return all;
}
} // namespace SlotIdentities

/** The slots in engine order, BASE first; the names are the engine's slot names in capitals. */
inline constexpr std::array<SlotIdentity, numSlots> slotIdentities = SlotIdentities::identities();
