#pragma once

// Samples embedded in a formula file: each slot's audio as a 24-bit FLAC stream in Base64 text
// under the recipe's "EMBED" child. Reads strict standard Base64 only (refusing line breaks,
// missing padding and any other character) and FLAC streams that declare samples, channels and a
// positive, finite rate; at most ten seconds and two channels are decoded.

#include <JuceHeader.h>

#include "WorkerPool.h"

#include <cstdint>
#include <functional>

/** FLAC bytes (before Base64) that one formula file may embed in all. */
constexpr int64_t maxEmbedBytes = 32 * 1024 * 1024;

/** The type of the recipe's child that holds the embedded samples. */
extern const juce::Identifier embedType;

/** The name a slot's entry goes by in the "EMBED" and "SAMPLES" children. */
juce::String slotKey (int slot);

/** Encodes the sample as a 24-bit FLAC stream with the writer's default compression.
    Values are rounded to the nearest 24-bit step, so a 16-bit or 24-bit source decodes
    back to exactly the same floats. */
bool encodeSampleAsFlac (const juce::AudioBuffer<float>& sample, double rate, juce::MemoryBlock& flac);

/** Encodes one slot into `flac`, an empty block of its own; false when the slot has nothing to
    embed. Called for several slots at once, on the pool's threads. */
using SlotFlacEncoder = std::function<bool (int slot, juce::MemoryBlock& flac)>;

/** The "EMBED" tree of a formula: slots 0 .. numActiveSlots - 1 in order, each encoded by
    `encodeSlot` and kept when it still fits into maxEmbedBytes with the ones kept before.
    The slots are encoded side by side and turned into Base64 side by side. */
juce::ValueTree buildEmbedTree (int numActiveSlots, const SlotFlacEncoder& encodeSlot, WorkerPool& workers);

/** File name of the Ingredients copy of an embedded sample. */
juce::String ingredientFileName (const juce::String& name, const juce::String& base64Flac);

/** Strict standard Base64 (with "=" padding, no line breaks); false for anything else. */
bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out);

/** A reader of the embedded FLAC stream in `flac`, which must outlive it; nullptr when the bytes
    are no FLAC stream with loadable audio. */
std::unique_ptr<juce::AudioFormatReader> openEmbeddedFlac (const juce::MemoryBlock& flac);

/** Decodes the stream a reader from openEmbeddedFlac reads, the way a slot takes in a file: at
    most ten seconds and the first two channels, silence wherever the stream is damaged or not
    finite. */
void decodeEmbeddedFlac (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& sample, double& rate);

/** Opens and decodes in one. False, leaving `sample` and `rate` alone, when the bytes are no
    FLAC stream with loadable audio. */
bool decodeEmbeddedFlac (const juce::MemoryBlock& flac, juce::AudioBuffer<float>& sample, double& rate);
