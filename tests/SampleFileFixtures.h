#pragma once

#include "SampleBytes.h"
#include "TestSupport.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

/** Sample files made by hand or by Debian's encoders, for the tests of decoding. */
namespace sample_fixtures
{
inline juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = testing_support::scratchFolder().getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

inline juce::File findTool (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (juce::File::isAbsolutePath (dir) && juce::File (dir).getChildFile (name).existsAsFile())
            return juce::File (dir).getChildFile (name);
    return {};
}

inline bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    return process.start (arguments, 0) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

/** Encodes a WAV file with lame and the given options; an empty file when that fails. */
inline juce::File encodeMp3 (const juce::File& source, const juce::String& name, const juce::StringArray& options)
{
    const auto mp3 = testing_support::scratchFolder().getChildFile (name);
    juce::StringArray arguments { findTool ("lame").getFullPathName(), "--quiet" };
    arguments.addArray (options);
    arguments.addArray ({ source.getFullPathName(), mp3.getFullPathName() });
    return runTool (arguments) ? mp3 : juce::File();
}

/** Encodes a WAV file into Ogg Vorbis with oggenc at quality 4, under the given serial number
    (oggenc picks one at random otherwise); an empty file when that fails. */
inline juce::File encodeOgg (const juce::File& source, const juce::String& name, int serial)
{
    const auto ogg = testing_support::scratchFolder().getChildFile (name);
    return runTool ({ findTool ("oggenc").getFullPathName(), "-Q", "-q", "4", "-s", juce::String (serial),
                      "-o", ogg.getFullPathName(), source.getFullPathName() })
               ? ogg : juce::File();
}

/** The files' bytes one after the other, as `cat` chains Ogg streams. */
inline juce::File concatenated (const juce::String& name, const std::vector<juce::File>& parts)
{
    juce::MemoryBlock bytes;
    for (const auto& part : parts)
    {
        juce::MemoryBlock data;
        part.loadFileAsData (data);
        bytes.append (data.getData(), data.getSize());
    }
    return writeBytes (name, bytes);
}

/** The reference decoder's output for an Ogg Vorbis file of `channels` channels (oggdec, raw
    16-bit, in the stream's own channel order); an empty buffer when it fails. */
inline juce::AudioBuffer<float> decodeWithOggdec (const juce::File& ogg, int channels)
{
    const auto raw = testing_support::scratchFolder().getChildFile (ogg.getFileNameWithoutExtension() + "-oggdec.raw");
    juce::MemoryBlock bytes;
    if (! runTool ({ findTool ("oggdec").getFullPathName(), "-Q", "-R", "-o", raw.getFullPathName(), ogg.getFullPathName() })
        || ! raw.loadFileAsData (bytes))
        return {};

    const auto* values = static_cast<const char*> (bytes.getData());
    const int frames = (int) (bytes.getSize() / (size_t) (2 * channels));
    juce::AudioBuffer<float> decoded (channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            decoded.setSample (c, i, (float) (short) juce::ByteOrder::littleEndianShort (values + 2 * (i * channels + c)) / 32768.0f);
    return decoded;
}

/** A 32-bit (or 64-bit) float WAV of the given channel-interleaved values. */
inline juce::File writeFloatWav (const juce::String& name, const std::vector<double>& values, int channels,
                                 juce::uint32 rate, int bits = 32)
{
    const auto dataBytes = (juce::uint32) (values.size() * (size_t) bits / 8);
    auto bytes = wavHeader (channels, rate, bits, 3, dataBytes);
    for (const double v : values)
    {
        if (bits == 64)
            bytes.append (&v, 8);
        else
        {
            const auto f = (float) v;
            bytes.append (&f, 4);
        }
    }
    return writeBytes (name, bytes);
}

/** An AIFF-C file of big-endian 32-bit floats ("fl32"), mono, at a whole-number rate. */
inline juce::File writeAiffcFloat (const juce::String& name, const std::vector<float>& values, juce::uint32 rate)
{
    juce::MemoryOutputStream body;
    body.write ("AIFC", 4);
    body.write ("FVER", 4);
    body.writeIntBigEndian (4);
    body.writeIntBigEndian ((int) 0xA2805140);

    // COMM: channels, frames, bits, the rate as an 80-bit extended float, then the compression.
    body.write ("COMM", 4);
    body.writeIntBigEndian (18 + 4 + 6);
    body.writeShortBigEndian (1);
    body.writeIntBigEndian ((int) values.size());
    body.writeShortBigEndian (32);
    int exponent = 0;
    while ((rate >> exponent) > 1)
        ++exponent;
    body.writeShortBigEndian ((short) (16383 + exponent));
    body.writeInt64BigEndian ((juce::int64) ((juce::uint64) rate << (63 - exponent)));
    body.write ("fl32", 4);
    body.writeByte (4);
    body.write ("none", 4);
    body.writeByte (0);

    body.write ("SSND", 4);
    body.writeIntBigEndian ((int) (8 + values.size() * 4));
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    for (const float v : values)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, 4);
        body.writeIntBigEndian ((int) bits);
    }

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return writeBytes (name, out.getMemoryBlock());
}

