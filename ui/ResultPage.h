#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

class ThumpwrightProcessor;

/** The page that shows the elixir COOK has just made: its name, its waveform and where its
    WAV file lies. The file can be dragged out of the window or saved elsewhere. Everything
    shown is read from the processor on each repaint; the page keeps no copy. */
class ResultPage : public juce::Component
{
public:
    /** Shows a status message; set by the owner. Nothing is posted while it is empty. */
    std::function<void (const juce::String&)> onStatus;

    ResultPage (ThumpwrightProcessor& processor, std::function<void()> onBack);
    ~ResultPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::Rectangle<int> getWaveArea() const noexcept { return waveArea; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::TextButton& getSaveWavButton() noexcept { return saveWavButton; }

    /** What the SAVE WAV dialog does with the file the user chose: copies `elixir` (the file
        as it was when the button was clicked) there as a .wav and reports the outcome.
        Does nothing when the page is gone or the choice is empty (a cancelled dialog). */
    static void saveWavChosen (juce::Component::SafePointer<ResultPage> page,
                               const juce::File& elixir, const juce::File& chosen);

    /** "Thumpwright / Elixirs / Elixir_....wav": the file and its two parent folders. */
    static juce::String locationText (const juce::File& file);

    /** The status line when a kick could not be written into `folder`: a failed SAVE WAV here,
        a failed cook on the cauldron page. */
    static juce::String couldNotWriteMessage (const juce::File& folder);

protected:
    /** Hands the file to the window system's drag and drop; the receiver copies it. */
    virtual void dragFileOut (const juce::File& file);

private:
    void post (const juce::String& message) const;
    void saveWav();
    void paintWave (juce::Graphics&) const;

    ThumpwrightProcessor& processor;
    std::function<void()> onBack;
    juce::TextButton backButton { "< BACK TO THE CAULDRON" };
    juce::TextButton saveWavButton { "SAVE WAV..." };
    juce::Rectangle<int> waveArea;
    bool dragStarted = false;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultPage)
};
