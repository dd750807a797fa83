/*
 * Checks the smoke transition on its own, then the content frame that uses it for cooking,
 * audition and formula files. The smoke tests call the overlay's timer callback by hand, so
 * progress is exact to the tick and no message loop is needed. The content tests instead click
 * through a probe and, where a cook plays the smoke, run the message loop until the overlay
 * reports its midpoint or its end. Results are read from the status line, from which page is
 * visible, from the processor's state and from files on disk. Each test gets a new processor and
 * content frame from the fixture.
 */
#include "TestSupport.h"

#include "CookingFixtures.h"
#include "ui/Palette.h"
#include "ui/SmokeOverlay.h"
#include "ui/ThumpwrightContent.h"

using namespace testing_support;
using cooking_fixtures::kickFile;

namespace
{
// Calls the timer callback directly, so time passes in whole ticks whatever the machine's speed.
// The overlay's real timer cannot add ticks in between, because these tests do not run the message
// loop.
void tick (SmokeOverlay& smoke, int times = 1)
{
    for (int i = 0; i < times; ++i)
        smoke.timerCallback();
}
} // namespace

//============================================================================== smoke transition
TEST (SmokeTransition, MidpointOnThe21stTickAndEndOnThe45th)
{
    SmokeOverlay smoke;
    EXPECT_FALSE (smoke.isVisible());

    int midpoints = 0;
    smoke.play ([&] { ++midpoints; });
    EXPECT_TRUE (smoke.isVisible());
    EXPECT_TRUE (smoke.isTimerRunning());
    EXPECT_EQ (smoke.getTimerInterval(), 30);

    // Each tick adds 1/45 of the progress. After 20 ticks it is 20/45 = 0.4444 and the callback
    // has not run; the 21st brings 21/45 = 0.46667, the first step at which the pages may be
    // swapped.
    tick (smoke, 20);
    EXPECT_EQ (midpoints, 0);
    tick (smoke);
    EXPECT_EQ (midpoints, 1);
    EXPECT_NEAR (smoke.getProgress(), 0.46667f, 1e-5f);

    // 21 + 23 = 44 ticks, progress 44/45: one step before the end the overlay must still cover the
    // content, and the midpoint, long passed, must not fire again.
    tick (smoke, 23);
    EXPECT_TRUE (smoke.isVisible());
    EXPECT_EQ (midpoints, 1) << "once per transition";

    tick (smoke); // the 45th
    EXPECT_FLOAT_EQ (smoke.getProgress(), 1.0f);
    EXPECT_FALSE (smoke.isVisible());
    EXPECT_FALSE (smoke.isTimerRunning());
    EXPECT_EQ (midpoints, 1);
}

TEST (SmokeTransition, PlayAgainRestartsWithANewCallback)
{
    SmokeOverlay smoke;
    int first = 0, second = 0;
    smoke.play ([&] { ++first; });
    // 30 ticks are past the midpoint but 15 short of the end, so the next play() interrupts a
    // transition that is still running.
    tick (smoke, 30);
    EXPECT_EQ (first, 1);

    smoke.play ([&] { ++second; });
    // Starting again has to reset both the progress and the midpoint flag. With the flag left set,
    // the new callback would count as already called and the pages would never swap.
    EXPECT_FLOAT_EQ (smoke.getProgress(), 0.0f);
    EXPECT_FALSE (smoke.hasPassedMidpoint());
    tick (smoke, 21);
    // The first callback stays at 1: play() replaces the old callback and does not run it a second
    // time.
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 1);

    // An empty callback runs the whole transition without calling anything.
    smoke.play ({});
    // This play() interrupts the second transition after 21 ticks. If the empty callback did not
    // replace the stored one, second would reach 2 at the new midpoint.
    tick (smoke, 45);
    EXPECT_FALSE (smoke.isVisible());
    EXPECT_EQ (second, 1);
}

