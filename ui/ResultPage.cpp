/*
 * Draws the page of the finished kick and gets its WAV file out of the window, by dragging or
 * through a save dialog. resized() sets waveArea, which paint() fills and mouseDrag() takes as its
 * grab zone, so a layout must come before either is useful. Both ways out ask the processor for
 * the file at the moment of use and report through post() when there is none to hand out. Saving
 * ends in a static function because the dialog answers later, when the page may be gone.
 */
#include "ResultPage.h"
#include "Fonts.h"
#include "Palette.h"
#include "RoughDrawing.h"
#include "engine/ThumpwrightProcessor.h"

ResultPage::ResultPage (ThumpwrightProcessor& p, std::function<void()> back)
    : processor (p), onBack (std::move (back))
{
    for (auto* button : { &backButton, &saveWavButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Palette::gold.withAlpha (0.12f));
        button->setColour (juce::TextButton::textColourOffId, Palette::text);
    }

    backButton.onClick = [this]
    {
        if (onBack)
            onBack();
    };
    saveWavButton.onClick = [this] { saveWav(); };

    addAndMakeVisible (backButton);
    addAndMakeVisible (saveWavButton);
}

ResultPage::~ResultPage() = default;

void ResultPage::post (const juce::String& message) const
{
    if (onStatus)
        onStatus (message);
}

juce::String ResultPage::couldNotWriteMessage (const juce::File& folder)
{
    // The prefix is written out here, so it has to stay equal to alertMarker in Palette.h.
    return "(!) could not write the kick to " + folder.getFullPathName();
}

juce::String ResultPage::locationText (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    return folder.getParentDirectory().getFileName() + " / " + folder.getFileName() + " / " + file.getFileName();
}

//==============================================================================
void ResultPage::resized()
{
    // A page of 800 x 600 gives waveArea (20, 76, 760, 460): 20 off each side, 56 for the titles,
    // 34 for the buttons and 10 of gap above them. paint() lays out its titles from the same 20
    // and fits them into 52, so change these numbers together.
    auto area = getLocalBounds().reduced (20);
    area.removeFromTop (56);

    auto buttons = area.removeFromBottom (34);
    backButton.setBounds (buttons.removeFromLeft (200));
    saveWavButton.setBounds (buttons.removeFromRight (120));

    area.removeFromBottom (10);
    waveArea = area;
}

void ResultPage::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const auto bounds = getLocalBounds().toFloat();

    // The fixed seed keeps the wobble the same on each repaint.
    drawRoughCard (g, bounds.reduced (4.0f), 401, 4.0f, 0.55f);

    g.setColour (Palette::gold.withAlpha (0.9f));
    g.fillRect (4.0f, 4.0f, w - 8.0f, 1.5f);

    // Drawn where the content frame's own two drips sit, which it leaves out meanwhile.
    const float px = (float) getX();
    // Subtracting the page's own x turns a position in the parent into one on this page.
    drawOrnament (g, 62.0f - px, 5.5f, 20.0f, Palette::magenta);
    drawOrnament (g, 97.0f - px, 5.5f, 34.0f, Palette::magenta);

    auto titleBlock = getLocalBounds().reduced (20);
    titleBlock = titleBlock.removeFromTop (juce::jmin (titleBlock.getHeight(), 52));
    const auto titleArea = titleBlock.removeFromTop (juce::jmin (titleBlock.getHeight(), 28));

    g.setColour (Palette::gold);
    g.setFont (Fonts::title (23.0f).withExtraKerningFactor (0.1f));
    g.drawText (processor.elixirName, titleArea, juce::Justification::centred, true);

    g.setColour (Palette::secondaryText);
    g.setFont (Fonts::italic (12.5f));
    g.drawText ("fresh from the cauldron; drag the wave straight into your DAW", titleBlock,
                juce::Justification::centred, true);

    g.setColour (Palette::background.withAlpha (0.45f));
    g.fillRect (waveArea);
    g.setColour (Palette::text.withAlpha (0.14f));
    g.drawRect (waveArea, 1);

    paintWave (g);
}

