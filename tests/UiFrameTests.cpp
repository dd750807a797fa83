/*
 * Checks the editor window and the content frame inside it: layout, scaling, the status line, page
 * swapping and painted pixels. The tests that need a processor make their own and build either the
 * content alone or a whole editor on it, declaring the processor first so that it outlives both.
 * They reach the content's controls and caches through a probe, call click and timer handlers
 * directly, and read the outcome from labels, processor fields or snapshots. No test here runs the
 * message loop, so whatever is expected on the next line must have happened synchronously.
 */
#include "TestSupport.h"

#include <functional>

#include "ui/JuceCompat.h"
#include "ui/Palette.h"
#include "ui/ThumpwrightContent.h"
#include "ui/ThumpwrightEditor.h"

/** Reaches into the content frame for the tests: its controls, its caches and its status
    clock. */
struct ThumpwrightContentProbe
{
    // Held by reference, not owned: the content must outlive the probe. With no constructor, the
    // struct is filled by aggregate initialisation, as in "probe { content }".
    ThumpwrightContent& c;

    // The accessors hand out references to the live children, so a test that sets a value or calls
    // a handler acts on the real control, not on a copy.
    juce::TextButton& audition() { return c.auditionButton; }
    juce::TextButton& cook() { return c.cookButton; }
    juce::TextButton& saveFormula() { return c.saveFormulaButton; }
    juce::TextButton& load() { return c.loadButton; }
    juce::Slider& masterKnob() { return c.masterKnob; }
    juce::Slider& punchKnob() { return c.punchKnob; }
    juce::Label& masterCaption() { return c.masterCaption; }
    juce::Label& punchCaption() { return c.punchCaption; }
    juce::Label& versionLabel() { return c.versionLabel; }
    juce::Label& statusLabel() { return c.statusLabel; }
    CauldronPage& cauldronPage() { return c.cauldronPage; }
    ResultPage& resultPage() { return c.resultPage; }
    SmokeOverlay& smokeOverlay() { return c.smokeOverlay; }
    const juce::Image& backgroundImage() { return c.backgroundImage; }
    const juce::Path& titlePath() { return c.titlePath; }
    void paintFrame (juce::Graphics& g) { c.paintFrame (g); }

    // Both take the time as an argument, so a test can step over the hold of a message without
    // sleeping.
    void showStatusAt (const juce::String& m, juce::uint32 now) { c.showStatusAt (m, now); }
    void refreshStatusLine (juce::uint32 now) { c.refreshStatusLine (now); }

    // Text and colour are read back from the label itself, so the checks cover what is displayed
    // rather than any stored state.
    juce::String statusText() { return c.statusLabel.getText(); }
    juce::Colour statusColour() { return c.statusLabel.findColour (juce::Label::textColourId); }
};

namespace
{
using R = juce::Rectangle<int>;

// Looks at direct children and returns the first match, or null. The pointer is not owning and is
// valid only while that child exists, so callers assert on it before dereferencing.
ThumpwrightContent* contentOf (ThumpwrightEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* content = dynamic_cast<ThumpwrightContent*> (child))
            return content;

    return nullptr;
}

// createEditor hands its caller a raw pointer to own, which the unique_ptr takes over here. The
// cast gives null when the editor is of another type, hence the null check in the tests.
std::unique_ptr<ThumpwrightEditor> openEditor (ThumpwrightProcessor& p)
{
    return std::unique_ptr<ThumpwrightEditor> (dynamic_cast<ThumpwrightEditor*> (p.createEditor()));
}

