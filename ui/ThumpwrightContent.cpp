/*
 * Lays out and draws the plug-in's main interface and turns its button clicks into calls on the
 * processor. The constructor wires up the children and ends with a setSize that triggers the
 * layout; after that, change broadcasts refresh the pages while a timer polls the processor and
 * updates the status line. A successful cook leads through the smoke overlay to the result page,
 * whose callback leads back. Background, rings and title are cached separately, and the finished
 * frame once more, keyed by its size and by which page shows. File dialogs run asynchronously and
 * end in static functions that first check that the content still exists.
 */
#include "ThumpwrightContent.h"
#include "Fonts.h"
#include "JuceCompat.h"
#include "Palette.h"
#include "RoughDrawing.h"
#include "engine/ThumpwrightProcessor.h"

namespace
{
constexpr int margin = 16;
constexpr int headerHeight = 56;
// What resized slices up: three columns of 92, each followed by a gap of 6, leave 94 for the
// master knob. Widening a column narrows that one.
constexpr int headerBlockWidth = 388;
constexpr int footerHeight = 22;
// Counted from the header's left edge, so the text starts 8 px clear of the emblem's 34 px box.
constexpr int titleIndent = 42;

const juce::String subtitleText ("// TRANSMUTATION ENGINE");
const juce::String taglineText ("mix your ingredients. cook your kick.");

/** A w x h rectangle centred in slot, halving with truncation. */
juce::Rectangle<int> centredIn (juce::Rectangle<int> slot, int w, int h)
{
    // A 92 x 34 button in a 92 x 56 slot lands 11 px down. Anything larger than its slot gets a
    // negative offset and overhangs it.
    return { slot.getX() + (slot.getWidth() - w) / 2, slot.getY() + (slot.getHeight() - h) / 2, w, h };
}
} // namespace

// Both pages are given the processor and callbacks into this class: the one passed to resultPage
// returns to the cauldron page, and the two onStatus hooks write to the status line.
ThumpwrightContent::ThumpwrightContent (ThumpwrightProcessor& p)
    : processor (p),
      cauldronPage (p),
      resultPage (p, [this] { showResultPage (false); })
{
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (cauldronPage);
    addChildComponent (resultPage);
    resultPage.onStatus = [this] (const juce::String& message) { showStatus (message); };
    cauldronPage.onStatus = [this] (const juce::String& message) { showStatus (message); };
    // Added after the pages, so the smoke is stacked in front of them.
    addChildComponent (smokeOverlay);

    setUpKnob (masterKnob, Palette::gold);
    // The attachment ties knob and parameter together both ways and must be destroyed before the
    // knob. The header declares the attachments after the knobs, which gives that order.
    masterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "master", masterKnob);

    masterCaption.setText ("MASTER", juce::dontSendNotification);
    setUpCaption (masterCaption);

    setUpKnob (punchKnob, Palette::magenta);
    punchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "punch", punchKnob);

    punchCaption.setText ("PUNCH", juce::dontSendNotification);
    setUpCaption (punchCaption);

    versionLabel.setText (juce::String ("v") + JucePlugin_VersionString, juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centredRight);
    versionLabel.setColour (juce::Label::textColourId, Palette::secondaryText);
    versionLabel.setFont (Fonts::body (9.5f).withExtraKerningFactor (0.12f));
    addAndMakeVisible (versionLabel);

    // drawButtonBackground gives a solid gold face only to exactly Palette::gold. These faint
    // tints, like the audition button's, therefore leave the face clear at rest, while cookButton
    // comes out filled.
    for (auto* button : { &saveFormulaButton, &loadButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Palette::gold.withAlpha (0.12f));
        button->setColour (juce::TextButton::textColourOffId, Palette::text);
        addAndMakeVisible (*button);
    }
    saveFormulaButton.onClick = [this] { saveFormulaClicked(); };
    loadButton.onClick = [this] { loadClicked(); };

    auditionButton.setColour (juce::TextButton::buttonColourId, Palette::gold.withAlpha (0.15f));
    auditionButton.setColour (juce::TextButton::textColourOffId, Palette::gold);
    auditionButton.onClick = [this] { auditionClicked(); };
    addAndMakeVisible (auditionButton);

    cookButton.setColour (juce::TextButton::buttonColourId, Palette::gold);
    cookButton.setColour (juce::TextButton::textColourOffId, Palette::background);
    cookButton.onClick = [this] { cookClicked(); };
    addAndMakeVisible (cookButton);

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, Palette::secondaryText);
    statusLabel.setFont (Fonts::italic (12.0f));
    addAndMakeVisible (statusLabel);

    // The knobs built their text boxes before they had a parent; rebuild them in our look.
    sendLookAndFeelChange();

    // Broadcasts and timer ticks both arrive on the message thread, so their handlers may touch
    // components directly.
    processor.addChangeListener (this);
    startTimer (pollIntervalMs);
    // Stays after the set-up because it calls resized, which places the children added above.
    setSize (designWidth, designHeight);
}

