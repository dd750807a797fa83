#include "OggVorbisFormat.h"
#include "SlotStore.h"

#include <FLAC/stream_decoder.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int readChunkBytes = 64 * 1024;
constexpr juce::int64 firstPageSearchBytes = 64 * 1024;    // as far as vorbisfile looks for the first page
constexpr juce::int64 linkByteLimit = 64 * 1024 * 1024;    // far above what ten seconds of any stream take
constexpr int decodeBlockFrames = 4096;
constexpr int maxIdleCalls = 1000;                          // decoder calls in a row that deliver nothing
constexpr int keptChannels = 2;

/** Channel values decoded at most: eight channels for ten seconds at 192 kHz. Only a stream
    whose channels times rate exceed that is cut shorter by it (never a mono or stereo one, as the
    ten seconds are counted at 768 kHz at most), so no stream takes long to decode. */
constexpr juce::int64 decodeBudget = 8 * 192000 * 10;

enum class Codec { none, vorbis, flac };

/** Where the first logical stream of an Ogg file ends, and what codec it holds. */
struct FirstLink
{
    Codec codec = Codec::none;
    long serial = 0;
    juce::int64 end = 0;
};

Codec codecOf (const ogg_page& page)
{
    const auto* body = page.body;
    const auto length = page.body_len;
    if (length >= 7 && body[0] == 0x01 && std::memcmp (body + 1, "vorbis", 6) == 0)
        return Codec::vorbis;
    if (length >= 5 && body[0] == 0x7f && std::memcmp (body + 1, "FLAC", 4) == 0)
        return Codec::flac;
    return Codec::none;
}

struct SyncState
{
    SyncState() { ogg_sync_init (&state); }
    ~SyncState() { ogg_sync_clear (&state); }
    ogg_sync_state state;
};

/** Walks the Ogg pages from the start of the stream to the end of its first link: the end of
    the page that closes the chosen stream, or the start of the next link's first page (a page
    that begins a stream after pages that did not). The chosen stream is the first Vorbis or
    FLAC stream among the opening pages. Reads at most `linkByteLimit` bytes, and refuses a
    stream whose first page does not start within `firstPageSearchBytes`. */
FirstLink findFirstLink (juce::InputStream& in)
{
    SyncState sync;
    ogg_page page;
    FirstLink link;
    juce::int64 offset = 0;   // where the bytes the sync state has not yet returned begin
    bool started = false, pastHeaders = false;

    for (;;)
    {
        const auto result = ogg_sync_pageseek (&sync.state, &page);

        if (result < 0)
        {
            offset -= result;
            if (! started && offset > firstPageSearchBytes)
                return {};
            continue;
        }

        if (result == 0)
        {
            char* buffer = offset < linkByteLimit ? ogg_sync_buffer (&sync.state, readChunkBytes) : nullptr;
            const int got = buffer != nullptr ? in.read (buffer, readChunkBytes) : 0;
            if (got <= 0 || ogg_sync_wrote (&sync.state, got) != 0)
                break;
            continue;
        }

        const auto pageStart = offset;
        offset += result;
        const bool opening = ogg_page_bos (&page) != 0;

        if (! started)
        {
            if (! opening)
                return {};
            started = true;
        }

        if (opening && pastHeaders)
        {
            link.end = pageStart;   // the next link of a chain starts here
            return link;
        }

        if (opening && link.codec == Codec::none)
        {
            link.codec = codecOf (page);
            link.serial = ogg_page_serialno (&page);
        }

        pastHeaders = pastHeaders || ! opening;

        if (link.codec != Codec::none && ogg_page_serialno (&page) == link.serial && ogg_page_eos (&page) != 0)
        {
            link.end = offset;
            return link;
        }

        if (pastHeaders && link.codec == Codec::none)
            return {};
    }

    link.end = offset;
    return link;
}

/** The bytes [start, start + length) of a stream, which is all the decoders are shown: the
    first link, counted from where the reader was handed the stream. */
struct Window
{
    juce::InputStream& in;
    juce::int64 start, length;

    juce::int64 tell() const { return in.getPosition() - start; }

    size_t read (void* destination, size_t bytes)
    {
        const auto left = std::max ((juce::int64) 0, length - tell());
        const auto wanted = (int) std::min ({ (juce::int64) bytes, left, (juce::int64) std::numeric_limits<int>::max() });
        return wanted > 0 ? (size_t) std::max (0, in.read (destination, wanted)) : 0;
    }

