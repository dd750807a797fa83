#pragma once

#include <JuceHeader.h>
#include "ReadOnlyFormat.h"

/** MP3 (MPEG-1, 2 and 2.5 audio) read through libmpg123, registered in place of JUCE's own
    MP3 reader: that one miscounts the length of the low-rate layouts and can copy channel data
    that no frame wrote when a stream changes its layout part-way.

    The reader delivers 32-bit floats in the layout and rate of the stream's first frame; frames
    that do not fit that layout end the stream. The length counts every frame in full, the
    encoder's delay and padding included, as JUCE's reader has always counted MPEG-1 files. Reading
    only; there is no writer. */
class Mp3AudioFormat : public ReadOnlyFormat
{
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};

/** True when the stream holds MPEG audio frames from `position` on: a run of consecutive frame
    headers of one version, layer and rate, each frame's length leading to the next one's sync
    (or to the file's end, or to a trailing tag). libmpg123 finds false frame syncs in almost any
    bytes, so a file is given to it only when this holds. Reads at most a few frames' bytes. */
bool startsWithMp3Frames (juce::InputStream& stream, juce::int64 position);