TEST (SmokeTransition, ParticlesAreDrawnInTheirRanges)
{
    SmokeOverlay smoke;
    // None of these four fields can be negative in the ranges tested below, so a sum of 0 means
    // that each one is 0. Adding dx or dy would weaken the check, since they can be negative and
    // cancel others out.
    for (const auto& p : smoke.getParticles())
        EXPECT_EQ (p.x0 + p.y0 + p.radius0 + p.delay, 0.0f) << "all zero before the first play";

    smoke.play ({});
    int embers = 0;
    for (int i = 0; i < SmokeOverlay::numParticles; ++i)
    {
        const auto& p = smoke.getParticles()[(size_t) i];
        EXPECT_GE (p.x0, 0.32f);      EXPECT_LE (p.x0, 0.68f);
        EXPECT_GE (p.y0, 0.7f);       EXPECT_LE (p.y0, 0.95f);
        EXPECT_GE (p.dx, -0.15f);     EXPECT_LE (p.dx, 0.15f);
        // The vertical movement is below zero throughout, while dx may go either way.
        EXPECT_GE (p.dy, -0.8f);      EXPECT_LE (p.dy, -0.25f);
        EXPECT_GE (p.radius0, 0.05f); EXPECT_LE (p.radius0, 0.15f);
        EXPECT_GE (p.growth, 0.1f);   EXPECT_LE (p.growth, 0.3f);
        EXPECT_GE (p.greyLevel, 0.04f); EXPECT_LE (p.greyLevel, 0.16f);
        EXPECT_GE (p.delay, 0.0f);    EXPECT_LE (p.delay, 0.25f);
        // isEmber takes nothing but the index, so the number of embers does not depend on the
        // values drawn for this play.
        embers += SmokeOverlay::isEmber (i);
    }
    EXPECT_EQ (embers, 9);
    EXPECT_TRUE (SmokeOverlay::isEmber (0));
    EXPECT_TRUE (SmokeOverlay::isEmber (40));
    EXPECT_FALSE (SmokeOverlay::isEmber (41));
}

TEST (SmokeTransition, VeilPeaksAt085InTheMiddleAndVanishesAtTheEnd)
{
    // The veil's alpha is 1.7 times the distance to the nearer end of the transition: 0.25 gives
    // 0.425 from either side, and the middle gives 1.7 x 0.5 = 0.85.
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.25f), 0.425f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.5f), 0.85f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.75f), 0.425f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (1.0f), 0.0f);
    // Adding 0.01 in floats gathers rounding errors, so the last step may fall just before or just
    // after 1. The exact end is checked above and does not rely on this loop.
    for (float p = 0.0f; p <= 1.0f; p += 0.01f)
        EXPECT_LE (SmokeOverlay::veilAlpha (p), 0.85f) << p;

    // A particle that waits until 0.25 appears just after it and ends with no fade left.
    EXPECT_LT (SmokeOverlay::particleLife (0.25f, 0.25f), 1e-6f);
    // The wait is taken out of the particle's own life, which runs from 0 to 1 in the remaining
    // 0.75 of the transition. Late particles therefore finish together with the overlay.
    EXPECT_GT (SmokeOverlay::particleLife (0.26f, 0.25f), 0.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleLife (1.0f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleFade (1.0f), 0.0f);
    // The fade takes a life, not the overall progress. It comes in over the first 0.3 of that
    // life, so 0.15 is halfway and gives 0.5, and it is back at 0 when the life ends.
    EXPECT_FLOAT_EQ (SmokeOverlay::particleFade (0.3f), 1.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleFade (0.15f), 0.5f);
}

TEST (SmokeTransition, PaintsTheVeilOverTheWholeContent)
{
    SmokeOverlay smoke;
    smoke.setSize (820, 780);
    smoke.play ({});
    // 21 ticks give progress 0.46667, close to the thickest veil. The expected alpha is 255 x 1.7
    // x 0.46667 = 202, with 2 steps allowed for rounding while drawing.
    tick (smoke, 21);
    const auto image = smoke.createComponentSnapshot (smoke.getLocalBounds(), true, 1.0f);

    // A corner far from the particles shows the bare veil at 1.7 x 0.46667.
    EXPECT_NEAR (image.getPixelAt (2, 2).getAlpha(), juce::roundToInt (255 * 1.7f * 0.46667f), 2);
    EXPECT_EQ (image.getPixelAt (2, 2).getRed(), 0);

    // Around the lower middle the smoke is denser than the veil alone.
    int denser = 0;
    // Looks at 40 points down the middle column, x = 410 of 820. The particles are drawn at
    // random, so the test asks for more than 10 denser points and not for exact places.
    for (int y = 300; y < 700; y += 10)
        denser += image.getPixelAt (410, y).getAlpha() > image.getPixelAt (2, 2).getAlpha();
    EXPECT_GT (denser, 10);
}