// A scale of 1 gives one image pixel per unit of the component's own size: an editor set to 1640 x
// 1560 yields an image of that size.
juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Sum of the three channel differences, from 0 to 765; alpha is ignored. The channels are promoted
// to int before subtracting, so a negative difference is not lost. Gold (233, 185, 77) against
// magenta (239, 69, 160) gives 6 + 116 + 83 = 205, far beyond the tolerances used below.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** Pixels in area (in content pixels, multiplied by scale) within tolerance of colour. */
int countNear (const juce::Image& image, R area, juce::Colour colour, int tolerance, int scale = 1)
{
    int count = 0;
    // Right and bottom edges are exclusive. The area { 518, 28, 20, 8 } at scale 2 covers x 1036
    // to 1075 and y 56 to 71, which is 640 pixels instead of 160; thresholds passed by callers
    // therefore grow with the square of the scale.
    for (int y = area.getY() * scale; y < area.getBottom() * scale; ++y)
        for (int x = area.getX() * scale; x < area.getRight() * scale; ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}


/** The design-size pixel probes that must hold at any scale. */
void expectFramePixels (const juce::Image& image, int scale)
{
    // The footer gap between the version label and LOAD: plain background (specks are faint).
    EXPECT_LE (colourDistance (image.getPixelAt (619 * scale, 753 * scale), Palette::background), 12);

    // The gold face of COOK, away from its edge and its text.
    EXPECT_EQ (image.getPixelAt (520 * scale, 30 * scale).getARGB(), Palette::gold.getARGB());
    // Tolerance 0 counts exact gold only. More than 100 of the 160 pixels must match, so a few
    // pixels of the lettering may fall in the area without failing the check.
    EXPECT_GT (countNear (image, { 518, 28, 20, 8 }, Palette::gold, 0, scale), 100 * scale * scale);

    // The magenta title across the title row.
    EXPECT_GT (countNear (image, { 58, 16, 300, 32 }, Palette::magenta, 6, scale), 800 * scale * scale);
    // and its gold shadow.
    EXPECT_GT (countNear (image, { 58, 16, 300, 34 }, Palette::gold, 6, scale), 100 * scale * scale);
}
} // namespace

// Builds the content without an editor, so the numbers are plain design pixels with no transform
// involved.
TEST (UiFrame, LayoutAtDesignSize)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };

    // Nothing here sets a size: the content must take its design size on construction. A mismatch
    // ends the test, since the rectangles below are laid out for that size.
    ASSERT_EQ (content.getBounds(), R (0, 0, 820, 780));

    // The rectangles depend on each other: each caption ends at y 30 where its knob begins, the
    // right column ends at 804, 16 short of the edge, and both pages share one rectangle because
    // they replace each other. The version label ends at 614 and LOAD starts at 624, which leaves
    // the gap that the pixel probe at x 619 samples.
    const std::pair<juce::Component*, R> expected[] = {
        { &probe.audition(), { 416, 27, 92, 34 } },
        { &probe.cook(), { 514, 25, 92, 38 } },
        { &probe.punchCaption(), { 612, 16, 92, 14 } },
        { &probe.punchKnob(), { 612, 30, 92, 42 } },
        { &probe.masterCaption(), { 710, 16, 94, 14 } },
        { &probe.masterKnob(), { 710, 30, 94, 42 } },
        { &probe.saveFormula(), { 692, 742, 112, 22 } },
        { &probe.load(), { 624, 742, 62, 22 } },
        { &probe.versionLabel(), { 540, 742, 74, 22 } },
        { &probe.statusLabel(), { 16, 742, 524, 22 } },
        { &probe.cauldronPage(), { 16, 80, 788, 658 } },
        { &probe.resultPage(), { 16, 80, 788, 658 } },
        { &probe.smokeOverlay(), { 0, 0, 820, 780 } },
    };

    // EXPECT carries on after a failure, so one run reports every control that moved, with its
    // actual bounds.
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " at " << component->getBounds().toString();

    EXPECT_TRUE (probe.cauldronPage().isVisible());
    EXPECT_FALSE (probe.resultPage().isVisible());
    EXPECT_FALSE (probe.smokeOverlay().isVisible());
    // Child order is drawing order, back to front. The + 1 demands direct neighbours, so a child
    // added between the overlay and the master knob fails this even if it draws correctly.
    EXPECT_EQ (content.getIndexOfChildComponent (&probe.smokeOverlay()) + 1,
               content.getIndexOfChildComponent (&probe.masterKnob())); // the header sits in front of the smoke

    EXPECT_EQ (probe.audition().getButtonText(), "AUDITION");
    EXPECT_EQ (probe.cook().getButtonText(), "COOK");
    EXPECT_EQ (probe.saveFormula().getButtonText(), "SAVE FORMULA");
    EXPECT_EQ (probe.load().getButtonText(), "LOAD");
    EXPECT_EQ (probe.masterCaption().getText(), "MASTER");
    EXPECT_EQ (probe.punchCaption().getText(), "PUNCH");
    // A literal, so it has to be edited together with the label's text.
    EXPECT_EQ (probe.versionLabel().getText(), "v1.2.0");
    EXPECT_EQ (probe.statusLabel().getText(), ""); // empty until the first tick
}