ThumpwrightContent::~ThumpwrightContent()
{
    // Components keep only a pointer to their look-and-feel, so it is cleared while the member
    // still exists. The processor outlives the interface and would otherwise go on calling a
    // destroyed listener.
    setLookAndFeel (nullptr);
    processor.removeChangeListener (this);
}

void ThumpwrightContent::setUpKnob (juce::Slider& knob, juce::Colour accent)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The false leaves the box editable. Of the 42 px a knob gets under its caption, the box takes
    // 16 and the dial 26.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 16);
    knob.setColour (juce::Slider::rotarySliderFillColourId, accent);
    knob.setColour (juce::Slider::thumbColourId, accent);
    knob.setColour (juce::Slider::textBoxTextColourId, Palette::text);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (knob);
}

void ThumpwrightContent::setUpCaption (juce::Label& caption)
{
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::secondaryText);
    caption.setFont (Fonts::bodyBold (10.5f));
    addAndMakeVisible (caption);
}

//==============================================================================
void ThumpwrightContent::resized()
{
    // Each removeFrom call shrinks the rectangle it is called on, so the order of the slices is
    // the layout. At 820 x 780 the header spans y 16 to 72, the footer 742 to 764, and the pages
    // get 788 x 658 from y 80.
    auto area = getLocalBounds().reduced (margin);

    auto header = area.removeFromTop (headerHeight);
    auto block = header.removeFromRight (juce::jmin (header.getWidth(), headerBlockWidth));

    auditionButton.setBounds (centredIn (block.removeFromLeft (92), 92, 34));
    block.removeFromLeft (6);
    cookButton.setBounds (centredIn (block.removeFromLeft (92), 92, 38));
    block.removeFromLeft (6);

    auto punchColumn = block.removeFromLeft (92);
    punchCaption.setBounds (punchColumn.removeFromTop (14));
    punchKnob.setBounds (punchColumn);
    block.removeFromLeft (6);

    masterCaption.setBounds (block.removeFromTop (14));
    masterKnob.setBounds (block);

    // Sliced from the right, so the status line takes what is left: x 16 to 540 at the design
    // width.
    auto footer = area.removeFromBottom (footerHeight);
    saveFormulaButton.setBounds (footer.removeFromRight (112));
    footer.removeFromRight (6);
    loadButton.setBounds (footer.removeFromRight (62));
    footer.removeFromRight (10);
    versionLabel.setBounds (footer.removeFromRight (74));
    statusLabel.setBounds (footer);

    area.removeFromBottom (4);
    area.removeFromTop (8);
    // Both pages share one area, since showResultPage shows one and hides the other.
    cauldronPage.setBounds (area);
    resultPage.setBounds (area);

    smokeOverlay.setBounds (getLocalBounds());
}

//==============================================================================
void ThumpwrightContent::paint (juce::Graphics& g)
{
    // The frame never moves. Where it lands unscaled on whole pixels it is drawn once into
    // an image and then copied, with the very same pixels, so a repaint of the cauldron or
    // of a control above the frame costs one copy of that area, not the frame's drawing.
    if (JuceCompat::drawsOnWholePixels (g))
        g.drawImageAt (getFrameImage(), 0, 0);
    else
        paintFrame (g);
}

// The opaque background has to come first. Anything drawn from here that can change must also be
// tested in getFrameImage, or the cached frame goes stale.
void ThumpwrightContent::paintFrame (juce::Graphics& g)
{
    paintBackground (g);
    paintRings (g);
    paintHeader (g);
}

const juce::Image& ThumpwrightContent::getFrameImage()
{
    // An image needs at least one pixel each way, even while the component has no size.
    const int w = juce::jmax (1, getWidth());
    const int h = juce::jmax (1, getHeight());
    // The condition under which paintHeader draws its drips, so switching pages makes the cached
    // frame out of date.
    const bool ornaments = ! resultPage.isVisible();

    if (! frameImage.isValid() || frameImage.getWidth() != w || frameImage.getHeight() != h
        || frameImageHasOrnaments != ornaments)
    {
        frameImage = juce::Image (juce::Image::RGB, w, h, false);
        frameImageHasOrnaments = ornaments;
        juce::Graphics frame (frameImage);
        paintFrame (frame);
    }

    return frameImage;
}

