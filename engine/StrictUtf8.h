#pragma once

// Strict UTF-8 reading for text that comes from outside (a formula file, a host's state).
// Reads well-formed UTF-8 only; overlong forms, surrogates, values past U+10FFFF, stray
// continuation bytes and NUL are refused: they end the well-formed prefix, fail the check, and
// become U+FFFD when text is read.

#include <JuceHeader.h>

#include <cstddef>

/** Text from a file or a host's state. Damaged UTF-8 is re-encoded with U+FFFD for each byte
    that does not belong to a well-formed character: JUCE keeps a string's bytes as they are but
    counts and writes it by the characters it decodes, so a name holding such bytes would be
    written cut short and the whole file after it lost. The strict reading also keeps an
    overlong form of '/' or '.' from ever turning into one. */
juce::String stringFromUtf8 (const char* start, size_t numBytes);

/** How many of the bytes from `start` on are well-formed UTF-8 before the first that is not. */
size_t wellFormedUtf8Prefix (const char* start, size_t numBytes) noexcept;

/** True when every byte of the text belongs to a well-formed UTF-8 character. */
bool isWellFormedUtf8 (const juce::String& text) noexcept;
