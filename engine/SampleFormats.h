#pragma once

#include <JuceHeader.h>

#include <memory>

/** Registers the formats a sample may come in: WAV, AIFF and FLAC through JUCE's readers, Ogg
    (Vorbis, or FLAC in Ogg) through OggVorbisFormat, and MP3 through libmpg123. */
void registerSampleFormats (juce::AudioFormatManager& manager);

/** The endings a sample file is taken by from a drop or the chooser, from the list the
    registration is made from, in its order; each is one that its format reads. */
const juce::StringArray& sampleFileEndings();

/** The chooser's pattern of those endings, "*" before each and ";" between them. */
juce::String sampleFilePattern();

/** A reader for the file, chosen by what its first bytes are: RIFF or RF64 WAVE, FORM AIFF or
    AIFC, "fLaC" or an Ogg stream of Vorbis or FLAC (either after any ID3v2 tag), or MPEG audio frames from
    the start. Such a file goes to that format's reader alone (an AIFF file named .wav, a WAV file
    named .mp3), and a WAV file of MP3 or Vorbis data to that codec's reader. Bytes that say
    nothing go only to the Ogg reader, and only when the ending is .ogg.

    No reader is given for a file whose ending names no registered format, that is not a regular
    file, or that those bytes refuse: a WAV or AIFF file whose format chunk is missing or cut
    short, whose sound chunk is missing, or of a sample depth or frame size JUCE's readers cannot
    take; an Ogg file of another codec. The bytes read stay bounded whatever the file's size.

    `regularFile`, when given, learns whether the file was a regular file, the only kind that is
    opened: a caller that treats a file that is not there apart from one that is refused asks
    here rather than looking again. */
std::unique_ptr<juce::AudioFormatReader> createSampleReader (juce::AudioFormatManager& manager,
                                                             const juce::File& file,
                                                             bool* regularFile = nullptr);
