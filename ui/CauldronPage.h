#pragma once

#include <JuceHeader.h>
#include "CauldronComponent.h"
#include "SlotComponent.h"

class ThumpwrightProcessor;

/** The working page: the cauldron picture, the row of action controls and the scrolling
    strip with one card per active slot. It keeps no model state of its own; it shows the
    processor's, rebuilding its cards when the content frame passes a change on. */
class CauldronPage : public juce::Component
{
public:
    explicit CauldronPage (ThumpwrightProcessor& processor);
    ~CauldronPage() override;

    void resized() override;

    /** Brings the cards in line with the active-slot count: cards are only appended or
        removed at the end, so the cards that stay keep their own state. */
    void rebuildSlots();

    /** Every card re-reads its locks and is repainted. */
    void refreshLocks();

    /** A sample went into a card's slot: the cauldron splashes in that slot's colour. */
    void addSplash (int slot);

    /** Shows a status message from one of the cards; set by the content frame. Nothing is
        posted while it is empty. */
    std::function<void (const juce::String&)> onStatus;

    int getNumCards() const noexcept { return slotCards.size(); }
    SlotComponent* getCard (int index) const noexcept { return slotCards[index]; }
    CauldronComponent& getCauldron() noexcept { return cauldron; }
    juce::Viewport& getSlotViewport() noexcept { return slotViewport; }
    juce::Component& getSlotHolder() noexcept { return slotHolder; }
    juce::ComboBox& getKeyBox() noexcept { return keyBox; }
    juce::TextButton& getMatchTuneButton() noexcept { return matchTuneButton; }
    juce::TextButton& getAutoAlignButton() noexcept { return autoAlignButton; }
    juce::TextButton& getFixPhaseButton() noexcept { return fixPhaseButton; }
    juce::TextButton& getCarveButton() noexcept { return carveButton; }
    juce::TextButton& getTransmuteButton() noexcept { return transmuteButton; }
    juce::TextButton& getAddSlotButton() noexcept { return addSlotButton; }
    juce::TextButton& getRemoveSlotButton() noexcept { return removeSlotButton; }

    /** The key MATCH TUNE tunes to: 0 for C up to 11 for B. */
    int getSelectedKeyIndex() const { return keyBox.getSelectedId() - 1; }

private:
    void layoutSlots();

    ThumpwrightProcessor& processor;
    CauldronComponent cauldron;
    juce::Viewport slotViewport;
    juce::Component slotHolder;
    juce::OwnedArray<SlotComponent> slotCards;
    juce::ComboBox keyBox;
    juce::TextButton matchTuneButton { "MATCH TUNE" };
    juce::TextButton autoAlignButton { "AUTO-ALIGN" };
    juce::TextButton fixPhaseButton { "FIX PHASE" };
    juce::TextButton carveButton { "CARVE" };
    juce::TextButton transmuteButton { "TRANSMUTE" };
    juce::TextButton addSlotButton { "+" };
    juce::TextButton removeSlotButton { "-" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CauldronPage)
};
