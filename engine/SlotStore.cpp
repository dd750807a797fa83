/*
 * Turns an audio file or reader into a slot's sample and answers questions about what the slots
 * hold. A load runs from loadSample through decodeFileIntoSlot and readSampleFile to
 * decodeAndAnalyse, which caps the length, bounds the values and works out the overview, onset and
 * pitch. installAnalysedSample then puts the finished result into the slot. The slow work is done
 * before audioLock is taken, so the lock covers just a buffer swap and a few playback fields. The
 * query methods accept a slot index outside the range and give an empty or default answer for it.
 */
#include "SlotStore.h"
#include "Tuning.h"
#include "Pitch.h"
#include "SampleFormats.h"
#include "ThumpwrightProcessor.h"

#include <algorithm>
#include <cmath>

// Indexed by MIDI note number modulo 12, so the order must start at C.
const std::array<const char*, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

namespace
{
constexpr int decodeChunkSamples = 1 << 16;
// Both onset levels are fractions of the sample's own peak, so a quiet recording gets the same
// onset as a loud one: a peak of 0.5 gives 0.15 and 0.01.
constexpr float onsetLoudFraction = 0.3f;
constexpr float onsetQuietFraction = 0.02f;

/** The largest absolute value across the channels at one sample index. */
float peakAcrossChannels (const juce::AudioBuffer<float>& buffer, int index)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, std::abs (buffer.getSample (c, index)));
    return peak;
}

/** Puts every value within what the render paths can take: NaN and infinity become silence,
    finite values beyond the bound are held at it. */
void boundSamples (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        // The finite test has to come first, since a NaN fails both comparisons inside jlimit and
        // would pass through it unchanged.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = std::isfinite (data[i]) ? juce::jlimit (-maxSampleMagnitude, maxSampleMagnitude, data[i]) : 0.0f;
    }
}

/** The number of samples from `start` on that the reader delivers in one successful read, found
    by halving: a failed read may leave raw, unconverted data in the buffer, a successful one
    never does. The buffer holds that successful read afterwards. */
int readLongestGoodRun (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int start, int count)
{
    const bool right = buffer.getNumChannels() == 2;
    // `good` is a length known to read and `bad` one known to fail, which holds at the start
    // because the caller's read of `count` has just failed. With 8 asked for and 5 readable, the
    // tries are 4 (good), 6 (bad) and 5 (good), and the loop ends with 5.
    int good = 0, bad = count;

    while (bad - good > 1)
    {
        const int mid = good + (bad - good) / 2;
        if (reader.read (&buffer, start, mid, start, true, right))
            good = mid;
        else
            bad = mid;
    }

    // The last try may have been a failed one that left raw data over the good part, so the good
    // length is read once more. If even that fails, nothing in the chunk counts as delivered.
    if (good > 0 && ! reader.read (&buffer, start, good, start, true, right))
        good = 0;

    return good;
}
} // namespace

bool hasLoadableAudio (const juce::AudioFormatReader& reader)
{
    // A NaN rate already fails the comparison with zero, but an infinite one passes it and needs
    // the finite test.
    return reader.lengthInSamples > 0 && reader.numChannels > 0
        && reader.sampleRate > 0.0 && std::isfinite (reader.sampleRate);
}

juce::AudioBuffer<float> decodeCapped (juce::AudioFormatReader& reader)
{
    // The rate is clamped for counting only, so a file header that states an enormous rate cannot
    // raise the number of samples allowed.
    const double countingRate = juce::jlimit (1.0, maxLengthSampleRate, reader.sampleRate);
    const auto limit = (juce::int64) (countingRate * maxSampleSeconds);
    // The limit is applied in 64 bits before the cast to int, and a negative length becomes an
    // empty buffer.
    const int length = (int) std::max ((juce::int64) 0, std::min (reader.lengthInSamples, limit));
    const int channels = reader.numChannels < 2 ? 1 : 2;

    // A fresh buffer holds whatever the allocator left there: start from silence, so any
    // stretch the reader does not deliver stays silent.
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();

    // Read in chunks, so a reader that fails part-way keeps what it delivered before. Of a failed
    // chunk only the part the reader cannot deliver in a successful read is silenced, with
    // everything after it.
    for (int start = 0; start < length; start += decodeChunkSamples)
    {
        // The last chunk may be short: 100000 samples are read as 65536 and then 34464.
        const int count = std::min (decodeChunkSamples, length - start);
        if (! reader.read (&buffer, start, count, start, true, channels == 2))
        {
            // Earlier chunks are left alone. If the second chunk of 100000 samples delivers 1000,
            // the buffer is cleared from 66536 to its end.
            const int good = readLongestGoodRun (reader, buffer, start, count);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (c, start + good), length - start - good);
            break;
        }
    }

    // Runs after the last read, so no later step, such as peak or pitch detection, meets a NaN or
    // an infinity.
    boundSamples (buffer);
    return buffer;
}

