#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <functional>

/** FLAC bytes (before Base64) that one formula file may embed in all. */
constexpr int64_t maxEmbedBytes = 32 * 1024 * 1024;

/** Formula files above this size are refused unread: a real one stays far below it
    (the embedded samples are capped by maxEmbedBytes). */
constexpr int64_t maxFormulaFileBytes = 256 * 1024 * 1024;

/** Reads a tree in JUCE's binary value-tree stream form. The whole tree must be present and
    well formed; a truncated, malformed or absurdly nested block gives an invalid tree instead
    of a partial one. Bytes after the end of the tree are ignored. */
juce::ValueTree readStateTree (const void* data, size_t numBytes);

/** Reads the XML text of a formula into a tree, the way JUCE's XML reader and
    juce::ValueTree::fromXml would for a well-formed document, but safely for any input:
    malformed text, deep nesting or bad entities give an invalid tree. */
juce::ValueTree readFormulaXml (const juce::String& text);

/** True when the file is a regular file (following links): never a folder, a device, a pipe
    or a socket, none of which may be opened while restoring a recipe. */
bool isRegularFile (const juce::File& file);

/** Encodes the sample as a 24-bit FLAC stream with the writer's default compression.
    Values are rounded to the nearest 24-bit step, so a 16-bit or 24-bit source decodes
    back to exactly the same floats. */
bool encodeSampleAsFlac (const juce::AudioBuffer<float>& sample, double rate, juce::MemoryBlock& flac);

/** Encodes one slot into `flac`; false when the slot has nothing to embed. */
using SlotFlacEncoder = std::function<bool (int slot, juce::MemoryBlock& flac)>;

/** The "EMBED" tree of a formula: slots 0 .. numActiveSlots - 1 in order, each encoded by
    `encodeSlot` and kept when it still fits into maxEmbedBytes with the ones kept before. */
juce::ValueTree buildEmbedTree (int numActiveSlots, const SlotFlacEncoder& encodeSlot);

/** File name of the Ingredients copy of an embedded sample. */
juce::String ingredientFileName (const juce::String& name, const juce::String& base64Flac);

/** Strict standard Base64 (with "=" padding, no line breaks); false for anything else. */
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out);
