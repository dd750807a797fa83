/*
 * Checks a slot card and its lock buttons against a real processor, mostly with a card built for
 * slot 1. The tests act as a user or host would, through parameter changes, clicks and file drops,
 * or poke the processor's state directly, and then read back that state, the component bounds or
 * the pixels of a snapshot. Parameter changes and drops are checked straight after the call, while
 * a click made with triggerClick() is posted and shows only once pumpMessages() has run. Lock
 * flags live as properties in the processor's state tree, and a button or card that did not write
 * a flag itself picks it up on refresh. Cards and buttons hold on to the processor, so in each
 * test it is created before them and destroyed after them.
 */
#include <gtest/gtest.h>
#include <JuceHeader.h>

#include <map>

#include "SlotCardFixtures.h"
#include "ui/LockButton.h"
#include "ui/Fonts.h"
#include "ui/JuceCompat.h"
#include "ui/Palette.h"
#include "ui/SlotComponent.h"

using namespace slotcard;

namespace
{
constexpr int baseSlot = 0;

// GoogleTest builds a new fixture for each test, so samples, locks and the shown page do not carry
// over from one test to the next.
struct CardFixture : testing::Test
{
    // Must stay declared above the card: members are destroyed in reverse order, so the card goes
    // while the processor it is bound to still exists.
    ThumpwrightProcessor processor;
    // The colour of the slot that SetUp() gives the card. The pixel checks compare with it, so the
    // index here and the slot passed to makeCard() must change together.
    juce::Colour colour { slotIdentities[1].colour };
    std::unique_ptr<SlotComponent> card;

    void SetUp() override
    {
        // The expected rectangles in the layout tests are derived from this size. With a margin of
        // 12 on both sides, 247 leaves 223 px for the drop area and the rows of controls.
        card = makeCard (1, 247, 436);
    }

    // The caller owns the card and must release it before the fixture's processor goes. setSize()
    // on the new component runs its layout at once, so bounds can be read without putting the card
    // in a window.
    std::unique_ptr<SlotComponent> makeCard (int slot, int width, int height)
    {
        auto c = std::make_unique<SlotComponent> (processor, slot, slotIdentities[(size_t) slot].name,
                                                  slotIdentities[(size_t) slot].tagLine,
                                                  juce::Colour (slotIdentities[(size_t) slot].colour));
        c->setSize (width, height);
        return c;
    }