// Splits at either kind of slash, because a stored path may come from another platform than the
// one running now. Without a separator the index is -1 and the whole text is returned.
juce::String fileNameOfPath (const juce::String& path)
{
    const int separator = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (separator + 1);
}

void computeOverview (const juce::AudioBuffer<float>& buffer, std::vector<float>& out)
{
    out.assign ((size_t) numOverviewPoints, 0.0f);

    const juce::int64 n = buffer.getNumSamples();
    if (n == 0)
        return;

    for (int i = 0; i < numOverviewPoints; ++i)
    {
        // The product is formed in 64 bits, as a long sample times the point index can exceed an
        // int. Each range starts where the one before ends: 10 samples over 4 points would give
        // 0-2, 2-5, 5-7 and 7-10.
        const auto s = (int) ((juce::int64) i * n / numOverviewPoints);
        auto e = (int) ((juce::int64) (i + 1) * n / numOverviewPoints);
        // With fewer samples than points a range can come out empty, so it is widened to one
        // sample. `s` is at most n - 1, so this stays inside the buffer.
        e = std::max (e, s + 1);

        float peak = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto range = buffer.findMinMax (c, s, e - s);
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }
        out[(size_t) i] = peak;
    }
}

// Finds where the sound starts: the first loud sample is located, then followed back to the foot
// of its rise. Empty and silent buffers give 0. For magnitudes 0, 0.01, 0.1, 0.5, 1.0 the first
// loud index is 3, and the walk back stops at 2 because 0.01 is under the quiet level of 0.02.
int detectOnset (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0)
        return 0;

    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, n));

    if (! (peak > 0.0f))
        return 0;

    const float loud = onsetLoudFraction * peak;
    const float quiet = onsetQuietFraction * peak;

    int j = 0;
    while (j < n && peakAcrossChannels (buffer, j) < loud)
        ++j;

    if (j == n)
        return 0;

    // Walk back from the first loud sample through the rise to the last quiet one.
    int i = j;
    while (i > 0 && peakAcrossChannels (buffer, i - 1) >= quiet)
        --i;

    return i;
}

//==============================================================================
bool ThumpwrightProcessor::loadSample (int slot, const juce::File& file)
{
    // A missing file found again keeps the trims that were restored with it.
    const bool keepTrims = juce::isPositiveAndBelow (slot, numSlots) && sampleMissing[(size_t) slot]
                        && file.getFileName().equalsIgnoreCase (fileNameOfPath (samplePaths[(size_t) slot]));

    // keepTrims must be worked out before this call, because a successful install overwrites the
    // stored path and clears the missing flag it depends on.
    const bool ok = decodeFileIntoSlot (slot, file);

    // After a failed load the slot still has its old sample, so the trims that belong to it stay
    // too.
    if (keepTrims || ! ok)
        return ok;

    // The trims belong to the old sample; a lock keeps them.
    for (const auto& setting : slotSettings)
        if (setting.resetByNewSample && ! isLocked (setting.key, slot))
            setParameterValue (slotParameterId (setting.index, slot), slotSettingDefault (setting, slot));

    return true;
}

bool ThumpwrightProcessor::decodeFileIntoSlot (int slot, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return false;

    auto read = readSampleFile (formatManager, file);
    return read.decoded && installAnalysedSample (slot, std::move (read.sample), read.name, read.path);
}

// Falls back to the file name in the path when no name is given. The result is empty only when
// both yield nothing, and the installs refuse such a name.
juce::String shownSampleName (const juce::String& name, const juce::String& path)
{
    return name.isNotEmpty() ? name : fileNameOfPath (path);
}

AnalysedSample decodeAndAnalyse (juce::AudioFormatReader& reader)
{
    // The rate is taken before the decode, which may change it (see decodeCapped).
    const double rate = reader.sampleRate;
    auto decoded = decodeCapped (reader);
    return analyseSample (std::move (decoded), rate);
}

