/*
 * Builds, lays out and paints one slot's card from the settings table. Three sorted lists of
 * settings fix the index of each knob, lock and toggle, so the control arrays and these lists must
 * be walked in step. The page flag decides what is visible and where it stands: after it changes,
 * visibility and layout both have to be redone. Layout also stores the drop area and the clear
 * mark, which painting and mouse handling then read. A drop and the file dialog both end in the
 * processor's loadSample, whose result goes to the owner's callbacks.
 */
#include "SlotComponent.h"
#include "Fonts.h"
#include "JuceCompat.h"
#include "Palette.h"
#include "RoughDrawing.h"
#include "engine/SampleFormats.h"
#include "engine/ThumpwrightProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
bool shownOn (const SlotSetting& setting, CardPage page)
{
    return setting.page == page || setting.page == CardPage::both;
}

/** The settings that pass `include`, in the card's order: the mix page's first, then those on both
    pages, then the edit page's, each page by its card order. */
template <size_t N>
std::array<const SlotSetting*, N> onCard (bool (*include) (const SlotSetting&))
{
    // Entries start as null and are filled from the front. Settings with the same page and place
    // keep their order in slotSettings; a cardOrder outside 0 to numSlotKeys - 1 is never picked
    // up.
    std::array<const SlotSetting*, N> onCard {};
    size_t n = 0;
    for (const auto page : { CardPage::mix, CardPage::both, CardPage::edit })
        for (int place = 0; place < numSlotKeys; ++place)
            for (const auto& setting : slotSettings)
                if (setting.page == page && setting.cardOrder == place && include (setting))
                    onCard[n++] = &setting;
    // N has to match the number of settings that pass: with fewer, null entries remain for the
    // constructor to dereference, and with more, the loop has already written past the end.
    jassert (n == N);
    return onCard;
}

// knobs, captions and knobAttachments share the index of this list. A setting with both a knob and
// a lock can have a different index in each list, so locks are looked up by key instead.
const auto knobSettings = onCard<SlotComponent::numKnobs> (SlotSettingTable::hasKnob);
const auto lockSettings = onCard<SlotComponent::numLocks> (SlotSettingTable::isLockable);
const auto toggleSettings = onCard<SlotComponent::numToggles> (SlotSettingTable::hasToggle);

/** The knob rows of both pages: the first row's knobs are the large ones. A page with fewer rows
    leaves the others empty, so the toggle row stands at the same height on both pages. */
struct KnobRowSize
{
    // Heights in pixels. A whole row is their sum: 14 + 76 = 90 for the first, 13 + 62 = 75 for a
    // later one.
    int captionHeight, knobHeight;
};

constexpr KnobRowSize firstKnobRow { 14, 76 };
constexpr KnobRowSize laterKnobRow { 13, 62 };

// Takes the highest cardRow over both pages, not just the visible one, so resized() walks the same
// number of rows on either page. Rows count from 0: a highest cardRow of 1 gives 2.
int numKnobRows()
{
    int rows = 0;
    for (const auto* setting : knobSettings)
        rows = juce::jmax (rows, setting->cardRow + 1);
    return rows;
}

/** The card's knobs on one row of one page, left to right. */
std::vector<int> knobsInRow (CardPage page, int row)
{
    // Holds indices into knobSettings, in that list's order. On the edit page, knobs shared by
    // both pages therefore stand to the left of those that belong to it alone.
    std::vector<int> knobs;
    for (int i = 0; i < SlotComponent::numKnobs; ++i)
        if (shownOn (*knobSettings[(size_t) i], page) && knobSettings[(size_t) i]->cardRow == row)
            knobs.push_back (i);
    return knobs;
}

constexpr int lockSize = 13;

int textWidth (const juce::Font& font, const juce::String& text)
{
    return juce::roundToInt (JuceCompat::stringWidth (font, text));
}
} // namespace