// Covers both directions of the binding: knob to parameter with master, parameter to knob with
// punch.
TEST (UiFrame, KnobsAreBoundToTheirParameters)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };

    EXPECT_NEAR (probe.masterKnob().getValue(), 0.9, 1.0e-6);
    // The synchronous notification runs the listeners before setValue returns; an asynchronous one
    // would leave the old parameter value for the next line to read.
    probe.masterKnob().setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (testing_support::param (p, "master"), 0.5f, 1.0e-6f);

    // setValueNotifyingHost takes a normalised value from 0 to 1. The knob is expected to show the
    // same 0.25, so this also pins the punch range to a plain 0 to 1 at that point.
    p.apvts.getParameter ("punch")->setValueNotifyingHost (0.25f);
    EXPECT_NEAR (probe.punchKnob().getValue(), 0.25, 1.0e-6);

    // The look-and-feel's default fill is gold, so the magenta punch knob needs a colour of its
    // own.
    EXPECT_EQ (probe.punchKnob().findColour (juce::Slider::rotarySliderFillColourId), Palette::magenta);
    EXPECT_EQ (probe.masterKnob().findColour (juce::Slider::rotarySliderFillColourId), Palette::gold);
    EXPECT_EQ (probe.masterKnob().getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (probe.masterKnob().isTextBoxEditable());
}

TEST (UiFrame, EditorOpensWithinItsLimitsAndScalesUniformly)
{
    ThumpwrightProcessor p;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);

    // The opening size depends on the screen of the machine running the test, so the expected
    // value comes from the same function; its arithmetic is checked with fixed screens in the next
    // test.
    const float s = ThumpwrightEditor::initialScaleFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    EXPECT_EQ (editor->getWidth(), juce::roundToInt (820.0f * s));
    EXPECT_EQ (editor->getHeight(), juce::roundToInt (780.0f * s));

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are the design size times 0.8 and times 2: 820 x 0.8 = 656, 780 x 0.8 = 624, 820
    // x 2 = 1640 and 780 x 2 = 1560.
    EXPECT_EQ (constrainer->getMinimumWidth(), 656);
    EXPECT_EQ (constrainer->getMinimumHeight(), 624);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1640);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1560);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 820.0 / 780.0);
    EXPECT_TRUE (editor->isResizable());

    ASSERT_NE (contentOf (*editor), nullptr);
    auto& content = *contentOf (*editor);

    // The scale is the smaller of w / 820 and h / 780, and the space left over is split evenly.
    // For 1000 x 780 that is scale 1 and (1000 - 820) / 2 = 90 across; for 700 x 780 it is about
    // 0.854, a drawn height of about 665.9 and so about 57.1 down.
    const struct { int w, h; float scale, dx, dy; } sizes[] = {
        { 820, 780, 1.0f, 0.0f, 0.0f },
        { 1000, 780, 1.0f, 90.0f, 0.0f },      // a host's wider window: centred with bars
        { 1640, 1560, 2.0f, 0.0f, 0.0f },
        { 700, 780, 700.0f / 820.0f, 0.0f, (780.0f - 780.0f * 700.0f / 820.0f) / 2.0f },
    };

    for (const auto& size : sizes)
    {
        // setSize does not go through the constrainer, which is how sizes off the fixed ratio,
        // such as a host may impose, can be tried at all.
        editor->setSize (size.w, size.h);
        // The content keeps its design bounds at each window size; resizing shows up in its
        // transform alone, so child layout never has to know the scale.
        EXPECT_EQ (content.getBounds(), R (0, 0, 820, 780));

        const auto t = content.getTransform();
        // mat00 and mat11 are the scales, mat01 and mat10 would hold shear or rotation, and mat02
        // and mat12 are the offsets.
        EXPECT_FLOAT_EQ (t.mat00, size.scale);
        EXPECT_FLOAT_EQ (t.mat11, size.scale);
        EXPECT_FLOAT_EQ (t.mat01, 0.0f);
        EXPECT_FLOAT_EQ (t.mat10, 0.0f);
        EXPECT_NEAR (t.mat02, size.dx, 1.0e-3f);
        EXPECT_NEAR (t.mat12, size.dy, 1.0e-3f);
    }

    // The bars beside the content show the background.
    editor->setSize (1000, 780);
    const auto image = snapshotOf (*editor);
    // At this size the bars cover x 0 to 89 and 910 to 999, so 45 and 955 lie in their middles.
    EXPECT_EQ (image.getPixelAt (45, 390).getARGB(), Palette::background.getARGB());
    EXPECT_EQ (image.getPixelAt (955, 390).getARGB(), Palette::background.getARGB());
    EXPECT_EQ (image.getPixelAt (90 + 520, 30).getARGB(), Palette::gold.getARGB()); // COOK moved over by 90 px
}