TEST (SmokeTransition, TakesEveryClickWhileItRuns)
{
    juce::Component content;
    content.setSize (820, 780);
    // A JUCE component starts out invisible, and getComponentAt finds nothing inside an invisible
    // one. The parent needs this even though it is never put on a screen.
    content.setVisible (true);
    juce::TextButton cook ("COOK");
    cook.setBounds (514, 25, 92, 38);
    SmokeOverlay smoke;
    smoke.setBounds (content.getLocalBounds());
    content.addChildComponent (smoke);
    content.addAndMakeVisible (cook); // added after the overlay, so in front of it until it plays

    // The point lies inside the button, which spans 514 to 606 across and 25 to 63 down. The
    // overlay was added without being made visible.
    EXPECT_EQ (content.getComponentAt (540, 40), &cook);

    // Becoming visible is not enough here: the button is in front, so play() must also bring the
    // overlay to the front. The points checked are one on the button, the first and last pixel of
    // the content, and one near the middle.
    smoke.play ({});
    for (auto [x, y] : { std::pair { 540, 40 }, std::pair { 0, 0 }, std::pair { 819, 779 }, std::pair { 400, 400 } })
        EXPECT_EQ (content.getComponentAt (x, y), &smoke) << x << ", " << y;

    tick (smoke, 45);
    EXPECT_EQ (content.getComponentAt (540, 40), &cook) << "hidden, it lets clicks through again";
}

//============================================================================== content actions
/** Reaches into the content frame: its buttons, pages, overlay, status line and the
    formula dialogs' result handlers (the same functions the choosers call). */
struct ContentActionsProbe
{
    // A plain reference: the probe does not own the content and cannot be used once the content
    // has been deleted. The static functions below do not touch it.
    ThumpwrightContent& c;

    // Runs the button's handler at once, without a mouse event or the message loop, so its effects
    // can be checked on the next line.
    void clickAudition() { c.auditionButton.onClick(); }
    void clickCook() { c.cookButton.onClick(); }
    juce::String status() const { return c.statusLabel.getText(); }
    // Both pages are looked at, so a swap that leaves the two visible, or neither, fails
    // showingResult and showingCauldron alike.
    bool showingResult() const { return c.resultPage.isVisible() && ! c.cauldronPage.isVisible(); }
    bool showingCauldron() const { return c.cauldronPage.isVisible() && ! c.resultPage.isVisible(); }
    SmokeOverlay& smoke() { return c.smokeOverlay; }
    ResultPage& resultPage() { return c.resultPage; }
    CauldronPage& cauldronPage() { return c.cauldronPage; }
    juce::Colour statusColour() const { return c.statusLabel.findColour (juce::Label::textColourId); }
    const std::unique_ptr<juce::FileChooser>& chooser() const { return c.fileChooser; }

    // Static and given a SafePointer, as a dialog may answer after the content is gone. This lets
    // a test pass a pointer whose target was deleted.
    static void saveFormulaChosen (juce::Component::SafePointer<ThumpwrightContent> content, const juce::File& f)
    {
        ThumpwrightContent::saveFormulaChosen (content, f);
    }
    static void loadFormulaChosen (juce::Component::SafePointer<ThumpwrightContent> content, const juce::File& f)
    {
        ThumpwrightContent::loadFormulaChosen (content, f);
    }
    static juce::File formulaFolder() { return ThumpwrightContent::getFormulaFolder(); }
    static juce::File loadStartFolder() { return ThumpwrightContent::getLoadStartFolder(); }
};

namespace
{
struct ContentFixture : testing::Test
{
    // The order of the members matters. The content is built on the processor and the probe on the
    // content, and C++ destroys them in reverse, so the content goes before the processor it
    // refers to.
    ThumpwrightProcessor processor;
    std::unique_ptr<ThumpwrightContent> content { std::make_unique<ThumpwrightContent> (processor) };
    ContentActionsProbe probe { *content };