SlotComponent::SlotComponent (ThumpwrightProcessor& p, int index, const juce::String& slotName,
                              const juce::String& slotTagLine, juce::Colour slotColour)
    : processor (p), slotIndex (index), name (slotName), tagLine (slotTagLine), colour (slotColour)
{
    for (auto& knob : knobs)
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    // Each lock is given its setting's key here, which findLockButton() later matches against.
    for (size_t i = 0; i < lockButtons.size(); ++i)
        lockButtons[i] = std::make_unique<LockButton> (processor, lockSettings[i]->key, slotIndex, colour);

    for (size_t i = 0; i < knobs.size(); ++i)
        setupKnob (knobs[i], captions[i], knobSettings[i]->caption, knobSettings[i]->valueBoxWidth);

    // The parameter id combines the setting's key with the slot index, so the same knob on another
    // card moves another parameter. The attachment keeps knob and parameter equal in both
    // directions.
    for (size_t i = 0; i < knobs.size(); ++i)
        knobAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.apvts, slotParameterId (knobSettings[i]->key, slotIndex), knobs[i]);

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        const auto& setting = *toggleSettings[i];
        // The button is created in place, so the entries of toggles are null until this loop has
        // run; the attachments below dereference them.
        auto& toggle = *(toggles[i] = std::make_unique<juce::ToggleButton> (setting.name));
        toggle.setColour (juce::ToggleButton::textColourId, Palette::text);
        // Mute silences the slot: its tick warns in magenta rather than the slot's colour.
        toggle.setColour (juce::ToggleButton::tickColourId, setting.index == keyMute ? Palette::magenta : colour);
        toggle.setColour (juce::ToggleButton::tickDisabledColourId, Palette::muted);
        addAndMakeVisible (toggle);
    }

    for (size_t i = 0; i < toggles.size(); ++i)
        toggleAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.apvts, slotParameterId (toggleSettings[i]->index, slotIndex), *toggles[i]);

    // Added after the knobs, so a lock lies in front of the corner of its knob's cell.
    for (auto& lock : lockButtons)
        addAndMakeVisible (*lock);

    pageButton.setColour (juce::TextButton::buttonColourId, Palette::gold.withAlpha (0.12f));
    pageButton.setColour (juce::TextButton::textColourOffId, Palette::text);
    pageButton.setTooltip ("Shaping: attack, decay, pitch drop, trim, reverse, gain");
    // Capturing this is sound because the button is a member and cannot outlive the card.
    pageButton.onClick = [this] { switchPage(); };
    addAndMakeVisible (pageButton);

    // Only settings flagged as moving the waveform ask for a redraw. The callbacks are set after
    // the attachments, so the initial value an attachment sends to its control does not trigger
    // one.
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobSettings[i]->movesWaveform)
            knobs[i].onValueChange = [this] { repaintStrip(); };
    for (size_t i = 0; i < toggles.size(); ++i)
        if (toggleSettings[i]->movesWaveform)
            toggles[i]->onClick = [this] { repaintStrip(); };

    // addAndMakeVisible() has shown the controls of both pages; this hides those that are not on
    // the mix page, where a new card starts.
    showEditPage();
}

SlotComponent::~SlotComponent() = default;

void SlotComponent::setupKnob (juce::Slider& slider, juce::Label& caption, const juce::String& text, int valueBoxWidth)
{
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.setColour (juce::Slider::thumbColourId, colour);
    slider.setColour (juce::Slider::textBoxTextColourId, Palette::text);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    // The false leaves the value box editable, so a value can be typed as well as dragged.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, 14);
    addAndMakeVisible (slider);

    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::secondaryText);
    caption.setFont (Fonts::body (9.5f).withExtraKerningFactor (0.16f));
    addAndMakeVisible (caption);
}

void SlotComponent::refreshLocks()
{
    for (auto& lock : lockButtons)
        lock->refresh();
}

// Matches the key against toggleSettings, whose indices are those of toggles. A key without a
// toggle stops a debug build; a release build returns the first toggle, so the reference is valid
// but belongs to another setting.
juce::ToggleButton& SlotComponent::getToggle (SlotKey key)
{
    for (size_t i = 0; i < toggles.size(); ++i)
        if (toggleSettings[i]->index == key)
            return *toggles[i];
    jassertfalse; // the card shows no toggle for this key
    return *toggles.front();
}

// A null result is normal: it means the setting has no lock, and the layout code relies on that to
// skip it.
LockButton* SlotComponent::findLockButton (const juce::String& key)
{
    for (auto& lock : lockButtons)
        if (lock->getKey() == key)
            return lock.get();
    return nullptr;
}