void ThumpwrightContent::paintBackground (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    // Rendered once per device-pixel size, so the specks stay crisp on any scale.
    const float scale = juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    // At a scale of 1.5 the image is 1230 x 1170. Below 1 the scale is held at 1, so a window
    // shrunk to 0.8 still uses 820 x 780 pixels, drawn smaller.
    const int iw = juce::jmax (1, juce::roundToInt ((float) w * scale));
    const int ih = juce::jmax (1, juce::roundToInt ((float) h * scale));

    if (! backgroundImage.isValid() || backgroundImage.getWidth() != iw || backgroundImage.getHeight() != ih)
    {
        backgroundImage = juce::Image (juce::Image::RGB, iw, ih, false);
        juce::Graphics ig (backgroundImage);
        ig.fillAll (Palette::background);
        // Drawing is in component coordinates from here on, so the specks keep their places
        // whatever the scale.
        ig.addTransform (juce::AffineTransform::scale (scale));

        // The fixed seed brings back the same pattern at each rebuild. A speck uses four numbers
        // in turn, so one more draw in the loop would change the specks that follow.
        juce::Random random (7);

        for (int i = 0; i < 130; ++i)
        {
            const float x = random.nextFloat() * (float) w;
            const float y = random.nextFloat() * (float) h;
            // About one speck in eight gets the larger size; alpha runs from 0.03 to just under
            // 0.14.
            const float size = random.nextFloat() < 0.12f ? 1.4f : 0.8f;
            const float alpha = random.nextFloat() * 0.11f + 0.03f;
            ig.setColour (Palette::text.withAlpha (alpha));
            ig.fillEllipse (x, y, size, size);
        }
    }

    // Undoes the enlargement: 1230 pixels at 1/1.5 span 820 units again.
    g.drawImageTransformed (backgroundImage, juce::AffineTransform::scale (1.0f / scale));
}

void ThumpwrightContent::paintRings (juce::Graphics& g)
{
    if (! ringsImage.isValid())
        ringsImage = sharedRingsImage (760, 9, 3);

    g.setOpacity (0.085f);
    // Centred across the width, but vertically on y 250 whatever the height.
    g.drawImageAt (ringsImage, getWidth() / 2 - ringsImage.getWidth() / 2, 250 - ringsImage.getHeight() / 2);
    g.setOpacity (1.0f);
}

// Sets the glyphs at the origin, stretches them and only then moves them, so the left edge stays
// at titleX and a point 100 px along ends at titleX + 112. The shadow is copied from the outline
// after bending, so both bend alike. paintHeader calls this only while titlePath is empty; a
// resize does not rebuild it.
void ThumpwrightContent::makeTitlePaths (float titleX, float baselineY)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (Fonts::title (32.0f).withExtraKerningFactor (0.03f), "THUMPWRIGHT", 0.0f, 0.0f);

    juce::Path outline;
    glyphs.createPath (outline);
    outline.applyTransform (juce::AffineTransform::scale (1.12f, 1.0f).translated (titleX, baselineY));

    titlePath = wobblePath (outline, 17, 2.0f, 1.4f);
    titleShadowPath = titlePath;
    titleShadowPath.applyTransform (juce::AffineTransform::translation (2.5f, 2.5f));
}

