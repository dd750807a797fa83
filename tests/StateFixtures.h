/*
 * Builds the inputs and comparisons for tests of saved plugin state: sample files with known
 * integers, special file-system nodes, parameter snapshots and conversions between byte vectors
 * and JUCE blocks. Sample values are generated first, then written out as WAV, so a test knows
 * what a loaded slot should hold. File helpers resolve their folders through HOME at call time, so
 * HOME has to point at the test's own folder before they run.
 */
#pragma once

#include "TestSupport.h"
#include "engine/EmbeddedFlac.h"
#include "engine/FormulaXml.h"
#include "engine/RegularFile.h"
#include "engine/StateTreeReader.h"
#include "engine/StrictUtf8.h"

#include <cmath>
#include <random>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace state_fixtures
{
using namespace testing_support;

/** Writes a PCM WAV whose integer samples are exactly `values` (one vector per channel). */
inline juce::File writeExactWav (const juce::File& file, const std::vector<std::vector<int>>& values,
                                 int bits, double rate = 44100.0)
{
    // JUCE's file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) values.size(), bits, {}, 0));
    if (writer == nullptr)
        return {};
    // A writer that was created owns the stream, so the local pointer must let go of it or it
    // would be deleted twice. When creation fails the stream stays here and is freed on return.
    stream.release();

    // The writer takes 32-bit integers with the sample in the top bits. At 24 bits each value is
    // multiplied by 256, so -8388608 becomes -2147483648, which still fits.
    std::vector<std::vector<int>> justified;
    std::vector<const int*> channels;
    for (const auto& channel : values)
    {
        auto& j = justified.emplace_back();
        for (int v : channel)
            j.push_back (v * (1 << (32 - bits)));
    }
    // Pointers are collected only after every channel is filled, since push_back may move a
    // channel's data.
    for (auto& j : justified)
        channels.push_back (j.data());
    // The writer finds the end of the channel list by this null entry.
    channels.push_back (nullptr);

    // The first channel sets the length, so there must be at least one and no other may be
    // shorter.
    writer->write (channels.data(), (int) values[0].size());
    return file;
}

/** Integer samples covering the whole range of `bits`, full scale at both ends included. */
inline std::vector<std::vector<int>> exactSamples (int channels, int length, int bits, unsigned seed)
{
    // For 16 bits this is 32767, and the range drawn from is -32768 to 32767.
    const int top = (1 << (bits - 1)) - 1;
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> any (-top - 1, top);
    std::vector<std::vector<int>> values ((size_t) channels);
    for (auto& channel : values)
    {
        for (int i = 0; i < length; ++i)
        {
            // A decaying sine gives a kick-like shape, while every seventh sample is random over
            // the full range.
            const double kick = std::sin (i * 0.01) * std::exp (-i / 4000.0) * top;
            channel.push_back (i % 7 == 0 ? any (random) : (int) kick);
        }
        // The first two samples are overwritten with the extremes, so `length` must be at least 2.
        channel[0] = top;
        channel[1] = -top - 1;
    }
    return values;
}

/** A WAV file `name` in the scratch folder holding `exactSamples (channels, length, bits, seed)`,
    which read back exactly. */
inline juce::File kickFile (const juce::String& name, int bits = 24, int channels = 2, unsigned seed = 1, int length = 3000)
{
    return writeExactWav (scratchFolder().getChildFile (name), exactSamples (channels, length, bits, seed), bits);
}

// Compares sizes, then raw bytes, so there is no tolerance: even 0.0 and -0.0 count as different.
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

inline std::vector<float> parameterValues (const ThumpwrightProcessor& p)
{
    std::vector<float> values;
    for (auto* value : p.params)
        values.push_back (value->load());
    return values;
}

inline bool allParametersFinite (const ThumpwrightProcessor& p)
{
    for (auto* value : p.params)
        if (! std::isfinite (value->load()))
            return false;
    return true;
}

inline float defaultOf (ThumpwrightProcessor& p, const juce::String& id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

/** Moves every parameter away from its default, each to a different legal value. */
inline void setDistinctValues (ThumpwrightProcessor& p)
{
    int n = 0;
    for (auto* parameter : p.getParameters())
    {
        // With factor 37 and modulus 101 the values start 0.05, 0.383, 0.716, 0.14 and repeat
        // after 101 parameters. They stay within 0.05 to 0.95, clear of both ends of the range.
        const float normalised = 0.05f + 0.9f * (float) ((n++ * 37) % 101) / 100.0f;
        parameter->setValueNotifyingHost (normalised);
    }
}

inline juce::MemoryBlock stateOf (ThumpwrightProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** A folder in the test's HOME that stands in for another machine's HOME. */
inline juce::File moveToFreshHome()
{
    // The folder is resolved before HOME changes, so it lies inside the current HOME and is
    // deleted along with it.
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("other-machine");
    home.createDirectory();
    setHome (home);
    return home;
}

inline juce::File ingredientsFolder()
{
    return documentsFolder().getChildFile ("Thumpwright").getChildFile ("Ingredients");
}

inline juce::File makeFifo (const juce::File& file)
{
    mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    return file;
}

inline juce::File makeSocket (const juce::File& file)
{
    // Binding creates the node in the file system, and closing the descriptor leaves it there. The
    // path must fit in `sun_path`, which is far shorter than an ordinary path limit.
    const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    file.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    close (fd);
    return file;
}

/** The hash of the Ingredients file names, written out from its definition. */
inline juce::String definedHash (const juce::String& text)
{
    // Unsigned arithmetic lets long names wrap modulo 2^64. For "ab" the steps are 97, then 101 *
    // 97 + 98 = 9895, giving "26a7".
    uint64_t h = 0;
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        h = 101 * h + (uint64_t) t.getAndAdvance();
    return juce::String::toHexString ((juce::int64) h);
}

inline std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* d = static_cast<const uint8_t*> (block.getData());
    return { d, d + block.getSize() };
}

inline juce::MemoryBlock blockOf (const std::vector<uint8_t>& bytes)
{
    return { bytes.data(), bytes.size() };
}
} // namespace state_fixtures