// Repaints the parent rather than the card. The time span comes from the processor and is shared,
// so a change to one slot can rescale the waveforms on the neighbouring cards. Without a parent
// nothing happens.
void SlotComponent::repaintStrip()
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}

//==============================================================================
void SlotComponent::switchPage()
{
    // The flag flips first because both showEditPage() and resized() read it. resized() is called
    // by hand, since the card's size has not changed and JUCE would not call it.
    editPage = ! editPage;
    pageButton.setButtonText (editPage ? "MIX" : "EDIT"); // always names the other page
    showEditPage();
    resized();
    repaint();
}

void SlotComponent::showEditPage()
{
    // Sets visibility only; positions come from resized(), which skips the toggles of the hidden
    // page.
    const auto page = editPage ? CardPage::edit : CardPage::mix;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].setVisible (shownOn (*knobSettings[i], page));
        captions[i].setVisible (shownOn (*knobSettings[i], page));
    }

    for (size_t i = 0; i < lockButtons.size(); ++i)
        lockButtons[i]->setVisible (shownOn (*lockSettings[i], page));

    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setVisible (shownOn (*toggleSettings[i], page));
}

// Takes one row off the top of area, which the caller sees shrink. cells must not be empty,
// because the width is divided by its size. Three cells in 200 px get 66 px each, and the last 2
// px stay unused.
void SlotComponent::layoutKnobRow (juce::Rectangle<int>& area, int captionHeight, int knobHeight, const std::vector<int>& cells)
{
    // When space runs out the caption is served first: with 20 px left for a 14 + 76 row, the
    // caption gets 14 and the knob 6.
    const int rowHeight = juce::jmin (captionHeight + knobHeight, area.getHeight());
    const auto row = area.removeFromTop (rowHeight);
    const int numCells = (int) cells.size();
    const int cellWidth = row.getWidth() / numCells;
    const int caption = juce::jmin (captionHeight, rowHeight);

    int x = row.getX();
    for (const int cell : cells)
    {
        const int w = juce::jmin (cellWidth, row.getRight() - x);
        const auto knob = (size_t) cell;

        // The lock sits in the top right corner of the cell: it starts 15 px before the edge and
        // is 13 wide, leaving 2 px.
        if (auto* lock = findLockButton (knobSettings[knob]->key))
            lock->setBounds (x + w - 15, row.getY(), lockSize, lockSize);

        // The caption lies along the bottom of the row, with the knob filling what is above it.
        captions[knob].setBounds (x, row.getBottom() - caption, w, caption);
        knobs[knob].setBounds (x, row.getY(), w, rowHeight - caption);
        x += w;
    }
}

// Cuts strips off the top in the order they appear on the card, so moving one step shifts
// everything after it. With the 12 px margin and the 42 px header, the drop area runs from y = 54
// to 142.
void SlotComponent::resized()
{
    auto area = getLocalBounds().reduced (12);

    pageButton.setBounds (getWidth() - 70, 13, 46, 16);

    area.removeFromTop (42); // the painted header
    dropArea = area.removeFromTop (88);
    // A 16 px square, 2 px in from the top and right edges of the drop area. It has to stay inside
    // that area, since mouseUp() ignores clicks outside it.
    clearMark = { dropArea.getRight() - 18, dropArea.getY() + 2, 16, 16 };
    area.removeFromTop (4);

    const auto page = editPage ? CardPage::edit : CardPage::mix;

    for (int row = 0; row < numKnobRows(); ++row)
    {
        const auto size = row == 0 ? firstKnobRow : laterKnobRow;
        const auto cells = knobsInRow (page, row);

        // Besides keeping the height, this branch keeps an empty list away from layoutKnobRow(),
        // which would divide by zero.
        if (cells.empty())
            area.removeFromTop (size.captionHeight + size.knobHeight); // the other page's row
        else
            layoutKnobRow (area, size.captionHeight, size.knobHeight, cells);
    }

    area.removeFromTop (2);
    auto toggleRow = area.removeFromTop (22);
    // After this cut toggleRow itself is the right half. An odd pixel goes there: 177 px split
    // into 88 and 89.
    const auto left = toggleRow.removeFromLeft (toggleRow.getWidth() / 2);

    for (size_t i = 0; i < toggles.size(); ++i)
    {
        const auto& setting = *toggleSettings[i];
        auto& toggle = *toggles[i];
        if (! shownOn (setting, page))
            continue;

        // Tested first, so a toggle on the right fills its half and only one on the left has its
        // lock placed here.
        if (setting.toggle == CardToggle::right)
        {
            toggle.setBounds (toggleRow);
        }
        else if (auto* lock = findLockButton (setting.key))
        {
            // As wide as its text, so its lock sits just after it.
            const auto text = juce::String (setting.name).toUpperCase();
            // A text 40 px wide gives a toggle of 62 px, and the lock starts at 58, overlapping
            // its end by 4 px. The width is measured on the upper-case text with its letter
            // spacing.
            const int w = textWidth (Fonts::body (10.0f).withExtraKerningFactor (0.14f), text);
            toggle.setBounds (left.getX(), toggleRow.getY(), juce::jmax (w + 22, 0), toggleRow.getHeight());
            lock->setBounds (toggle.getRight() - 4, toggleRow.getY() - 1, lockSize, lockSize);
        }
        else
        {
            toggle.setBounds (left);
        }
    }
}

