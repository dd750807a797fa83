#pragma once

#include <JuceHeader.h>
#include "LockButton.h"
#include "engine/SlotSettings.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ThumpwrightProcessor;

/** One slot's card on the cauldron page: its identity, its sample (drawn on the time axis
    all cards share, loaded by drop or chooser, cleared by the small cross) and the knobs,
    toggles and locks of its per-slot settings, spread over a mix page and an edit page. */
class SlotComponent : public juce::Component,
                      public juce::FileDragAndDropTarget
{
public:
    static constexpr int numKnobs = numKnobSettings;
    static constexpr int numLocks = numLockableKeys;
    static constexpr int numToggles = numToggleSettings;

    SlotComponent (ThumpwrightProcessor& processor, int slotIndex, const juce::String& name,
                   const juce::String& tagLine, juce::Colour colour);
    ~SlotComponent() override;

    /** Called with the slot index after a sample was loaded from a drop or the chooser. */
    std::function<void (int slot)> onSampleLoaded;

    /** Shows a status message (a dropped or chosen file that could not be read); set by the
        owner. Nothing is posted while it is empty. */
    std::function<void (const juce::String&)> onStatus;

    /** The status message for a sample file that could not be read. */
    static juce::String couldNotReadMessage (const juce::File& file);

    /** Every lock button takes the processor's lock flag again; nothing is repainted. */
    void refreshLocks();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The title and start folder of the ingredient dialog a click would open now. */
    juce::String getChooserTitle() const;
    juce::File getChooserStartFolder() const;

    /** What happens when the ingredient dialog closes with `result` (the empty File when it
        was cancelled); a card destroyed in the meantime is left alone. */
    static void handleChosenFile (juce::Component::SafePointer<SlotComponent> card, const juce::File& result);

    int getSlotIndex() const noexcept { return slotIndex; }
    bool isShowingEditPage() const noexcept { return editPage; }
    bool isDragHovering() const noexcept { return dragHover; }
    juce::Rectangle<int> getDropArea() const noexcept { return dropArea; }
    juce::Rectangle<int> getClearMark() const noexcept { return clearMark; }
    juce::Slider& getKnob (int index) { return knobs[(size_t) index]; }
    juce::Label& getCaption (int index) { return captions[(size_t) index]; }
    LockButton& getLockButton (int index) { return *lockButtons[(size_t) index]; }
    LockButton* findLockButton (const juce::String& key);
    juce::ToggleButton& getToggle (SlotKey key);
    juce::ToggleButton& getInvertToggle() { return getToggle (keyPol); }
    juce::ToggleButton& getMuteToggle() { return getToggle (keyMute); }
    juce::ToggleButton& getReverseToggle() { return getToggle (keyRev); }
    juce::TextButton& getPageButton() noexcept { return pageButton; }
    const juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

private:
    /** After a drop or a chosen file: the splash callback when it loaded, the status line when not. */
    void reportLoad (bool loaded, const juce::File& file);

    void setupKnob (juce::Slider& slider, juce::Label& caption, const juce::String& text, int valueBoxWidth);
    void showEditPage();
    void switchPage();
    void layoutKnobRow (juce::Rectangle<int>& area, int captionHeight, int knobHeight, const std::vector<int>& cells);
    void repaintStrip();
    bool hasSampleOrMissing() const;
    void openChooser();

    void paintHeader (juce::Graphics& g);
    void paintWaveform (juce::Graphics& g);
    void paintLoadedTexts (juce::Graphics& g);
    void paintMissing (juce::Graphics& g);
    void paintEmpty (juce::Graphics& g);
    void paintClearMark (juce::Graphics& g);

    ThumpwrightProcessor& processor;
    const int slotIndex;
    const juce::String name;
    const juce::String tagLine;
    const juce::Colour colour;
    bool dragHover = false;
    juce::Rectangle<int> dropArea;
    juce::Rectangle<int> clearMark;

    std::array<juce::Slider, numKnobs> knobs;
    std::array<juce::Label, numKnobs> captions;
    std::array<std::unique_ptr<juce::ToggleButton>, numToggles> toggles;
    juce::TextButton pageButton { "EDIT" };
    std::array<std::unique_ptr<LockButton>, numLocks> lockButtons;

    // Declared after the controls they bind, so they are destroyed first.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> knobAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, numToggles> toggleAttachments;

    bool editPage = false;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotComponent)
};
