#pragma once

#include <JuceHeader.h>

/** True when the file is a regular file (following links): never a folder, a device, a pipe
    or a socket. Opening a pipe waits for a writer that may never come, and a device can be
    read without end, so no sample or recipe is read from anything else. */
bool isRegularFile (const juce::File& file);
