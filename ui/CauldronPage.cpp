/*
 * Lays out the working page and carries messages between its parts: the pot picture on top, a row
 * of controls, and a horizontally scrolling strip of slot cards. A click on an action goes
 * straight to the processor, and cards are added or removed only in rebuildSlots(), which compares
 * the processor's active-slot count with the cards it holds. Both resized() and rebuildSlots() end
 * in layoutSlots(), so the strip fits after either change. In the other direction, the cards'
 * callbacks bring sample loads and status messages up to the page.
 */
#include "CauldronPage.h"
#include "Palette.h"
#include "engine/ThumpwrightProcessor.h"

namespace
{
constexpr int cardGap = 12;
constexpr int scrollingCardWidth = 247;
constexpr int scrollBarThickness = 10;
} // namespace

CauldronPage::CauldronPage (ThumpwrightProcessor& p) : processor (p), cauldron (p)
{
    addAndMakeVisible (cauldron);

    // Item ids start at 1 because a combo box uses id 0 for "nothing selected";
    // getSelectedKeyIndex() takes the 1 off again.
    for (int i = 0; i < (int) noteNames.size(); ++i)
        keyBox.addItem ("Key: " + juce::String (noteNames[(size_t) i]), i + 1);
    keyBox.setSelectedId (1, juce::dontSendNotification);
    keyBox.setColour (juce::ComboBox::backgroundColourId, Palette::inset);
    keyBox.setColour (juce::ComboBox::textColourId, Palette::text);
    keyBox.setColour (juce::ComboBox::outlineColourId, Palette::gold.withAlpha (0.3f));
    keyBox.setColour (juce::ComboBox::arrowColourId, Palette::gold);
    addAndMakeVisible (keyBox);

    for (auto* button : { &matchTuneButton, &autoAlignButton, &fixPhaseButton, &carveButton,
                          &transmuteButton, &addSlotButton, &removeSlotButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Palette::gold.withAlpha (0.12f));
        button->setColour (juce::TextButton::textColourOffId, Palette::text);
        addAndMakeVisible (*button);
    }
    // Has to follow the loop, which gives every button the plain text colour.
    transmuteButton.setColour (juce::TextButton::textColourOffId, Palette::gold);

    // The processor broadcasts after each of these; the cards follow on that broadcast.
    matchTuneButton.onClick = [this] { processor.matchTune (getSelectedKeyIndex()); };
    autoAlignButton.onClick = [this] { processor.autoAlign(); };
    fixPhaseButton.onClick = [this] { processor.fixPhase(); };
    carveButton.onClick = [this] { processor.carve(); };
    transmuteButton.onClick = [this]
    {
        processor.transmute();
        cauldron.flash();
    };
    addSlotButton.onClick = [this] { processor.setNumActiveSlots (processor.getNumActiveSlots() + 1); };
    removeSlotButton.onClick = [this] { processor.setNumActiveSlots (processor.getNumActiveSlots() - 1); };

    slotViewport.setViewedComponent (&slotHolder, false);
    slotViewport.setScrollBarsShown (false, true, false, false);
    slotViewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (slotViewport);

    rebuildSlots();
}

CauldronPage::~CauldronPage() = default;

void CauldronPage::resized()
{
    auto area = getLocalBounds();

    const int h = getHeight();
    // The picture gets what is left after 480 pixels for the rest, but at least 90 while the page
    // is that tall: height 700 gives 220, 500 gives 90, 60 gives 60.
    cauldron.setBounds (area.removeFromTop (juce::jmin (h, juce::jmax (h - 480, 90))));
    area.removeFromTop (6);

    // The controls use 614 pixels from the left and 66 from the right. The remove calls stop at
    // what is left, so in a row narrower than 680 the later controls shrink instead of
    // overlapping.
    auto row = area.removeFromTop (30);
    keyBox.setBounds (row.removeFromLeft (96));
    row.removeFromLeft (6);
    matchTuneButton.setBounds (row.removeFromLeft (100));
    row.removeFromLeft (12);
    autoAlignButton.setBounds (row.removeFromLeft (100));
    row.removeFromLeft (12);
    fixPhaseButton.setBounds (row.removeFromLeft (90));
    row.removeFromLeft (12);
    carveButton.setBounds (row.removeFromLeft (70));
    row.removeFromLeft (12);
    transmuteButton.setBounds (row.removeFromLeft (104));
    removeSlotButton.setBounds (row.removeFromRight (30));
    row.removeFromRight (6);
    addSlotButton.setBounds (row.removeFromRight (30));

    area.removeFromTop (8);
    slotViewport.setBounds (area);

    layoutSlots();
}

void CauldronPage::layoutSlots()
{
    const int n = slotCards.size();
    const int vw = slotViewport.getWidth();
    const int vh = slotViewport.getHeight();

    int cardWidth, step, stripWidth;
    // Up to three cards share the visible width; more keep a fixed width and may scroll. Three
    // cards in 800 pixels are (800 - 24) / 3 = 258 wide, while four make a strip of 4 * 259 - 12 =
    // 1024.
    if (n > 3)
    {
        cardWidth = scrollingCardWidth;
        step = cardWidth + cardGap;
        stripWidth = step * n - cardGap;
    }
    else
    {
        cardWidth = (vw - cardGap * (n - 1)) / juce::jmax (n, 1);
        step = cardWidth + cardGap;
        stripWidth = n == 0 ? 0 : n * step - cardGap;
    }

    // Room for the scroll bar and a small gap under the cards when the strip scrolls.
    const int cardHeight = juce::jmax (stripWidth > vw ? vh - scrollBarThickness - 2 : vh, 1);

    slotHolder.setSize (juce::jmax (stripWidth, vw), cardHeight);

    for (int i = 0; i < n; ++i)
        slotCards[i]->setBounds (i * step, 0, cardWidth, cardHeight);
}

void CauldronPage::rebuildSlots()
{
    const int n = processor.getNumActiveSlots();

    while (slotCards.size() < n)
    {
        // Taken before the add, so it is the new card's own index and its slot number.
        const int i = slotCards.size();
        const auto& identity = slotIdentities[(size_t) i];
        auto* card = slotCards.add (new SlotComponent (processor, i, identity.name, identity.tagLine, juce::Colour (identity.colour)));
        card->onSampleLoaded = [this] (int slot) { addSplash (slot); };
        // onStatus is tested when a message arrives, so it can be set after the constructor has
        // already made the cards.
        card->onStatus = [this] (const juce::String& message) { if (onStatus) onStatus (message); };
        slotHolder.addAndMakeVisible (card);
        card->sendLookAndFeelChange();
    }

    // The array owns its cards, so removing one deletes it.
    while (slotCards.size() > n)
        slotCards.removeLast();

    addSlotButton.setEnabled (n < ThumpwrightProcessor::maxActiveSlots);
    removeSlotButton.setEnabled (n > ThumpwrightProcessor::minActiveSlots);

    layoutSlots();
}

void CauldronPage::refreshLocks()
{
    for (auto* card : slotCards)
    {
        card->refreshLocks();
        card->repaint();
    }
}

void CauldronPage::addSplash (int slot)
{
    // Keeps the index into slotIdentities within the existing cards: with three cards, -1 and 3
    // are ignored.
    if (! juce::isPositiveAndBelow (slot, slotCards.size()))
        return;

    cauldron.addSplash (juce::Colour (slotIdentities[(size_t) slot].colour));
}