//==============================================================================
void SlotComponent::paint (juce::Graphics& g)
{
    drawRoughCard (g, getLocalBounds().toFloat().reduced (4.0f), slotIndex + 300, 4.0f, 0.55f);

    g.setColour (colour.withAlpha (0.9f));
    g.fillRect (4.0f, 4.0f, (float) getWidth() - 8.0f, 1.5f);

    paintHeader (g);

    const bool hasName = processor.getSampleName (slotIndex).isNotEmpty();
    const auto drop = dropArea.toFloat();

    g.setColour (Palette::background.withAlpha (0.45f));
    g.fillRect (drop);

    juce::Path border;
    // The half pixel inset centres a 1 px line on whole pixels, which keeps the border sharp. The
    // sizes are held at 0 or more for a card that has not been laid out yet.
    border.addRectangle (drop.getX() + 0.5f, drop.getY() + 0.5f,
                         juce::jmax (drop.getWidth() - 1.0f, 0.0f), juce::jmax (drop.getHeight() - 1.0f, 0.0f));
    const float dashes[] = { 4.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (dragHover ? 1.6f : 1.0f).createDashedStroke (dashed, border, dashes, 2, {}, 1.0f);
    g.setColour (dragHover || hasName ? colour : Palette::text.withAlpha (0.2f));
    g.fillPath (dashed);

    // A waveform needs both a name and a non-empty overview. While a file hovers over a card with
    // a missing sample, the last branch takes over and shows the invitation to release; a loaded
    // card keeps its waveform and only its border changes.
    if (! processor.getOverview (slotIndex).empty() && hasName)
    {
        paintWaveform (g);
        paintLoadedTexts (g);
        paintClearMark (g);
    }
    else if (processor.getMissingFileName (slotIndex).isNotEmpty() && ! dragHover)
    {
        paintMissing (g);
        paintClearMark (g);
    }
    else
    {
        paintEmpty (g);
    }
}

void SlotComponent::paintHeader (juce::Graphics& g)
{
    auto header = getLocalBounds().reduced (14, 12).removeFromTop (40);
    const auto nameLine = header.removeFromTop (19);

    g.setColour (colour);
    g.setFont (Fonts::title (19.0f).withExtraKerningFactor (0.06f));
    g.drawText (name.toUpperCase(), nameLine, juce::Justification::centredLeft, true);
    g.fillRect (nameLine.getX(), nameLine.getBottom() + 3, 34, 2);

    g.setColour (Palette::secondaryText);
    g.setFont (Fonts::italic (11.5f));
    g.drawText (tagLine, header.getX(), nameLine.getBottom() + 7, header.getWidth(), juce::jmax (header.getHeight() - 7, 0),
                juce::Justification::centredLeft, true);
}

// Works column by column: pixel to time on the shared axis, time to source sample, sample to
// overview bin. It expects a non-empty overview, which paint() checks, as the last bin index would
// otherwise be -1.
void SlotComponent::paintWaveform (juce::Graphics& g)
{
    const auto info = processor.getSlotInfo (slotIndex);
    const auto& overview = processor.getOverview (slotIndex);
    const double numSamples = info.numSamples;
    // At 48000 Hz and a ratio of 1 this is 48; a ratio of 2 gives 96, so the same sample is drawn
    // half as wide.
    const double perMs = info.pitchRatio * info.sampleRate * 0.001; // source samples played per millisecond
    // The sign of the offset picks one of two effects, and the other stays 0. +20 ms delays the
    // start by 20 ms; -20 ms at 48 samples per ms starts at once but skips the first 960 samples.
    const double delay = juce::jmax ((double) info.offsetMs, 0.0);
    const double skip = juce::jmax (-(double) info.offsetMs, 0.0) * perMs;
    const double span = processor.getDisplayLengthMs();
    const int numBins = (int) overview.size();

    const int x0 = dropArea.getX() + 8;
    const int plotW = juce::jmax (dropArea.getWidth() - 16, 1);
    const int top = dropArea.getY() + 14;
    const int plotH = juce::jmax (dropArea.getHeight() - 28, 0);
    const float centreY = (float) (top + plotH / 2);
    const float halfH = (float) plotH * 0.5f;

    // Each of these is a divisor further down, so without a positive value there is nothing to
    // plot.
    if (numSamples <= 0.0 || perMs <= 0.0 || span <= 0.0)
        return;

    g.setColour (Palette::text.withAlpha (0.12f));
    // One grid line per 100 ms, leaving out both ends: a span of 450 ms gets four lines, one of
    // 100 ms none.
    for (double t = 100.0; t < span; t += 100.0)
        g.drawVerticalLine (x0 + (int) (t / span * plotW), (float) top, (float) (top + plotH));

    const auto glow = colour.withAlpha (0.3f);
    for (int i = 0; i < plotW; ++i)
    {
        const double t0 = i * span / plotW;
        const double t1 = (i + 1) * span / plotW;
        if (t1 <= delay)
            continue; // the slot has not started yet

        // The column in which the slot starts begins before the delay is over; clamping to 0 makes
        // it read from the first played sample.
        const double s0 = juce::jmax (t0 - delay, 0.0) * perMs + skip;
        if (s0 >= numSamples)
            break; // the sample has ended on the shared axis

        const double s1 = (t1 - delay) * perMs + skip;
        // Clamped before the conversion, so a far-off position cannot overflow the integer.
        const double lastBin = numBins - 1;
        // With 200 columns over 400 ms and 48 samples per ms, column 10 covers 20 to 22 ms, or
        // samples 960 to 1056. Out of 9600 samples in 100 bins, that is bins 10 to 11, both
        // included.
        const int b0 = (int) juce::jlimit (0.0, lastBin, std::trunc (s0 / numSamples * numBins));
        const int b1 = juce::jmax (b0, (int) juce::jlimit (0.0, lastBin, std::trunc (s1 / numSamples * numBins)));

        float peak = 0.0f;
        // The loudest bin wins, so a short hit stays visible when several bins share one column.
        // With fewer bins than columns, neighbouring columns repeat a bin.
        for (int b = b0; b <= b1; ++b)
            peak = juce::jmax (peak, overview[(size_t) b]);
        // Silence still draws at least 1 px either way, so the sample's length can be read from
        // the line.
        const float a = juce::jmax (peak * halfH, 1.0f);

        const int x = x0 + i;
        g.setColour (glow);
        g.drawVerticalLine (x, centreY - a - 2.5f, centreY + a + 2.5f);
        g.setColour (colour);
        g.drawVerticalLine (x, centreY - a, centreY + a);
    }

    // Puts the onset on the same axis as the waveform: sample 4800 at 48 per ms with a 20 ms delay
    // lands at 120 ms. If the skipped part reaches past the onset, the marker stands at the start.
    const double onsetMs = juce::jmax ((double) info.onsetSample - skip, 0.0) / perMs + delay;
    if (onsetMs < span)
    {
        const float mx = (float) (onsetMs / span * plotW + x0);
        g.setColour (Palette::text.withAlpha (0.9f));
        g.fillRect (mx, (float) top - 3.0f, 1.6f, (float) plotH + 6.0f);
        juce::Path marker;
        // The triangle is 8 px wide and centred on mx + 0.8, the middle of the 1.6 px bar.
        marker.addTriangle (mx - 3.2f, (float) top - 6.5f, mx + 4.8f, (float) top - 6.5f, mx + 0.8f, (float) top - 1.0f);
        g.fillPath (marker);
    }
}

void SlotComponent::paintLoadedTexts (juce::Graphics& g)
{
    g.setColour (Palette::text);
    g.setFont (Fonts::italic (11.5f));
    g.drawText (processor.getSampleName (slotIndex), dropArea.reduced (6).removeFromBottom (14),
                juce::Justification::centred, true);

    const auto pitch = processor.getPitchText (slotIndex);
    if (pitch.isEmpty())
        return;

    const auto font = Fonts::bodyBold (9.5f).withExtraKerningFactor (0.1f);
    const auto chipText = pitch.toUpperCase();
    // Leaves room for the clear mark: in a drop area 200 px wide the chip may use 166 px and ends
    // 26 px before the right edge, 8 px clear of the mark. A longer text is limited to that width.
    const int avail = juce::jmax (juce::jmax (dropArea.getWidth() - 16, 0) - 18, 0);
    const int chipW = juce::jmin (textWidth (font, chipText) + 14, avail);
    const juce::Rectangle<int> chip (dropArea.getX() + 8 + avail - chipW, dropArea.getY() + 8, chipW,
                                     juce::jmin (juce::jmax (dropArea.getHeight() - 16, 0), 12));

    g.setColour (Palette::inset.withAlpha (0.85f));
    g.fillRect (chip);
    // Compares the text as the processor gave it, not the upper-case copy that is drawn.
    g.setColour (pitch == "unpitched" ? Palette::secondaryText : Palette::text);
    g.setFont (font);
    g.drawText (chipText, chip, juce::Justification::centred, false);
}

// The cross covers only the middle 6 px of the 16 px mark, while mouseUp() accepts a click
// anywhere in the full square.
void SlotComponent::paintClearMark (juce::Graphics& g)
{
    const auto m = clearMark.toFloat();
    const float w = juce::jmax (m.getWidth() - 10.0f, 0.0f);
    const float h = juce::jmax (m.getHeight() - 10.0f, 0.0f);

    g.setColour (Palette::secondaryText);
    g.drawLine (m.getX() + 5.0f, m.getY() + 5.0f, m.getX() + 5.0f + w, m.getY() + 5.0f + h, 1.2f);
    g.drawLine (m.getX() + 5.0f + w, m.getY() + 5.0f, m.getX() + 5.0f, m.getY() + 5.0f + h, 1.2f);
}

void SlotComponent::paintMissing (juce::Graphics& g)
{
    {
        // The clip applies to the hatching alone; leaving this block restores it before the texts
        // are drawn.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (dropArea.reduced (1));
        g.setColour (Palette::gold.withAlpha (0.12f));

        const auto drop = dropArea.toFloat();
        // Lines rise to the right at 45 degrees, so the first starts one full height left of the
        // area and meets its top left corner. Starting at the left edge would leave that corner
        // bare.
        for (float x = drop.getX() - drop.getHeight(); x < drop.getRight(); x += 9.0f)
            g.drawLine (x, drop.getBottom(), x + drop.getHeight(), drop.getY(), 1.0f);
    }

    auto inner = dropArea.reduced (12, 10);

    g.setColour (Palette::text);
    g.setFont (Fonts::bodyBold (10.0f).withExtraKerningFactor (0.1f));
    g.drawText ("(!) SAMPLE MISSING", inner.removeFromTop (16), juce::Justification::centred, true);

    g.setFont (Fonts::italic (11.5f));
    g.drawText (processor.getMissingFileName (slotIndex), inner.removeFromTop (18), juce::Justification::centred, true);

    g.setColour (Palette::secondaryText);
    g.drawFittedText ("drop it here or click to find it", inner, juce::Justification::centred, 2);
}

void SlotComponent::paintEmpty (juce::Graphics& g)
{
    g.setColour (dragHover ? Palette::text : Palette::secondaryText);
    g.setFont (Fonts::italic (12.5f));
    g.drawFittedText (dragHover ? "release to add ingredient" : "drop a sample here\nor click to browse",
                      dropArea.reduced (12), juce::Justification::centred, 3);
}

//==============================================================================
bool SlotComponent::hasSampleOrMissing() const
{
    // A missing sample counts too, so its stored reference can be cleared with the cross.
    return processor.getSampleName (slotIndex).isNotEmpty() || processor.isSampleMissing (slotIndex);
}

void SlotComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    if (! dropArea.contains (p))
        return;

    // Comes before the chooser because the mark lies inside the drop area. On an empty slot the
    // same corner opens the dialog like the rest.
    if (hasSampleOrMissing() && clearMark.contains (p))
    {
        processor.clearSlot (slotIndex);
        return;
    }

    openChooser();
}