/** The whole file's bytes. */
inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** A copy of the file under another name in the scratch folder. */
inline juce::File copyAs (const juce::File& source, const juce::String& name)
{
    return writeBytes (name, bytesOf (source));
}

/** Runs a Debian tool whose last argument is the file it makes; that file, or an empty File when
    the tool is not installed or fails. */
inline juce::File madeBy (const juce::String& tool, const juce::StringArray& arguments)
{
    const auto path = findTool (tool);
    if (path == juce::File())
        return {};

    juce::StringArray command { path.getFullPathName() };
    command.addArray (arguments);
    const juce::File output (arguments[arguments.size() - 1]);
    output.deleteFile();
    return runTool (command) && output.existsAsFile() ? output : juce::File();
}

/** An AIFF file of 16-bit mono at 44.1 kHz: FORM, COMM and (unless left out) SSND. */
inline juce::MemoryBlock aiffBytes (const juce::MemoryBlock& littleEndianPcm, bool withSound)
{
    const auto frames = (int) (littleEndianPcm.getSize() / 2);
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (1);
    body.writeIntBigEndian (frames);
    body.writeShortBigEndian (16);
    const juce::uint8 rate44100[] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    body.write (rate44100, sizeof (rate44100));
    if (withSound)
    {
        body.write ("SSND", 4);
        body.writeIntBigEndian (8 + frames * 2);
        body.writeIntBigEndian (0);
        body.writeIntBigEndian (0);
        const auto* samples = static_cast<const juce::uint8*> (littleEndianPcm.getData());
        for (int i = 0; i < frames; ++i)
        {
            body.writeByte ((char) samples[2 * i + 1]);
            body.writeByte ((char) samples[2 * i]);
        }
    }

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

/** A Core Audio file of 16-bit mono PCM at 44.1 kHz. */
inline juce::MemoryBlock cafBytes (const juce::MemoryBlock& littleEndianPcm)
{
    juce::MemoryOutputStream out;
    out.write ("caff", 4);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (0);
    out.write ("desc", 4);
    out.writeInt64BigEndian (32);
    const double rate = 44100.0;
    juce::int64 rateBits;
    std::memcpy (&rateBits, &rate, 8);
    out.writeInt64BigEndian (rateBits);
    out.write ("lpcm", 4);
    out.writeIntBigEndian (2);   // little-endian integers
    out.writeIntBigEndian (2);
    out.writeIntBigEndian (1);
    out.writeIntBigEndian (1);
    out.writeIntBigEndian (16);
    out.write ("data", 4);
    out.writeInt64BigEndian ((juce::int64) littleEndianPcm.getSize() + 4);
    out.writeIntBigEndian (0);
    out << littleEndianPcm;
    return out.getMemoryBlock();
}

/** A WAV file whose data chunk holds another codec's whole file, under that codec's format tag. */
inline juce::MemoryBlock wavOfCodec (int formatTag, const juce::MemoryBlock& codedFile)
{
    juce::MemoryOutputStream format;
    format.writeShort ((short) formatTag);
    format.writeShort (1);
    format.writeInt (44100);
    format.writeInt (16000);
    format.writeShort (1);
    format.writeShort (0);
    format.writeShort (0);

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body << riffChunk ("fmt ", format.getMemoryBlock()) << riffChunk ("data", codedFile);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

/** An ID3v2.4 tag of `paddingBytes` zeros, as taggers put in front of MP3 and FLAC files. */
inline juce::MemoryBlock id3v2Tag (int paddingBytes)
{
    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    out.writeByte (4);
    out.writeByte (0);
    out.writeByte (0);
    for (const int shift : { 21, 14, 7, 0 })
        out.writeByte ((char) ((paddingBytes >> shift) & 0x7f));
    out << juce::MemoryBlock ((size_t) paddingBytes, true);
    return out.getMemoryBlock();
}

/** Takes what JUCE's assertions print while it lives, for a test whose fixture is meant to reach
    one inside a decoder: the test names the source files it expects them from and checks that they
    came. Any other assertion line goes on to the output, where it fails the test as usual. */
class ExpectedAssertions
{
public:
    explicit ExpectedAssertions (juce::StringArray expectedFiles)
        : expected (std::move (expectedFiles)), previous (std::cerr.rdbuf (captured.rdbuf())) {}

    ~ExpectedAssertions()
    {
        std::cerr.rdbuf (previous);
        for (const auto& line : lines())
            if (! isExpected (line))
                std::cerr << line << std::endl;
    }

    /** The number of assertion lines from the expected files so far. */
    int count() const
    {
        int n = 0;
        for (const auto& line : lines())
            n += isExpected (line) ? 1 : 0;
        return n;
    }

private:
    juce::StringArray lines() const
    {
        return juce::StringArray::fromLines (juce::String (captured.str()).trim());
    }

    bool isExpected (const juce::String& line) const
    {
        for (const auto& file : expected)
            if (line.startsWith ("JUCE Assertion failure in " + file + ":"))
                return true;
        return false;
    }

    juce::StringArray expected;
    std::stringstream captured;
    std::streambuf* previous;
};
} // namespace sample_fixtures