    /** COOK, then the message loop until the smoke has swapped the pages and gone. */
    bool cookThroughTheSmoke()
    {
        probe.clickCook();
        // A refused cook plays no smoke. Without this check the wait below would find the overlay
        // hidden at once and report a success.
        if (! probe.smoke().isVisible())
            return false;

        return cooking_fixtures::runMessagesUntil ([this] { return ! probe.smoke().isVisible(); }, 5000);
    }
};

const juce::String emptyCauldron ("(!) the cauldron is empty; add ingredients first");
} // namespace

TEST_F (ContentFixture, CookWithAnEmptyCauldronSaysSoAndStays)
{
    probe.clickCook();
    EXPECT_EQ (probe.status(), emptyCauldron);
    EXPECT_FALSE (probe.smoke().isVisible());
    EXPECT_TRUE (probe.showingCauldron());

    // A sample in a slot beyond the active ones does not count.
    ASSERT_TRUE (processor.loadSample (5, kickFile ("outside")));
    probe.clickCook();
    EXPECT_EQ (probe.status(), emptyCauldron);
    EXPECT_FALSE (probe.smoke().isVisible());
}

TEST_F (ContentFixture, CookPlaysTheSmokeThenShowsTheElixir)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("base")));
    // Kept to show that a successful cook leaves the status line as it was, whatever it said.
    const auto statusBefore = probe.status();

    probe.clickCook();
    ASSERT_TRUE (probe.smoke().isVisible());
    EXPECT_TRUE (probe.showingCauldron()) << "the pages swap only under the smoke";
    EXPECT_EQ (probe.status(), statusBefore) << "no status message for a cook";

    // The swap is made by the overlay's midpoint callback, so from here on the result page shows
    // while the second half of the smoke still covers it.
    ASSERT_TRUE (cooking_fixtures::runMessagesUntil ([this] { return probe.smoke().hasPassedMidpoint(); }));
    EXPECT_TRUE (probe.showingResult());
    EXPECT_TRUE (probe.smoke().isVisible());
    EXPECT_TRUE (cooking_fixtures::saveSnapshot (cooking_fixtures::renderOn (*content, Palette::background, 1.0f),
                                                 "content-smoke-midpoint.png"));

    ASSERT_TRUE (cooking_fixtures::runMessagesUntil ([this] { return ! probe.smoke().isVisible(); }));
    EXPECT_TRUE (probe.showingResult());
    EXPECT_FALSE (probe.status().startsWith (alertMarker));

    // The numbering starts at 1 because the fixture's processor is new, and the second cook below
    // takes it to 2.
    EXPECT_EQ (processor.elixirName, "ELIXIR #1");
    const auto first = processor.getElixirFile();
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.getParentDirectory(), processor.getElixirFolder());
    EXPECT_TRUE (ResultPage::locationText (first).startsWith ("Thumpwright / Elixirs / Elixir_"));
    EXPECT_TRUE (ResultPage::locationText (first).endsWith (".wav"));

    // The page draws what the processor holds: the name in gold, the wave, the location.
    const auto page = probe.resultPage().createComponentSnapshot (probe.resultPage().getLocalBounds(), true, 1.0f);
    // The position is in the result page's own coordinates. An exact match needs a pixel wholly
    // inside a letter, since a smoothed edge would mix gold with the background; a change of font
    // or layout can move it.
    EXPECT_EQ (page.getPixelAt (394, 335).getARGB(), Palette::gold.getARGB());
    EXPECT_TRUE (cooking_fixtures::saveSnapshot (cooking_fixtures::renderOn (*content, Palette::background, 1.0f),
                                                 "content-result-page.png"));

    // COOK again from the result page: a second elixir in a new file, still on the result page.
    ASSERT_TRUE (cookThroughTheSmoke());
    EXPECT_TRUE (probe.showingResult());
    EXPECT_EQ (processor.elixirName, "ELIXIR #2");
    EXPECT_NE (processor.getElixirFile(), first);
    EXPECT_TRUE (first.existsAsFile()) << "an elixir is never overwritten";
}

TEST_F (ContentFixture, BackReturnsToTheCauldronAtOnce)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("base")));
    ASSERT_TRUE (cookThroughTheSmoke());
    ASSERT_TRUE (probe.showingResult());

    // No message loop runs between the click and the checks, so the swap back has to happen inside
    // the handler, without smoke.
    probe.resultPage().getBackButton().onClick();
    EXPECT_TRUE (probe.showingCauldron());
    EXPECT_FALSE (probe.smoke().isVisible());
}

