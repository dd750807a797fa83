#include "SlotRestore.h"
#include "EmbeddedFlac.h"
#include "RegularFile.h"

#include <algorithm>

juce::File storedSampleFile (const juce::String& storedPath)
{
    return juce::File::isAbsolutePath (storedPath) ? juce::File (storedPath) : juce::File();
}

namespace
{
/** Whether an Ingredients copy of the embedded sample is wanted, and whether it is there. */
enum class IngredientCopy { notWanted, present, toWrite };

IngredientCopy ingredientCopyOf (const SlotRestore& r)
{
    // A source file that exists but failed to decode keeps its slot pointing at it.
    if (isRegularFile (storedSampleFile (r.path)))
        return IngredientCopy::notWanted;

    // An earlier restore of the same data wrote it already.
    if (isRegularFile (r.ingredient) && r.ingredient.getSize() == (juce::int64) r.flac.getSize())
        return IngredientCopy::present;

    return IngredientCopy::toWrite;
}

/** writeIngredientCopy, told whether the Ingredients folder exists or was made. */
bool ensureIngredientCopy (const SlotRestore& r, bool folderReady)
{
    switch (ingredientCopyOf (r))
    {
        case IngredientCopy::notWanted: return false;
        case IngredientCopy::present:   return true;
        case IngredientCopy::toWrite:   return folderReady && r.ingredient.replaceWithData (r.flac.getData(), r.flac.getSize());
    }
    return false;
}
} // namespace

void prepareFromEmbedded (SlotRestore& r, const juce::File& ingredientsFolder)
{
    r.fromEmbedded = false;
    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    if (! r.hasEmbedded || ! decodeBase64 (r.embedded, r.flac) || ! decodeEmbeddedFlac (r.flac, decoded, rate))
    {
        r.flac.reset();
        return;
    }

    const auto source = storedSampleFile (r.path);
    r.name = source != juce::File() ? source.getFileNameWithoutExtension() : juce::String();
    if (r.name.isEmpty())  // also a path naming the root, which has no file name
        r.name = "ingredient " + juce::String (r.slot + 1);

    r.sample = analyseSample (std::move (decoded), rate);
    r.installPath = r.path;
    r.ingredient = ingredientsFolder.getChildFile (ingredientFileName (r.name, r.embedded));
    r.fromEmbedded = true;
}

void prepareSlotRestore (SlotRestore& r, juce::AudioFormatManager& formats, const juce::File& ingredientsFolder)
{
    auto read = readSampleFile (formats, storedSampleFile (r.path));
    r.pathIsFile = read.regularFile;
    r.fromFile = read.decoded;

    if (read.decoded)
    {
        r.sample = std::move (read.sample);
        r.name = read.name;
        r.installPath = read.path;
        return;
    }

    prepareFromEmbedded (r, ingredientsFolder);
}

bool copiesMayMeetStoredPaths (const std::array<SlotRestore, numSlots>& restores)
{
    for (const auto& writer : restores)
        if (writer.fromEmbedded)
            for (const auto& reader : restores)
                if (storedSampleFile (reader.path) == writer.ingredient)
                    return true;
    return false;
}

bool writeIngredientCopy (const SlotRestore& r, const juce::File& folder)
{
    return ensureIngredientCopy (r, ingredientCopyOf (r) != IngredientCopy::toWrite || folder.createDirectory().wasOk());
}

std::vector<char> writeIngredientCopies (const std::vector<SlotRestore*>& copied, const juce::File& folder, WorkerPool& workers)
{
    // Slots whose copies share a file take turns on it in slot order, as one after the other they
    // would; separate files are written side by side, each through its own temporary file.
    std::vector<std::vector<size_t>> byFile;
    bool folderWanted = false;
    for (size_t k = 0; k < copied.size(); ++k)
    {
        const auto& target = copied[k]->ingredient;
        auto same = std::find_if (byFile.begin(), byFile.end(), [&] (const auto& group) { return copied[group.front()]->ingredient == target; });
        if (same == byFile.end())
            byFile.push_back ({ k });
        else
            same->push_back (k);
        folderWanted = folderWanted || ingredientCopyOf (*copied[k]) == IngredientCopy::toWrite;
    }

    const bool folderReady = folderWanted && folder.createDirectory().wasOk();
    std::vector<char> written (copied.size(), 0);
    workers.forEach ((int) byFile.size(), [&] (int g)
    {
        for (const auto k : byFile[(size_t) g])
            written[k] = ensureIngredientCopy (*copied[k], folderReady) ? 1 : 0;
    });

    return written;
}

