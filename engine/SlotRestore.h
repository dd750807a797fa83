#pragma once

// Restoring the slots of a recipe side by side: each slot's sample is decoded and analysed,
// from its stored file or its embedded copy, before any slot is installed; the installs then
// follow in slot order, and the Ingredients copies of embedded samples come last.

#include <JuceHeader.h>

#include "Parameters.h"
#include "SlotStore.h"
#include "WorkerPool.h"

#include <array>
#include <vector>

/** One slot of a restore: what the tree stores for it, and the sample it is to take in, decoded
    and analysed before anything is installed so that the slots can be worked out side by side. */
struct SlotRestore
{
    int slot = 0;
    juce::String path;                // the stored path
    juce::String embedded;            // the embedded Base64 text, when the tree holds one
    bool hasEmbedded = false;

    bool pathIsFile = false;          // the stored path is absolute and names a regular file
    bool fromFile = false;            // ... which decoded into `sample`
    bool fromEmbedded = false;        // or else the embedded copy did
    AnalysedSample sample;
    juce::String name, installPath;   // what the install records
    juce::MemoryBlock flac;           // the embedded stream, kept for its Ingredients copy
    juce::File ingredient;            // where that copy goes
};

/** The file a stored sample path names: only an absolute path names one, since a relative one
    would be read against whatever folder the host happens to run in. */
juce::File storedSampleFile (const juce::String& storedPath);

/** What the slot takes in, worked out as a restore of one slot after the other would: the stored
    file when it decodes (read by readSampleFile, as a load reads it), else the embedded copy. Reads the files and the text of `r` and writes
    nothing but `r`, so slots can be prepared side by side. */
void prepareSlotRestore (SlotRestore& r, juce::AudioFormatManager& formats, const juce::File& ingredientsFolder);

/** The embedded copy alone, decoded and analysed, named by the stored path. */
void prepareFromEmbedded (SlotRestore& r, const juce::File& ingredientsFolder);

/** True when an Ingredients copy that the prepared slots may write is a file that one of them
    names: a slot restored after the one that writes it would find it there, so only a restore of
    one slot after the other gives what it gives. */
bool copiesMayMeetStoredPaths (const std::array<SlotRestore, numSlots>& restores);

/** Makes sure the Ingredients copy of an embedded sample is there when one is wanted: none when
    its stored file exists (and failed to decode), none written when an earlier restore of the
    same data left it. True when the slot is then to point at it: false also when the Ingredients
    `folder`, made when a copy has to be written, cannot be made or the copy cannot be written. */
bool writeIngredientCopy (const SlotRestore& r, const juce::File& folder);

/** writeIngredientCopy for each slot, side by side where their copies are separate files and in
    slot order where they share one; the folder is made first when a copy has to be written.
    Entry k tells whether slot copied[k] is to point at its copy. */
std::vector<char> writeIngredientCopies (const std::vector<SlotRestore*>& copied, const juce::File& folder, WorkerPool& workers);