TEST_F (ContentFixture, ResultPageMessagesReachTheStatusLine)
{
    // Nothing has been cooked in this test, so the click ends in a failure message. The page must
    // pass it on to the frame's status line.
    probe.resultPage().getSaveWavButton().onClick();
    EXPECT_EQ (probe.status(), "(!) could not write the kick to " + processor.getElixirFolder().getFullPathName());
    // The button keeps its own label; the failure is told in the status line alone.
    EXPECT_EQ (probe.resultPage().getSaveWavButton().getButtonText(), "SAVE WAV...");
}

TEST_F (ContentFixture, ACardsRefusedSampleReachesTheStatusLine)
{
    // The slot is filled first, so that the checks below can tell a refused file from one that
    // empties the slot.
    ASSERT_TRUE (processor.loadSample (1, kickFile ("keep")));
    auto* card = probe.cauldronPage().getCard (1);
    ASSERT_NE (card, nullptr);

    // A drop and a chosen file alike; the slot keeps its sample.
    const auto kick = scratchFolder().getChildFile ("kick.wav");
    // The name ends in .wav but the content is plain text, so the refusal has to come from reading
    // the file and not from its extension.
    kick.replaceWithText ("a shopping list, not a sound");
    card->filesDropped ({ kick.getFullPathName() }, 20, 80);
    EXPECT_EQ (probe.status(), "(!) could not read kick.wav");
    EXPECT_EQ (probe.statusColour(), Palette::gold);
    EXPECT_EQ (processor.getSampleName (1), "keep");

    const auto snare = scratchFolder().getChildFile ("snare.mp3");
    // The length is given because the text holds zero bytes, at which a C string would end: 4 + 4
    // + 8 = 16. The result starts like a WAV file but has no format or sound in it.
    snare.replaceWithData ("RIFF\0\0\0\0WAVEdata", 16);
    SlotComponent::handleChosenFile (card, snare);
    EXPECT_EQ (probe.status(), "(!) could not read snare.mp3");
    EXPECT_EQ (processor.getSampleName (1), "keep");
}

TEST_F (ContentFixture, CookFailureMessages)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("base")));

    // With the master at 0 the mix is silent although a sample is loaded, which gives a different
    // message from the empty cauldron.
    processor.setParameterValue ("master", 0.0f);
    probe.clickCook();
    EXPECT_EQ (probe.status(), "(!) nothing to hear: every layer is muted, at zero, or trimmed to silence");
    EXPECT_FALSE (probe.smoke().isVisible());

    // The elixir folder cannot be made when a plain file holds its name.
    processor.setParameterValue ("master", 0.9f);
    const auto folder = processor.getElixirFolder();
    // The parent must exist before a plain file can be put in it under the elixir folder's name.
    folder.getParentDirectory().createDirectory();
    folder.replaceWithText ("in the way");
    probe.clickCook();
    // The message is there right after the click, so the file is written before the smoke starts.
    // A cook that fails never begins the transition.
    EXPECT_EQ (probe.status(), "(!) could not write the kick to " + folder.getFullPathName());
    EXPECT_FALSE (probe.smoke().isVisible());
    EXPECT_TRUE (probe.showingCauldron());
}

TEST_F (ContentFixture, AuditionClickedThreeTimesInOneBlockSoundsOnce)
{
    for (int i = 0; i < 3; ++i)
        probe.clickAudition();
    // The clicks set one flag and are not counted, so three of them before the next block ask for
    // a single hit.
    EXPECT_TRUE (processor.auditionPending.load());

    // Read after the clicks and before any block: the trigger is counted while audio is processed,
    // not when the button is pressed.
    const int before = processor.triggerCount.load();
    processOnce (processor, 512);
    // The second block would show a leftover hit if the first had not cleared the flag.
    processOnce (processor, 512);
    EXPECT_EQ (processor.triggerCount.load(), before + 1);
    EXPECT_FALSE (processor.auditionPending.load());
    EXPECT_EQ (probe.status(), "") << "no message";
}