// Pins the rule with invented screens: the smaller of width / 820 and height / 780, kept between
// 0.8 and 1.
TEST (UiFrame, InitialScaleFollowsTheWorkArea)
{
    const auto scaleFor = [] (int w, int h)
    {
        juce::Displays::Display display;
        display.userArea = { 0, 0, w, h };
        display.totalArea = display.userArea;
        display.isMain = true;
        return ThumpwrightEditor::initialScaleFor (&display);
    };

    // Here the height decides: 1366 / 820 is about 1.67 but 728 / 780 is about 0.933. The window
    // becomes 765.3 wide, rounded to 765, and exactly 728 high.
    EXPECT_NEAR (scaleFor (1366, 728), 728.0f / 780.0f, 1.0e-6f);
    EXPECT_EQ (juce::roundToInt (820.0f * scaleFor (1366, 728)), 765);
    EXPECT_EQ (juce::roundToInt (780.0f * scaleFor (1366, 728)), 728);
    // Both ratios exceed 1 (about 1.10 and 1.15), and the window still opens no larger than the
    // design size.
    EXPECT_FLOAT_EQ (scaleFor (900, 900), 1.0f);
    EXPECT_FLOAT_EQ (scaleFor (2560, 1440), 1.0f);
    EXPECT_FLOAT_EQ (scaleFor (640, 480), 0.8f);   // 656 x 624 even on a tiny screen
    EXPECT_FLOAT_EQ (scaleFor (700, 1400), 700.0f / 820.0f); // the narrow side decides
    // With no display to measure, the design size is used.
    EXPECT_FLOAT_EQ (ThumpwrightEditor::initialScaleFor (nullptr), 1.0f);
}