    bool seek (juce::int64 offset, int whence)
    {
        const auto base = whence == SEEK_CUR ? tell() : whence == SEEK_END ? length : 0;
        const auto target = base + offset;
        return target >= 0 && target <= length && in.setPosition (start + target);
    }
};

/** How many frames of a stream of this layout are decoded: the ten seconds a slot keeps, or
    fewer where the budget would be exceeded. */
juce::int64 frameLimit (double rate, int channels)
{
    const auto tenSeconds = (juce::int64) (juce::jlimit (1.0, maxLengthSampleRate, rate) * maxSampleSeconds);
    return std::min (tenSeconds, decodeBudget / std::max (1, channels));
}

/** A reader of what was decoded when it opened: the first link's first two channels, as 32-bit
    floats (Vorbis) or integers scaled to 32 bits (FLAC, as JUCE's FLAC reader delivers them). */
class DecodedReader : public OpeningReader
{
public:
    DecodedReader (juce::InputStream* source, const juce::String& name) : OpeningReader (source, name) {}

    /** Takes in the layout, before any frames are added. */
    void setLayout (double rate, int channels, int bits, bool floats)
    {
        sampleRate = rate;
        numChannels = (unsigned int) std::min (channels, keptChannels);
        bitsPerSample = (unsigned int) bits;
        usesFloatingPointData = floats;
    }

    std::vector<int>& channel (int c) { return values[(size_t) c]; }

    /** Ends the decode: the length is what was decoded. */
    bool finish()
    {
        lengthInSamples = (juce::int64) values[0].size();
        return lengthInSamples > 0;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* out = destChannels[c] + startOffsetInDestBuffer;
            std::fill (out, out + numSamples, 0);

            if (c >= (int) numChannels)
                continue;

            const auto& source = values[(size_t) c];
            const auto first = std::max ((juce::int64) 0, startSampleInFile);
            const auto last = std::min ((juce::int64) source.size(), startSampleInFile + numSamples);
            if (first < last)
                std::copy (source.begin() + first, source.begin() + last, out + (first - startSampleInFile));
        }

        return true;
    }

private:
    std::array<std::vector<int>, keptChannels> values;
};

//==============================================================================
size_t vorbisRead (void* destination, size_t size, size_t count, void* source)
{
    return size == 0 ? 0 : static_cast<Window*> (source)->read (destination, size * count) / size;
}

int vorbisSeek (void* source, ogg_int64_t offset, int whence)
{
    return static_cast<Window*> (source)->seek ((juce::int64) offset, whence) ? 0 : -1;
}

long vorbisTell (void* source)
{
    return (long) static_cast<Window*> (source)->tell();
}

struct VorbisFile
{
    VorbisFile() { std::memset (&file, 0, sizeof (file)); }
    ~VorbisFile() { ov_clear (&file); }
    OggVorbis_File file;
};

/** Decodes the window straight through from its start, as the reference decoder does: no seek,
    whatever the granule positions say. Gaps in the stream are passed over, as that decoder does. */
bool decodeVorbis (Window& window, DecodedReader& reader)
{
    const ov_callbacks callbacks { vorbisRead, vorbisSeek, nullptr, vorbisTell };
    VorbisFile vorbis;
    if (! window.seek (0, SEEK_SET) || ov_open_callbacks (&window, &vorbis.file, nullptr, 0, callbacks) != 0)
        return false;

    const auto* info = ov_info (&vorbis.file, 0);
    if (info == nullptr || info->channels < 1 || info->rate < 1)
        return false;

    const int channels = info->channels;
    reader.setLayout ((double) info->rate, channels, 32, true);
    const int kept = std::min (channels, keptChannels);
    auto remaining = frameLimit ((double) info->rate, channels);

    for (int idle = 0; remaining > 0 && idle < maxIdleCalls;)
    {
        float** pcm = nullptr;
        int link = -1;
        const auto frames = ov_read_float (&vorbis.file, &pcm, (int) std::min ((juce::int64) decodeBlockFrames, remaining), &link);

        if (frames == OV_HOLE)
        {
            ++idle;
            continue;
        }

        // The window holds one link; anything else would be read in another layout.
        const auto* now = ov_info (&vorbis.file, -1);
        if (frames <= 0 || link != 0 || now == nullptr || now->channels != channels)
            break;

        idle = 0;
        for (int c = 0; c < kept; ++c)
        {
            auto& out = reader.channel (c);
            const auto at = out.size();
            out.resize (at + (size_t) frames);
            std::memcpy (out.data() + at, pcm[c], sizeof (float) * (size_t) frames);
        }
        remaining -= frames;
    }

    return reader.finish();
}

