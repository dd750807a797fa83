#include "StateAndFormula.h"
#include "EmbeddedFlac.h"
#include "FormulaXml.h"
#include "RegularFile.h"
#include "SlotRestore.h"
#include "StateTreeReader.h"
#include "ThumpwrightProcessor.h"

#include <cfloat>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
const juce::Identifier samplesType ("SAMPLES");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

bool isNumericText (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto t = trimmed.getCharPointer();
    if (*t == '+' || *t == '-')
        ++t;

    int mantissaDigits = 0;
    while (t.isDigit()) { ++t; ++mantissaDigits; }
    if (*t == '.')
    {
        ++t;
        while (t.isDigit()) { ++t; ++mantissaDigits; }
    }
    if (mantissaDigits == 0)
        return false;

    if (*t == 'e' || *t == 'E')
    {
        ++t;
        if (*t == '+' || *t == '-')
            ++t;
        if (! t.isDigit())
            return false;
        while (t.isDigit())
            ++t;
    }

    return t.isEmpty();
}

/** The value as a finite number, if it is one. */
bool readFiniteNumber (const juce::var& v, double& out)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        out = (double) v;
    else if (v.isDouble())
        out = (double) v;
    else if (v.isString() && isNumericText (v.toString()))
        out = v.toString().getDoubleValue();
    else
        return false;

    return std::isfinite (out);
}

/** Every parameter the tree leaves out comes back at its default, and every stored value that is
    not a finite number (NaN, infinity, text, a damaged state) is replaced by the default, so
    nothing but real numbers can reach the audio. Every child is looked at because the parameter
    tree takes any child whose "id" names a parameter. */
void prepareParameterChildren (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    struct Expected { juce::String id; float defaultValue; bool present; };
    std::vector<Expected> expected;
    std::map<juce::String, size_t> byId;

    for (auto* parameter : parameters)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            byId[ranged->paramID] = expected.size();
            expected.push_back ({ ranged->paramID, ranged->convertFrom0to1 (ranged->getDefaultValue()), false });
        }
    }

    for (auto child : tree)
    {
        const auto found = byId.find (child.getProperty (idProperty).toString());
        if (found == byId.end())
            continue;

        auto& e = expected[found->second];
        e.present = true;
        double value = 0.0;
        if (! readFiniteNumber (child.getProperty (valueProperty), value) || std::abs (value) > (double) FLT_MAX)
            child.setProperty (valueProperty, e.defaultValue, nullptr);
    }

    for (const auto& e : expected)
        if (! e.present)
            tree.appendChild (juce::ValueTree (paramType, { { idProperty, e.id }, { valueProperty, e.defaultValue } }), nullptr);
}

/** Whole-number state properties are read with a plain integer conversion; one that is no
    finite number goes (the reader's default applies), any other is stored clamped. */
void prepareCountProperty (juce::ValueTree& tree, const juce::Identifier& name, int lowest, int highest)
{
    if (! tree.hasProperty (name))
        return;

    double value = 0.0;
    if (readFiniteNumber (tree.getProperty (name), value))
        tree.setProperty (name, (int) juce::jlimit ((double) lowest, (double) highest, value), nullptr);
    else
        tree.removeProperty (name, nullptr);
}

void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (type))
            tree.removeChild (i, nullptr);
}

/** The recipe as the running processor holds it: parameters, state properties and the ten paths. */
juce::ValueTree recipeTree (ThumpwrightProcessor& processor)
{
    auto tree = processor.apvts.copyState();
    removeChildrenOfType (tree, embedType);
    auto samples = tree.getOrCreateChildWithName (samplesType, nullptr);
    for (int i = 0; i < numSlots; ++i)
        samples.setProperty (slotKey (i), processor.samplePaths[(size_t) i], nullptr);
    return tree;
}

/** The whole of a file that is not empty and at most maxFormulaFileBytes long, in one read, with
    a NUL byte after it. */
bool readWholeFile (const juce::File& file, juce::MemoryBlock& data)
{
    juce::FileInputStream in (file);
    const auto size = in.openedOk() ? in.getTotalLength() : 0;
    if (size <= 0 || size > maxFormulaFileBytes)
        return false;

    data.setSize ((size_t) size + 1);
    auto* bytes = static_cast<char*> (data.getData());
    for (juce::int64 done = 0; done < size;)
    {
        const int got = in.read (bytes + done, (int) (size - done));
        if (got <= 0)
            return false;
        done += got;
    }

    bytes[size] = 0;
    return in.isExhausted();
}

} // namespace

/** A slot that took in no sample: missing when it stores a path, else empty. */
static void markMissingOrClear (ThumpwrightProcessor& processor, int slot, const juce::String& path)
{
    const auto index = (size_t) slot;
    if (path.isNotEmpty())
    {
        processor.clearSlot (slot);
        processor.samplePaths[index] = path;
        processor.sampleMissing[index] = true;
        processor.sendChangeMessage();
    }
    else if (processor.sampleNames[index].isNotEmpty() || processor.sampleMissing[index])
    {
        processor.clearSlot (slot);
    }
}

juce::File ingredientsFolder (const ThumpwrightProcessor& processor)
{
    return processor.getElixirFolder().getSiblingFile ("Ingredients");
}

