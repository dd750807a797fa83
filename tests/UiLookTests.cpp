/*
 * Pins the visual style: slot names and colours, fonts, the look-and-feel's colour table, and how
 * it draws buttons, scroll bars and tooltips. The tests ask the style functions for values
 * directly, or render a control into an image and probe single pixels. Expected numbers are
 * written out, so a deliberate change of style has to be made here too. No editor or processor is
 * needed.
 */
#include "TestSupport.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ThumpwrightLookAndFeel.h"

namespace
{
/** A component drawn with the look-and-feel, rendered to an ARGB image. */
juce::Image render (juce::Component& c, ThumpwrightLookAndFeel& lf, int w, int h)
{
    // The look-and-feel is attached just for the snapshot and detached before returning, because
    // JUCE asserts when one is destroyed while a component still uses it.
    c.setLookAndFeel (&lf);
    c.setBounds (0, 0, w, h);
    // The component is not opaque, so the image has alpha and starts out clear; the tests rely on
    // this to tell unpainted pixels by alpha 0.
    auto image = c.createComponentSnapshot (c.getLocalBounds(), false);
    c.setLookAndFeel (nullptr);
    return image;
}

// Family and style are compared separately because Space Mono comes in both Regular and Bold. The
// ASSERT leaves this helper only; the calling test goes on.
void expectFace (const juce::Font& f, const juce::String& family, const juce::String& style)
{
    ASSERT_NE (f.getTypefacePtr(), nullptr);
    EXPECT_EQ (f.getTypefacePtr()->getName(), family);
    EXPECT_EQ (f.getTypefacePtr()->getStyle(), style);
}
} // namespace

TEST (UiPalette, SlotIdentitiesFollowTheSlotOrder)
{
    // Position is identity: entry i of each table belongs to slot i, so reordering the slots
    // breaks this test.
    const char* names[] = { "BASE", "CORE", "SPARK", "EMBER", "RUNE", "AETHER", "SOOT", "SALT", "VENOM", "MYRRH" };
    const juce::uint32 colours[] = { 0xffe9b94d, 0xffef45a0, 0xffaa77d9, 0xfff5793a, 0xff9b63d8,
                                     0xfff0cd79, 0xffb0a3ad, 0xfff7f3eb, 0xffba8323, 0xfffd6db4 };
    const char* firstTagLines[] = { "the 808, the low end", "the body of the kick", "transient, the seasoning" };
    // Must stop the test on a mismatch, as the loop below uses this size to index tables of ten
    // entries.
    ASSERT_EQ (slotIdentities.size(), 10u);

    for (size_t i = 0; i < slotIdentities.size(); ++i)
    {
        EXPECT_STREQ (slotIdentities[i].name, names[i]);
        EXPECT_EQ (slotIdentities[i].colour, colours[i]);
        // firstTagLines has three entries, so the i < 3 test also keeps the index in range; slots
        // 3 to 9 share one line.
        EXPECT_STREQ (slotIdentities[i].tagLine, i < 3 ? firstTagLines[i] : "extra ingredient");
    }

    // Ties the slot table to the palette, so neither colour can be changed in one place alone.
    EXPECT_EQ (juce::Colour (slotIdentities[0].colour), Palette::gold);
    EXPECT_EQ (juce::Colour (slotIdentities[1].colour), Palette::magenta);
}

