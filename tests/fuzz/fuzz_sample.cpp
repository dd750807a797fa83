#include "FuzzSupport.h"
#include "engine/SampleFormats.h"
#include "engine/SlotStore.h"

#include <iostream>
#include <map>
#include <streambuf>
#include <string_view>
#include <vector>

/* Any bytes as a sample file dropped on a card: written under each ending the cards accept and
   loaded through loadSample. Whatever loads must be safe on every path that reads a slot (its
   overview, pitch text and display length, the live voice with an audition pending, and the cook
   on part of the inputs), and whatever is refused must leave the slot as it was. */

static void loadAndCheck (const uint8_t* data, size_t size);

namespace
{
constexpr int inputSlot = 0;
constexpr int toneSlot = 1;   // a second sounding slot, so every load runs a real phase check
constexpr int blockSize = 512;
constexpr int numBlocks = 4;

/** JUCE's readers assert on damaged input they then refuse or read on past: the WAV and AIFF
    readers on depths they cannot convert, the WAV reader on channel masks that name no channel,
    and JUCE's text class on metadata that is not UTF-8. Those are notices about the input, so they
    are counted, kept off the output (printing them would cost more than the input) and summed up
    at the end. An assertion anywhere else is a fault of the code under test: it is printed and the
    run stops. */
class AssertionFilter : public std::streambuf
{
public:
    explicit AssertionFilter (std::streambuf* output) : out (output) {}

private:
    int overflow (int c) override
    {
        if (c == traits_type::eof())
            return traits_type::not_eof (c);

        if (c != '\n')
        {
            line += (char) c;
            return c;
        }

        judge();
        line.clear();
        return c;
    }

    void judge()
    {
        static const char* const prefix = "JUCE Assertion failure in ";
        static const char* const inputNotices[] { "juce_WavAudioFormat.cpp:", "juce_AiffAudioFormat.cpp:",
                                                  "juce_FlacAudioFormat.cpp:", "juce_AudioChannelSet.cpp:",
                                                  "juce_String.cpp:" };

        if (line.rfind (prefix, 0) == 0)
        {
            const auto where = line.substr (std::char_traits<char>::length (prefix));
            for (const auto* notice : inputNotices)
            {
                if (where.rfind (notice, 0) == 0)
                {
                    ++notices[where];
                    return;
                }
            }

            out->sputn (line.data(), (std::streamsize) line.size());
            out->sputc ('\n');
            abort();
        }

        out->sputn (line.data(), (std::streamsize) line.size());
        out->sputc ('\n');
    }

public:
    void printSummary()
    {
        for (const auto& [where, count] : notices)
        {
            const auto text = "JUCE notice on damaged input, " + where + ": " + std::to_string (count) + "\n";
            out->sputn (text.data(), (std::streamsize) text.size());
        }
    }

private:
    std::streambuf* out;
    std::string line;
    std::map<std::string, int> notices;
};

bool finite (const float* values, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (! std::isfinite (values[i]))
            return false;
    return true;
}

void requireFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! finite (buffer.getReadPointer (c), (size_t) buffer.getNumSamples()))
            abort();
}

void requireFinite (const std::vector<float>& values)
{
    if (! finite (values.data(), values.size()))
        abort();
}

/** The dictionary beside this file, unless the command line names one: libFuzzer reads its flags
    after this target's initialisation, so the run in CI needs no flag of its own. */
void addDictionary (int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp ((*argv)[i], "-dict=", 6) == 0)
            return;

    static std::string flag = std::string ("-dict=") + THUMPWRIGHT_FUZZ_DICTIONARY;
    static std::vector<char*> arguments;
    arguments.assign (*argv, *argv + *argc);
    arguments.insert (arguments.begin() + 1, flag.data());
    arguments.push_back (nullptr);
    *argc += 1;
    *argv = arguments.data();
}

/** Where each input's bytes go: one file, and a link to it under each ending the cards accept,
    so an input costs one write. In memory (/dev/shm) where the machine has it, since a disk
    file rewritten thousands of times a second spends more time in the file system than in the
    decoders. */
struct InputFiles
{
    juce::File bytes;
    std::vector<juce::File> named;
};

InputFiles& inputFiles()
{
    static InputFiles files = []
    {
        InputFiles f;
        auto folder = fuzz_support::scratchFolder();
        char pattern[] = "/dev/shm/thumpwright-fuzz-XXXXXX";
        if (const char* memory = mkdtemp (pattern))
            folder = juce::File (memory);

        f.bytes = folder.getChildFile ("bytes");
        f.bytes.replaceWithData ("", 0);
        for (const auto& ending : sampleFileEndings())
        {
            const auto link = folder.getChildFile ("input" + ending);
            link.deleteFile();
            if (! f.bytes.createSymbolicLink (link, true))
                abort();
            f.named.push_back (link);
        }
        return f;
    }();
    return files;
}