SampleFileRead readSampleFile (juce::AudioFormatManager& formats, const juce::File& file)
{
    SampleFileRead read;
    read.name = shownSampleName (file.getFileNameWithoutExtension(), file.getFullPathName());
    read.path = file.getFullPathName();

    const auto reader = createSampleReader (formats, file, &read.regularFile);
    // Name, path and the regular-file flag are filled in even when the decode is refused.
    // prepareSlotRestore relies on `decoded` to choose between the file and the embedded copy.
    if (reader == nullptr || ! hasLoadableAudio (*reader) || read.name.isEmpty())
        return read;

    read.sample = decodeAndAnalyse (*reader);
    read.decoded = true;
    return read;
}

AnalysedSample analyseSample (juce::AudioBuffer<float> sample, double rate)
{
    AnalysedSample analysed;
    computeOverview (sample, analysed.overview);
    analysed.analysis.onsetSample = detectOnset (sample);
    ThumpwrightProcessor::detectPitch (sample, rate, analysed.analysis.onsetSample, analysed.analysis);
    // The buffer is moved last, since the overview, onset and pitch steps all read it, and pitch
    // detection also needs the onset found just before.
    analysed.sample = std::move (sample);
    analysed.rate = rate;
    return analysed;
}

bool ThumpwrightProcessor::installSample (int slot, juce::AudioFormatReader& reader,
                                          const juce::String& name, const juce::String& path)
{
    const auto shownName = shownSampleName (name, path);

    // Checked before decoding, so a refused install costs no decode.
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! hasLoadableAudio (reader) || shownName.isEmpty())
        return false;

    // Decode and analyse before the lock; the previous sample may go on sounding meanwhile.
    return installAnalysedSample (slot, decodeAndAnalyse (reader), shownName, path);
}

bool ThumpwrightProcessor::installAnalysedSample (int slot, AnalysedSample fresh,
                                                  const juce::String& shownName, const juce::String& path)
{
    // Nothing has been changed yet, so a refusal leaves the slot as it was. An empty name is
    // refused because getPitchText takes one to mean an empty slot.
    if (! juce::isPositiveAndBelow (slot, numSlots) || shownName.isEmpty())
        return false;

    const auto index = (size_t) slot;
    overviews[index] = std::move (fresh.overview);
    analysis[index] = fresh.analysis;

    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        auto& state = slots[index];
        // Swapping exchanges the buffers without copying or freeing audio. The position and fade
        // are reset under the same lock, so a position in the old sample is never applied to the
        // new one.
        std::swap (state.sample, fresh.sample);
        state.sampleRate = fresh.rate;
        state.playPosition = -1.0;
        state.fadingActive = false;
    }

    sampleNames[index] = shownName;
    samplePaths[index] = path;
    sampleMissing[index] = false;
    ++sampleChangeCount;

    // Called once the buffer, analysis, name and path all describe the new sample.
    runPhaseCheck();
    sendChangeMessage();

    // `fresh` now holds the previous sample; its memory is released here, with the lock free.
    return true;
}

void ThumpwrightProcessor::clearSlot (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const auto index = (size_t) slot;
    // Declared outside the locked block, so the old audio it receives is freed when the method
    // returns, after the lock is released.
    juce::AudioBuffer<float> released;

    {
        // Swap in an empty buffer rather than resizing: nothing is freed or allocated while the
        // audio thread is kept waiting.
        const juce::SpinLock::ScopedLockType lock (audioLock);
        auto& state = slots[index];
        std::swap (state.sample, released);
        state.playPosition = -1.0;
        state.fadingActive = false;
    }

    sampleNames[index].clear();
    samplePaths[index].clear();
    sampleMissing[index] = false;
    overviews[index].clear();
    analysis[index] = {};
    ++sampleChangeCount;

    runPhaseCheck();
    sendChangeMessage();
}

//==============================================================================
bool ThumpwrightProcessor::isSampleMissing (int slot) const
{
    return juce::isPositiveAndBelow (slot, numSlots) && sampleMissing[(size_t) slot];
}

juce::String ThumpwrightProcessor::getMissingFileName (int slot) const
{
    if (! isSampleMissing (slot))
        return {};

    // A missing slot keeps its stored path, which is also what loadSample compares a newly chosen
    // file with.
    return fileNameOfPath (samplePaths[(size_t) slot]);
}

