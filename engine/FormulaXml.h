#pragma once

// Formula files: the XML text of a recipe read into a value tree, and a recipe tree written
// out as that text. The reader takes what juce::XmlElement writes (and what a person could
// write by hand); it refuses malformed text, unterminated comments, processing instructions and
// CDATA, bad or out-of-range entities, nesting deeper than maxTreeDepth and more than
// maxPropertiesPerTree attributes on one element, all with an invalid tree. The writer leaves
// out what XML cannot hold, so every formula it writes loads again.

#include <JuceHeader.h>

#include <cstdint>

/** Formula files above this size are refused unread: a real one stays far below it
    (the embedded samples are capped by maxEmbedBytes). */
constexpr int64_t maxFormulaFileBytes = 256 * 1024 * 1024;

/** Reads the XML text of a formula into a tree, the way JUCE's XML reader and
    juce::ValueTree::fromXml would for a well-formed document, but safely for any input:
    malformed text, deep nesting or bad entities give an invalid tree. */
juce::ValueTree readFormulaXml (const juce::String& text);

/** Reads the bytes of a formula file as readFormulaXml (juce::String::createStringFromData (data,
    numBytes)) would, with the same tree for any bytes; well-formed UTF-8 is read where it lies
    instead of being copied into a string. `data` must hold a NUL byte just past its `numBytes`. */
juce::ValueTree readFormulaFileText (const char* data, size_t numBytes);

/** Drops what XML cannot hold (names that are not XML names or not well-formed UTF-8, arrays
    and objects), which only a damaged or foreign state can carry, so a formula is always a
    file that loads again. */
void keepOnlyXmlContent (juce::ValueTree& tree);

/** Writes the tree exactly as juce::XmlElement::writeTo would (default layout, through a temporary
    file that replaces the target only when complete), but copies the embedded streams in as
    they are instead of escaping tens of megabytes of Base64 one character at a time: JUCE lays
    the document out around placeholders as long as any stream, which need no escaping either.
    Every "EMBED" value is Base64 made by buildEmbedTree, none of whose characters XML escapes. */
bool writeFormulaFile (juce::ValueTree tree, const juce::File& file);
