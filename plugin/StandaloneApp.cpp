// The standalone shell is JUCE's own filter window and plug-in holder; this file only
// chooses how the audio device is opened the first time the application runs.
#include <JuceHeader.h>

#if JucePlugin_Build_Standalone

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace thumpwright
{
/** 44100 Hz, 512-sample blocks, two outputs and no input. A device set-up remembered in
    the settings file overrides these once the user has changed anything. */
static juce::AudioDeviceManager::AudioDeviceSetup makePreferredDeviceSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = 44100.0;
    setup.bufferSize = 512;
    // With the default-channel flags off, JUCE takes the channel masks as given: the empty input
    // mask opens no input, and bits 0 and 1 of the output mask open the first two outputs. With a
    // flag left on, its mask would be ignored.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.setRange (0, 2, true);
    return setup;
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    // Storage has to be set up before `initialise` asks for the user settings, since these options
    // decide the settings file's name and folder.
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override     { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override  { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override           { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto setup = makePreferredDeviceSetup();
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
        channels.add ({ 0, 2 });

        // The window only borrows the settings: the `false` after them leaves ownership with
        // `appProperties`, which must therefore outlive the window.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false, juce::String(), &setup, channels, false);

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // The window goes first, so that whatever it and its plug-in holder store while closing is
        // in the settings before they are written to disk.
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // Dismissed modal components finish asynchronously, so quitting waits: the request is
        // repeated after 100 ms, until no modal component is left to cancel. The timer looks the
        // application up again, as it may be gone by then.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace thumpwright

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new thumpwright::StandaloneApp(); }

#endif
