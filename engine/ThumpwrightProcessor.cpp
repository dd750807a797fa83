/*
 * Ties the synth to its host: it registers the sample formats, caches pointers to the parameter
 * values, cuts each audio block at its note-ons, and keeps slot count and locks as properties of
 * the parameter tree. The constructor has to fill params first, because paramValue follows those
 * pointers unchecked. In processBlock, rendering and triggering alternate under audioLock, so each
 * hit starts on its own sample.
 */
#include "ThumpwrightProcessor.h"
#include "SampleFormats.h"

ThumpwrightProcessor::ThumpwrightProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", createParameterLayout())
{
    registerSampleFormats (formatManager);

    // apvts owns these atomics. An id missing from the layout would leave a null pointer here.
    for (int slot = 0; slot < numSlots; ++slot)
        for (int key = 0; key < numSlotKeys; ++key)
            params[(size_t) paramIndex (key, slot)] = apvts.getRawParameterValue (slotParameterId ((SlotKey) key, slot));

    params[masterIndex] = apvts.getRawParameterValue ("master");
    params[punchIndex] = apvts.getRawParameterValue ("punch");

    numActiveSlots.store (getNumActiveSlots());
}

ThumpwrightProcessor::~ThumpwrightProcessor() = default;

const juce::String ThumpwrightProcessor::getName() const { return "Thumpwright"; }

void ThumpwrightProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void ThumpwrightProcessor::releaseResources() {}

void ThumpwrightProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    // The audio thread must not wait. If the lock is taken, this block stays silent and its notes
    // are lost, but a pending audition survives because its flag is read later.
    if (! audioLock.tryEnter())
        return;

    if (auditionPending.exchange (false))
        trigger (1.0f);

    const int numSamples = buffer.getNumSamples();
    int position = 0;

    for (const auto metadata : midi)
    {
        if (metadata.numBytes != 3)
            continue;

        const auto message = juce::MidiMessage (metadata.data, 3, (double) metadata.samplePosition);
        // A note-on with velocity 0 counts as a note-off and starts nothing.
        if (! message.isNoteOn (false))
            continue;

        const int p = metadata.samplePosition;
        // Keeps the split points in order and inside the block: with 512 samples, an event at 600
        // is played at 512, and one earlier than position renders nothing first.
        const int end = p < position ? position : juce::jmin (p, numSamples);
        renderVoices (buffer, position, end - position);
        trigger (message.getFloatVelocity());
        position = end;
    }

    renderVoices (buffer, position, numSamples - position);
    audioLock.exit();
}

double ThumpwrightProcessor::getTailLengthSeconds() const { return 4.0; }
bool ThumpwrightProcessor::acceptsMidi() const { return true; }
bool ThumpwrightProcessor::producesMidi() const { return false; }

bool ThumpwrightProcessor::hasEditor() const { return true; }
int ThumpwrightProcessor::getNumPrograms() { return 1; }
int ThumpwrightProcessor::getCurrentProgram() { return 0; }
void ThumpwrightProcessor::setCurrentProgram (int) {}

// Hosts list the one program by name: unnamed, it shows as a blank entry and fails VST3 validation.
const juce::String ThumpwrightProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String ("Default") : juce::String();
}

void ThumpwrightProcessor::changeProgramName (int, const juce::String&) {}

bool ThumpwrightProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                          : layouts.outputBuses.getReference (0);
    return mainOutput == juce::AudioChannelSet::stereo() || mainOutput == juce::AudioChannelSet::mono();
}

int ThumpwrightProcessor::getNumActiveSlots() const
{
    // The stored count is clamped on every read, so 12 in the tree gives 10 and 0 gives 3.
    const int stored = (int) apvts.state.getProperty ("activeSlots", defaultActiveSlots);
    return juce::jlimit (minActiveSlots, maxActiveSlots, stored);
}

void ThumpwrightProcessor::setNumActiveSlots (int count)
{
    const int clamped = juce::jlimit (minActiveSlots, maxActiveSlots, count);
    apvts.state.setProperty ("activeSlots", clamped, nullptr);
    // The audio code reads this atomic rather than the tree, so both must change together.
    numActiveSlots.store (clamped);
    runPhaseCheck();
    sendChangeMessage();
}

bool ThumpwrightProcessor::isLocked (const juce::String& key, int slot) const
{
    return (bool) apvts.state.getProperty ("lock_" + key + juce::String (slot), false);
}

void ThumpwrightProcessor::setLocked (const juce::String& key, int slot, bool locked)
{
    apvts.state.setProperty ("lock_" + key + juce::String (slot), locked, nullptr);
}
