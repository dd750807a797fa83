#include "Cook.h"
#include "ThumpwrightProcessor.h"

#include <cmath>

int cookLengthSamples (double kickLengthSamples, double rate)
{
    return (int) juce::jlimit (minKickSeconds * rate, maxKickSeconds * rate, kickLengthSamples);
}

int cookFadeSamples (int lengthSamples, double rate)
{
    return (int) juce::jlimit (minCookFadeSeconds * rate, maxCookFadeSeconds * rate, cookFadeShare * lengthSamples);
}

void applyCookFade (juce::AudioBuffer<float>& buffer, int fadeSamples)
{
    const int n = buffer.getNumSamples();
    const int m = juce::jmin (fadeSamples, n);
    const float pi = 3.1415927f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* const data = buffer.getWritePointer (channel);

        for (int k = 0; k < m; ++k)
        {
            const float g = (std::cos ((float) (m - k) * pi / (float) m) + 1.0f) * 0.5f;
            data[n - 1 - k] *= g;
        }
    }
}

float applyPeakCeiling (juce::AudioBuffer<float>& buffer)
{
    const float peak = buffer.getMagnitude (0, buffer.getNumSamples());

    if (peak > cookPeakCeiling)
        buffer.applyGain (cookPeakCeiling / peak);

    return peak;
}

bool ThumpwrightProcessor::cook()
{
    const int active = getNumActiveSlots();
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double kickLength = computeKickLengthSamples (rate);

    if (! (kickLength > 0.0))
    {
        cookStatus = (int32_t) CookStatus::cauldronEmpty;
        return false;
    }

    const int length = cookLengthSamples (kickLength, rate);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    for (int slot = 0; slot < active; ++slot)
        if (isSlotAudible (slot))
            renderSlotForCook (buffer, slot, rate);

    buffer.applyGain (paramValue (masterIndex));
    applyCookFade (buffer, cookFadeSamples (length, rate));

    if (applyPeakCeiling (buffer) < cookSilenceFloor)
    {
        cookStatus = (int32_t) CookStatus::nothingToHear;
        return false;
    }

    const auto file = writeElixirWav (buffer, rate);
    if (file == juce::File())
    {
        cookStatus = (int32_t) CookStatus::writeFailed;
        return false;
    }

    const int count = (int) apvts.state.getProperty ("elixirCount", 0) + 1;
    apvts.state.setProperty ("elixirCount", count, nullptr);
    elixirName = "ELIXIR #" + juce::String (count);
    elixirFile = file;
    computeOverview (buffer, elixirOverview);
    cookStatus = (int32_t) CookStatus::ok;
    sendChangeMessage();
    return true;
}

juce::File ThumpwrightProcessor::getElixirFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Thumpwright").getChildFile ("Elixirs");
}

juce::File ThumpwrightProcessor::getElixirFile() const
{
    return elixirFile.existsAsFile() ? elixirFile : juce::File();
}

/** A name in the elixir folder that nothing uses yet, or the empty file after all tries. */
static juce::File findFreeElixirName (const juce::File& folder)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

    for (int attempt = 0; attempt < elixirNameTries; ++attempt)
    {
        const auto hex = juce::String::toHexString (juce::Random::getSystemRandom().nextInt (65536)).paddedLeft ('0', 4);
        const auto candidate = folder.getChildFile ("Elixir_" + stamp + "_" + hex + ".wav");

        if (! candidate.exists())
            return candidate;
    }

    return {};
}

/** Writes the buffer as 24-bit stereo PCM WAV; true only when every step succeeded. */
static bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, (size_t) elixirStreamBufferBytes);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false; // the stream is still ours and closes here

    // The writer owns the stream from here on; the stream's status still tells whether the
    // bytes the flush pushed out of its buffer reached the file.
    const auto* const openStream = stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples())
        && writer->flush()
        && openStream->getStatus().wasOk();
}

juce::File ThumpwrightProcessor::writeElixirWav (const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto folder = getElixirFolder();
    if (! folder.createDirectory())
        return {};

    const auto candidate = findFreeElixirName (folder);
    if (candidate == juce::File())
        return {};

    if (! writeWavFile (candidate, buffer, rate))
    {
        candidate.deleteFile();
        return {};
    }

    return candidate;
}