TEST_F (ContentFixture, SaveFormulaWritesTheFormulaUnderItsOwnExtension)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("base")));
    const auto folder = scratchFolder();

    // What the user typed, the file that must appear, and the name shown in the status line. A
    // foreign extension is replaced and not added to, so take.txt becomes take.kickformula, and
    // the right extension is not doubled.
    struct Case { const char* typed; const char* written; const char* shown; };
    for (const auto& c : { Case { "MyKick", "MyKick.kickformula", "MyKick" },
                           Case { "take.txt", "take.kickformula", "take" },
                           Case { "sealed.kickformula", "sealed.kickformula", "sealed" } })
    {
        ContentActionsProbe::saveFormulaChosen (content.get(), folder.getChildFile (c.typed));
        EXPECT_EQ (probe.status(), juce::String ("formula sealed: ") + c.shown);

        const auto written = folder.getChildFile (c.written);
        ASSERT_TRUE (written.existsAsFile()) << c.typed;
        // Parsing the file shows that it holds a whole XML document, with the root tag PARAMS.
        const auto xml = juce::parseXML (written);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    }
    EXPECT_FALSE (folder.getChildFile ("take.txt").exists());
}

TEST_F (ContentFixture, SaveFormulaFailuresAndIgnoredResults)
{
    const auto folder = scratchFolder();

    // Inside a plain file nothing can be written.
    const auto blocker = folder.getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    ContentActionsProbe::saveFormulaChosen (content.get(), blocker.getChildFile ("MyKick"));
    EXPECT_EQ (probe.status(), "(!) could not write the formula file");

    // A formula that only the changed extension names was not asked about: it is kept.
    const auto kept = folder.getChildFile ("mine.kickformula");
    kept.replaceWithText ("keep me");
    ContentActionsProbe::saveFormulaChosen (content.get(), folder.getChildFile ("mine.xml"));
    EXPECT_EQ (probe.status(), "(!) could not write the formula file");
    EXPECT_EQ (kept.loadFileAsString(), "keep me");

    // Chosen under its full name, the dialog already asked, so it is replaced.
    ContentActionsProbe::saveFormulaChosen (content.get(), kept);
    EXPECT_EQ (probe.status(), "formula sealed: mine");
    EXPECT_NE (kept.loadFileAsString(), "keep me");

    // Cancelled: no message.
    content->showStatus ("before");
    // An empty File is what a cancelled chooser returns.
    ContentActionsProbe::saveFormulaChosen (content.get(), juce::File());
    EXPECT_EQ (probe.status(), "before");

    // The editor was closed while the dialog was open: nothing happens.
    const juce::Component::SafePointer<ThumpwrightContent> gone (content.get());
    // Deleting the content clears the SafePointer, and it also leaves the fixture's probe without
    // a target, so the rest of this test uses the static handlers only.
    content.reset();
    const auto late = folder.getChildFile ("late");
    ContentActionsProbe::saveFormulaChosen (gone, late);
    // Both handlers get a pointer that is now null. They have to return before using it, and
    // saving must not leave a file behind.
    ContentActionsProbe::loadFormulaChosen (gone, kept);
    EXPECT_FALSE (late.withFileExtension ("kickformula").exists());
}

TEST_F (ContentFixture, LoadFormulaRestoresTheRecipe)
{
    ASSERT_TRUE (processor.loadSample (0, kickFile ("base")));
    ASSERT_TRUE (processor.loadSample (1, kickFile ("core", 0.3, 110.0)));
    const auto formula = scratchFolder().getChildFile ("Recipe.kickformula");
    ASSERT_TRUE (processor.saveFormula (formula));

    // A second processor with empty slots, so the sample names found below can come only from the
    // formula.
    ThumpwrightProcessor other;
    ThumpwrightContent otherContent (other);
    ContentActionsProbe otherProbe { otherContent };
    ContentActionsProbe::loadFormulaChosen (&otherContent, formula);
    EXPECT_EQ (otherProbe.status(), "formula loaded: Recipe");
    EXPECT_EQ (other.getSampleName (0), "base");
    EXPECT_EQ (other.getSampleName (1), "core");
}

