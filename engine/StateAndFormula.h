#pragma once

// The processor's state hooks: the host's state block and formula files in and out. Reading
// what comes from outside is left to the readers (StateTreeReader, FormulaXml, EmbeddedFlac,
// readSampleFile); the hooks refuse a root of a foreign type, formula files that are not regular
// files or are larger than maxFormulaFileBytes, and sample paths that are not absolute or do not
// name a regular file.

#include <JuceHeader.h>

class ThumpwrightProcessor;

/** Where a restore writes the copies of embedded samples whose files are gone: the folder
    "Ingredients" beside the processor's elixir folder. */
juce::File ingredientsFolder (const ThumpwrightProcessor& processor);