TEST (UiFonts, FacesHeightsAndSharedTypefaces)
{
    expectFace (Fonts::title (20.0f), "Anton", "Regular");
    expectFace (Fonts::body (20.0f), "Space Mono", "Regular");
    expectFace (Fonts::bodyBold (20.0f), "Space Mono", "Bold");
    expectFace (Fonts::italic (20.0f), "Barlow Condensed", "Italic");

    // Italic text is enlarged by 1.12, so asking for 12 gives 12 x 1.12 = 13.44. Body text keeps
    // the height asked for, and tiny sizes are raised to 0.1.
    EXPECT_FLOAT_EQ (Fonts::italic (12.0f).getHeight(), 13.44f);
    EXPECT_TRUE (Fonts::italic (12.0f).isItalic());
    EXPECT_FLOAT_EQ (Fonts::body (10.5f).getHeight(), 10.5f);
    EXPECT_FLOAT_EQ (Fonts::bodyBold (0.01f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (Fonts::body (10.5f).getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (Fonts::body (10.5f).getHorizontalScale(), 1.0f);

    // One typeface per face for the whole process, however many fonts and editors come and go.
    EXPECT_EQ (Fonts::body (9.0f).getTypefacePtr().get(), Fonts::body (30.0f).getTypefacePtr().get());
    EXPECT_EQ (Fonts::italic (9.0f).getTypefacePtr().get(), Fonts::italic (30.0f).getTypefacePtr().get());
    EXPECT_NE (Fonts::body (9.0f).getTypefacePtr().get(), Fonts::bodyBold (9.0f).getTypefacePtr().get());
}

TEST (UiLookAndFeel, Colours)
{
    ThumpwrightLookAndFeel lf;
    const std::pair<int, juce::Colour> expected[] = {
        { juce::ScrollBar::thumbColourId, Palette::gold.withAlpha (0.55f) },
        { juce::TextEditor::backgroundColourId, Palette::inset },
        { juce::TextEditor::textColourId, Palette::gold },
        { juce::TextEditor::highlightColourId, Palette::gold.withAlpha (0.3f) },
        { juce::TextEditor::focusedOutlineColourId, Palette::gold.withAlpha (0.5f) },
        { juce::CaretComponent::caretColourId, Palette::gold },
        { juce::Label::textColourId, Palette::text },
        { juce::PopupMenu::backgroundColourId, Palette::panel },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::headerTextColourId, Palette::gold },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::magenta.withAlpha (0.22f) },
        { juce::PopupMenu::highlightedTextColourId, Palette::text },
        { juce::Slider::rotarySliderFillColourId, Palette::gold },
        { juce::Slider::textBoxTextColourId, Palette::text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::TextButton::textColourOnId, Palette::inset },
        { juce::ToggleButton::tickColourId, Palette::magenta },
        { juce::ComboBox::textColourId, Palette::text },
    };

    // Comparing the packed value includes alpha, which matters for the translucent entries. The
    // hexadecimal id in the message identifies the failing row.
    for (const auto& [id, colour] : expected)
        EXPECT_EQ (lf.findColour (id).getARGB(), colour.getARGB()) << "colour id 0x" << juce::String::toHexString (id);

    // 0.55 x 255 = 140.25, which rounds to 140.
    EXPECT_EQ (Palette::gold.withAlpha (0.55f).getAlpha(), 140); // round (0.55 x 255)

    // Untouched identifiers keep the dark scheme.
    juce::LookAndFeel_V4 dark;
    // A plain V4 instance supplies the reference, so the test does not hard-code JUCE's own
    // colour.
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), dark.findColour (juce::ResizableWindow::backgroundColourId));
}

TEST (UiLookAndFeel, TextButtonAndMenuFonts)
{
    ThumpwrightLookAndFeel lf;
    juce::TextButton button ("X");
    juce::ComboBox box;

    // The height is 0.46 of the button's, at most 11. A 20 px button stays below the cap: 20 x
    // 0.46 = 9.2.
    const auto tall = lf.getTextButtonFont (button, 34);
    EXPECT_FLOAT_EQ (tall.getHeight(), 11.0f); // 34 x 0.46 = 15.64 is capped
    EXPECT_FLOAT_EQ (tall.getExtraKerningFactor(), 0.14f);
    expectFace (tall, "Space Mono", "Bold");
    EXPECT_NEAR (lf.getTextButtonFont (button, 20).getHeight(), 9.2f, 1.0e-5f);

    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 12.0f);
    expectFace (lf.getPopupMenuFont(), "Space Mono", "Bold");
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getExtraKerningFactor(), 0.08f);
}

