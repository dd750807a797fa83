#pragma once

#include <JuceHeader.h>

#include <array>

/** The interface's named colours. Every colour the editor draws with comes from here or
    from a slot's own colour in slotIdentities. */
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

/** The ten slots in engine order, BASE first. */
inline constexpr std::array<SlotIdentity, 10> slotIdentities { {
    { "BASE",   "the 808, the low end",     0xffe9b94d },
    { "CORE",   "the body of the kick",     0xffef45a0 },
    { "SPARK",  "transient, the seasoning", 0xffaa77d9 },
    { "EMBER",  "extra ingredient",         0xfff5793a },
    { "RUNE",   "extra ingredient",         0xff9b63d8 },
    { "AETHER", "extra ingredient",         0xfff0cd79 },
    { "SOOT",   "extra ingredient",         0xffb0a3ad },
    { "SALT",   "extra ingredient",         0xfff7f3eb },
    { "VENOM",  "extra ingredient",         0xffba8323 },
    { "MYRRH",  "extra ingredient",         0xfffd6db4 },
} };