juce::String SlotComponent::getChooserTitle() const
{
    const auto missing = processor.getMissingFileName (slotIndex);
    return missing.isNotEmpty() ? "Find " + missing + " for " + name
                                : "Choose an ingredient for " + name;
}

juce::File SlotComponent::getChooserStartFolder() const
{
    if (processor.getMissingFileName (slotIndex).isEmpty())
        return {};

    // A stored path that is not absolute here (one written on another system, say) gives
    // no folder to start from; the dialog then opens in the system's default place.
    const auto path = processor.getSamplePath (slotIndex);
    if (! juce::File::isAbsolutePath (path))
        return {};

    // The nearest folder that still exists on the way up from where the file used to be.
    auto start = juce::File (path).getParentDirectory();
    // Stops at the first existing folder or at the root, which is its own parent. If only /a is
    // left of /a/b/c/kick.wav, it tries /a/b/c, then /a/b, and returns /a.
    while (start != juce::File() && ! start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();
    return start;
}

void SlotComponent::openChooser()
{
    // Kept in a member because launchAsync() returns at once and the chooser must live as long as
    // its dialog. Opening another replaces the previous one.
    chooser = std::make_unique<juce::FileChooser> (getChooserTitle(), getChooserStartFolder(), sampleFilePattern(),
                                                   true, false, nullptr);

    // Becomes null when the card is deleted, which a captured this would not.
    const juce::Component::SafePointer<SlotComponent> card (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [card] (const juce::FileChooser& fc) { handleChosenFile (card, fc.getResult()); });
}

void SlotComponent::handleChosenFile (juce::Component::SafePointer<SlotComponent> card, const juce::File& result)
{
    // A cancelled dialog gives an empty File, which does not exist as a file, so it ends here
    // without a message.
    if (card == nullptr || ! result.existsAsFile())
        return;

    const int slot = card->slotIndex;
    // The pointer is tested again after the load, in case the card was deleted while it ran.
    const bool ok = card->processor.loadSample (slot, result);
    if (card != nullptr)
        card->reportLoad (ok, result);
}

juce::String SlotComponent::couldNotReadMessage (const juce::File& file)
{
    return "(!) could not read " + file.getFileName();
}

void SlotComponent::reportLoad (bool loaded, const juce::File& file)
{
    // The engine leaves the wording of a failed load to its caller; the card stays as it was.
    if (loaded && onSampleLoaded)
        onSampleLoaded (slotIndex);
    else if (! loaded && onStatus)
        onStatus (couldNotReadMessage (file));
}

//==============================================================================
bool SlotComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first file is judged, matching filesDropped(), which loads only that one. Endings
    // are compared without regard to case.
    if (files.isEmpty())
        return false;

    for (const auto& ending : sampleFileEndings())
        if (files[0].endsWithIgnoreCase (ending))
            return true;
    return false;
}

void SlotComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void SlotComponent::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void SlotComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the hover here rather than through fileDragExit(). The repaint at the end runs
    // even when loading fails, so the highlight goes away.
    dragHover = false;

    if (! files.isEmpty())
    {
        const juce::File file (files[0]);
        reportLoad (processor.loadSample (slotIndex, file), file);
    }

    repaint();
}
