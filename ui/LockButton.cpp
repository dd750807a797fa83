/*
 * Draws one setting's lock as a diamond and keeps it in step with the processor's flag for that
 * key and slot. The flag is read at construction and in refresh(), and written only from the click
 * handler. Between those calls the button shows its own toggle state, so a lock changed elsewhere
 * appears after refresh().
 */
#include "LockButton.h"
#include "Palette.h"
#include "engine/ThumpwrightProcessor.h"

namespace
{
// A key with no slot setting answers false and so gets the general tooltip.
bool keptByNewSampleWhenLocked (const juce::String& key)
{
    const auto* setting = findSlotSetting (key);
    return setting != nullptr && setting->resetByNewSample;
}
} // namespace

LockButton::LockButton (ThumpwrightProcessor& p, const juce::String& k, int s, juce::Colour c)
    : juce::Button ("lock"), processor (p), key (k), slot (s), colour (c)
{
    setClickingTogglesState (true);
    // Sent without notification, so showing the stored flag does not count as a click.
    setToggleState (processor.isLocked (key, slot), juce::dontSendNotification);

    // The click has already flipped the toggle, so this stores the new state.
    onClick = [this] { processor.setLocked (key, slot, getToggleState()); };

    setTooltip (keptByNewSampleWhenLocked (key)
                    ? "Lock: TRANSMUTE leaves this alone, and a new sample keeps this trim"
                    : "Lock: TRANSMUTE, CARVE, MATCH TUNE, AUTO-ALIGN and FIX PHASE leave this setting alone");
}

void LockButton::refresh()
{
    setToggleState (processor.isLocked (key, slot), juce::dontSendNotification);
}

void LockButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto b = getLocalBounds().toFloat().reduced (2.5f); // never below zero size
    const auto centre = b.getCentre();
    const float r = juce::jmin (b.getWidth(), b.getHeight()) / 2.0f;

    juce::Path diamond;
    diamond.addQuadrilateral (centre.x, centre.y - r, centre.x + r, centre.y,
                              centre.x, centre.y + r, centre.x - r, centre.y);

    if (getToggleState())
    {
        g.setColour (colour.withAlpha (0.35f));
        // Scaling about the centre keeps the faint halo around the diamond; it is filled first so
        // the solid shape lies on top.
        g.fillPath (diamond, juce::AffineTransform::scale (1.7f, 1.7f, centre.x, centre.y));
        g.setColour (colour);
        g.fillPath (diamond);
        return;
    }

    g.setColour (Palette::muted.withAlpha (shouldDrawButtonAsHighlighted ? 1.0f : 0.55f));
    g.strokePath (diamond, juce::PathStrokeType (1.1f));
}
