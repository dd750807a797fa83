#pragma once

#include <JuceHeader.h>

#include "CauldronPage.h"
#include "ResultPage.h"
#include "SmokeOverlay.h"
#include "ThumpwrightLookAndFeel.h"

class ThumpwrightProcessor;

/** The whole interface at its design size: background and title, the two pages, the smoke
    transition, the header controls and the footer with the status line. It follows the
    processor through its change broadcasts and a 400 ms poll. */
class ThumpwrightContent : public juce::Component,
                           public juce::ChangeListener,
                           public juce::Timer
{
public:
    /** The size everything is laid out at; the editor scales it to its window. */
    static constexpr int designWidth = 820;
    static constexpr int designHeight = 780;

    static constexpr int pollIntervalMs = 400;
    static constexpr juce::uint32 statusMessageDurationMs = 2500;

    explicit ThumpwrightContent (ThumpwrightProcessor& processor);
    ~ThumpwrightContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** Shows message on the status line in gold and holds it there for 2.5 s. */
    void showStatus (const juce::String& message);

    /** Shows the result page (true) or the cauldron page (false). */
    void showResultPage (bool show);

private:
    friend struct ThumpwrightContentProbe;
    friend struct ContentActionsProbe;

    /** The status line at time nowMs: a held message stays, otherwise the phase verdict. */
    void refreshStatusLine (juce::uint32 nowMs);
    void showStatusAt (const juce::String& message, juce::uint32 nowMs);

    void setUpKnob (juce::Slider& knob, juce::Colour accent);
    void setUpCaption (juce::Label& caption);

    void auditionClicked();
    void cookClicked();
    void saveFormulaClicked();
    void loadClicked();

    /** What the formula dialogs do with the chosen file; nothing once the content is gone
        or when the dialog was cancelled. */
    static void saveFormulaChosen (juce::Component::SafePointer<ThumpwrightContent> content, const juce::File& chosen);
    static void loadFormulaChosen (juce::Component::SafePointer<ThumpwrightContent> content, const juce::File& chosen);

    /** Documents/Thumpwright, beside the Elixirs and Ingredients folders. */
    static juce::File getFormulaFolder();

    /** Where LOAD's dialog opens: the formula folder, or, until a first save or cook has
        made it, the nearest folder above it that exists. A missing folder would open the
        dialog in its parent with the folder's name typed in as a file to open. */
    static juce::File getLoadStartFolder();

    /** Everything the content draws itself: background, rings and header. */
    void paintFrame (juce::Graphics&);
    /** frameImage, made again when the size or the ornaments' visibility has changed. */
    const juce::Image& getFrameImage();
    void paintBackground (juce::Graphics&);
    void paintRings (juce::Graphics&);
    void paintHeader (juce::Graphics&);
    void makeTitlePaths (float titleX, float baselineY);

    ThumpwrightLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 700 };
    ThumpwrightProcessor& processor;
    CauldronPage cauldronPage;
    ResultPage resultPage;
    SmokeOverlay smokeOverlay;
    juce::Slider masterKnob;
    juce::Slider punchKnob;
    juce::Label masterCaption;
    juce::Label punchCaption;
    juce::Label versionLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> masterAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> punchAttachment;
    juce::TextButton auditionButton { "AUDITION" };
    juce::TextButton cookButton { "COOK" };
    juce::TextButton saveFormulaButton { "SAVE FORMULA" };
    juce::TextButton loadButton { "LOAD" };
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Label statusLabel;
    juce::String statusMessage;
    juce::uint32 statusHoldUntilMs = 0;
    juce::Image backgroundImage;
    juce::Image ringsImage;
    juce::Path titlePath;
    juce::Path titleShadowPath;
    juce::Image frameImage;             // the whole frame as paintFrame draws it at scale 1
    bool frameImageHasOrnaments = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumpwrightContent)
};