// Steps one content through verdict, message, second message and verdict again. The steps share
// state, so their times must keep rising.
TEST (UiFrame, StatusMessagesHoldThenGiveWayToThePhaseVerdict)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };
    // The starting value is arbitrary but must be at least 400, or t - 400 would wrap round as an
    // unsigned number.
    const juce::uint32 t = 1000000;

    p.phaseText = "phase: BASE and CORE agree";
    probe.refreshStatusLine (t - 400);
    EXPECT_EQ (probe.statusText(), "phase: BASE and CORE agree");
    EXPECT_EQ (probe.statusColour(), Palette::secondaryText);

    // A message shows in gold whatever it says, and stays 2.5 s.
    probe.showStatusAt ("formula sealed: MyKick", t);
    EXPECT_EQ (probe.statusText(), "formula sealed: MyKick");
    EXPECT_EQ (probe.statusColour(), Palette::gold);
    // The last millisecond of the hold, one short of 2500.
    probe.refreshStatusLine (t + 2499);
    EXPECT_EQ (probe.statusText(), "formula sealed: MyKick");

    // A second message restarts the hold.
    probe.showStatusAt ("(!) could not write the formula file", t + 2000);
    probe.refreshStatusLine (t + 2800);
    EXPECT_EQ (probe.statusText(), "(!) could not write the formula file");
    probe.refreshStatusLine (t + 4499);
    EXPECT_EQ (probe.statusText(), "(!) could not write the formula file");
    probe.refreshStatusLine (t + 4500);
    EXPECT_EQ (probe.statusText(), "phase: BASE and CORE agree");
    EXPECT_EQ (probe.statusColour(), Palette::secondaryText);

    // A clash verdict is an alert, in gold.
    p.phaseText = "(!) phase clash: CORE fights BASE";
    probe.refreshStatusLine (t + 4900);
    EXPECT_EQ (probe.statusText(), "(!) phase clash: CORE fights BASE");
    EXPECT_EQ (probe.statusColour(), Palette::gold);

    // The real clock: a fresh message is held, the timer's tick leaves it alone.
    content.showStatus ("kick saved: MyKick.wav");
    // The clash verdict is still set on the processor, so a tick that ignored the hold would
    // replace the message here.
    content.timerCallback();
    EXPECT_EQ (probe.statusText(), "kick saved: MyKick.wav");

    // The result page reports through the same line.
    ASSERT_TRUE (probe.resultPage().onStatus != nullptr);
    probe.resultPage().onStatus ("(!) could not save the kick there; try another folder");
    EXPECT_EQ (probe.statusText(), "(!) could not save the kick there; try another folder");
    EXPECT_EQ (probe.statusColour(), Palette::gold);
}

// No message is held on a new content, so the first tick may show the verdict straight away.
TEST (UiFrame, TimerShowsTheVerdictAfterPolling)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };

    content.timerCallback();
    // Compares with the processor's text after the tick instead of a literal, so the test holds
    // whichever verdict that text contains. The colour check repeats the "(!)" rule for the same
    // reason.
    EXPECT_EQ (probe.statusText(), p.phaseText);
    EXPECT_EQ (probe.statusColour(), p.phaseText.startsWith ("(!)") ? Palette::gold : Palette::secondaryText);
}

TEST (UiFrame, AuditionAndCookButtons)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };

    ASSERT_FALSE (p.auditionPending.load());
    // Calling onClick directly runs the handler at once, whereas triggerClick would post a
    // message. The second call shows that a repeated press leaves the request pending rather than
    // toggling it off.
    probe.audition().onClick();
    probe.audition().onClick();
    EXPECT_TRUE (p.auditionPending.load());

    // Nothing loaded: the cook fails and says why; the pages stay as they were.
    probe.cook().onClick();
    EXPECT_EQ (probe.statusText(), "(!) the cauldron is empty; add ingredients first");
    EXPECT_EQ (probe.statusColour(), Palette::gold);
    EXPECT_TRUE (probe.cauldronPage().isVisible());
    EXPECT_FALSE (probe.resultPage().isVisible());
}

TEST (UiFrame, PagesSwapAndTheRuleOrnamentsFollow)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };

    // The drips start on the rule line, above both pages.
    const R dripTops (40, 76, 80, 4);
    EXPECT_GT (countNear (snapshotOf (content), dripTops, Palette::magenta, 40), 10);

    content.showResultPage (true);
    EXPECT_FALSE (probe.cauldronPage().isVisible());
    EXPECT_TRUE (probe.resultPage().isVisible());
    // Zero with the same wide tolerance as above is a strict demand: even a slightly blended
    // remnant of a drip would be counted.
    EXPECT_EQ (countNear (snapshotOf (content), dripTops, Palette::magenta, 40), 0);

    content.showResultPage (false);
    EXPECT_TRUE (probe.cauldronPage().isVisible());
    EXPECT_FALSE (probe.resultPage().isVisible());
    EXPECT_GT (countNear (snapshotOf (content), dripTops, Palette::magenta, 40), 10);
}

