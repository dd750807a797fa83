/*
 * Restyles JUCE's stock widgets by overriding the virtual drawing, font and layout calls those
 * widgets make on their current look-and-feel. Components call in while painting or resizing, and
 * the answers from layout and font methods shape the areas later passed to the drawing methods.
 * The object has to outlive every component that uses it.
 */
#pragma once

#include <JuceHeader.h>

/** The tooltip's text as both tooltip operations lay it out: Space Mono on a balanced
    layout no wider than 300 px. */
juce::TextLayout tooltipLayout (const juce::String& text);

/** Dark ink and gold for JUCE's standard widgets, with the embedded fonts on every text. */
class ThumpwrightLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ThumpwrightLookAndFeel();

    //============================================================================== scroll bars
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    //============================================================================== buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // JUCE also measures with this font when fitting a button's width to its text, so it has to
    // match what drawButtonText paints.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    //============================================================================== menus and combo boxes
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    // Runs when the box is resized. The label's right edge set here becomes buttonX in
    // drawComboBox, and the remaining width becomes buttonW.
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    //============================================================================== labels and sliders
    juce::Font getLabelFont (juce::Label&) override;
    // The position runs from 0 to 1 between the two angles, in radians clockwise from the top:
    // with JUCE's default 1.2 pi to 2.8 pi, 0.5 gives 2 pi, straight up.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    // The slider takes ownership of the returned label and deletes it.
    juce::Label* createSliderTextBox (juce::Slider&) override;

    //============================================================================== window and tooltips
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    // The rectangle returned here sizes the tooltip window, and drawTooltip later receives that
    // width and height, so both need the same tooltipLayout.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumpwrightLookAndFeel)
};