//==============================================================================
struct FlacDecode
{
    Window& window;
    DecodedReader& reader;
    bool haveInfo = false;
    unsigned int channels = 0, bits = 0, rate = 0;
    juce::int64 remaining = 0;
    bool ended = false;
};

FLAC__StreamDecoderReadStatus flacRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& decode = *static_cast<FlacDecode*> (data);
    *bytes = decode.window.read (buffer, *bytes);
    return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

void flacMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& decode = *static_cast<FlacDecode*> (data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || decode.haveInfo)
        return;

    const auto& info = metadata->data.stream_info;
    if (info.channels < 1 || info.sample_rate < 1 || info.bits_per_sample < 4 || info.bits_per_sample > 32)
        return;

    decode.haveInfo = true;
    decode.channels = info.channels;
    decode.bits = info.bits_per_sample;
    decode.rate = info.sample_rate;
    decode.remaining = frameLimit ((double) info.sample_rate, (int) info.channels);
    decode.reader.setLayout ((double) info.sample_rate, (int) info.channels, (int) info.bits_per_sample, false);
}

/** Keeps the frames in the layout the stream declared; a frame in any other layout ends it. */
FLAC__StreamDecoderWriteStatus flacWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data)
{
    auto& decode = *static_cast<FlacDecode*> (data);
    const auto& header = frame->header;
    if (! decode.haveInfo || header.channels != decode.channels || header.bits_per_sample != decode.bits
        || header.sample_rate != decode.rate)
    {
        decode.ended = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    const auto frames = (size_t) std::min ((juce::int64) header.blocksize, decode.remaining);
    const auto shift = 32 - decode.bits;
    for (int c = 0; c < std::min ((int) decode.channels, keptChannels); ++c)
    {
        auto& out = decode.reader.channel (c);
        for (size_t i = 0; i < frames; ++i)
            out.push_back ((int) ((FLAC__uint32) buffer[c][i] << shift));
    }

    decode.remaining -= (juce::int64) frames;
    decode.ended = decode.remaining <= 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct FlacDecoder
{
    FlacDecoder() : decoder (FLAC__stream_decoder_new()) {}
    ~FlacDecoder()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }
    FLAC__StreamDecoder* decoder;
};

/** FLAC in Ogg through libFLAC's own Ogg decoder, held to the chosen stream. */
bool decodeFlac (Window& window, long serial, DecodedReader& reader)
{
    FlacDecoder flac;
    FlacDecode decode { window, reader };
    if (flac.decoder == nullptr || ! window.seek (0, SEEK_SET)
        || ! FLAC__stream_decoder_set_ogg_serial_number (flac.decoder, serial)
        || FLAC__stream_decoder_init_ogg_stream (flac.decoder, flacRead, nullptr, nullptr, nullptr, nullptr,
                                                 flacWrite, flacMetadata, flacError, &decode)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (flac.decoder) || ! decode.haveInfo)
        return false;

    for (int idle = 0; ! decode.ended && idle < maxIdleCalls; ++idle)
    {
        const auto before = reader.channel (0).size();
        if (! FLAC__stream_decoder_process_single (flac.decoder)
            || FLAC__stream_decoder_get_state (flac.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
        if (reader.channel (0).size() != before)
            idle = -1;
    }

    return reader.finish();
}
} // namespace

//==============================================================================
OggVorbisFormat::OggVorbisFormat() : ReadOnlyFormat ("Ogg-Vorbis file", ".ogg") {}
OggVorbisFormat::~OggVorbisFormat() = default;

juce::AudioFormatReader* OggVorbisFormat::createReaderFor (juce::InputStream* sourceStream,
                                                            bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto start = sourceStream->getPosition();
    const auto link = findFirstLink (*sourceStream);
    Window window { *sourceStream, start, link.end };

    const bool vorbis = link.codec == Codec::vorbis;
    auto reader = std::make_unique<DecodedReader> (sourceStream, vorbis ? "Ogg-Vorbis file" : "Ogg FLAC file");
    const bool opened = link.codec != Codec::none
                     && (vorbis ? decodeVorbis (window, *reader) : decodeFlac (window, link.serial, *reader));
    return OpeningReader::handOver (std::move (reader), opened, deleteStreamIfOpeningFails);
}
