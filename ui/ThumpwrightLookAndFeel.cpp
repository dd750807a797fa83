/*
 * Gives the stock JUCE controls the plug-in's colours, fonts and shapes. The constructor sets
 * default colours, and the draw methods, which JUCE calls during painting, combine them with the
 * palette and the control's hover, pressed, ticked or enabled state. Two helpers are shared: one
 * makes the outline rectangle for buttons, combo boxes and tooltips, the other lays out tooltip
 * text for both measuring and drawing. No state is kept between calls, so what is drawn depends on
 * the arguments, the control and fixed values.
 */
#include "ThumpwrightLookAndFeel.h"
#include "Fonts.h"
#include "Palette.h"

namespace
{
/** The rectangle whose 1 px outline lands on whole pixels of a w x h area. */
juce::Rectangle<float> halfPixelBounds (int w, int h)
{
    // A 92 x 34 control gives 91 x 33 from (0.5, 0.5). The size stops at zero, so an empty control
    // yields no negative rectangle.
    return { 0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0) };
}

juce::Path diamond (float cx, float cy, float r)
{
    juce::Path p;
    p.startNewSubPath (cx, cy - r);
    p.lineTo (cx + r, cy);
    p.lineTo (cx, cy + r);
    p.lineTo (cx - r, cy);
    p.closeSubPath();
    return p;
}
} // namespace

// Used by getTooltipBounds to size the window and by drawTooltip to fill it. Both must break the
// lines alike, or the text would not fit the box measured for it. Lines are at most 300 px wide.
juce::TextLayout tooltipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.append (text, Fonts::body (10.5f), Palette::text);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 300.0f);
    return layout;
}

//==============================================================================
ThumpwrightLookAndFeel::ThumpwrightLookAndFeel()
{
    // These are defaults: a colour set on a component itself takes precedence, as with the cook
    // button's dark text.
    setColour (juce::ScrollBar::thumbColourId, Palette::gold.withAlpha (0.55f));
    setColour (juce::TextEditor::backgroundColourId, Palette::inset);
    setColour (juce::TextEditor::textColourId, Palette::gold);
    setColour (juce::TextEditor::highlightColourId, Palette::gold.withAlpha (0.3f));
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::gold.withAlpha (0.5f));
    setColour (juce::CaretComponent::caretColourId, Palette::gold);
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::headerTextColourId, Palette::gold);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::magenta.withAlpha (0.22f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
    setColour (juce::Slider::rotarySliderFillColourId, Palette::gold);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::inset);
    setColour (juce::ToggleButton::tickColourId, Palette::magenta);
    setColour (juce::ComboBox::textColourId, Palette::text);
}

//==============================================================================
void ThumpwrightLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                            bool isMouseOver, bool isMouseDown)
{
    const auto thumb = Palette::gold.withAlpha (isMouseOver || isMouseDown ? 0.85f : 0.55f);

    if (isScrollbarVertical)
    {
        // Centres a 4 px strip in the bar: a bar 12 px wide from x 0 has it at 4 to 8. Track and
        // thumb share the strip, and the thumb is drawn second to lie on top.
        const int tx = x + width / 2 - 2;
        g.setColour (Palette::inset);
        g.fillRect (tx, y, 4, height);
        g.setColour (thumb);
        g.fillRect (tx, thumbStartPosition, 4, thumbSize);
    }
    else
    {
        const int ty = y + height / 2 - 2;
        g.setColour (Palette::inset);
        g.fillRect (x, ty, width, 4);
        g.setColour (thumb);
        g.fillRect (thumbStartPosition, ty, thumbSize, 4);
    }
}

//==============================================================================
void ThumpwrightLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                   const juce::Colour& backgroundColour,
                                                   bool isHighlighted, bool isDown)
{
    const float e = button.isEnabled() ? 1.0f : 0.4f;
    const auto r = halfPixelBounds (button.getWidth(), button.getHeight());
    // Only hovering brightens the face; pressing takes the lift away again, which is what shows
    // the press on a filled button.
    const float lift = isHighlighted && ! isDown ? 0.08f : 0.0f;

    juce::Colour face, edge;

    // The toggle state is tested first, so a button that is on turns magenta even if its
    // background colour is gold.
    if (button.getToggleState())
    {
        face = Palette::magenta.brighter (lift);
        edge = Palette::deepMagenta;
    }
    else if (backgroundColour == Palette::gold)
    {
        face = Palette::gold.brighter (lift);
        edge = Palette::bronze;
    }
    else
    {
        // Any other button colour only marks the button as plain: the face stays clear.
        face = isDown || isHighlighted ? Palette::raised : juce::Colours::transparentBlack;
        edge = isHighlighted ? Palette::gold.withAlpha (0.8f) : Palette::secondaryText.withAlpha (0.7f);
    }

    // Multiplying keeps a clear face clear and dims the rest in proportion: when disabled, an edge
    // alpha of 0.7 becomes 0.28.
    g.setColour (face.withMultipliedAlpha (e));
    g.fillRect (r);
    g.setColour (edge.withMultipliedAlpha (e));
    g.drawRect (r, 1.0f);
}