//==============================================================================
void ThumpwrightProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto tree = recipeTree (*this);
    juce::MemoryOutputStream stream (destData, false);
    tree.writeToStream (stream);
}

void ThumpwrightProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Only a whole recipe tree is restored: a foreign root would become the live state's type
    // and every formula saved after it would be refused when opened.
    const auto tree = readStateTree (data, (size_t) sizeInBytes);
    if (tree.isValid() && tree.hasType (apvts.state.getType()))
        restoreFromTree (tree);
}

bool ThumpwrightProcessor::saveFormula (const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    auto tree = recipeTree (*this);
    auto embed = buildEmbedTree (getNumActiveSlots(), [this] (int slot, juce::MemoryBlock& flac)
    {
        const auto& state = slots[(size_t) slot];
        return sampleNames[(size_t) slot].isNotEmpty() && state.sample.getNumSamples() > 0
            && encodeSampleAsFlac (state.sample, state.sampleRate, flac);
    }, *workerPool);

    if (embed.getNumProperties() > 0)
        tree.appendChild (embed, nullptr);

    keepOnlyXmlContent (tree);
    return writeFormulaFile (tree, file);
}

bool ThumpwrightProcessor::loadFormula (const juce::File& file)
{
    // A formula may come from anyone: never open a device or a pipe, never swallow a huge file
    // (the read takes none larger than maxFormulaFileBytes).
    if (! isRegularFile (file))
        return false;

    juce::MemoryBlock data;
    if (! readWholeFile (file, data))
        return false;

    const auto tree = readFormulaFileText (static_cast<const char*> (data.getData()), data.getSize() - 1);
    data.reset();

    if (! tree.isValid() || ! tree.hasType (apvts.state.getType()))
        return false;

    restoreFromTree (tree);
    return true;
}

void ThumpwrightProcessor::restoreFromTree (const juce::ValueTree& source)
{
    auto tree = source.createCopy();
    prepareParameterChildren (tree, getParameters());
    prepareCountProperty (tree, "activeSlots", minActiveSlots, maxActiveSlots);
    prepareCountProperty (tree, "elixirCount", 0, std::numeric_limits<int>::max() - 1);

    const auto embed = tree.getChildWithName (embedType);
    removeChildrenOfType (tree, embedType);

    apvts.replaceState (tree);
    numActiveSlots.store (getNumActiveSlots());

    const auto samples = tree.getChildWithName (samplesType);
    std::array<SlotRestore, numSlots> restores;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& r = restores[(size_t) i];
        const auto key = slotKey (i);
        r.slot = i;
        r.path = samples.isValid() ? samples.getProperty (key).toString() : juce::String();
        r.hasEmbedded = embed.isValid() && embed.hasProperty (key);
        if (r.hasEmbedded)
            r.embedded = embed.getProperty (key).toString();
    }

    // Decoding and analysis, the slow part, run side by side; the slots are then installed one
    // after the other in slot order, as a restore of one slot after the other would.
    const auto ingredients = ingredientsFolder (*this);
    workerPool->forEach (numSlots, [&] (int i) { prepareSlotRestore (restores[(size_t) i], formatManager, ingredients); });

    if (copiesMayMeetStoredPaths (restores))
    {
        for (auto& r : restores)
            restoreSlotInTurn (r.slot, r.path, r.hasEmbedded, r.embedded);
    }
    else
    {
        std::vector<SlotRestore*> copied;
        for (auto& r : restores)
        {
            // Some decoders work only on the thread that the application set up for them.
            if (r.pathIsFile && ! r.fromFile)
                prepareSlotRestore (r, formatManager, ingredients);

            if (installRestoredSlot (r))
                copied.push_back (&r);
        }

        const auto written = writeIngredientCopies (copied, ingredients, *workerPool);
        for (size_t k = 0; k < copied.size(); ++k)
            if (written[k])
                samplePaths[(size_t) copied[k]->slot] = copied[k]->ingredient.getFullPathName();
    }

    sendChangeMessage();
}

void ThumpwrightProcessor::restoreSlotInTurn (int slot, const juce::String& path, bool hasEmbedded, const juce::String& embedded)
{
    if (decodeFileIntoSlot (slot, storedSampleFile (path)))
        return;

    if (hasEmbedded && restoreEmbeddedSample (slot, embedded, path))
        return;

    markMissingOrClear (*this, slot, path);
}

bool ThumpwrightProcessor::installRestoredSlot (SlotRestore& r)
{
    if ((r.fromFile || r.fromEmbedded) && installAnalysedSample (r.slot, std::move (r.sample), r.name, r.installPath))
        return r.fromEmbedded;

    markMissingOrClear (*this, r.slot, r.path);
    return false;
}

bool ThumpwrightProcessor::restoreEmbeddedSample (int slot, const juce::String& base64Flac, const juce::String& storedPath)
{
    SlotRestore r;
    r.slot = slot;
    r.path = storedPath;
    r.embedded = base64Flac;
    r.hasEmbedded = true;

    const auto ingredients = ingredientsFolder (*this);
    prepareFromEmbedded (r, ingredients);
    if (! r.fromEmbedded || ! installAnalysedSample (slot, std::move (r.sample), r.name, r.installPath))
        return false;

    if (writeIngredientCopy (r, ingredients))
        samplePaths[(size_t) slot] = r.ingredient.getFullPathName();

    return true;
}
