#pragma once

#include <JuceHeader.h>

/** The few places where JUCE 7 and JUCE 8 spell the same thing differently. Everything in
    the interface that touches these goes through here, so both give the same pixels. */
namespace JuceCompat
{
/** A font on exactly this typeface, JUCE's default options otherwise, at the given height. */
inline juce::Font fontFor (const juce::Typeface::Ptr& typeface, float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface)).withHeight (height);
   #else
    return juce::Font (typeface).withHeight (height);
   #endif
}

/** The width of one line of text as laid out by a glyph arrangement. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
   #else
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
   #endif
}

/** True when everything drawn through g lands unscaled on whole device pixels: a picture
    drawn once into an image and copied through g then has exactly the pixels that drawing
    it straight through g gives. Known only for JUCE 7's software renderer; any other
    context answers false, and its callers then draw straight through g. */
inline bool drawsOnWholePixels (juce::Graphics& g)
{
   #if JUCE_MAJOR_VERSION == 7
    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (software == nullptr)
        return false;

    // The renderer keeps its transform in a protected member; a pointer to it, named
    // through a derived class, reads it without changing anything.
    struct Peek : juce::LowLevelGraphicsSoftwareRenderer
    {
        static auto stateStack() { return &Peek::stack; }
    };
    return (software->*Peek::stateStack())->transform.isOnlyTranslated;
   #else
    juce::ignoreUnused (g);
    return false;
   #endif
}
} // namespace JuceCompat