juce::Font ThumpwrightLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The size follows the height up to a cap: a 22 px button gets 10.12, and from about 24 px
    // upwards it stays at 11.
    return Fonts::bodyBold (juce::jmin ((float) buttonHeight * 0.46f, 11.0f)).withExtraKerningFactor (0.14f);
}

void ThumpwrightLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Takes the font from getTextButtonFont, so a change there reaches the drawn text too.
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));

    const juce::Rectangle<int> area (2, 2, juce::jmax (button.getWidth() - 4, 0), juce::jmax (button.getHeight() - 4, 0));
    // The false means that text too long for the area gets no ellipsis.
    g.drawText (button.getButtonText(), area, juce::Justification::centred, false);
}

void ThumpwrightLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);
    const float cx = 6.5f;
    const float cy = (float) button.getHeight() / 2.0f;
    // The diamond reaches 4.5 px each way from its centre, so it spans x 2 to 11.
    const auto shape = diamond (cx, cy, 4.5f);
    const bool ticked = button.getToggleState();

    if (ticked)
    {
        auto glow = shape;
        // Enlarged about the diamond's own centre, so the glow stays concentric. Its right corner
        // comes to about x 14.2, short of the label at 18. It is filled first so that the solid
        // diamond covers its middle.
        glow.applyTransform (juce::AffineTransform::scale (1.7f, 1.7f, cx, cy));
        g.setColour (tick.withAlpha (0.3f));
        g.fillPath (glow);
        g.setColour (tick);
        g.fillPath (shape);
    }
    else
    {
        // Hovering changes only the unticked outline; a ticked diamond looks the same either way.
        g.setColour ((isHighlighted ? Palette::secondaryText : Palette::muted).withAlpha (0.9f));
        g.strokePath (shape, juce::PathStrokeType (1.1f));
    }

    g.setColour ((ticked ? Palette::text : Palette::secondaryText).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (Fonts::body (10.0f).withExtraKerningFactor (0.14f));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (18, 0, juce::jmax (button.getWidth() - 18, 0), button.getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
juce::Font ThumpwrightLookAndFeel::getPopupMenuFont()
{
    return Fonts::bodyBold (12.0f);
}

// The unnamed parameters are not used, so the box looks the same pressed or not.
void ThumpwrightLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto r = halfPixelBounds (width, height);
    g.setColour (Palette::inset);
    g.fillRect (r);
    g.setColour (Palette::outline);
    g.drawRect (r, 1.0f);

    const float cx = (float) width - 13.0f;
    const float cy = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (cx - 4.0f, cy - 2.5f, cx + 4.0f, cy - 2.5f, cx, cy + 3.5f);
    g.setColour (Palette::gold);
    g.fillPath (arrow);
}

juce::Font ThumpwrightLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Fonts::bodyBold (11.0f).withExtraKerningFactor (0.08f);
}

void ThumpwrightLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 8 px on the left and 14 on the right, towards the arrow: a box 100 px wide gives a
    // label of 78.
    label.setBounds (8, 1, box.getWidth() - 22, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
juce::Font ThumpwrightLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the label font's height, slant and spacing count; the face is always one of ours.
    const auto f = label.getFont();

    // An italic label keeps its full height, but its extra letter spacing is not carried over.
    if (f.isItalic())
        return Fonts::italic (f.getHeight());

    // Upright labels come out in bodyBold even if they were set to Fonts::body. A height of 9.5
    // passes unchanged, while one of 16 is cut to 13.
    return Fonts::bodyBold (juce::jmin (f.getHeight(), 13.0f)).withExtraKerningFactor (f.getExtraKerningFactor());
}

void ThumpwrightLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    // Keeps 2 px free on each side and fits the dial to the shorter one. A 92 x 26 area gives d
    // 22, centre (46, 13), r0 11 and an arc radius of 9.
    const float wi = (float) juce::jmax (width - 4, 0);
    const float hi = (float) juce::jmax (height - 4, 0);
    const float d = juce::jmin (wi, hi);
    const float cx = (float) x + 2.0f + wi / 2.0f;
    const float cy = (float) y + 2.0f + hi / 2.0f;
    const float r0 = d / 2.0f;

    // Angles are in radians, clockwise from the top. With JUCE's default range of 1.2 to 2.8 pi, a
    // sliderPos of 0.5 gives 2 pi, straight up.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const float ra = r0 - 2.0f;
    // The line grows with the dial but is at least 3 px, a floor that applies below a diameter of
    // about 46; at 60 it is 3.9.
    const float lw = juce::jmax (0.065f * d, 3.0f);

    const auto stroke = [] (float widthOfLine)
    {
        return juce::PathStrokeType (widthOfLine, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };

    juce::Path track;
    track.addCentredArc (cx, cy, ra, ra, 0.0f, startAngle, endAngle, true);
    g.setColour (Palette::outline);
    g.strokePath (track, stroke (lw));

    juce::Path value;
    value.addCentredArc (cx, cy, ra, ra, 0.0f, startAngle, angle, true);
    // A faint stroke 3 px wider goes down first, so that 1.5 px of glow shows on either side of
    // the solid one.
    g.setColour (fill.withAlpha (0.28f));
    g.strokePath (value, stroke (lw + 3.0f));
    g.setColour (fill);
    g.strokePath (value, stroke (lw));

    const float kr = 0.72f * r0;
    // A radial gradient centred above the middle of the cap, with its outer colour reached at the
    // bottom edge, so the cap looks lit from above.
    g.setGradientFill (juce::ColourGradient (Palette::raised, cx, cy - kr / 2.0f, Palette::inset, cx, cy + kr, true));
    g.fillEllipse (cx - kr, cy - kr, 2.0f * kr, 2.0f * kr);
    g.setColour (Palette::outline);
    g.drawEllipse (cx - kr, cy - kr, 2.0f * kr, 2.0f * kr, 1.0f);

    // With y growing downwards, sine and minus cosine turn the clockwise angle into a direction:
    // angle 0 gives (0, -1), upwards. The pointer runs from 0.15 to 0.88 of the cap's radius, so
    // it touches neither centre nor rim.
    const float s = std::sin (angle);
    const float c = std::cos (angle);
    g.setColour (Palette::text.withMultipliedAlpha (slider.isEnabled() ? 1.0f : 0.4f));
    g.drawLine (cx + 0.15f * kr * s, cy - 0.15f * kr * c, cx + 0.88f * kr * s, cy - 0.88f * kr * c, 2.0f);
}

juce::Label* ThumpwrightLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label and copies the slider's text box colours to it. The settings
    // below come afterwards and replace them, so those slider colours do not decide how the box
    // looks.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (Fonts::body (10.5f));
    label->setColour (juce::Label::textColourId, Palette::text);
    label->setColour (juce::Label::backgroundColourId, Palette::inset);
    label->setColour (juce::Label::outlineColourId, Palette::secondaryText.withAlpha (0.75f));
    label->setJustificationType (juce::Justification::centred);
    return label;
}

//==============================================================================
void ThumpwrightLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (Palette::gold.withAlpha (isMouseOver || isMouseDragging ? 0.85f : 0.45f));

    const auto fw = (float) w;
    const auto fh = (float) h;

    // Runs for t at 0.35, 0.65 and 0.95: three parallel diagonals that shorten towards the corner.
    // In a 16 x 16 area the first goes from (5.6, 15) to (15, 5.6).
    for (float t = 0.35f; t < 1.0f; t += 0.3f)
        g.drawLine (fw * t, fh - 1.0f, fw - 1.0f, fh * t, 1.2f);
}

juce::Rectangle<int> ThumpwrightLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                               juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // The 22 and 14 are twice the 11 and 7 px insets used in drawTooltip and must change together
    // with them. Rounding up keeps the box from being a fraction too small.
    const int w = (int) std::ceil (layout.getWidth() + 22.0f);
    const int h = (int) std::ceil (layout.getHeight() + 14.0f);

    // Open away from the nearer screen edges, so the tip never sits under the pointer.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 18;
    // In an area 800 px high from y 0, a pointer at y 700 puts a 40 px tip at 654 to 694, above
    // it; at y 100 the tip starts at 106.
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;

    // Near an edge the tip is moved back inside, and one larger than the area is shrunk to it.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void ThumpwrightLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (Palette::inset);
    g.fillRect (0, 0, width, height);
    g.setColour (Palette::gold.withAlpha (0.5f));
    g.drawRect (halfPixelBounds (width, height), 1.0f);
    g.setColour (Palette::gold);
    // Drawn after the outline, so that the solid bar covers its fainter top edge.
    g.fillRect (0.0f, 0.0f, (float) width, 1.5f);

    tooltipLayout (text).draw (g, { 11.0f, 7.0f, (float) juce::jmax (width - 22, 0), (float) juce::jmax (height - 14, 0) });
}
