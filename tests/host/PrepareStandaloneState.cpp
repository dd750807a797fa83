// Writes the standalone application's settings file in the current HOME with a saved
// state whose BASE slot holds a short kick, so the application starts with something to cook.
#include <JuceHeader.h>

#include "engine/ThumpwrightProcessor.h"

#include <cmath>

namespace
{
// Returns the file once it is fully written, or an empty File when the stream, the writer or the
// write fails, which main tests for before loading.
juce::File writeKick (const juce::File& file)
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> kick (1, (int) (0.4 * rate));
    for (int i = 0; i < kick.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double hz = 45.0 + 120.0 * std::exp (-t / 0.03);
        kick.setSample (0, i, (float) (0.8 * std::exp (-t / 0.12) * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t)));
    }

    file.getParentDirectory().createDirectory();
    // An output stream on an existing file starts at its end, so without the delete a second run
    // would add a new WAV after the old one.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    if (writer == nullptr)
        return {};

    // The writer owns the stream only once it has been created, so the release waits until after
    // the null check and a failed creation still frees the stream here.
    stream.release();
    return writer->writeFromAudioSampleBuffer (kick, 0, kick.getNumSamples()) ? file : juce::File();
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto kick = writeKick (home.getChildFile ("samples").getChildFile ("kick.wav"));

    ThumpwrightProcessor processor;
    if (kick == juce::File() || ! processor.loadSample (0, kick))
    {
        std::fputs ("could not load the kick into the BASE slot\n", stderr);
        return 1;
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The same storage the standalone application opens for its settings.
    juce::PropertiesFile::Options options;
    options.applicationName = "Thumpwright";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    juce::PropertiesFile settings (options);
    // JUCE's standalone wrapper looks for the plug-in state under this key and decodes it with
    // MemoryBlock's own base64 form, so both the key and the encoding must stay as they are.
    settings.setValue ("filterState", state.toBase64Encoding());

    if (! settings.saveIfNeeded())
    {
        std::fputs ("could not write the settings file\n", stderr);
        return 1;
    }

    std::printf ("%s\n", settings.getFile().getFullPathName().toRawUTF8());
    return 0;
}
