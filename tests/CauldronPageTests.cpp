/*
 * Tests the cauldron page against a real processor: first its layout, buttons, cards, splashes and
 * locks, then the pixels it draws inside the full editor. The processor holds the slot count and
 * the locks, and the page's cards catch up only when rebuildSlots and refreshLocks run, so the
 * tests call these themselves or have the processor send its change message. Button clicks are
 * queued, and take effect once the messages are pumped. The picture tests save snapshots for
 * viewing and also count waveform-coloured pixels in them.
 */
#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "SlotCardFixtures.h"
#include "ui/CauldronPage.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ThumpwrightEditor.h"

using namespace slotcard;

namespace
{
// Gives each test a fresh processor and a page at the design size of 788 by 658. The page is built
// on the processor and declared after it, so it is destroyed first.
struct PageFixture : testing::Test
{
    ThumpwrightProcessor processor;
    std::unique_ptr<CauldronPage> page;

    void SetUp() override
    {
        page = std::make_unique<CauldronPage> (processor);
        page->setSize (788, 658);
    }

    /** The processor's count changes, and the page follows as the content frame makes it. */
    void setActive (int n)
    {
        processor.setNumActiveSlots (n);
        // The cards are brought up to the new count first, so that the lock refresh after it also
        // reaches cards just added.
        page->rebuildSlots();
        page->refreshLocks();
    }

    void click (juce::Button& button)
    {
        // triggerClick only posts a message; without the pumping that follows, the caller would
        // check the state from before the click.
        button.triggerClick();
        pumpMessages();
    }

    bool scrollBarShown() { return page->getSlotViewport().getHorizontalScrollBar().isVisible(); }
};
} // namespace

TEST_F (PageFixture, ActionRowAndStripAtTheDesignSize)
{
    // The heights add up to the page's 658: cauldron 178, gap 6, row 30, gap 8, strip 436. The
    // cauldron takes what the others leave, 658 - 480 = 178.
    EXPECT_EQ (page->getCauldron().getBounds(), juce::Rectangle<int> (0, 0, 788, 178));
    EXPECT_EQ (page->getKeyBox().getBounds(), juce::Rectangle<int> (0, 184, 96, 30));

    const std::pair<juce::Button*, juce::Rectangle<int>> row[] = {
        { &page->getMatchTuneButton(), { 102, 184, 100, 30 } }, { &page->getAutoAlignButton(), { 214, 184, 100, 30 } },
        { &page->getFixPhaseButton(), { 326, 184, 90, 30 } },   { &page->getCarveButton(), { 428, 184, 70, 30 } },
        { &page->getTransmuteButton(), { 510, 184, 104, 30 } }, { &page->getAddSlotButton(), { 722, 184, 30, 30 } },
        { &page->getRemoveSlotButton(), { 758, 184, 30, 30 } },
    };
    for (const auto& [button, bounds] : row)
        EXPECT_EQ (button->getBounds(), bounds) << button->getButtonText();

    EXPECT_EQ (page->getSlotViewport().getBounds(), juce::Rectangle<int> (0, 222, 788, 436));
    EXPECT_EQ (page->getTransmuteButton().findColour (juce::TextButton::textColourOffId), Palette::gold);
    EXPECT_EQ (page->getCarveButton().findColour (juce::TextButton::textColourOffId), Palette::text);
}

TEST_F (PageFixture, ThreeCardsShareTheWidthWithoutAScrollBar)
{
    ASSERT_EQ (page->getNumCards(), 3);
    // Two gaps of 12 leave 764 of the 788 pixels, and a third of that, rounded down, is 254. Each
    // card therefore starts 254 + 12 = 266 after the one before.
    const int xs[] = { 0, 266, 532 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (page->getCard (i)->getBounds(), juce::Rectangle<int> (xs[i], 0, 254, 436));
        EXPECT_EQ (page->getCard (i)->getSlotIndex(), i);
    }
    EXPECT_EQ (page->getSlotHolder().getWidth(), 788);
    EXPECT_FALSE (scrollBarShown());
    EXPECT_TRUE (page->getAddSlotButton().isEnabled());
    // Three is the lowest count, so there is nothing to remove yet.
    EXPECT_FALSE (page->getRemoveSlotButton().isEnabled());
}

