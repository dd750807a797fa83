#pragma once

#include <JuceHeader.h>
#include "ReadOnlyFormat.h"

/** Ogg files read through Debian's libvorbisfile (Vorbis) and libFLAC (FLAC in Ogg), registered
    in place of JUCE's Ogg Vorbis format, whose reader seeks each time it refills its buffer (old
    encoders' granule positions then make the audio jump and the length come out wrong) and reads
    every link of a chained file with the layout of the first (past its buffers when a later link
    has fewer channels).

    Only the first logical stream is read: a chained file (one stream after another, as `cat` or a
    stream recorder makes) loads as its first link alone, at that link's rate. That link is decoded
    straight through from its start when the reader opens, as the reference decoder does, and only
    what a slot keeps: its first two channels and at most ten seconds (less when the channels
    times the rate exceed eight channels at 192 kHz, a decode that would otherwise take seconds,
    since every channel is decoded whether it is kept or not). The reader declares
    exactly what it decoded, so its length is the decoder's, not the one the granule positions
    claim. Streams of any other codec are refused. Reading only; there is no writer. */
class OggVorbisFormat : public ReadOnlyFormat
{
public:
    OggVorbisFormat();
    ~OggVorbisFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};