    // Paints synchronously and off screen. At scale 1.0 one image pixel is one component unit, so
    // positions taken from getBounds() or getDropArea() can be used as pixel coordinates directly.
    juce::Image snapshot (SlotComponent& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
};

} // namespace

//============================================================================== lock button
TEST (LockButton, StartsFromTheStoredLockAndClicksWriteTheFlippedState)
{
    ThumpwrightProcessor processor;
    processor.setLocked ("tune", 3, true);

    // Attached after the setLocked() call above, so that setup write is not counted and the total
    // starts at zero.
    StateWriteCounter writes (processor.apvts.state);
    LockButton tune (processor, "tune", 3, juce::Colours::orange);
    LockButton mix (processor, "mix", 3, juce::Colours::orange);

    EXPECT_TRUE (tune.getToggleState());
    EXPECT_FALSE (mix.getToggleState());
    // Reading the stored state while being built must not write it back. Otherwise merely opening
    // the editor would alter the state tree.
    EXPECT_EQ (writes.lockWrites, 0);

    // triggerClick() only posts the click; the toggle and the stored flag change when the message
    // loop runs, hence the pump before the checks.
    mix.triggerClick();
    pumpMessages();
    EXPECT_TRUE (mix.getToggleState());
    EXPECT_TRUE (processor.isLocked ("mix", 3));
    // Read from the tree itself to pin the property's name: "lock_", then the key, then the slot
    // index, so "mix" on slot 3 is lock_mix3. StateWriteCounter recognises lock writes by the same
    // prefix.
    EXPECT_TRUE ((bool) processor.apvts.state.getProperty ("lock_mix3"));

    mix.triggerClick();
    pumpMessages();
    EXPECT_FALSE (mix.getToggleState());
    EXPECT_FALSE (processor.isLocked ("mix", 3));
    // One write for each of the two clicks. A button that wrote its flag twice, or wrote again
    // when its own toggle state changed, would push this above 2.
    EXPECT_EQ (writes.lockWrites, 2);
    EXPECT_FALSE (processor.isLocked ("mix", 2)) << "only its own slot's flag is written";
}

TEST (LockButton, RefreshShowsAChangedFlagAndWritesNothing)
{
    ThumpwrightProcessor processor;
    LockButton lock (processor, "end", 7, juce::Colours::orange);
    StateWriteCounter writes (processor.apvts.state);

    // Goes past setLocked() and the button, straight into the tree. The counter sees this write as
    // well, so the expected total starts at 1 before refresh() is called.
    processor.apvts.state.setProperty ("lock_end7", true, nullptr); // as a restore would
    ASSERT_EQ (writes.lockWrites, 1);
    EXPECT_FALSE (lock.getToggleState()) << "the button only learns of it on refresh";

    lock.refresh();
    // Pumped before counting, so a write that refresh() caused through a posted notification would
    // be caught too.
    pumpMessages();
    EXPECT_TRUE (lock.getToggleState());
    EXPECT_EQ (writes.lockWrites, 1);
    EXPECT_TRUE (processor.isLocked ("end", 7));

    // The same in the other direction: refresh() has to clear a lit button as well as light one.
    // The only new write is this one, which makes the total 2.
    processor.apvts.state.setProperty ("lock_end7", false, nullptr);
    lock.refresh();
    pumpMessages();
    EXPECT_FALSE (lock.getToggleState());
    EXPECT_EQ (writes.lockWrites, 2);
}

TEST (LockButton, DrawsAFilledDiamondInTheSlotColourOnlyWhenLocked)
{
    ThumpwrightProcessor processor;
    const juce::Colour colour (0xfff5793a);
    LockButton lock (processor, "gain", 0, colour);
    // An odd size has a true middle pixel: in 13 by 13 it is (6, 6), with six pixels on each side.
    // The probe points below depend on this size.
    lock.setSize (13, 13);

    // The image starts out transparent, so an alpha of 0 means that nothing at all was painted at
    // that point.
    auto unlocked = lock.createComponentSnapshot (lock.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (unlocked.getPixelAt (6, 6).getAlpha(), 0) << "an unlocked diamond is only an outline";
    const auto edge = unlocked.getPixelAt (3, 6); // on the left corner's outline
    EXPECT_GT (edge.getAlpha(), 0);
    EXPECT_NEAR (edge.getRed(), Palette::muted.getRed(), 8);

    processor.setLocked ("gain", 0, true);
    lock.refresh();
    // No pump is needed here, because the snapshot calls the paint code directly and does not wait
    // for a repaint message.
    auto locked = lock.createComponentSnapshot (lock.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (locked.getPixelAt (6, 6), colour);
    const auto glow = locked.getPixelAt (12, 6); // past the diamond, inside its glow
    EXPECT_GT (glow.getAlpha(), 0);
    // The upper bound tells a translucent glow from a solid fill that has spread to the button's
    // last column.
    EXPECT_LT (glow.getAlpha(), 200);
}

//============================================================================== controls
TEST_F (CardFixture, EveryKnobAndToggleIsBoundToItsOwnSlotsParameter)
{
    // The knob index is the card's own numbering, and the key is what slotParameterId() turns into
    // a parameter id. The width belongs to the knob's text box, which is narrower than its cell.
    struct Binding { int knob; const char* key; int boxWidth; const char* caption; };
    const Binding bindings[] = {
        { 0, "mix", 66, "MIX" },      { 1, "tune", 66, "TUNE" },      { 2, "off", 66, "TIME" },
        { 3, "eqlo", 62, "EQ LO" },   { 4, "eqmid", 62, "EQ MID" },   { 5, "eqhi", 62, "EQ HI" },
        { 6, "hp", 52, "HP" },        { 7, "lp", 52, "LP" },          { 8, "drive", 52, "DRV" },
        { 9, "clip", 52, "CLIP" },    { 10, "atk", 52, "ATTACK" },    { 11, "dec", 52, "DECAY" },
        { 12, "pdrp", 52, "DROP" },   { 13, "pdrt", 52, "D-TIME" },   { 14, "gain", 62, "GAIN" },
        { 15, "strt", 62, "START" },  { 16, "end", 62, "END" },
    };

    for (const auto& b : bindings)
    {
        SCOPED_TRACE (b.key);
        auto& knob = card->getKnob (b.knob);
        auto* parameter = processor.apvts.getParameter (slotParameterId (b.key, 1));
        ASSERT_NE (parameter, nullptr);

        // Parameter to knob. Nothing is pumped in between, so the new value has to arrive within
        // this call. The tolerance is a thousandth of the knob's range, so it suits wide and
        // narrow ranges alike.
        parameter->setValueNotifyingHost (0.25f);
        EXPECT_NEAR (knob.getValue(), parameter->convertFrom0to1 (0.25f), 1.0e-3 * (knob.getMaximum() - knob.getMinimum()));

        // Knob to parameter, at another position than before so that a knob which ignores the
        // write is noticed. Setting it by proportion applies the knob's own skew, so this also
        // shows that knob and parameter share one curve; 0.02 leaves room for stepped values.
        knob.setValue (knob.proportionOfLengthToValue (0.75), juce::sendNotificationSync);
        EXPECT_NEAR (parameter->getValue(), 0.75f, 0.02f);
        // Slot 2 is not touched by this test, so its parameter equals slot 1's new value only if
        // the knob moved both.
        EXPECT_NE (processor.apvts.getParameter (slotParameterId (b.key, 2))->getValue(), parameter->getValue())
            << "another slot's parameter moved";

        EXPECT_EQ (knob.getTextBoxWidth(), b.boxWidth);
        EXPECT_EQ (knob.getTextBoxHeight(), 14);
        EXPECT_EQ (card->getCaption (b.knob).getText(), b.caption);
        EXPECT_NE (card->findLockButton (b.key), nullptr);
    }

    const std::pair<juce::ToggleButton*, const char*> toggles[] = {
        { &card->getInvertToggle(), "pol1" }, { &card->getMuteToggle(), "mute1" }, { &card->getReverseToggle(), "rev1" }
    };
    for (const auto& [toggle, id] : toggles)
    {
        SCOPED_TRACE (id);
        // Switching on through the parameter first makes the switch to off below a real change;
        // setting a toggle to the state it already has would send no notification and prove
        // nothing.
        setParameter (processor, id, 1.0f);
        EXPECT_TRUE (toggle->getToggleState());
        toggle->setToggleState (false, juce::sendNotificationSync);
        EXPECT_LT (param (processor, id), 0.5f);
    }
}

TEST_F (CardFixture, TogglesTickInTheSlotColourButMuteInMagenta)
{
    EXPECT_EQ (card->getInvertToggle().findColour (juce::ToggleButton::tickColourId), colour);
    EXPECT_EQ (card->getReverseToggle().findColour (juce::ToggleButton::tickColourId), colour);
    EXPECT_EQ (card->getMuteToggle().findColour (juce::ToggleButton::tickColourId), Palette::magenta);
    EXPECT_EQ (card->getKnob (4).findColour (juce::Slider::rotarySliderFillColourId), colour);
}

TEST_F (CardFixture, LocksCarryTheirTooltipsAndEveryLockableKeyOnce)
{
    // The two counters and the key list work together. Sixteen general tips and two trim tips make
    // 18 locks with a known text, and 18 distinct keys mean that no two of them share a key. A
    // lock with a different tooltip would fall through both branches and leave a count short.
    int trimTips = 0, generalTips = 0;
    juce::StringArray keys;
    for (int i = 0; i < SlotComponent::numLocks; ++i)
    {
        auto& lock = card->getLockButton (i);
        // Duplicates are dropped here, so two locks on one key would show up as a size below 18.
        keys.addIfNotAlreadyThere (lock.getKey());
        const auto tip = lock.getTooltip();
        if (tip == "Lock: TRANSMUTE leaves this alone, and a new sample keeps this trim")
        {
            ++trimTips;
            EXPECT_TRUE (lock.getKey() == "strt" || lock.getKey() == "end") << lock.getKey();
        }
        else if (tip == "Lock: TRANSMUTE, CARVE, MATCH TUNE, AUTO-ALIGN and FIX PHASE leave this setting alone")
        {
            ++generalTips;
        }
    }
    EXPECT_EQ (trimTips, 2);
    EXPECT_EQ (generalTips, 16);
    EXPECT_EQ (keys.size(), 18);
    // MUTE and REVERSE are toggles without a lock; INVERT has one, under the key "pol".
    EXPECT_FALSE (keys.contains ("mute"));
    EXPECT_FALSE (keys.contains ("rev"));
}

TEST_F (CardFixture, RefreshLocksReadsEveryFlagOfItsSlot)
{
    // One key from each page: "pdrt" has its lock on the edit page, which is hidden at this point.
    // Refreshing must reach hidden locks too, or they would show an old state after a page switch.
    processor.setLocked ("pdrt", 1, true);
    processor.setLocked ("pol", 1, true);
    processor.setLocked ("mix", 2, true); // another slot's
    card->refreshLocks();

    EXPECT_TRUE (card->findLockButton ("pdrt")->getToggleState());
    EXPECT_TRUE (card->findLockButton ("pol")->getToggleState());
    EXPECT_FALSE (card->findLockButton ("mix")->getToggleState());
}

//============================================================================== layout
TEST_F (CardFixture, MixPageLayoutOfA247WideCard)
{
    // SetUp() has already laid the card out once. Running it again shows that a layout starts from
    // the card's full bounds and not from what an earlier pass left over.
    card->resized();
    EXPECT_EQ (card->getDropArea(), juce::Rectangle<int> (12, 54, 223, 88));
    // The mark is inset 2 px from the drop area's top right corner: 235 - 2 - 16 = 217 across and
    // 54 + 2 = 56 down.
    EXPECT_EQ (card->getClearMark(), juce::Rectangle<int> (217, 56, 16, 16));
    EXPECT_EQ (card->getPageButton().getBounds(), juce::Rectangle<int> (177, 13, 46, 16));

    // Cell widths come from dividing the 223 px by the knobs in a row and rounding down: 74 for
    // three, 55 for four. A lock sits 2 px in from its cell's right edge, so the first one starts
    // at 12 + 74 - 2 - 13 = 71.
    struct Cell { int knob; int x, y, w, knobH, captionH; int lockX; };
    const Cell cells[] = {
        { 0, 12, 146, 74, 76, 14, 71 },  { 1, 86, 146, 74, 76, 14, 145 }, { 2, 160, 146, 74, 76, 14, 219 },
        { 3, 12, 236, 74, 62, 13, 71 },  { 4, 86, 236, 74, 62, 13, 145 }, { 5, 160, 236, 74, 62, 13, 219 },
        { 6, 12, 311, 55, 62, 13, 52 },  { 7, 67, 311, 55, 62, 13, 107 }, { 8, 122, 311, 55, 62, 13, 162 },
        { 9, 177, 311, 55, 62, 13, 217 },
    };
    // Indexed by the knob number, so the order must match the knobs 0 to 9 in the cells above.
    const char* keys[] = { "mix", "tune", "off", "eqlo", "eqmid", "eqhi", "hp", "lp", "drive", "clip" };

    for (const auto& c : cells)
    {
        SCOPED_TRACE (c.knob);
        EXPECT_EQ (card->getKnob (c.knob).getBounds(), juce::Rectangle<int> (c.x, c.y, c.w, c.knobH));
        EXPECT_EQ (card->getCaption (c.knob).getBounds(), juce::Rectangle<int> (c.x, c.y + c.knobH, c.w, c.captionH));
        EXPECT_EQ (card->findLockButton (keys[c.knob])->getBounds(), juce::Rectangle<int> (c.lockX, c.y, 13, 13));
    }

    EXPECT_EQ (card->getMuteToggle().getBounds(), juce::Rectangle<int> (123, 388, 112, 22));
    const auto invert = card->getInvertToggle().getBounds();
    EXPECT_EQ (invert.getPosition(), juce::Point<int> (12, 388));
    EXPECT_EQ (invert.getHeight(), 22);
    // Measured instead of written as a number, because the width of a text depends on the font
    // that the machine provides. Font, size and kerning here must match what the card uses for its
    // toggle.
    const int textW = juce::roundToInt (JuceCompat::stringWidth (Fonts::body (10.0f).withExtraKerningFactor (0.14f), "INVERT"));
    EXPECT_EQ (invert.getWidth(), textW + 22);
    // The lock follows the toggle's measured width, overlapping its last 4 px and starting 1 px
    // above the toggle row.
    EXPECT_EQ (card->findLockButton ("pol")->getBounds(), juce::Rectangle<int> (invert.getRight() - 4, 387, 13, 13));
}

TEST_F (CardFixture, PageButtonSwitchesControlsAndNamesTheOtherPage)
{
    auto& c = *card;
    // Raw pointers into the card, collected once and reused after both switches. That works
    // because a page switch hides and shows the same components and does not rebuild them.
    auto mixOnly = [&c]
    {
        std::vector<juce::Component*> v;
        for (int i = 0; i < 10; ++i) { v.push_back (&c.getKnob (i)); v.push_back (&c.getCaption (i)); }
        // Eleven locks beside ten knobs, since INVERT brings its own. REVERSE has none, so the
        // edit page's list below has seven knobs and seven locks.
        for (int i = 0; i < 11; ++i) v.push_back (&c.getLockButton (i));
        v.push_back (&c.getInvertToggle());
        return v;
    }();
    auto editOnly = [&c]
    {
        std::vector<juce::Component*> v;
        for (int i = 10; i < 17; ++i) { v.push_back (&c.getKnob (i)); v.push_back (&c.getCaption (i)); }
        for (int i = 11; i < 18; ++i) v.push_back (&c.getLockButton (i));
        v.push_back (&c.getReverseToggle());
        return v;
    }();
    // Comparing the count with the full size of the list, or with 0, demands that a page switches
    // as a whole; a single control left behind changes the number.
    auto countVisible = [] (const std::vector<juce::Component*>& v)
    {
        return (int) std::count_if (v.begin(), v.end(), [] (auto* x) { return x->isVisible(); });
    };

    EXPECT_FALSE (c.isShowingEditPage());
    EXPECT_EQ (c.getPageButton().getButtonText(), "EDIT");
    EXPECT_EQ (countVisible (mixOnly), (int) mixOnly.size());
    EXPECT_EQ (countVisible (editOnly), 0);

    c.getPageButton().triggerClick();
    pumpMessages();
    EXPECT_TRUE (c.isShowingEditPage());
    EXPECT_EQ (c.getPageButton().getButtonText(), "MIX");
    EXPECT_EQ (countVisible (mixOnly), 0);
    EXPECT_EQ (countVisible (editOnly), (int) editOnly.size());
    EXPECT_TRUE (c.getMuteToggle().isVisible());
    // The tooltip describes the edit page and keeps doing so while that page is open and the
    // button itself reads "MIX".
    EXPECT_EQ (c.getPageButton().getTooltip(), "Shaping: attack, decay, pitch drop, trim, reverse, gain");

    // The edit page's own layout, with the toggle row where the mix page has it.
    EXPECT_EQ (c.getKnob (10).getBounds(), juce::Rectangle<int> (12, 146, 55, 76));
    // The last of four 55 px cells: 12 + 3 * 55 = 177.
    EXPECT_EQ (c.getKnob (13).getBounds(), juce::Rectangle<int> (177, 146, 55, 76));
    EXPECT_EQ (c.getKnob (14).getBounds(), juce::Rectangle<int> (12, 236, 74, 62));
    EXPECT_EQ (c.findLockButton ("end")->getBounds(), juce::Rectangle<int> (219, 236, 13, 13));
    // The 223 px are halved with the fraction dropped, which gives the left toggle 111 px; the
    // right one starts at 12 + 111 = 123 and takes the remaining 112.
    EXPECT_EQ (c.getReverseToggle().getBounds(), juce::Rectangle<int> (12, 388, 111, 22));
    EXPECT_EQ (c.getMuteToggle().getBounds(), juce::Rectangle<int> (123, 388, 112, 22));

    c.getPageButton().triggerClick();
    pumpMessages();
    EXPECT_FALSE (c.isShowingEditPage());
    EXPECT_EQ (c.getPageButton().getButtonText(), "EDIT");
    EXPECT_EQ (countVisible (mixOnly), (int) mixOnly.size());
    EXPECT_EQ (countVisible (editOnly), 0);
}

// Works out what to expect from the slotSettings table, so a row that is added or moved there is
// checked without editing this test. The tests with fixed numbers pin the exact pixels; this one
// pins the rules between table and layout.
TEST_F (CardFixture, EachPageLaysOutTheTableRowsItShows)
{
    // Finds a knob by the caption shown under it, which requires captions to be unique on the
    // card. Returns -1 if none matches, and the caller stops on that before using it as an index.
    const auto knobFor = [this] (const SlotSetting& setting)
    {
        for (int i = 0; i < SlotComponent::numKnobs; ++i)
            if (card->getCaption (i).getText() == setting.caption)
                return i;
        return -1;
    };
    const auto shownOn = [] (const SlotSetting& s, CardPage page) { return s.page == page || s.page == CardPage::both; };

    // Keyed by the edit flag: false is the mix page, true the edit page.
    std::map<bool, int> toggleRowY;
    for (const bool edit : { false, true })
    {
        SCOPED_TRACE (edit ? "edit page" : "mix page");
        // A new card opens on its mix page, so the first pass clicks nothing and the second clicks
        // once.
        if (card->isShowingEditPage() != edit)
        {
            card->getPageButton().triggerClick();
            pumpMessages();
        }
        ASSERT_EQ (card->isShowingEditPage(), edit);
        const auto page = edit ? CardPage::edit : CardPage::mix;

        // Knobs by row, each row in card order: cells side by side, of one width, one row under the other.
        std::map<int, std::map<int, juce::Rectangle<int>>> rows;
        for (const auto& setting : slotSettings)
        {
            // Settings without a caption are the ones shown as toggles; they have no knob and are
            // handled by the second loop over the table.
            if (setting.caption == nullptr)
                continue;
            SCOPED_TRACE (setting.key);
            const int index = knobFor (setting);
            ASSERT_GE (index, 0);
            const auto* knob = &card->getKnob (index);
            EXPECT_EQ (knob->isVisible(), shownOn (setting, page));
            EXPECT_EQ (card->getCaption (index).isVisible(), shownOn (setting, page));
            if (! shownOn (setting, page))
                continue;

            const auto cell = knob->getBounds().getUnion (card->getCaption (index).getBounds());
            EXPECT_EQ (card->getCaption (index).getY(), knob->getBottom());
            // Both maps sort by key, so the table may list its rows in any sequence and the checks
            // below still run top to bottom and left to right.
            rows[setting.cardRow][setting.cardOrder] = cell;
            EXPECT_TRUE (card->getLocalBounds().contains (cell)) << cell.toString();

            // Settings that cannot be locked may have no button at all, so a null result is
            // accepted here.
            if (auto* lock = card->findLockButton (setting.key))
            {
                EXPECT_EQ (lock->isVisible(), setting.lockable);
                EXPECT_TRUE (knob->getBounds().contains (lock->getBounds())) << "its lock sits in its cell's corner";
                EXPECT_EQ (lock->getRight(), knob->getRight() - 2);
            }
        }

        // Carries the lower edge of the last thing checked: first the drop area, then each row in
        // turn, and finally the last knob row, which the toggles must clear.
        int previousBottom = card->getDropArea().getBottom();
        for (const auto& [row, cells] : rows)
        {
            SCOPED_TRACE (row);
            const auto& first = cells.begin()->second;
            EXPECT_GE (first.getY(), previousBottom);
            EXPECT_EQ (first.getX(), 12);
            int x = first.getX();
            for (const auto& [order, cell] : cells)
            {
                EXPECT_EQ (cell.getX(), x) << order;
                EXPECT_EQ (cell.getY(), first.getY()) << order;
                EXPECT_EQ (cell.getWidth(), first.getWidth()) << order;
                x = cell.getRight();
            }
            // Rounding the cell width down leaves fewer spare pixels than there are cells. At
            // width 247 the right limit is 235: three cells end at 234 and leave 1, four end at
            // 232 and leave 3.
            EXPECT_LE (card->getWidth() - 12 - x, (int) cells.size()) << "the cells fill their row";
            previousBottom = first.getBottom();
        }

        for (const auto& setting : slotSettings)
        {
            if (setting.toggle == CardToggle::none)
                continue;
            SCOPED_TRACE (setting.key);
            auto& toggle = card->getToggle (setting.index);
            EXPECT_EQ (toggle.getButtonText(), setting.name);
            EXPECT_EQ (toggle.isVisible(), shownOn (setting, page));
            if (! shownOn (setting, page))
                continue;

            EXPECT_GE (toggle.getY(), previousBottom);
            // A left toggle starts at the margin and a right one at the middle of the inner width:
            // 12 + (247 - 24) / 2 = 123, again with the fraction dropped.
            EXPECT_EQ (toggle.getX(), setting.toggle == CardToggle::left ? 12 : 12 + (card->getWidth() - 24) / 2);
            toggleRowY[edit] = toggle.getY();
            if (auto* lock = card->findLockButton (setting.key))
            {
                EXPECT_EQ (lock->getX(), toggle.getRight() - 4);
            }
        }
    }
    // The edit page has fewer knob rows, so its toggles would move up if they were simply stacked
    // under the last one. MUTE is on both pages and must not jump when the page changes.
    EXPECT_EQ (toggleRowY[false], toggleRowY[true]) << "the toggle row stands where the other page has it";
}

TEST_F (CardFixture, ALowCardFillsFromTheTopAndRowsThatDoNotFitGetNoHeight)
{
    // With 12 px kept free at the bottom the content ends at 188, and 188 - 146 gives the 42. The
    // caption keeps its 14 px and the knob shrinks to the other 28.
    card->setSize (247, 200); // room for the drop area and 42 px of the first row
    EXPECT_EQ (card->getDropArea(), juce::Rectangle<int> (12, 54, 223, 88));
    EXPECT_EQ (card->getKnob (0).getBounds(), juce::Rectangle<int> (12, 146, 74, 28));
    EXPECT_EQ (card->getCaption (0).getBounds(), juce::Rectangle<int> (12, 174, 74, 14));
    EXPECT_EQ (card->getKnob (3).getHeight(), 0);
    EXPECT_EQ (card->getKnob (9).getHeight(), 0);
    EXPECT_EQ (card->getMuteToggle().getHeight(), 0);

    card->setSize (247, 100); // not even the whole drop area
    // The drop area starts at 54 and is cut at 100 - 12 = 88, which leaves it 34 px high.
    EXPECT_EQ (card->getDropArea(), juce::Rectangle<int> (12, 54, 223, 34));
    EXPECT_EQ (card->getKnob (0).getHeight(), 0);
}

//============================================================================== painting
TEST_F (CardFixture, EmptyCardShowsTheInvitationAndNoClearMark)
{
    // Taken before the drag starts. The hover picture below comes from the same card, so the order
    // of the two snapshots is what makes them a before and an after.
    auto empty = snapshot (*card);
    const auto mark = card->getClearMark().getCentre();
    const auto hover = [this]
    {
        card->fileDragEnter ({ "/tmp/x.wav" }, 20, 80);
        return snapshot (*card);
    }();

    // No cross on an empty card: the mark's centre is the drop area's dark fill.
    EXPECT_NE (empty.getPixelAt (mark.x, mark.y), Palette::secondaryText);
    EXPECT_TRUE (card->isDragHovering());

    // The hover border is thicker and in the slot's colour.
    const auto top = card->getDropArea().getY();
    int colouredOnTopEdge = 0, colouredBefore = 0;
    for (int x = card->getDropArea().getX(); x < card->getDropArea().getRight(); ++x)
    {
        // Each comparison adds 0 or 1, so this counts the columns on the top edge whose colour is
        // strong in red and low in green, a range that holds the slot's colour but not the resting
        // border.
        colouredOnTopEdge += hover.getPixelAt (x, top).getGreen() < 120 && hover.getPixelAt (x, top).getRed() > 200;
        colouredBefore += empty.getPixelAt (x, top).getGreen() < 120 && empty.getPixelAt (x, top).getRed() > 200;
    }
    EXPECT_GT (colouredOnTopEdge, 60);
    EXPECT_EQ (colouredBefore, 0);

    // Leaving without a drop has to end the hover state too, or the card would stay highlighted.
    card->fileDragExit ({ "/tmp/x.wav" });
    EXPECT_FALSE (card->isDragHovering());
}

TEST_F (CardFixture, WaveformIsDrawnInTheSlotColourOnTheSharedTimeAxis)
{
    // 250 ms alone in the cauldron: the axis is 250 ms and the wave fills the plot.
    ASSERT_TRUE (processor.loadSample (1, writeSineWav (scratchFolder().getChildFile ("body.wav"), 80.0, 0.25)));
    const auto drop = card->getDropArea();
    // The plot is inset 8 px on each side, so here it starts at column 20 and is 207 px wide. The
    // wave's centre line lies at 54 + 14 + 30 = 98, where a drawn column shows the slot's colour
    // however quiet the sample is there.
    const int x0 = drop.getX() + 8, plotW = drop.getWidth() - 16;
    const int centreY = drop.getY() + 14 + (drop.getHeight() - 28) / 2;

    auto image = snapshot (*card);
    EXPECT_EQ (image.getPixelAt (x0 + plotW / 4, centreY), colour);
    EXPECT_EQ (image.getPixelAt (x0 + plotW - 3, centreY), colour) << "a faint tail still draws a line";

    // A longer slot elsewhere widens the axis to 500 ms: this wave now ends half way.
    ASSERT_TRUE (processor.loadSample (0, writeSineWav (scratchFolder().getChildFile ("low.wav"), 50.0, 0.5)));
    image = snapshot (*card);
    EXPECT_EQ (image.getPixelAt (x0 + plotW / 4, centreY), colour);
    // Three quarters along the axis lies at about 375 ms, well past the end of a 250 ms sample, so
    // this column must be empty.
    EXPECT_NE (image.getPixelAt (x0 + plotW * 3 / 4 + 2, centreY), colour);

    // A positive time offset leaves the first columns empty.
    setParameter (processor, "off1", 100.0f);
    image = snapshot (*card);
    // Asked of the processor, since the offset may itself affect the axis. With a span of 500 ms
    // the first drawn column would be 20 + ceil(100 / 500 * 207) = 20 + 42 = 62; the checks stay 4
    // px away from that edge on both sides.
    const double span = processor.getDisplayLengthMs();
    const int firstDrawn = x0 + (int) std::ceil (100.0 / span * plotW);
    EXPECT_NE (image.getPixelAt (x0 + 2, centreY), colour);
    EXPECT_NE (image.getPixelAt (firstDrawn - 4, centreY), colour);
    EXPECT_EQ (image.getPixelAt (firstDrawn + 4, centreY), colour);
}

TEST_F (CardFixture, LoadedCardShowsTheNameThePitchChipAndTheClearMark)
{
    ASSERT_TRUE (processor.loadSample (1, writeSineWav (scratchFolder().getChildFile ("thump.wav"), 57.0, 0.3)));
    // Replaces whatever the analysis holds after the load, so the chip does not depend on how well
    // the detector does. 57 Hz lies about 38 cents below A#1 at 58.27 Hz, which gives the text
    // expected below.
    makePitched (processor, 1, 57.0);
    EXPECT_EQ (processor.getPitchText (1), "A#1 -38c");

    auto image = snapshot (*card);
    const auto drop = card->getDropArea();

    // The chip's right edge lies 26 px in from the drop area's, left of the cross.
    const auto chipProbe = image.getPixelAt (drop.getRight() - 28, drop.getY() + 9);
    EXPECT_LT (chipProbe.getBrightness(), 0.15f) << "the chip is dark inset";

    // The cross of the clear mark, drawn through the mark's centre.
    const auto mark = card->getClearMark().toFloat().getCentre();
    // The two strokes of the cross meet here, which makes the centre the surest place to find it.
    EXPECT_GT (image.getPixelAt ((int) mark.x, (int) mark.y).getBrightness(), 0.4f);

    // The sample's name is written in the bottom strip.
    int bright = 0;
    for (int x = drop.getX() + 6; x < drop.getRight() - 6; ++x)
        for (int y = drop.getBottom() - 20; y < drop.getBottom() - 6; ++y)
            bright += image.getPixelAt (x, y).getBrightness() > 0.7f;
    // Counting bright pixels shows that some text is there without depending on the font's exact
    // shapes. The content of the name is checked elsewhere through getSampleName().
    EXPECT_GT (bright, 10);
}

TEST_F (CardFixture, MissingCardShowsTheWarningAndHatching)
{
    makeMissing (processor, 1, "/nowhere/at/all/low01.wav");
    auto image = snapshot (*card);
    const auto drop = card->getDropArea();

    // Gold hatching shows through in a corner of the drop area where no text goes.
    int goldish = 0;
    for (int x = drop.getX() + 2; x < drop.getX() + 12; ++x)
        for (int y = drop.getY() + 2; y < drop.getBottom() - 2; ++y)
        {
            const auto p = image.getPixelAt (x, y);
            // Gold has more red than blue, while a neutral dark fill has about the same of both.
            // The margin of 8 keeps small tints from counting; the probed strip is 10 px wide and
            // 84 high.
            goldish += p.getRed() > p.getBlue() + 8;
        }
    EXPECT_GT (goldish, 10);

    const auto mark = card->getClearMark().toFloat().getCentre();
    EXPECT_GT (image.getPixelAt ((int) mark.x, (int) mark.y).getBrightness(), 0.4f);
}

//============================================================================== sample input
TEST_F (CardFixture, DroppedSampleLoadsRepaintsAndReportsItsSlot)
{
    int reported = -1, calls = 0;
    card->onSampleLoaded = [&] (int slot) { reported = slot; ++calls; };
    // The ending is in capitals on purpose: both the drag check and the loading have to accept it,
    // and the displayed name must lose it.
    const auto file = writeSineWav (scratchFolder().getChildFile ("Snap.WAV"), 200.0, 0.1);

    const juce::StringArray files { file.getFullPathName() };
    ASSERT_TRUE (card->isInterestedInFileDrag (files));
    card->fileDragEnter (files, 30, 80);
    // No fileDragExit() comes before this, so filesDropped() has to end the hover state by itself.
    card->filesDropped (files, 30, 80);

    EXPECT_FALSE (card->isDragHovering());
    EXPECT_EQ (processor.getSampleName (1), "Snap");
    EXPECT_EQ (processor.getSampleName (0), "");
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (reported, 1);

    const auto drop = card->getDropArea();
    // Four pixels into the plot, on the wave's centre line. The new wave must be there in the next
    // painting without a further call to the card.
    EXPECT_EQ (snapshot (*card).getPixelAt (drop.getX() + 12, drop.getY() + 44), colour);
}

TEST_F (CardFixture, OnlyTheFirstFileOfADragDecidesAndOnlySampleEndingsCount)
{
    // Covers endings in mixed case, a sample ending hidden before another one, a name that is only
    // "wav" without a dot, and an empty list, which must be refused without looking for a first
    // file.
    const struct { juce::StringArray files; bool wanted; } cases[] = {
        { { "/s/SNAP.WAV" }, true },          { { "/s/a.aif" }, true },          { { "/s/a.AIFF" }, true },
        { { "/s/a.flac" }, true },            { { "/s/a.Ogg" }, true },          { { "/s/a.mp3", "/s/b.txt" }, true },
        { { "/s/notes.txt", "/s/snap.wav" }, false },                            { { "/s/a.wav.txt" }, false },
        { { "/s/wav" }, false },              { { "/s/a.wma" }, false },         { {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (card->isInterestedInFileDrag (c.files), c.wanted) << c.files.joinIntoString (",");
}

TEST_F (CardFixture, ADropThatDoesNotDecodeChangesNothingAndSaysSo)
{
    // The slot is filled first, so the test can tell a refused file that leaves the old sample
    // alone from one that empties the slot before trying to decode.
    ASSERT_TRUE (processor.loadSample (1, writeSineWav (scratchFolder().getChildFile ("keep.wav"), 90.0, 0.2)));
    int calls = 0;
    juce::StringArray messages;
    card->onSampleLoaded = [&] (int) { ++calls; };
    card->onStatus = [&] (const juce::String& m) { messages.add (m); };

    const auto fake = scratchFolder().getChildFile ("fake.wav");
    fake.replaceWithText ("not audio at all");
    card->filesDropped ({ fake.getFullPathName() }, 20, 80);

    EXPECT_EQ (processor.getSampleName (1), "keep");
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (messages, juce::StringArray ("(!) could not read fake.wav"));

    // A drop that loads says nothing on the status line.
    card->filesDropped ({ writeSineWav (scratchFolder().getChildFile ("fine.wav"), 90.0, 0.2).getFullPathName() }, 20, 80);
    EXPECT_EQ (calls, 1);
    // Still the one message from the refused file, so the successful load added none.
    EXPECT_EQ (messages.size(), 1);

    // Without an owner's callback a refusal posts nothing and does not fail.
    card->onStatus = nullptr;
    card->filesDropped ({ fake.getFullPathName() }, 20, 80);
    EXPECT_EQ (processor.getSampleName (1), "fine");
}

TEST_F (CardFixture, ClearMarkEmptiesALoadedOrAMissingSlot)
{
    ASSERT_TRUE (processor.loadSample (1, writeSineWav (scratchFolder().getChildFile ("gone.wav"), 90.0, 0.2)));
    // clickAt() delivers only the mouse release, so the card has to decide from the release
    // position alone.
    clickAt (*card, card->getClearMark().getCentre());
    EXPECT_EQ (processor.getSampleName (1), "");
    EXPECT_TRUE (processor.getOverview (1).empty());
    EXPECT_EQ (card->getChooser(), nullptr) << "a clear opens no dialog";

    makeMissing (processor, 1, "/nowhere/low01.wav");
    ASSERT_TRUE (processor.isSampleMissing (1));
    // A missing slot holds no audio, but its remembered path still counts as something to clear.
    // The click must remove both flag and path and must not open the dialog that an empty slot
    // would.
    clickAt (*card, card->getClearMark().getCentre());
    EXPECT_FALSE (processor.isSampleMissing (1));
    EXPECT_EQ (processor.getMissingFileName (1), "");
    EXPECT_EQ (card->getChooser(), nullptr);
}

TEST_F (CardFixture, ClicksOutsideTheDropAreaDoNothing)
{
    ASSERT_TRUE (processor.loadSample (1, writeSineWav (scratchFolder().getChildFile ("stay.wav"), 90.0, 0.2)));
    clickAt (*card, { 30, 30 });                                        // the header
    // The mark ends at 217 + 16 = 233, so this is column 237: past the drop area's edge at 235 but
    // still on the card, which is 247 wide.
    clickAt (*card, { card->getClearMark().getRight() + 4, 60 });      // right of the drop area
    EXPECT_EQ (processor.getSampleName (1), "stay");
    EXPECT_EQ (card->getChooser(), nullptr);
}

TEST_F (CardFixture, ChooserTitleAndStartFolderFollowTheSlot)
{
    EXPECT_EQ (card->getChooserTitle(), "Choose an ingredient for CORE");
    // An empty slot without a remembered path suggests no folder; a default File stands for that.
    EXPECT_EQ (card->getChooserStartFolder(), juce::File());

    // The nearest folder that still exists above the vanished file.
    const auto kept = scratchFolder().getChildFile ("kicks");
    ASSERT_TRUE (kept.createDirectory());
    makeMissing (processor, 1, kept.getChildFile ("old/deeper/low01.wav").getFullPathName());
    EXPECT_EQ (card->getChooserTitle(), "Find low01.wav for CORE");
    // Neither "old" nor "deeper" was created, so the search climbs past both and stops at "kicks".
    EXPECT_EQ (card->getChooserStartFolder(), kept);

    makeMissing (processor, 1, kept.getChildFile ("low02.wav").getFullPathName());
    EXPECT_EQ (card->getChooserStartFolder(), kept);

    // Nothing of the old path is left but the root.
    makeMissing (processor, 1, "/no-such-root-folder/x/low03.wav");
    // The climb ends at the root, which exists, and that is returned in place of an empty result.
    EXPECT_EQ (card->getChooserStartFolder(), juce::File ("/"));

    // A path from another system is no start folder here.
    makeMissing (processor, 1, "C:\\Samples\\low04.wav");
    // Where paths start with a slash, this text is not an absolute path, so there are no parent
    // folders to climb.
    EXPECT_EQ (card->getChooserStartFolder(), juce::File());
}

TEST_F (CardFixture, ChooserResultLoadsAnExistingFileAndIgnoresTheRest)
{
    int calls = 0;
    juce::StringArray messages;
    card->onSampleLoaded = [&] (int slot) { EXPECT_EQ (slot, 1); ++calls; };
    card->onStatus = [&] (const juce::String& m) { messages.add (m); };
    // Becomes null by itself when the card is deleted. The handler is static and receives this
    // pointer, so a late answer from the dialog can be handled without a live card.
    const juce::Component::SafePointer<SlotComponent> safe (card.get());

    SlotComponent::handleChosenFile (safe, {}); // cancelled
    SlotComponent::handleChosenFile (safe, scratchFolder().getChildFile ("vanished.wav"));
    EXPECT_EQ (processor.getSampleName (1), "");
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (messages.isEmpty()) << "a cancelled dialog is no failed load";

    const auto fake = scratchFolder().getChildFile ("text.wav");
    fake.replaceWithText ("nope");
    // Unlike the two calls above, this file exists, so it gets as far as being decoded; only then
    // is a failure reported.
    SlotComponent::handleChosenFile (safe, fake);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (messages, juce::StringArray ("(!) could not read text.wav"));

    SlotComponent::handleChosenFile (safe, writeSineWav (scratchFolder().getChildFile ("chosen.wav"), 70.0, 0.2));
    EXPECT_EQ (processor.getSampleName (1), "chosen");
    EXPECT_EQ (calls, 1);

    // The dialog outlived its card: nothing happens.
    card.reset();
    EXPECT_EQ (safe.getComponent(), nullptr);
    SlotComponent::handleChosenFile (safe, writeSineWav (scratchFolder().getChildFile ("late.wav"), 70.0, 0.2));
    // The file is valid and would have loaded, so the unchanged name shows that the null pointer
    // stopped the call before it reached the processor.
    EXPECT_EQ (processor.getSampleName (1), "chosen");
    EXPECT_EQ (calls, 1);
}

TEST_F (CardFixture, AClickOnAnEmptySlotOpensTheIngredientDialog)
{
    // Also on the clear mark's square, where an empty card draws no cross.
    clickAt (*card, card->getClearMark().getCentre());
    ASSERT_NE (card->getChooser(), nullptr);
    // Kept for its address only. The next click may destroy this object, so it must not be used
    // for anything but the comparison below.
    const auto* first = card->getChooser();

    // When no native dialog exists, JUCE opens its own, titled as asked, on the desktop.
    auto findDialog = []
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i))
                if (c->getName() == "Choose an ingredient for CORE")
                    return true;
        return false;
    };
    // A native dialog is not a JUCE component and does not appear in the desktop's list, so the
    // search by title makes sense only for JUCE's own.
    if (! juce::FileChooser::isPlatformDialogAvailable())
    {
        EXPECT_TRUE (findDialog());
    }

    clickAt (*card, card->getDropArea().getCentre());
    EXPECT_NE (card->getChooser(), first) << "the next click replaces the dialog";
    EXPECT_EQ (processor.getSampleName (1), "");

    card.reset(); // the card takes its open dialog with it
    // Lets closing work that was posted to the message loop finish before the desktop is searched
    // again.
    pumpMessages();
    EXPECT_FALSE (findDialog());
}