TEST_F (PageFixture, MoreThanThreeCardsScrollAtAFixedWidth)
{
    setActive (4);
    ASSERT_EQ (page->getNumCards(), 4);
    // Beyond three, a card is 247 wide whatever the count, and the step is 247 + 12 = 259. The
    // holder ends with the last card: 4 * 247 + 3 * 12 = 1024. The height drops from 436 to 424
    // while the horizontal bar is shown.
    const int xs[] = { 0, 259, 518, 777 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (page->getCard (i)->getBounds(), juce::Rectangle<int> (xs[i], 0, 247, 424));
    EXPECT_EQ (page->getSlotHolder().getWidth(), 1024);
    EXPECT_TRUE (scrollBarShown());
    EXPECT_FALSE (page->getSlotViewport().getVerticalScrollBar().isVisible());
    EXPECT_TRUE (page->getAddSlotButton().isEnabled());
    EXPECT_TRUE (page->getRemoveSlotButton().isEnabled());

    setActive (10);
    ASSERT_EQ (page->getNumCards(), 10);
    // 10 * 247 + 9 * 12 = 2578, and the last card starts at 9 * 259 = 2331.
    EXPECT_EQ (page->getSlotHolder().getWidth(), 2578);
    EXPECT_EQ (page->getCard (9)->getBounds(), juce::Rectangle<int> (2331, 0, 247, 424));
    EXPECT_EQ (page->getCard (9)->getSlotIndex(), 9);
    EXPECT_FALSE (page->getAddSlotButton().isEnabled());
    EXPECT_TRUE (page->getRemoveSlotButton().isEnabled());

    // Going back to three must restore the shared width and hide the bar again.
    setActive (3);
    EXPECT_EQ (page->getNumCards(), 3);
    EXPECT_EQ (page->getCard (0)->getWidth(), 254);
    EXPECT_FALSE (scrollBarShown());
}

TEST_F (PageFixture, PlusAndMinusMoveTheCountAndCardsChangeOnlyAtTheEnd)
{
    click (page->getAddSlotButton());
    EXPECT_EQ (processor.getNumActiveSlots(), 4);
    EXPECT_EQ (page->getNumCards(), 3) << "the cards follow only the processor's broadcast";
    page->rebuildSlots();
    ASSERT_EQ (page->getNumCards(), 4);

    // A card that stays is never rebuilt: it keeps the page it shows.
    auto* first = page->getCard (0);
    click (first->getPageButton());
    ASSERT_TRUE (first->isShowingEditPage());

    click (page->getRemoveSlotButton());
    EXPECT_EQ (processor.getNumActiveSlots(), 3);
    page->rebuildSlots();
    ASSERT_EQ (page->getNumCards(), 3);
    // A new card might happen to get the old one's address, so the edit page is checked as well as
    // the pointer.
    EXPECT_EQ (page->getCard (0), first);
    EXPECT_TRUE (first->isShowingEditPage());

    // At the limits the buttons are disabled and a click does nothing.
    click (page->getRemoveSlotButton());
    EXPECT_EQ (processor.getNumActiveSlots(), 3);
    setActive (10);
    click (page->getAddSlotButton());
    EXPECT_EQ (processor.getNumActiveSlots(), 10);
    click (page->getRemoveSlotButton());
    EXPECT_EQ (processor.getNumActiveSlots(), 9);
}

TEST_F (PageFixture, ARebuiltCardStartsAfresh)
{
    setActive (4);
    // The fourth card is turned to its edit page and then dropped by the lower count, so the card
    // made afterwards must not remember it.
    click (page->getCard (3)->getPageButton());
    setActive (3);
    setActive (4);
    EXPECT_FALSE (page->getCard (3)->isShowingEditPage());
}

TEST_F (PageFixture, LowPagesGiveTheCauldronItsFloorAndTheStripTheRest)
{
    // Here 400 - 480 would be negative, so the cauldron stops at its floor of 90. The row then
    // starts at 96 and the strip at 134, which leaves it 400 - 134 = 266.
    page->setSize (788, 400);
    EXPECT_EQ (page->getCauldron().getHeight(), 90);
    EXPECT_EQ (page->getKeyBox().getY(), 96);
    EXPECT_EQ (page->getSlotViewport().getBounds(), juce::Rectangle<int> (0, 134, 788, 266));
    EXPECT_EQ (page->getCard (0)->getHeight(), 266);

    // Below the floor the cauldron takes the whole page, and nothing is left for the row or the
    // strip.
    page->setSize (788, 80);
    EXPECT_EQ (page->getCauldron().getHeight(), 80);
    EXPECT_EQ (page->getKeyBox().getHeight(), 0);
    EXPECT_EQ (page->getSlotViewport().getHeight(), 0);
    EXPECT_EQ (page->getCard (0)->getHeight(), 1) << "a card is never less than a pixel high";

    // Extra height goes to the cauldron alone, 900 - 480 = 420, while the strip stays at 436.
    page->setSize (788, 900);
    EXPECT_EQ (page->getCauldron().getHeight(), 420);
    EXPECT_EQ (page->getSlotViewport().getHeight(), 436);
}

TEST_F (PageFixture, KeyBoxOffersTheTwelveRootsStartingAtC)
{
    auto& keys = page->getKeyBox();
    ASSERT_EQ (keys.getNumItems(), 12);
    EXPECT_EQ (keys.getItemText (0), "Key: C");
    EXPECT_EQ (keys.getItemText (9), "Key: A");
    EXPECT_EQ (keys.getItemText (11), "Key: B");
    // Item ids start at 1 because a ComboBox uses 0 for no selection, so the key index is the id
    // minus one: id 10 is index 9, A.
    EXPECT_EQ (keys.getSelectedId(), 1);
    EXPECT_EQ (page->getSelectedKeyIndex(), 0);

    keys.setSelectedId (10);
    EXPECT_EQ (page->getSelectedKeyIndex(), 9);
}

TEST_F (PageFixture, MatchTunePassesTheSelectedKey)
{
    // A slot playing 57 Hz, between A1 (55 Hz) and C2 (65.4 Hz).
    ASSERT_TRUE (processor.loadSample (0, writeSineWav (scratchFolder().getChildFile ("low.wav"), 57.0, 0.3)));
    makePitched (processor, 0, 57.0);
    // The pitch as a fractional MIDI note, about 33.62. A1 is note 33 and C2 is 36, so the
    // expected tunings are about -0.62 and +2.38 semitones.
    const double playing = 12.0 * std::log2 (57.0 / 440.0) + 69.0;

    page->getKeyBox().setSelectedId (10); // A
    click (page->getMatchTuneButton());
    EXPECT_NEAR (param (processor, "tune0"), 33.0 - playing, 0.01);

    // Back to zero, so that the second match starts as the first did and cannot pass on a leftover
    // value.
    setParameter (processor, "tune0", 0.0f);
    page->getKeyBox().setSelectedId (1); // C
    click (page->getMatchTuneButton());
    EXPECT_NEAR (param (processor, "tune0"), 36.0 - playing, 0.01);
}

TEST_F (PageFixture, TransmuteFlashesTheCauldronEvenWithNothingLoaded)
{
    // The level has to start at zero, or a high reading later would not show that the click raised
    // it.
    ASSERT_EQ (page->getCauldron().getFlashLevel(), 0.0f);
    click (page->getTransmuteButton());
    // The picture's own timer may tick while the click's messages are pumped, each
    // tick taking 5 % off, so only a level near the top shows that the flash came.
    EXPECT_GT (page->getCauldron().getFlashLevel(), 0.5f);
}

TEST_F (PageFixture, SplashesComeOnlyForCardsThatExist)
{
    // With three cards the valid indices are 0 to 2, so this tries one far above, the first one
    // past the end and a negative one.
    page->addSplash (7);
    page->addSplash (3);
    page->addSplash (-1);
    EXPECT_TRUE (page->getCauldron().getSplashes().empty());

    ASSERT_TRUE (page->getCard (2)->onSampleLoaded != nullptr);
    // Calling the card's callback directly tests the page's link to the cauldron without loading
    // any sample.
    page->getCard (2)->onSampleLoaded (2);
    ASSERT_EQ (page->getCauldron().getSplashes().size(), 1u);
    EXPECT_EQ (page->getCauldron().getSplashes()[0].colour, juce::Colour (slotIdentities[2].colour));

    // A drop onto a card ends in a splash.
    const auto file = writeSineWav (scratchFolder().getChildFile ("spark.wav"), 400.0, 0.05);
    // No messages are pumped afterwards: the splash has to be there when filesDropped returns,
    // added behind the first one.
    page->getCard (1)->filesDropped ({ file.getFullPathName() }, 20, 80);
    ASSERT_EQ (page->getCauldron().getSplashes().size(), 2u);
    EXPECT_EQ (page->getCauldron().getSplashes()[1].colour, juce::Colour (slotIdentities[1].colour));
}

TEST_F (PageFixture, RefreshLocksBringsEveryCardsLocksInLine)
{
    setActive (5);
    // The locks are set on the processor behind the page's back, in two different slots. The check
    // on card 1 shows that a lock does not spill over to the same control of another slot.
    processor.setLocked ("gain", 4, true);
    processor.setLocked ("mix", 0, true);
    page->refreshLocks();
    EXPECT_TRUE (page->getCard (4)->findLockButton ("gain")->getToggleState());
    EXPECT_TRUE (page->getCard (0)->findLockButton ("mix")->getToggleState());
    EXPECT_FALSE (page->getCard (1)->findLockButton ("mix")->getToggleState());
}

//============================================================================== pictures
namespace
{

/** Three ingredients as a user would have them: a pitched low end, a body whose file has
    gone missing since the recipe was saved, and a short, late transient. */
void fillThreeSlots (ThumpwrightProcessor& processor)
{
    // A failed ASSERT returns only from this helper, and the calling test carries on.
    ASSERT_TRUE (processor.loadSample (0, writeSineWav (scratchFolder().getChildFile ("sub boom.wav"), 57.0, 0.6)));
    makePitched (processor, 0, 57.0);
    makeMissing (processor, 1, "/home/someone/kicks/body-07.wav");
    ASSERT_TRUE (processor.loadSample (2, writeSineWav (scratchFolder().getChildFile ("click.wav"), 2500.0, 0.08)));
    setParameter (processor, "off2", 20.0f);
}

/** The pixel columns of a card's plot where the waveform's own colour shows on the centre line. */
int waveColumns (const juce::Image& image, juce::Point<int> cardOrigin, SlotComponent& card, juce::Colour colour)
{
    // The drop area is in the card's own coordinates; adding the card's origin moves it into the
    // image's. This holds only for images taken at scale 1.
    const auto drop = card.getDropArea() + cardOrigin;
    // 14 pixels are left out at the top and the bottom: an area 100 high gives 14 + 72 / 2 = 50,
    // its middle.
    const int centreY = drop.getY() + 14 + (drop.getHeight() - 28) / 2;
    int count = 0;
    // 8 pixels are skipped at each side. Only exact matches count, so pixels blended with another
    // colour are left out.
    for (int x = drop.getX() + 8; x < drop.getRight() - 8; ++x)
        count += image.getPixelAt (x, centreY) == colour;
    return count;
}
} // namespace

/** The editor a host would show, with its cauldron page found among the content's children. */
struct EditorView
{
    // Takes ownership of the editor. If it is missing or of another type, page stays null, which
    // is why the tests assert on page before using it.
    explicit EditorView (ThumpwrightProcessor& processor)
        : editor (dynamic_cast<ThumpwrightEditor*> (processor.createEditor()))
    {
        if (editor == nullptr)
            return;
        // Sized before any snapshot, so that the picture and the card positions come from the same
        // layout.
        editor->setSize (820, 780);
        for (auto* child : editor->getChildren())
            for (auto* grandChild : child->getChildren())
                if (auto* found = dynamic_cast<CauldronPage*> (grandChild))
                    page = found;
    }

    // Scale 1 keeps one image pixel per component unit, as waveColumns needs.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    /** Where a card's top-left corner lands in the editor's picture. */
    juce::Point<int> originOf (SlotComponent& card) { return editor->getLocalPoint (&card, juce::Point<int>()); }

    std::unique_ptr<ThumpwrightEditor> editor;
    // Not owned: it points into the editor's component tree and is valid only as long as the
    // editor is.
    CauldronPage* page = nullptr;
};

TEST (CauldronPagePictures, ThreeSlotsOneMissingOnePitched)
{
    ThumpwrightProcessor processor;
    fillThreeSlots (processor);

    EditorView view (processor);
    ASSERT_NE (view.page, nullptr);
    // Reaches the listeners before it returns, so the snapshot shows the loaded slots without
    // pumping. The editor must exist by then to hear it.
    processor.sendSynchronousChangeMessage();
    const auto image = view.snapshot();
    EXPECT_TRUE (testing_support::saveSnapshot (image, "editor-cauldron-3-slots.png"));

    auto& base = *view.page->getCard (0);
    auto& spark = *view.page->getCard (2);
    EXPECT_GT (waveColumns (image, view.originOf (base), base, juce::Colour (slotIdentities[0].colour)), 150);
    // 80 of 600 ms is about 13 % of the axis. A plot of, say, 230 columns would show about 31,
    // well inside both limits.
    const int sparkColumns = waveColumns (image, view.originOf (spark), spark, juce::Colour (slotIdentities[2].colour));
    EXPECT_GT (sparkColumns, 10);
    EXPECT_LT (sparkColumns, 60) << "80 ms from 20 ms on a 600 ms axis";
    EXPECT_EQ (waveColumns (image, view.originOf (*view.page->getCard (1)), *view.page->getCard (1),
                            juce::Colour (slotIdentities[1].colour)), 0) << "a missing slot draws no wave";
}

TEST (CauldronPagePictures, TenSlots)
{
    ThumpwrightProcessor processor;
    fillThreeSlots (processor);
    processor.setNumActiveSlots (10);
    // Fills slots 3, 5, 7 and 9 and leaves those between them empty. Pitch and length grow with
    // the index: slot 3 gets 180 Hz for 0.25 s, slot 9 gets 420 Hz for 0.55 s.
    for (int slot = 3; slot < 10; slot += 2)
        ASSERT_TRUE (processor.loadSample (slot, writeSineWav (scratchFolder().getChildFile ("layer" + juce::String (slot) + ".wav"),
                                                               60.0 + 40.0 * slot, 0.1 + 0.05 * slot)));

    EditorView view (processor);
    ASSERT_NE (view.page, nullptr);
    processor.sendSynchronousChangeMessage();
    ASSERT_EQ (view.page->getNumCards(), 10);
    // Turns an empty slot's card to its edit page, which shows in the snapshots below and is
    // needed by the close-up at the end.
    view.page->getCard (4)->getPageButton().triggerClick();
    pumpMessages();
    EXPECT_TRUE (testing_support::saveSnapshot (view.snapshot(), "editor-cauldron-10-slots.png"));

    // The whole strip, most of which the editor shows only by scrolling.
    auto& strip = view.page->getSlotHolder();
    // Taken from the holder itself, so its full width is drawn wherever the viewport is scrolled.
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (testing_support::saveSnapshot (image, "cauldron-strip-10-slots.png"));
    for (int slot = 3; slot < 10; slot += 2)
    {
        // The cards are placed relative to the holder, whose corner is this image's origin, so
        // getPosition serves without conversion.
        auto& card = *view.page->getCard (slot);
        EXPECT_GT (waveColumns (image, card.getPosition(), card, juce::Colour (slotIdentities[(size_t) slot].colour)), 10) << slot;
    }

    // One card on its edit page, at twice the size, for a closer look.
    auto& rune = *view.page->getCard (4);
    ASSERT_TRUE (rune.isShowingEditPage());
    // The double scale is for viewing only; waveColumns would look in the wrong places in this
    // image.
    EXPECT_TRUE (testing_support::saveSnapshot (rune.createComponentSnapshot (rune.getLocalBounds(), true, 2.0f), "cauldron-card-edit-page.png"));
}
