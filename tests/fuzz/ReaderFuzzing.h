#pragma once

// What the in-memory reader targets share. They run without a processor or a message manager,
// so each input costs only the reader and the properties checked on what it read.

#include <JuceHeader.h>
#include "engine/StateTreeReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzz_support
{
/** Ends the run when a property does not hold; libFuzzer keeps the input that broke it. */
inline void require (bool holds, const char* property)
{
    if (! holds)
    {
        std::fprintf (stderr, "Property does not hold: %s\n", property);
        std::abort();
    }
}

/** The length of the well-formed UTF-8 character at `s` (`n` bytes left), found by decoding
    its value and checking the range each length may hold; 0 when there is none there. NUL
    counts as no character, as the project's readers treat it. */
inline size_t utf8CharacterLength (const uint8_t* s, size_t n) noexcept
{
    size_t length = 0;
    uint32_t value = 0, lowest = 0;
    if (s[0] == 0)                   return 0;
    if (s[0] < 0x80)                 return 1;
    if ((s[0] & 0xe0) == 0xc0)       { length = 2; value = s[0] & 0x1fu; lowest = 0x80; }
    else if ((s[0] & 0xf0) == 0xe0)  { length = 3; value = s[0] & 0x0fu; lowest = 0x800; }
    else if ((s[0] & 0xf8) == 0xf0)  { length = 4; value = s[0] & 0x07u; lowest = 0x10000; }
    else                             return 0;

    if (n < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3fu);
    }

    const bool surrogate = value >= 0xd800 && value <= 0xdfff;
    return value < lowest || value > 0x10ffff || surrogate ? 0 : length;
}

inline bool isWellFormedUtf8Text (const char* text, size_t numBytes) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*> (text);
    for (size_t i = 0, length; i < numBytes; i += length)
        if ((length = utf8CharacterLength (s + i, numBytes - i)) == 0)
            return false;
    return true;
}

inline bool isWellFormedUtf8Text (const juce::String& text) noexcept
{
    return isWellFormedUtf8Text (text.toRawUTF8(), std::strlen (text.toRawUTF8()));
}

/** A string that holds exactly these bytes (up to the first NUL), damaged or not: JUCE's own
    constructors decode and re-encode what they are given. */
inline juce::String stringWithBytes (const uint8_t* data, size_t size)
{
    const auto* end = static_cast<const uint8_t*> (std::memchr (data, 0, size));
    const auto length = end != nullptr ? (size_t) (end - data) : size;

    juce::String text;
    text.preallocateBytes (length + 1);
    auto* dest = text.getCharPointer().getAddress();
    std::memcpy (dest, data, length);
    dest[length] = 0;
    return text;
}

inline bool holdsOnlyWellFormedText (const juce::var& value)
{
    if (value.isString())
        return isWellFormedUtf8Text (value.toString());
    if (const auto* items = value.getArray())
        for (const auto& item : *items)
            if (! holdsOnlyWellFormedText (item))
                return false;
    return true;
}

/** Every type, property name and text value in the tree, at any depth, is well-formed UTF-8;
    names are never empty. */
inline bool holdsOnlyWellFormedText (const juce::ValueTree& tree)
{
    const auto typeName = tree.getType().toString();
    if (typeName.isEmpty() || ! isWellFormedUtf8Text (typeName))
        return false;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i).toString();
        if (name.isEmpty() || ! isWellFormedUtf8Text (name) || ! holdsOnlyWellFormedText (tree.getProperty (tree.getPropertyName (i))))
            return false;
    }

    for (const auto& child : tree)
        if (! holdsOnlyWellFormedText (child))
            return false;
    return true;
}

/** How deep the tree goes: 0 for a tree without children. */
inline int depthOf (const juce::ValueTree& tree)
{
    int depth = 0;
    for (const auto& child : tree)
        depth = juce::jmax (depth, 1 + depthOf (child));
    return depth;
}
/** What holds of every tree a strict reader gives, whatever it was given. */
inline void requireSoundTree (const juce::ValueTree& tree)
{
    require (depthOf (tree) <= maxTreeDepth, "a tree read is no deeper than the limit");
    require (holdsOnlyWellFormedText (tree), "every name and text read is well-formed UTF-8");
}
} // namespace fuzz_support