TEST_F (ContentFixture, LoadFormulaCountsTheMissingSamples)
{
    const auto base = kickFile ("base"), core = kickFile ("core", 0.3, 110.0);
    ASSERT_TRUE (processor.loadSample (0, base));
    ASSERT_TRUE (processor.loadSample (1, core));

    // A formula that names the files but carries no copies of them.
    const auto formula = scratchFolder().getChildFile ("Bare.kickformula");
    ASSERT_TRUE (processor.saveFormula (formula));
    auto xml = juce::parseXML (formula);
    ASSERT_NE (xml, nullptr);
    // Without the EMBED elements nothing but the file paths is left, so deleting a file really
    // makes its sample missing.
    xml->deleteAllChildElementsWithTagName ("EMBED");
    ASSERT_TRUE (xml->writeTo (formula));

    core.deleteFile();
    // The processor still holds core in slot 1 from before, yet the sample counts as missing: what
    // a slot already contains does not stand in for the lost file.
    ContentActionsProbe::loadFormulaChosen (content.get(), formula);
    EXPECT_EQ (probe.status(), "(!) formula loaded; 1 sample is missing, click the slot to find it");

    base.deleteFile();
    // Loading again counts from the start, giving 2 and not 1 + 2, and the wording changes to the
    // plural.
    ContentActionsProbe::loadFormulaChosen (content.get(), formula);
    EXPECT_EQ (probe.status(), "(!) formula loaded; 2 samples are missing, click the slot to find it");
}

TEST_F (ContentFixture, LoadRejectsWhatIsNotAFormula)
{
    const auto folder = scratchFolder();
    const auto otherXml = folder.getChildFile ("other.kickformula");
    // Well-formed XML with the wrong root tag. The second file is not XML at all, and both must
    // give the same message.
    otherXml.replaceWithText ("<?xml version=\"1.0\"?>\n<RECIPE slot0=\"x\"/>\n");
    const auto text = folder.getChildFile ("notes.kickformula");
    text.replaceWithText ("not a formula at all");

    for (const auto& f : { otherXml, text })
    {
        // The status is reset on each round, or the message left by the first file would let the
        // second pass unnoticed.
        content->showStatus ("before");
        ContentActionsProbe::loadFormulaChosen (content.get(), f);
        EXPECT_EQ (probe.status(), "(!) that flask was empty, not a valid formula") << f.getFileName();
    }

    // Cancelled or vanished: nothing.
    content->showStatus ("before");
    ContentActionsProbe::loadFormulaChosen (content.get(), juce::File());
    ContentActionsProbe::loadFormulaChosen (content.get(), folder.getChildFile ("gone.kickformula"));
    EXPECT_EQ (probe.status(), "before");
}

TEST_F (ContentFixture, FormulaFolderIsBesideTheElixirs)
{
    EXPECT_EQ (ContentActionsProbe::formulaFolder(), documentsFolder().getChildFile ("Thumpwright"));
    EXPECT_EQ (processor.getElixirFolder().getParentDirectory(), ContentActionsProbe::formulaFolder());
}

TEST_F (ContentFixture, LoadDialogStartsInTheNearestFolderThatExists)
{
    // A fresh install: not even the documents folder exists yet in this HOME.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto formulas = ContentActionsProbe::formulaFolder();
    // The test depends on a home folder without a documents folder. It stops here if one exists,
    // since the first expected answer would then be wrong.
    ASSERT_FALSE (formulas.getParentDirectory().exists());
    EXPECT_EQ (ContentActionsProbe::loadStartFolder(), home);
    EXPECT_FALSE (formulas.exists()) << "opening the dialog makes no folder";

    // The folders are made one at a time from the top, and the start folder moves with them: home,
    // then documents, then the formula folder itself.
    ASSERT_TRUE (formulas.getParentDirectory().createDirectory());
    EXPECT_EQ (ContentActionsProbe::loadStartFolder(), formulas.getParentDirectory());

    ASSERT_TRUE (formulas.createDirectory());
    EXPECT_EQ (ContentActionsProbe::loadStartFolder(), formulas);

    // A file where the folder should be is no folder to open in.
    ASSERT_TRUE (formulas.deleteRecursively());
    // Something with the right name now exists but is a file, so checking for existence alone
    // would pick it. The search must ask for a directory and go up one level.
    ASSERT_TRUE (formulas.replaceWithText ("not a folder"));
    EXPECT_EQ (ContentActionsProbe::loadStartFolder(), formulas.getParentDirectory());
}
