#include "Mp3AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int bytesPerValue = (int) sizeof (float);
constexpr int decodeBlockFrames = 4096;

/** Until 1.27 the library wanted one call before any handle was made; later versions ignore it. */
bool libraryReady()
{
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

struct HandleDeleter
{
    void operator() (mpg123_handle* handle) const noexcept { mpg123_delete (handle); }
};

using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

/** The decoder's byte source: POSIX read and lseek over a JUCE stream. */
mpg123_ssize_t readFromStream (void* stream, void* destination, size_t bytes)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    const auto wanted = (int) std::min (bytes, (size_t) std::numeric_limits<int>::max());
    return (mpg123_ssize_t) std::max (0, in.read (destination, wanted));
}

off_t seekInStream (void* stream, off_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (stream);
    juce::int64 base = 0;

    if (whence == SEEK_CUR)
        base = in.getPosition();
    else if (whence == SEEK_END)
        base = in.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    const auto target = base + (juce::int64) offset;
    if (base < 0 || target < 0 || ! in.setPosition (target))
        return -1;

    return (off_t) in.getPosition();
}

class Mp3Reader : public OpeningReader
{
public:
    explicit Mp3Reader (juce::InputStream* source) : OpeningReader (source, "MP3 file") {}

    /** Reads the first frame's layout and counts the frames; false when no frame decodes. */
    bool open()
    {
        if (! libraryReady())
            return false;

        int error = MPG123_OK;
        handle.reset (mpg123_new (nullptr, &error));
        if (handle == nullptr)
            return false;

        auto* h = handle.get();

        // No gapless trimming (the length keeps the encoder's delay and padding, as JUCE's reader
        // counted them), no resampling, no printing, and no change of layout inside a stream.
        if (mpg123_param (h, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0.0) != MPG123_OK
            || mpg123_format_none (h) != MPG123_OK
            || mpg123_format2 (h, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK
            || mpg123_replace_reader_handle (h, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (h, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK
            || rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
            return false;

        // Hold the output to the first frame's layout: later frames are converted to it or end
        // the stream, so every value delivered comes from a frame that wrote it.
        if (mpg123_format_none (h) != MPG123_OK
            || mpg123_format (h, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK
            || mpg123_scan (h) != MPG123_OK)
            return false;

        const auto length = (juce::int64) mpg123_length (h);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
        decoded.resize ((size_t) (decodeBlockFrames * channels));
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Whatever the decoder cannot deliver stays silent.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::zeromem (destChannels[c] + startOffsetInDestBuffer, sizeof (float) * (size_t) numSamples);

        const auto available = std::max ((juce::int64) 0, lengthInSamples - std::max ((juce::int64) 0, startSampleInFile));
        const int wanted = (int) std::min ((juce::int64) numSamples, available);
        if (startSampleInFile < 0 || wanted <= 0)
            return startSampleInFile >= 0;

        if (startSampleInFile != nextSample && ! seekTo (startSampleInFile))
            return false;

        int done = 0;
        int idleCalls = 0;

        while (done < wanted)
        {
            const int frames = decodeBlock (std::min (decodeBlockFrames, wanted - done), idleCalls);
            if (frames < 0)
                break;

            copyOut (destChannels, numDestChannels, startOffsetInDestBuffer + done, frames);
            done += frames;
            nextSample += frames;
        }

        return done == wanted;
    }

private:
    bool seekTo (juce::int64 sample)
    {
        const auto reached = (juce::int64) mpg123_seek (handle.get(), (off_t) sample, SEEK_SET);
        nextSample = reached == sample ? sample : -1;
        return reached == sample;
    }

    /** Decodes up to `frames` frames into `decoded`; the number decoded, or -1 at the stream's end
        or on an error. A call that only announces the (held) format delivers nothing; a few of
        those in a row count as the end, so a damaged stream cannot keep the loop going. */
    int decodeBlock (int frames, int& idleCalls)
    {
        const int channels = (int) numChannels;
        size_t bytes = 0;
        const int result = mpg123_read (handle.get(), decoded.data(),
                                        (size_t) (frames * channels * bytesPerValue), &bytes);
        const int got = (int) (bytes / (size_t) (channels * bytesPerValue));

        if (got > 0)
        {
            idleCalls = 0;
            return got;
        }

        if (result == MPG123_OK || result == MPG123_NEW_FORMAT)
            if (++idleCalls < 4)
                return 0;

        nextSample = -1;
        return -1;
    }

    void copyOut (int* const* destChannels, int numDestChannels, int offset, int frames) const
    {
        const int channels = (int) numChannels;

        for (int c = 0; c < std::min (numDestChannels, channels); ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*> (destChannels[c]) + offset;
            for (int i = 0; i < frames; ++i)
                out[i] = decoded[(size_t) (i * channels + c)];
        }
    }

    Handle handle;
    std::vector<float> decoded;
    juce::int64 nextSample = 0;
};
} // namespace

namespace
{
/** What a frame header says that must stay the same from frame to frame, and the frame's length. */
struct FrameHeader
{
    int version = 0, layer = 0, rateIndex = 0;
    int length = 0;
};

/** The header at `h`, or a length of 0 when these four bytes are not one. Free-format frames
    (no bitrate) are not taken: their length is not in their header. */
FrameHeader parseFrameHeader (const juce::uint8* h)
{
    static const short bitrates[2][3][15] {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },     // MPEG-1, layers I, II, III
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },     // MPEG-2 and 2.5
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
    static const int rates[3] { 44100, 48000, 32000 };

    FrameHeader header;
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return header;

    const int version = (h[1] >> 3) & 3;      // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = 4 - ((h[1] >> 1) & 3);  // 4 stands for the reserved value
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return header;

    const bool mpeg1 = version == 3;
    const int rate = rates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    const int bitrate = 1000 * bitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    const int padding = (h[2] >> 1) & 1;

    header.version = version;
    header.layer = layer;
    header.rateIndex = rateIndex;
    if (layer == 1)
        header.length = (12 * bitrate / rate + padding) * 4;
    else
        header.length = (layer == 3 && ! mpeg1 ? 72 : 144) * bitrate / rate + padding;
    return header;
}

bool readAt (juce::InputStream& stream, juce::int64 position, void* destination, int bytes)
{
    return stream.setPosition (position) && stream.read (destination, bytes) == bytes;
}

/** A tag that may follow the last frame: ID3v1, APE, Lyrics3 or an appended ID3v2 tag. */
bool isTrailingTag (juce::InputStream& stream, juce::int64 position)
{
    char id[8] {};
    if (! readAt (stream, position, id, 3))
        return false;
    if (std::memcmp (id, "TAG", 3) == 0 || std::memcmp (id, "ID3", 3) == 0)
        return true;
    return readAt (stream, position, id, 8)
        && (std::memcmp (id, "APETAGEX", 8) == 0 || std::memcmp (id, "LYRICSBE", 8) == 0);
}
} // namespace

bool startsWithMp3Frames (juce::InputStream& stream, juce::int64 position)
{
    // Four frames in a row are proof enough; a shorter file counts when its frames end where the
    // file (or its trailing tag) does, or when a whole frame led to a second frame's header before
    // a cut.
    constexpr int framesThatProve = 4;
    const auto total = stream.getTotalLength();
    FrameHeader first;

    for (int frames = 0; frames < framesThatProve; ++frames)
    {
        juce::uint8 bytes[4];
        if (! readAt (stream, position, bytes, 4))
            return frames >= 2;

        const auto header = parseFrameHeader (bytes);
        if (frames == 0)
            first = header;

        if (header.length == 0 || header.version != first.version || header.layer != first.layer
            || header.rateIndex != first.rateIndex)
            return frames >= 1 && isTrailingTag (stream, position);

        position += header.length;
        if (position >= total)
            return position == total || frames + 1 >= 2;
    }

    return true;
}

Mp3AudioFormat::Mp3AudioFormat() : ReadOnlyFormat ("MP3 file", ".mp3") {}
Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mp3Reader> (sourceStream);
    const bool opened = reader->open();
    return OpeningReader::handOver (std::move (reader), opened, deleteStreamIfOpeningFails);
}
