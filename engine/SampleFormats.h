#pragma once

#include <JuceHeader.h>

#include <memory>

/** Registers the formats a sample may come in, in the order their readers are tried: WAV, AIFF
    and FLAC through JUCE's readers, Ogg (Vorbis, or FLAC in Ogg) through OggVorbisFormat, then MP3
    through libmpg123 (last, because an MP3 decoder looks for frames anywhere in a file and would
    take other formats' bytes for noise). */
void registerSampleFormats (juce::AudioFormatManager& manager);

/** A reader for the file from the formats its ending names. When each of those refuses the file
    (an AIFF file named .wav, say), every other registered format is tried on its content. A file
    whose ending names no registered format, or that is not a regular file, gets no reader; nor
    does a WAV or AIFF file of a sample depth JUCE's readers cannot convert. */
std::unique_ptr<juce::AudioFormatReader> createSampleReader (juce::AudioFormatManager& manager,
                                                             const juce::File& file);
