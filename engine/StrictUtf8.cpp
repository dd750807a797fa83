#include "StrictUtf8.h"

#include <cstdint>
#include <cstring>

namespace
{
/** The length of the well-formed UTF-8 sequence at `b` (of `n` bytes), or 0 when it is not one:
    overlong forms, surrogates, values past U+10FFFF, stray continuation bytes and NUL all fail. */
size_t utf8SequenceLength (const uint8_t* b, size_t n) noexcept
{
    const uint8_t b0 = b[0];
    if (b0 != 0 && b0 < 0x80)
        return 1;

    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf;   // the range of the second byte
    if (b0 >= 0xc2 && b0 <= 0xdf)       length = 2;
    else if (b0 == 0xe0)                { length = 3; low = 0xa0; }
    else if (b0 >= 0xe1 && b0 <= 0xef)  { length = 3; high = b0 == 0xed ? 0x9f : 0xbf; }
    else if (b0 == 0xf0)                { length = 4; low = 0x90; }
    else if (b0 >= 0xf1 && b0 <= 0xf4)  { length = 4; high = b0 == 0xf4 ? 0x8f : 0xbf; }
    else                                return 0;

    if (n < length || b[1] < low || b[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((b[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

} // namespace

size_t wellFormedUtf8Prefix (const char* start, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (start);
    constexpr uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
    size_t i = 0;

    for (;;)
    {
        // Plain ASCII without NUL, eight bytes at a time: an embedded sample is megabytes of
        // Base64, and a name or a path with other characters may come before it.
        for (uint64_t word; i + 8 <= numBytes; i += 8)
        {
            std::memcpy (&word, start + i, 8);
            if (((word | ((word - ones) & ~word)) & highBits) != 0)
                break;
        }

        const size_t length = i < numBytes ? utf8SequenceLength (bytes + i, numBytes - i) : 0;
        if (length == 0)
            return i;
        i += length;
    }
}

bool isWellFormedUtf8 (const juce::String& text) noexcept
{
    const size_t n = std::strlen (text.toRawUTF8());
    return wellFormedUtf8Prefix (text.toRawUTF8(), n) == n;
}

juce::String stringFromUtf8 (const char* start, size_t numBytes)
{
    // JUCE's string from a range reads the range's first byte even when the range is empty,
    // and an empty text may end the block it is read from.
    if (numBytes == 0)
        return {};

    const auto* bytes = reinterpret_cast<const uint8_t*> (start);
    size_t i = wellFormedUtf8Prefix (start, numBytes);
    if (i == numBytes)
        return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + numBytes));

    juce::MemoryOutputStream out (numBytes + 16);
    out.write (start, i);
    while (i < numBytes)
    {
        const auto length = utf8SequenceLength (bytes + i, numBytes - i);
        if (length > 0)
            out.write (start + i, length);
        else
            out.appendUTF8Char (0xfffd);
        i += length > 0 ? length : 1;
    }
    return out.toUTF8();
}