void ResultPage::paintWave (juce::Graphics& g) const
{
    const auto& overview = processor.elixirOverview;
    // Without an overview the file's location is left out too; past this point numPoints is at
    // least 1, which the limits below rely on.
    if (overview.empty())
        return;

    const int numPoints = (int) overview.size();
    const int x = waveArea.getX() + 14;
    const int y = waveArea.getY() + 18;
    const int columns = juce::jmax (waveArea.getWidth() - 28, 0);
    const int height = juce::jmax (waveArea.getHeight() - 36, 0);
    const int cy = y + height / 2;
    const int cx = x + columns / 2;

    g.setGradientFill (juce::ColourGradient (Palette::gold.withAlpha (0.1f), (float) cx, (float) cy,
                                             juce::Colours::transparentBlack, (float) cx, (float) (y - 30), true));
    g.fillRect (waveArea);

    const int m = juce::jmax (columns, 1);
    const float halfHeight = (float) height / 2.0f;
    const auto tipColour = Palette::gold.withAlpha (0.3f);

    for (int k = 0; k < m; ++k)
    {
        // Each column shows the highest of the points it spans, so short peaks survive narrowing.
        // With 100 points on 40 columns, column 1 reads points 2 to 5 and column 2 reads 5 to 7,
        // sharing the border point. With fewer points than columns, neighbours repeat a point.
        const int a = juce::jlimit (0, numPoints - 1, k * numPoints / m);
        const int b = juce::jlimit (a, numPoints - 1, (k + 1) * numPoints / m);

        float peak = 0.0f;
        for (int i = a; i <= b; ++i)
            peak = juce::jmax (peak, overview[(size_t) i]);

        // Silence still draws a thin line, as the half height never falls below one pixel.
        const float v = juce::jmax (peak * halfHeight, 1.0f);
        g.setColour (tipColour);
        g.drawVerticalLine (x + k, (float) cy - v - 2.5f, (float) cy + v + 2.5f);
        g.setColour (Palette::gold);
        g.drawVerticalLine (x + k, (float) cy - v, (float) cy + v);
    }

    const int h2 = juce::jmax (waveArea.getHeight() - 20, 0);
    const int lineHeight = juce::jmin (h2, 14);
    // The line of text ends 10 pixels above the bottom of waveArea: with y 76 and height 460, h2
    // is 440 and the text runs from 512 to 526.
    const juce::Rectangle<int> location (waveArea.getX() + 10, waveArea.getY() + 10 + h2 - lineHeight,
                                         juce::jmax (waveArea.getWidth() - 20, 0), lineHeight);
    g.setColour (Palette::secondaryText);
    g.setFont (Fonts::body (10.5f));
    g.drawText (locationText (processor.elixirFile), location, juce::Justification::centred, true);
}

//==============================================================================
void ResultPage::mouseDown (const juce::MouseEvent&)
{
    // Cleared on the press as well as on the release, so a gesture starts fresh even if the last
    // release never arrived here.
    dragStarted = false;
}

void ResultPage::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}

void ResultPage::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted)
        return;

    // The press itself must lie in the wave, so a drag that merely wanders in does nothing, and 7
    // pixels of travel still count as a click.
    if (! waveArea.contains (e.getMouseDownPosition()) || e.getDistanceFromDragStart() <= 7
        || ! processor.elixirFile.existsAsFile())
        return;

    // Set before the file is fetched, so a failure posts one message per press instead of one for
    // each further mouse move.
    dragStarted = true;

    const auto file = processor.getElixirFile();
    if (file.existsAsFile())
        dragFileOut (file);
    else
        post (couldNotWriteMessage (processor.getElixirFolder()));
}

void ResultPage::dragFileOut (const juce::File& file)
{
    // The false denies the receiver a move, so the elixir stays in its folder.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this, nullptr);
}

//==============================================================================
void ResultPage::saveWav()
{
    const auto elixir = processor.getElixirFile();
    if (elixir == juce::File())
    {
        post (couldNotWriteMessage (processor.getElixirFolder()));
        return;
    }

    const auto start = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (elixir.getFileName());
    // The chooser is a member because it must outlive this call while the dialog is open.
    chooser = std::make_unique<juce::FileChooser> ("Save your kick", start, "*.wav", true, false, nullptr);

    // The lambda holds its own copy of the elixir's path, and a pointer that turns null if the
    // page is deleted first.
    const juce::Component::SafePointer<ResultPage> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safeThis, elixir] (const juce::FileChooser& dialog)
                          {
                              saveWavChosen (safeThis, elixir, dialog.getResult());
                          });
}

void ResultPage::saveWavChosen (juce::Component::SafePointer<ResultPage> page,
                                const juce::File& elixir, const juce::File& chosen)
{
    if (page == nullptr || chosen == juce::File())
        return;

    // The dialog asked about replacing the chosen name only; a different file that the
    // changed extension happens to name is never replaced unasked.
    const auto target = chosen.withFileExtension ("wav");
    // Choosing the elixir itself succeeds without copying. Otherwise "kick.wav" may replace a
    // file, since the dialog asked about it, while "kick" becomes "kick.wav" and is refused if
    // that exists. A refusal and a failed copy give the same message.
    const bool ok = target == elixir
                    || ((target == chosen || ! target.exists()) && elixir.copyFileTo (target));

    page->post (ok ? "kick saved: " + target.getFileName()
                   : juce::String ("(!) could not save the kick there; try another folder"));
}
