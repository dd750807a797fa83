#pragma once

#include <JuceHeader.h>

#include "Parameters.h"
#include "SlotStore.h"
#include "Voice.h"
#include "VoiceChain.h"
#include "Cook.h"
#include "WorkerPool.h"

#include <array>
#include <atomic>
#include <vector>

struct SlotRestore;

/** The engine: parameters, the ten slots, the live layered voice, the offline renders,
    cooking, the cauldron actions and the recipe's state. */
class ThumpwrightProcessor : public juce::AudioProcessor,
                             public juce::ChangeBroadcaster
{
public:
    static constexpr int minActiveSlots = 3;
    static constexpr int maxActiveSlots = 10;
    static constexpr int defaultActiveSlots = 3;

    ThumpwrightProcessor();
    ~ThumpwrightProcessor() override;

    using AudioProcessor::processBlock;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //============================================================================== active slots and locks
    int getNumActiveSlots() const;
    void setNumActiveSlots (int count);
    bool isLocked (const juce::String& key, int slot) const;
    void setLocked (const juce::String& key, int slot, bool locked);

    /** The one way the engine writes a parameter: a complete host gesture. */
    void setParameterValue (const juce::String& parameterId, float value);

    //============================================================================== slot store
    bool loadSample (int slot, const juce::File& file);
    bool decodeFileIntoSlot (int slot, const juce::File& file);
    bool installSample (int slot, juce::AudioFormatReader& reader, const juce::String& name, const juce::String& path);
    void clearSlot (int slot);
    bool isSampleMissing (int slot) const;
    juce::String getMissingFileName (int slot) const;
    juce::String getSamplePath (int slot) const;
    int getNumMissingSamples() const;
    juce::String getSampleName (int slot) const;
    const std::vector<float>& getOverview (int slot) const;
    juce::String getPitchText (int slot) const;
    SlotInfo getSlotInfo (int slot) const;
    double getDisplayLengthMs() const;

    //============================================================================== voice set-up
    void prepareVoiceChain (VoiceChain& chain, int slot, double rate, float slotGain) const;
    void computeVoiceConstants (VoiceConstants& constants, int slot, double rate) const;

    //============================================================================== live voice (audio thread, audioLock held)
    void trigger (float velocity);
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    void renderFadingVoice (SlotState& slot, int slotIndex, float* left, float* right, int numSamples, float master);
    bool advanceEnvelope (const VoiceConstants& constants, VoiceCursor& cursor, double t,
                          double& sourceIndex, float& inputGain, float& envelope, double& step) const;
    TrimSegment computeTrimSegment (int slot) const;

    //============================================================================== kick length
    bool isSlotAudible (int slot) const;
    double computeKickLengthSamples (double rate) const;
    double getAudibleLengthSeconds (int slot, const TrimSegment& trim, double skip) const;

    //============================================================================== offline renders
    std::vector<float> renderSlotPreview (int slot, int numSamples, float forcedOffsetMs, int forcedPolarity) const;
    void renderSlotForCook (juce::AudioBuffer<float>& buffer, int slot, double renderRate) const;

    //============================================================================== cook
    bool cook();
    juce::File getElixirFolder() const;
    juce::File getElixirFile() const;
    juce::File writeElixirWav (const juce::AudioBuffer<float>& buffer, double rate);

    //============================================================================== formula files
    bool saveFormula (const juce::File& file);
    bool loadFormula (const juce::File& file);

    //============================================================================== phase check
    void runPhaseCheck();
    void pollForChanges();

    //============================================================================== cauldron actions
    void autoAlign();
    void matchTune (int keyIndex);
    void fixPhase();
    void transmute();
    void carve();

    //============================================================================== pitch
    static void detectPitch (const juce::AudioBuffer<float>& sample, double rate, int onsetSample, SlotAnalysis& out);

    /** The current plain value of `params[index]`. */
    float paramValue (int index) const noexcept { return params[(size_t) index]->load (std::memory_order_relaxed); }
    float slotParam (int keyIndex, int slot) const noexcept { return paramValue (paramIndex (keyIndex, slot)); }

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    juce::SpinLock audioLock;
    std::array<SlotState, numSlots> slots;
    std::atomic<int> numActiveSlots { defaultActiveSlots };
    std::array<juce::String, numSlots> sampleNames;
    std::array<juce::String, numSlots> samplePaths;
    std::array<bool, numSlots> sampleMissing {};
    std::array<std::vector<float>, numSlots> overviews;
    std::array<SlotAnalysis, numSlots> analysis;
    juce::String phaseText;
    int64_t lastChangeHash = 0;
    int32_t sampleChangeCount = 0;
    std::vector<float> elixirOverview;
    juce::String elixirName;
    juce::File elixirFile;
    int32_t cookStatus = (int32_t) CookStatus::cauldronEmpty;
    juce::AudioFormatManager formatManager;
    std::atomic<bool> auditionPending { false };
    std::atomic<int> triggerCount { 0 };
    double sampleRate = 44100.0;
    double kickLengthSamples = 0.0;
    double fadeStartSamples = 0.0;
    std::array<std::atomic<float>*, numParameters> params {};

    /** Spreads the slots of one message-thread action over worker threads (cook, formula save
        and load). One pool serves every processor of the process, so a host's many instances
        share one set of threads; they start with the first such action and are joined when the
        last processor goes. Declared last, so they stop before anything they could read goes. */
    juce::SharedResourcePointer<WorkerPool> workerPool;

private:
    void restoreFromTree (const juce::ValueTree& tree);
    bool restoreEmbeddedSample (int slot, const juce::String& base64Flac, const juce::String& storedPath);

    /** One slot of a restore from its file or embedded copy, decoded here and now; or one whose
        sample was decoded beforehand (true when that came from its embedded copy). */
    void restoreSlotInTurn (int slot, const juce::String& path, bool hasEmbedded, const juce::String& embedded);
    bool installRestoredSlot (SlotRestore& restore);

    /** The install of an analysed sample: the swap under the audio lock, the slot's name, path
        and analysis, the phase check and the change message. */
    bool installAnalysedSample (int slot, AnalysedSample fresh, const juce::String& shownName, const juce::String& path);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThumpwrightProcessor)
};