// The processor outlives fifty editors, so a listener that an editor left behind would be called
// after its destruction in the same round.
TEST (UiFrame, EditorOpensAndClosesManyTimesOnOneProcessor)
{
    ThumpwrightProcessor p;

    for (int i = 0; i < 50; ++i)
    {
        auto editor = openEditor (p);
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (contentOf (*editor), nullptr);
        auto& content = *contentOf (*editor);

        p.sendSynchronousChangeMessage(); // reaches the live content
        content.timerCallback();
        // Rendering is done for i = 0, 10, 20, 30 and 40, so editors are closed both with and
        // without having been painted.
        if (i % 10 == 0)
            snapshotOf (*editor);

        // The order matters: the message has to be queued while the content listens and delivered
        // after the editor is gone. dispatchPendingMessages delivers it on the spot, without the
        // message loop.
        p.sendChangeMessage();            // still queued when the editor goes
        editor.reset();
        p.dispatchPendingMessages();      // must reach nobody
        p.sendSynchronousChangeMessage();
    }
}

TEST (UiFrame, SnapshotsAtOneAndTwoTimesTheDesignSize)
{
    ThumpwrightProcessor p;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (contentOf (*editor), nullptr);
    auto& content = *contentOf (*editor);
    ThumpwrightContentProbe probe { content };

    // Replaces the opening size, which depends on the display, so the pixel positions below are
    // fixed.
    editor->setSize (820, 780);
    const auto normal = snapshotOf (*editor);
    ASSERT_EQ (normal.getWidth(), 820);
    EXPECT_TRUE (testing_support::saveSnapshot (normal, "editor-820x780.png"));
    expectFramePixels (normal, 1);
    EXPECT_EQ (probe.backgroundImage().getBounds(), R (0, 0, 820, 780));
    EXPECT_FALSE (probe.titlePath().isEmpty());

    // Smaller than the design size on a scale-1 display keeps the design-size background.
    editor->setSize (700, 666);
    snapshotOf (*editor);
    EXPECT_EQ (probe.backgroundImage().getBounds(), R (0, 0, 820, 780));

    // Twice the size renders the background at twice the resolution.
    editor->setSize (1640, 1560);
    const auto doubled = snapshotOf (*editor);
    ASSERT_EQ (doubled.getWidth(), 1640);
    EXPECT_TRUE (testing_support::saveSnapshot (doubled, "editor-1640x1560.png"));
    // The same probes with doubled coordinates, for example (619, 753) read at (1238, 1506).
    expectFramePixels (doubled, 2);
    EXPECT_EQ (probe.backgroundImage().getBounds(), R (0, 0, 1640, 1560));
}

