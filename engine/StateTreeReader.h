#pragma once

// The strict reader of JUCE's binary value-tree stream, the form a host hands back as the
// plug-in's state. Reads a whole, well-formed tree; refuses a truncated or malformed block,
// empty or invalid UTF-8 names, trees nested deeper than maxTreeDepth, more than
// maxPropertiesPerTree properties on one tree, and counts larger than the bytes left could hold.

#include <JuceHeader.h>

#include <cstddef>

// A recipe tree is two levels deep; anything far deeper is damage or an attack on the stack.
constexpr int maxTreeDepth = 32;

// Adding a property to a value tree scans the ones it has, so a tree with an absurd number
// of them would take hours to build. A real recipe has a few hundred on its root.
constexpr int maxPropertiesPerTree = 4096;

/** Reads a tree in JUCE's binary value-tree stream form. The whole tree must be present and
    well formed; a truncated, malformed or absurdly nested block gives an invalid tree instead
    of a partial one. Bytes after the end of the tree are ignored. */
juce::ValueTree readStateTree (const void* data, size_t numBytes);