// The label's own typeface is not kept: a slanted font comes back as Barlow Condensed Italic and
// an upright one as Space Mono Bold.
TEST (UiLookAndFeel, LabelFontKeepsOnlyHeightSlantAndSpacing)
{
    ThumpwrightLookAndFeel lf;
    juce::Label label;

    label.setFont (Fonts::italic (12.0f)); // 13.44 high
    auto f = lf.getLabelFont (label);
    expectFace (f, "Barlow Condensed", "Italic");
    // The italic enlargement is applied a second time, to a height that already includes it: 12
    // becomes 13.44 in the label and about 15.05 when drawn.
    EXPECT_NEAR (f.getHeight(), 13.44f * 1.12f, 1.0e-4f);

    // A Regular face goes in and Bold comes out, while height and letter spacing pass through
    // unchanged.
    label.setFont (Fonts::body (9.5f).withExtraKerningFactor (0.12f));
    f = lf.getLabelFont (label);
    expectFace (f, "Space Mono", "Bold");
    EXPECT_FLOAT_EQ (f.getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (f.getExtraKerningFactor(), 0.12f);

    label.setFont (juce::Font (16.0f));
    f = lf.getLabelFont (label);
    expectFace (f, "Space Mono", "Bold");
    // An upright 16 is cut to 13. The slanted 13.44 above was not, since 13 x 1.12 would have
    // given 14.56.
    EXPECT_FLOAT_EQ (f.getHeight(), 13.0f);
}

TEST (UiLookAndFeel, ButtonFaces)
{
    ThumpwrightLookAndFeel lf;
    // Builds a new button per call, so no toggle or enabled state carries over from one case to
    // the next.
    const auto faceOf = [&] (juce::Colour buttonColour, bool toggled, bool enabled)
    {
        juce::TextButton button; // no text, so the face shows everywhere inside the edge
        button.setColour (juce::TextButton::buttonColourId, buttonColour);
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setEnabled (enabled);
        return render (button, lf, 92, 34);
    };

    // Only the exact opaque gold gives the gold face with its bronze edge.
    const auto gold = faceOf (Palette::gold, false, true);
    EXPECT_EQ (gold.getPixelAt (40, 17).getARGB(), Palette::gold.getARGB());

    const auto faint = faceOf (Palette::gold.withAlpha (0.15f), false, true);
    // Alpha 0 in the middle means that a button with translucent gold gets no fill at all, just
    // its outline.
    EXPECT_EQ (faint.getPixelAt (40, 17).getAlpha(), 0);

    // Toggled on is magenta whatever the button colour says.
    for (auto colour : { Palette::gold, Palette::gold.withAlpha (0.12f) })
        EXPECT_EQ (faceOf (colour, true, true).getPixelAt (40, 17).getARGB(), Palette::magenta.getARGB());

    // The 1 px outline of a plain button straddles two pixel columns: their alphas add to
    // the outline's alpha, 0.7 enabled and 0.7 x 0.4 disabled.
    const auto edgeAlpha = [] (const juce::Image& image)
    {
        // Row 17 is halfway down the 34 px button, away from the corners. Either column alone
        // holds part of the line's strength, so the sum is compared: 0.7 when enabled, 0.7 x 0.4 =
        // 0.28 when disabled.
        return image.getPixelAt (0, 17).getFloatAlpha() + image.getPixelAt (1, 17).getFloatAlpha();
    };
    EXPECT_NEAR (edgeAlpha (faint), 0.7f, 0.03f);
    EXPECT_NEAR (edgeAlpha (faceOf (Palette::gold.withAlpha (0.15f), false, false)), 0.28f, 0.03f);
}

TEST (UiLookAndFeel, HorizontalScrollBarTrackSitsInTheMiddle)
{
    ThumpwrightLookAndFeel lf;
    // False makes the bar horizontal, matching the flag passed to drawScrollbar.
    juce::ScrollBar bar (false);
    juce::Image image (juce::Image::ARGB, 100, 10, true);
    {
        juce::Graphics g (image);
        // The thumb starts at 20 and is 30 long, covering x 20 to 49. Column 5 therefore shows
        // bare track and column 30 shows thumb over track.
        lf.drawScrollbar (g, bar, 0, 0, 100, 10, false, 20, 30, false, false);
    }

    for (int y = 0; y < 10; ++y)
    {
        // A 4 px track centred in 10 px leaves 3 on either side: rows 3 to 6. The thumb has to
        // stay within the same rows.
        const bool inTrack = y >= 3 && y < 7;
        EXPECT_EQ (image.getPixelAt (5, y).getAlpha(), inTrack ? 255 : 0) << "row " << y;
        const auto thumbOverTrack = Palette::inset.overlaidWith (Palette::gold.withAlpha (0.55f));
        const auto pixel = image.getPixelAt (30, y);
        EXPECT_EQ (pixel.getAlpha(), inTrack ? 255 : 0) << "row " << y;
        if (inTrack)
        {
            // The translucent thumb is blended with the track, so a difference of 2 is allowed for
            // rounding.
            EXPECT_LE (std::abs (pixel.getGreen() - thumbOverTrack.getGreen()), 2) << "row " << y;
        }
    }
    EXPECT_EQ (image.getPixelAt (5, 4).getARGB(), Palette::inset.getARGB());
}

TEST (UiLookAndFeel, TooltipsOpenAwayFromTheNearEdgesAndWrap)
{
    ThumpwrightLookAndFeel lf;
    const juce::Rectangle<int> screen (0, 0, 1280, 800);
    const juce::String tip ("drop a sample here");

    // Near the right and bottom edges the tip opens up and to the left: its right edge is at 1200
    // - 12 = 1188 and its bottom at 760 - 6 = 754.
    const auto nearBottomRight = lf.getTooltipBounds (tip, { 1200, 760 }, screen);
    EXPECT_EQ (nearBottomRight.getRight(), 1200 - 12);
    EXPECT_EQ (nearBottomRight.getBottom(), 760 - 6);

    const auto nearTopLeft = lf.getTooltipBounds (tip, { 10, 10 }, screen);
    // With room to spare it opens down and to the right of the pointer: 10 + 18 = 28 and 10 + 6 =
    // 16.
    EXPECT_EQ (nearTopLeft.getPosition(), juce::Point<int> (28, 16));
    // The width is the text's plus 22 of padding, rounded up so that the text is not squeezed.
    EXPECT_EQ (nearTopLeft.getWidth(), (int) std::ceil (tooltipLayout (tip).getWidth() + 22.0f));

    // Pushed back inside a small area.
    const auto squeezed = lf.getTooltipBounds (tip, { 5, 5 }, { 0, 0, 60, 40 });
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 60, 40).contains (squeezed));

    const auto longTip = tooltipLayout ("a tooltip long enough that it cannot possibly fit in three hundred pixels of Space Mono");
    // Text wraps at a width of 300, so the long tip needs several lines while the short one stays
    // on one.
    EXPECT_GT (longTip.getNumLines(), 1);
    EXPECT_LE (longTip.getWidth(), 300.0f);
    EXPECT_EQ (tooltipLayout (tip).getNumLines(), 1);
}