// Paints the frame through its cache and directly, then demands identical bytes for several clips,
// offsets, image formats and pages.
TEST (UiFrame, CachedFrameHasTheDirectlyDrawnPixels)
{
    ThumpwrightProcessor p;
    ThumpwrightContent content (p);
    ThumpwrightContentProbe probe { content };
    const auto bounds = content.getLocalBounds();

    /** The content's own paint into a fresh image of format, moved by origin and clipped
        to the content and to clip (in content pixels) as a window's repaint is. */
    const auto paintOnce = [&] (juce::Image::PixelFormat format, juce::Point<int> origin,
                                const juce::RectangleList<int>& clip, bool cached)
    {
        // Ten pixels larger than the content each way, so the content moved by (7, 3) still fits,
        // ending at 827 x 783. Clearing the image makes untouched pixels comparable.
        juce::Image image (format, 830, 790, true);
        juce::Graphics g (image);
        // The origin must be set before clipping: both clip regions are in content pixels and have
        // to move along with it.
        g.setOrigin (origin);
        g.reduceClipRegion (bounds);
        g.reduceClipRegion (clip);
        if (cached)
        {
            // Without this, paint could fall back to direct drawing and the comparison would pass
            // without testing the cache. It has to be EXPECT, since ASSERT returns nothing and the
            // lambda returns an image.
            EXPECT_TRUE (JuceCompat::drawsOnWholePixels (g)) << "the cached way is the one taken";
            content.paint (g);
        }
        else
        {
            probe.paintFrame (g);
        }
        return image;
    };

    /** The full direct paint inside clip and the untouched image outside it. */
    const auto expected = [&] (juce::Image::PixelFormat format, juce::Point<int> origin, const juce::RectangleList<int>& clip)
    {
        // Painted with the whole content as its clip, so the result shows what a partial repaint
        // should have left in each area.
        const auto full = paintOnce (format, origin, bounds, false);
        juce::Image image (format, 830, 790, true);
        for (auto area : clip)
        {
            // Intersect first, in content pixels, then move into image pixels: { 416, 27, 92, 34 }
            // at origin (7, 3) becomes x 423 to 514 and y 30 to 63.
            area = area.getIntersection (bounds) + origin;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    image.setPixelAt (x, y, full.getPixelAt (x, y));
        }
        return image;
    };

    // Two separate rectangles, those of AUDITION and the status label, make a clip that is not a
    // single box; drawing into their common bounding box would show up as a difference.
    juce::RectangleList<int> controls ({ 416, 27, 92, 34 });
    controls.add ({ 16, 742, 524, 22 });
    const std::pair<const char*, juce::RectangleList<int>> clips[] = {
        { "the whole frame", juce::RectangleList<int> (bounds) },
        { "the cauldron's picture", juce::RectangleList<int> ({ 277, 80, 267, 178 }) },
        { "two controls", controls },
    };

    // A window repaints a region at a time; each one shows what painting the whole frame
    // at once shows there, on either kind of window image, with and without the ornaments.
    for (const bool resultShowing : { false, true })
    {
        content.showResultPage (resultShowing);
        for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            for (const auto origin : { juce::Point<int>(), juce::Point<int> (7, 3) })
                for (const auto& [name, clip] : clips)
                    EXPECT_EQ (testing_support::imageDifference (paintOnce (format, origin, clip, true),
                                                                 expected (format, origin, clip)), "")
                        << name << (origin.isOrigin() ? "" : ", moved") << (format == juce::Image::RGB ? ", RGB" : ", ARGB")
                        << (resultShowing ? ", result page" : ", cauldron page");
    }
}

TEST (UiFrame, FrameIsDrawnDirectlyWhereItWouldNotLandOnWholePixels)
{
    // Doubling is refused as well, although whole coordinates stay whole under it: landing on
    // whole pixels here also means being drawn unscaled.
    const std::pair<const char*, juce::AffineTransform> transforms[] = {
        { "half a pixel across", juce::AffineTransform::translation (0.5f, 0.0f) },
        { "scaled down", juce::AffineTransform::scale (0.9f) },
        { "scaled up", juce::AffineTransform::scale (2.0f) },
    };

    juce::Image image (juce::Image::RGB, 40, 40, true);
    for (const auto& [name, transform] : transforms)
    {
        // A new context for each case, because addTransform adds to the transform already there.
        juce::Graphics g (image);
        g.addTransform (transform);
        EXPECT_FALSE (JuceCompat::drawsOnWholePixels (g)) << name;
    }

    juce::Graphics g (image);
    // The negative offset shows that direction does not matter, as long as both offsets are whole.
    g.addTransform (juce::AffineTransform::translation (12.0f, -4.0f));
    EXPECT_TRUE (JuceCompat::drawsOnWholePixels (g)) << "a move by whole pixels";
}