juce::String ThumpwrightProcessor::getSamplePath (int slot) const
{
    return juce::isPositiveAndBelow (slot, numSlots) ? samplePaths[(size_t) slot] : juce::String();
}

int ThumpwrightProcessor::getNumMissingSamples() const
{
    // Missing samples in slots beyond the active ones are not counted.
    const int active = getNumActiveSlots();
    int count = 0;

    for (int slot = 0; slot < active; ++slot)
        if (sampleMissing[(size_t) slot])
            ++count;

    return count;
}

juce::String ThumpwrightProcessor::getSampleName (int slot) const
{
    return juce::isPositiveAndBelow (slot, numSlots) ? sampleNames[(size_t) slot] : juce::String();
}

const std::vector<float>& ThumpwrightProcessor::getOverview (int slot) const
{
    // The method returns a reference, so the empty answer must outlive the call.
    static const std::vector<float> none;
    return juce::isPositiveAndBelow (slot, numSlots) ? overviews[(size_t) slot] : none;
}

juce::String ThumpwrightProcessor::getPitchText (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || sampleNames[(size_t) slot].isEmpty())
        return {};

    const auto& slotAnalysis = analysis[(size_t) slot];
    if (slotAnalysis.pitchConfidence < minPitchConfidence || slotAnalysis.pitchHz <= 0.0)
        return "unpitched";

    const double ratio = semitoneRatio (slotParam (keyTune, slot));
    // The Tune setting is included, so the text names the note as played. A value of 69.3 rounds
    // to note 69 with 30 cents left over and reads "A4 +30c".
    const double m = midiNoteFromHz (ratio * slotAnalysis.pitchHz);
    const double note = roundHalfEven (m);
    const int cents = (int) roundHalfEven ((m - note) * 100.0);
    const int noteNumber = (int) note;

    // C++ keeps the sign of a remainder, so 12 is added and the modulo repeated to keep the index
    // within 0 to 11: note -3 gives 9.
    juce::String text = juce::String (noteNames[(size_t) (((noteNumber % 12) + 12) % 12)])
                      + juce::String (noteNumber / 12 - 1);

    // A negative number brings its own minus sign, a positive one needs its plus added, and zero
    // cents are left out.
    if (cents > 0)
        text << " +" << cents << "c";
    else if (cents < 0)
        text << " " << cents << "c";

    return text;
}

SlotInfo ThumpwrightProcessor::getSlotInfo (int slot) const
{
    SlotInfo info;
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return info;

    info.numSamples = slots[(size_t) slot].sample.getNumSamples();
    info.sampleRate = slots[(size_t) slot].sampleRate;
    info.pitchRatio = semitoneRatio (slotParam (keyTune, slot));
    info.offsetMs = slotParam (keyOff, slot);
    info.onsetSample = analysis[(size_t) slot].onsetSample;
    return info;
}

double ThumpwrightProcessor::getDisplayLengthMs() const
{
    const int active = getNumActiveSlots();
    if (active <= 0)
        return defaultDisplayLengthMs;

    double longest = 0.0;

    for (int slot = 0; slot < std::min (active, numSlots); ++slot)
    {
        const auto& state = slots[(size_t) slot];
        if (state.sample.getNumSamples() < 1)
            continue;

        // Source samples used up per millisecond at the tuned speed: 48 at 48 kHz untuned, 96 when
        // tuned up an octave.
        const double perMs = state.sampleRate * semitoneRatio (slotParam (keyTune, slot)) * 0.001;
        const double off = slotParam (keyOff, slot);
        const double skip = std::max (-off, 0.0);
        const double delay = std::max (off, 0.0);
        // A negative offset cuts the start of the sample, a positive one delays it. One second at
        // 48 kHz, untuned, lasts 800 ms with an offset of -200 and ends at 1200 ms with +200. A
        // cut longer than the sample counts as zero length.
        const double length = std::max (state.sample.getNumSamples() - skip * perMs, 0.0) / perMs + delay;
        longest = std::max (longest, length);
    }

    // Reached with zero when no active slot holds audio or the offsets skip all of it.
    if (! (longest > 0.0))
        return defaultDisplayLengthMs;
    if (longest < minDisplayLengthMs)
        return minDisplayLengthMs;
    return std::min (longest, maxDisplayLengthMs);
}