void ThumpwrightContent::paintHeader (juce::Graphics& g)
{
    const int w = getWidth();
    const auto header = getLocalBounds().reduced (margin).removeFromTop (headerHeight);
    auto upper = header;
    const auto titleRow = upper.removeFromTop (30);
    const auto subtitleStrip = upper;
    const auto emblemBox = titleRow.withWidth (juce::jmin (34, titleRow.getWidth()));
    const int textX = header.getX() + titleIndent;

    // Emblem: a triangle in a circle.
    g.setColour (Palette::gold);
    const auto emblem = emblemBox.toFloat().reduced (4.0f, 2.0f);
    // The 34 x 30 box shrinks to 26 x 26, which gives a radius of 13 around (33, 31).
    const float r = juce::jmin (emblem.getWidth(), emblem.getHeight()) / 2.0f;
    const auto centre = emblem.getCentre();
    g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.2f);

    // The factors 0.866 and 0.5 are the sine and cosine of 60 degrees, so the triangle is
    // equilateral, with its corners 8.58 px from the centre.
    const float r2 = 0.66f * r;
    juce::Path triangle;
    triangle.addTriangle (centre.x, centre.y - r2,
                          centre.x + 0.866f * r2, centre.y + 0.5f * r2,
                          centre.x - 0.866f * r2, centre.y + 0.5f * r2);
    g.strokePath (triangle, juce::PathStrokeType (1.2f));

    // Title: bent once, cached, with a gold shadow under the magenta.
    if (titlePath.isEmpty())
        makeTitlePaths ((float) textX, (float) (titleRow.getBottom() - 3));

    g.setColour (Palette::gold);
    g.fillPath (titleShadowPath);
    g.setColour (Palette::magenta);
    g.fillPath (titlePath);

    // Subtitle, a small diamond, then the tagline.
    const auto subtitleFont = Fonts::bodyBold (10.0f).withExtraKerningFactor (0.14f);
    const int textWidth = juce::jmax (0, header.getWidth() - titleIndent);
    g.setColour (Palette::bronze);
    g.setFont (subtitleFont);
    g.drawText (subtitleText, juce::Rectangle<int> (textX, subtitleStrip.getY(), textWidth, 26),
                juce::Justification::centredLeft, true);

    // Measured in the subtitle's own font so that what follows moves with the text. If tw is 150,
    // the subtitle ends at x 208, the diamond spans 219 to 225 and the tagline starts at 234.
    const int tw = juce::roundToInt (JuceCompat::stringWidth (subtitleFont, subtitleText));
    const float dx = (float) (textX + tw + 14);
    const float dy = (float) subtitleStrip.getCentreY();
    juce::Path diamond;
    diamond.startNewSubPath (dx, dy - 3.0f);
    diamond.lineTo (dx + 3.0f, dy);
    diamond.lineTo (dx, dy + 3.0f);
    diamond.lineTo (dx - 3.0f, dy);
    diamond.closeSubPath();
    g.strokePath (diamond, juce::PathStrokeType (1.0f));

    g.setColour (Palette::secondaryText);
    g.setFont (Fonts::italic (12.5f));
    g.drawText (taglineText,
                juce::Rectangle<int> (textX + tw + 26, subtitleStrip.getY(), juce::jmax (0, textWidth - tw - 26), 26),
                juce::Justification::centredLeft, true);

    // Rule line under the header, with two ink drips while the cauldron shows.
    g.setColour (Palette::gold.withAlpha (0.7f));
    // y 76 is the middle of the gap between the header, which ends at 72, and the pages, which
    // start at 80. It is a fixed figure, so a change to headerHeight has to be carried over here.
    g.strokePath (roughLine ({ 24.0f, 76.0f }, { (float) w - 24.0f, 76.0f }, 19, 0.9f, 12.0f), juce::PathStrokeType (1.0f));

    if (! resultPage.isVisible())
    {
        drawOrnament (g, 62.0f, 76.0f, 20.0f, Palette::magenta);
        drawOrnament (g, 97.0f, 76.0f, 34.0f, Palette::magenta);
    }
}

//==============================================================================
void ThumpwrightContent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The source is not looked at: whatever a broadcast was sent for, it gets the full refresh.
    cauldronPage.rebuildSlots();
    cauldronPage.refreshLocks();
    resultPage.repaint();
}

void ThumpwrightContent::timerCallback()
{
    // Polled first, so a phaseText changed by the poll shows on this tick and not 400 ms later.
    processor.pollForChanges();
    refreshStatusLine (juce::Time::getMillisecondCounter());
}

void ThumpwrightContent::refreshStatusLine (juce::uint32 nowMs)
{
    // A message shown at 10000 ms holds until 12500: a tick at 12400 leaves it and the one at
    // 12800 brings the verdict back. It can thus outlast its hold by about one poll.
    if (nowMs < statusHoldUntilMs)
        return;

    // The colour is set along with the text because showStatusAt leaves the label gold.
    const auto& verdict = processor.phaseText;
    statusLabel.setText (verdict, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId,
                           verdict.startsWith (alertMarker) ? Palette::gold : Palette::secondaryText);
}

void ThumpwrightContent::showStatus (const juce::String& message)
{
    showStatusAt (message, juce::Time::getMillisecondCounter());
}

void ThumpwrightContent::showStatusAt (const juce::String& message, juce::uint32 nowMs)
{
    // A new message replaces the one being held and starts the hold afresh.
    statusMessage = message;
    statusHoldUntilMs = nowMs + statusMessageDurationMs;
    statusLabel.setText (statusMessage, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, Palette::gold);
}