bool writeInput (const uint8_t* data, size_t size)
{
    std::FILE* out = std::fopen (inputFiles().bytes.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite (data, 1, size, out) == size;
    return std::fclose (out) == 0 && written;
}

/** A kick that every build of the input slot plays against: 0.2 s of a decaying 60 Hz tone. */
void loadTone (ThumpwrightProcessor& processor)
{
    juce::AudioBuffer<float> tone (1, 8820);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.6f * std::exp (-(float) i / 3000.0f) * std::sin ((float) i * 0.00855f));

    juce::WavAudioFormat wav;
    auto* stream = new juce::MemoryOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    writer->flush();
    const auto file = fuzz_support::scratchFolder().getChildFile ("tone.wav");
    file.replaceWithData (stream->getData(), stream->getDataSize());
    writer.reset();

    if (! processor.loadSample (toneSlot, file))
        abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    addDictionary (argc, argv);
    static AssertionFilter filter (std::cerr.rdbuf());
    std::cerr.rdbuf (&filter);
    std::atexit ([] { filter.printSummary(); });

    fuzz_support::initialise();
    auto& processor = fuzz_support::first();
    processor.prepareToPlay (44100.0, blockSize);
    loadTone (processor);

    // One whole round first, so JUCE's lazily made singletons do not look like leaks of the first input.
    const auto tone = fuzz_support::scratchFolder().getChildFile ("tone.wav");
    juce::MemoryBlock bytes;
    tone.loadFileAsData (bytes);
    loadAndCheck (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    fuzz_support::shutDownAtExit();
    std::atexit ([] { inputFiles().bytes.getParentDirectory().deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    loadAndCheck (data, size);
    return 0;
}

static void checkLoadedSlot (ThumpwrightProcessor& processor)
{
    const auto& sample = processor.slots[(size_t) inputSlot].sample;
    for (int c = 0; c < sample.getNumChannels(); ++c)
        if (sample.getMagnitude (c, 0, sample.getNumSamples()) > maxSampleMagnitude)
            abort();

    requireFinite (processor.getOverview (inputSlot));
    const auto pitch = processor.getPitchText (inputSlot);
    if (pitch.isEmpty() || pitch.containsIgnoreCase ("nan") || pitch.containsIgnoreCase ("inf"))
        abort();
    if (! std::isfinite (processor.getDisplayLengthMs()))
        abort();
    if (processor.phaseText.containsIgnoreCase ("nan"))
        abort();

    processor.auditionPending = true;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        processor.processBlock (block, midi);
        requireFinite (block);
    }
}

/** A fingerprint of the slot's decoded sample. The same bytes under another ending mostly decode
    to the same sample (the formats try each other on the content), whose paths were checked
    already: a hash finds that without copying up to ten seconds of audio per input. */
static size_t fingerprint (const ThumpwrightProcessor& processor)
{
    const auto& state = processor.slots[(size_t) inputSlot];
    size_t hash = std::hash<double>() (state.sampleRate) ^ ((size_t) state.sample.getNumSamples() << 2);
    for (int c = 0; c < state.sample.getNumChannels(); ++c)
    {
        const std::string_view bytes (reinterpret_cast<const char*> (state.sample.getReadPointer (c)),
                                      sizeof (float) * (size_t) state.sample.getNumSamples());
        hash = hash * 1099511628211u ^ std::hash<std::string_view>() (bytes);
    }
    return hash;
}

static void loadAndCheck (const uint8_t* data, size_t size)
{
    auto& processor = fuzz_support::first();
    if (! writeInput (data, size))
        return;

    // One input in eight, chosen by its bytes, goes the whole way: with the tone slot sounding,
    // every load runs the phase check and its previews, and the cook renders the whole kick and
    // writes a file. The rest skip those two, the costliest steps, and stay fast.
    const bool deep = size > 0 && data[size / 2] % 8 == 0;
    processor.setParameterValue (slotParameterId ("mute", toneSlot), deep ? 0.0f : 1.0f);

    std::vector<size_t> checked;
    bool anyLoaded = false;

    for (const auto& file : inputFiles().named)
    {
        const auto nameBefore = processor.getSampleName (inputSlot);
        const auto lengthBefore = processor.slots[(size_t) inputSlot].sample.getNumSamples();

        if (processor.loadSample (inputSlot, file))
        {
            anyLoaded = true;
            const auto decoded = fingerprint (processor);
            if (std::find (checked.begin(), checked.end(), decoded) != checked.end())
                continue;

            checkLoadedSlot (processor);
            checked.push_back (decoded);
        }
        else if (processor.getSampleName (inputSlot) != nameBefore
                 || processor.slots[(size_t) inputSlot].sample.getNumSamples() != lengthBefore)
        {
            abort();   // a refused load changed the slot
        }
    }

    fuzz_support::checkInvariants (processor);

    if (deep && anyLoaded && processor.cook())
    {
        requireFinite (processor.elixirOverview);
        processor.getElixirFolder().deleteRecursively();
    }

    // Each input starts from an empty slot and frees what it allocated, so libFuzzer sees no
    // allocation outlive its input and need not re-run it hunting for a leak.
    processor.clearSlot (inputSlot);
}
