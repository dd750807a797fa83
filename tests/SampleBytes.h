#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <unistd.h>

/** Sample files' bytes built by hand, for the tests and benchmarks of reading them. */
namespace sample_fixtures
{
/** A 44-byte PCM or float WAV header declaring `dataBytes` of data. */
inline juce::MemoryBlock wavHeader (int channels, juce::uint32 rate, int bits, int formatTag, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) (channels * bits / 8)));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

/** `head`, then zeros up to `size - tail.getSize()`, then `tail`: the zeros are a hole in the
    file, so even gigabytes of them cost no disk. */
inline juce::File sparseFile (const juce::File& file, const juce::MemoryBlock& head, juce::int64 size,
                              const juce::MemoryBlock& tail = {})
{
    if (! (head.getSize() == 0 ? file.deleteFile() && file.create() : file.replaceWithData (head.getData(), head.getSize())))
        return {};
    const auto path = file.getFullPathName().toRawUTF8();
    if (truncate (path, (off_t) size) != 0)
        return {};

    if (tail.getSize() > 0)
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.setPosition (size - (juce::int64) tail.getSize()) || ! out.write (tail.getData(), tail.getSize()))
            return {};
    }
    return file;
}

/** 16-bit little-endian PCM of the buffer's first channel. */
inline juce::MemoryBlock pcm16 (const juce::AudioBuffer<float>& buffer)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        out.writeShort ((short) std::lround (buffer.getSample (0, i) * 32767.0f));
    return out.getMemoryBlock();
}

/** A RIFF chunk (little-endian length, padded to an even length). */
inline juce::MemoryBlock riffChunk (const char* id, const juce::MemoryBlock& body)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    out.writeInt ((int) body.getSize());
    out << body;
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** A "cue " chunk of `count` points, each in the data chunk at its own index. */
inline juce::MemoryBlock cueChunk (int count)
{
    juce::MemoryOutputStream cues;
    cues.writeInt (count);
    for (int i = 0; i < count; ++i)
    {
        cues.writeInt (i);
        cues.writeInt (i);
        cues.write ("data", 4);
        cues.writeInt (0);
        cues.writeInt (0);
        cues.writeInt (i);
    }
    return riffChunk ("cue ", cues.getMemoryBlock());
}

/** The head of an RF64 file of 16-bit mono at 44.1 kHz whose data chunk (its length in "ds64")
    holds `dataBytes`, of which `pcm` is the start, and which `afterBytes` of other chunks follow. */
inline juce::MemoryBlock rf64Head (juce::uint64 dataBytes, juce::uint64 afterBytes, const juce::MemoryBlock& pcm)
{
    const auto riffBytes = (juce::uint64) (4 + 36 + 24 + 8) + dataBytes + (dataBytes & 1) + afterBytes;
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) riffBytes);
    out.writeInt64 ((juce::int64) dataBytes);
    out.writeInt64 ((juce::int64) (dataBytes / 2));
    out.writeInt (0);
    const auto format = wavHeader (1, 44100, 16, 1, 0);
    out.write (static_cast<const char*> (format.getData()) + 12, 24);
    out.write ("data", 4);
    out.writeInt (-1);
    out << pcm;
    return out.getMemoryBlock();
}

inline juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    auto all = a;
    all.append (b.getData(), b.getSize());
    return all;
}

} // namespace sample_fixtures