void ThumpwrightContent::showResultPage (bool show)
{
    cauldronPage.setVisible (! show);
    resultPage.setVisible (show);
    resultPage.repaint();
    // The drips are placed at y 76, above the pages' top edge, so repainting the pages' area alone
    // would not update them fully.
    repaint();
}

//==============================================================================
void ThumpwrightContent::auditionClicked()
{
    // Only raises a flag for the processor. A second click while it is still set adds nothing.
    processor.auditionPending.exchange (true);
}

void ThumpwrightContent::cookClicked()
{
    if (processor.cook())
    {
        // The page switch is handed to the overlay as a callback, so it happens when the overlay
        // calls it and not at the click.
        smokeOverlay.play ([this] { showResultPage (true); });
        return;
    }

    // cookStatus is compared as an integer, hence the casts. A status without a case of its own
    // gets the empty cauldron message, so a new kind of failure needs a case here.
    switch (processor.cookStatus)
    {
        case (int32_t) CookStatus::nothingToHear:
            showStatus ("(!) nothing to hear: every layer is muted, at zero, or trimmed to silence");
            break;
        case (int32_t) CookStatus::writeFailed:
            showStatus (ResultPage::couldNotWriteMessage (processor.getElixirFolder()));
            break;
        default:
            showStatus ("(!) the cauldron is empty; add ingredients first");
            break;
    }
}

juce::File ThumpwrightContent::getFormulaFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Thumpwright");
}

juce::File ThumpwrightContent::getLoadStartFolder()
{
    auto folder = getFormulaFolder();
    // Climbs one level at a time, from a missing Thumpwright to Documents if that exists. A root
    // is its own parent, and the second test ends the loop there.
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

void ThumpwrightContent::saveFormulaClicked()
{
    const auto folder = getFormulaFolder();
    folder.createDirectory(); // a failure shows when the write fails

    // Kept in a member because launchAsync returns at once and the chooser has to live until the
    // dialog closes.
    fileChooser = std::make_unique<juce::FileChooser> ("Seal this formula", folder.getChildFile ("MyKick.kickformula"),
                                                       "*.kickformula", true, false, nullptr);

    // The content may be deleted while the dialog is open. The SafePointer then turns null, where
    // a captured this would dangle.
    const SafePointer<ThumpwrightContent> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safeThis] (const juce::FileChooser& dialog) { saveFormulaChosen (safeThis, dialog.getResult()); });
}

void ThumpwrightContent::saveFormulaChosen (SafePointer<ThumpwrightContent> content, const juce::File& chosen)
{
    if (content == nullptr || chosen == juce::File())
        return;

    // The dialog asked about replacing the chosen name only; a different file that the
    // changed extension happens to name is never replaced unasked.
    const auto target = chosen.withFileExtension ("kickformula");
    // Choosing "bass.v2" gives the target "bass.kickformula". If that file exists, the && stops
    // before saveFormula and the failure message shows; if not, it is written.
    const bool written = (target == chosen || ! target.exists()) && content->processor.saveFormula (target);

    content->showStatus (written ? "formula sealed: " + chosen.getFileNameWithoutExtension()
                                 : juce::String ("(!) could not write the formula file"));
}

void ThumpwrightContent::loadClicked()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Open a formula", getLoadStartFolder(), "*.kickformula",
                                                       true, false, nullptr);

    const SafePointer<ThumpwrightContent> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& dialog) { loadFormulaChosen (safeThis, dialog.getResult()); });
}

void ThumpwrightContent::loadFormulaChosen (SafePointer<ThumpwrightContent> content, const juce::File& chosen)
{
    // A cancelled dialog returns an empty File, which does not exist, so it ends here without a
    // message, as does a typed name that matches no file.
    if (content == nullptr || ! chosen.existsAsFile())
        return;

    if (! content->processor.loadFormula (chosen))
    {
        content->showStatus ("(!) that flask was empty, not a valid formula");
        return;
    }

    // Missing samples do not count as a failed load. The count is read after loading, so it
    // describes the new formula.
    const int missing = content->processor.getNumMissingSamples();
    if (missing == 0)
        content->showStatus ("formula loaded: " + chosen.getFileNameWithoutExtension());
    else
        content->showStatus ("(!) formula loaded; " + juce::String (missing)
                             + (missing == 1 ? " sample is" : " samples are") + " missing, click the slot to find it");
}
