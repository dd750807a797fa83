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
    constexpr float pi = juce::MathConstants<float>::pi;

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

/** Adds the voice of every audible slot below `active` into `buffer`, with the very sums of
    renderSlotForCook called for one slot after the other. With workers the slots render side by
    side, the first audible one straight into `buffer` and each other into a zeroed buffer of its
    own; those are then added in slot order. Every output sample thus gets the same additions in
    the same order as on one thread: adding a slot's own buffer, where its voice wrote 0 + v,
    equals adding v, since a sum that starts from +0 never becomes -0 and so -0 and +0 add alike. */
static void renderAudibleSlotsForCook (const ThumpwrightProcessor& processor, WorkerPool& workers,
                                       juce::AudioBuffer<float>& buffer, int active, double rate)
{
    std::vector<int> audible;
    for (int slot = 0; slot < active; ++slot)
        if (processor.isSlotAudible (slot))
            audible.push_back (slot);

    // On the calling thread alone a buffer per slot only costs time: fresh memory to zero, whose
    // pages the system hands out again on every cook. Each slot adds straight into `buffer`.
    if (workers.getMaxWorkers() == 0 || audible.size() < 2)
    {
        for (const int slot : audible)
            processor.renderSlotForCook (buffer, slot, rate);
        return;
    }

    const int length = buffer.getNumSamples();
    std::vector<juce::AudioBuffer<float>> own (audible.size());

    workers.forEach ((int) audible.size(), [&] (int k)
    {
        auto& target = k == 0 ? buffer : own[(size_t) k];
        if (k > 0)
        {
            target.setSize (2, length);
            target.clear();
        }
        processor.renderSlotForCook (target, audible[(size_t) k], rate);
    });

    std::vector<const juce::AudioBuffer<float>*> written;
    for (size_t k = 1; k < own.size(); ++k)
        if (! own[k].hasBeenCleared())
            written.push_back (&own[k]);

    if (written.empty())
        return;

    // Each stretch of the output adds the slots in order; stretches are independent.
    constexpr int stretch = 32768;
    float* const out[2] { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    workers.forEach ((length + stretch - 1) / stretch, [&] (int part)
    {
        const int start = part * stretch;
        const int count = juce::jmin (stretch, length - start);
        for (const auto* source : written)
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::add (out[channel] + start, source->getReadPointer (channel, start), count);
    });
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

    renderAudibleSlotsForCook (*this, *workerPool, buffer, active, rate);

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
