/*
 * Drives the plugin processor without a host and checks its answers to one: name and layouts, how
 * note-ons and the audition flag become triggers, and how the slot count and locks live in the
 * state tree. Each test builds its own processor, so no count or property carries over. Blocks go
 * through processOnce or processBlock, and triggerCount adds up over the blocks of a test. Change
 * messages are delivered by hand with dispatchPendingMessages before ChangeCounter is read.
 */
#include "TestSupport.h"

#include <thread>

using namespace testing_support;

namespace
{
juce::MidiBuffer midiOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [message, position] : events)
        midi.addEvent (message, position);
    return midi;
}

} // namespace

TEST (Processor, FixedAnswers)
{
    ThumpwrightProcessor p;
    EXPECT_EQ (p.getName(), "Thumpwright");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (1), "");
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The rate reads 44100 until prepareToPlay replaces it.
    EXPECT_DOUBLE_EQ (p.sampleRate, 44100.0);
    p.prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (p.sampleRate, 48000.0);
}

TEST (Processor, AcceptsOnlyMonoOrStereoOutput)
{
    ThumpwrightProcessor p;
    const auto layoutWith = [] (juce::AudioChannelSet set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };

    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::disabled())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::quadraphonic())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    // A default-built layout has no output bus at all, whereas disabled() above gives one bus
    // without channels; both must be refused.
    EXPECT_FALSE (p.isBusesLayoutSupported (juce::AudioProcessor::BusesLayout()));
}

TEST (Processor, CountsOnlyThreeByteNoteOnsWithVelocity)
{
    ThumpwrightProcessor p;
    const auto midi = midiOf ({
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 },
        { juce::MidiMessage::noteOn (16, 0, (juce::uint8) 1), 10 },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 20 },  // velocity 0 is a note-off
        { juce::MidiMessage::noteOff (1, 60), 30 },
        { juce::MidiMessage::controllerEvent (1, 7, 100), 40 },
        { juce::MidiMessage::pitchWheel (1, 100), 50 },
        { juce::MidiMessage::programChange (1, 3), 60 },
        { juce::MidiMessage::channelPressureChange (1, 3), 70 },
        { juce::MidiMessage (0xf0, 0x01, 0xf7), 80 },
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 127), 600 },  // past the block: still triggers
    });

    // Three of the ten events count: velocity 100, velocity 1 on channel 16, and the one at 600 in
    // a block of 512. The system exclusive message is also three bytes long, so length alone
    // cannot decide.
    processOnce (p, 512, midi);
    EXPECT_EQ (p.triggerCount.load(), 3);

    // A block of no samples still takes its note-ons, so the running total goes from 3 to 4.
    processOnce (p, 0, midiOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), 0 } }));
    EXPECT_EQ (p.triggerCount.load(), 4);
}

TEST (Processor, AuditionFiresOnceAtTheNextBlockThatGetsTheLock)
{
    ThumpwrightProcessor p;
    p.auditionPending = true;

    // The block runs on a second thread because a re-entrant lock would let its owner straight in.
    // If processBlock waited for the lock, join() would not return, since the lock is released
    // after it.
    p.audioLock.enter();
    std::thread audio ([&]
    {
        auto block = processOnce (p, 256, midiOf ({ { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90), 0 } }));
        EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
    });
    audio.join();
    p.audioLock.exit();

    EXPECT_EQ (p.triggerCount.load(), 0);   // the note-on of the locked block is lost
    EXPECT_TRUE (p.auditionPending.load()); // the audition waits

    processOnce (p, 256, midiOf ({ { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 90), 0 } }));
    // One trigger comes from this block's note-on and one from the audition that was left pending.
    EXPECT_EQ (p.triggerCount.load(), 2);
    EXPECT_FALSE (p.auditionPending.load());

    processOnce (p, 256);
    EXPECT_EQ (p.triggerCount.load(), 2);
}

TEST (Processor, ProcessBlockClearsEveryChannel)
{
    ThumpwrightProcessor p;
    // Four channels are more than the two outputs, so clearing just the output channels would
    // leave 0.5 in the others.
    juce::AudioBuffer<float> buffer (4, 64);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 64);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (buffer.getMagnitude (c, 0, 64), 0.0f);
}

TEST (Processor, ActiveSlotsAreClampedStoredAndBroadcast)
{
    ThumpwrightProcessor p;
    ChangeCounter counter (p);

    EXPECT_EQ (p.getNumActiveSlots(), 3);
    EXPECT_EQ (p.numActiveSlots.load(), 3);

    // Requests are limited to 3 to 10. The repeated 7 tests a call that changes nothing.
    const std::vector<std::pair<int, int>> cases { { 0, 3 }, { 11, 10 }, { 7, 7 }, { 7, 7 }, { -5, 3 } };
    for (const auto& [request, expected] : cases)
    {
        counter.count = 0;
        p.setNumActiveSlots (request);
        p.dispatchPendingMessages();
        EXPECT_EQ (p.getNumActiveSlots(), expected);
        EXPECT_EQ (p.numActiveSlots.load(), expected);
        EXPECT_EQ ((int) p.apvts.state.getProperty ("activeSlots"), expected);
        EXPECT_EQ (counter.count, 1) << "every call broadcasts, also an unchanged count";
    }

    // Writing the property directly goes round the setter, so these reads show that the getter
    // clamps too: 12 gives 10 and 1 gives 3.
    p.apvts.state.setProperty ("activeSlots", 12, nullptr);
    EXPECT_EQ (p.getNumActiveSlots(), 10);
    p.apvts.state.setProperty ("activeSlots", 1, nullptr);
    EXPECT_EQ (p.getNumActiveSlots(), 3);
}

TEST (Processor, LocksAreStatePropertiesAndSendNothing)
{
    ThumpwrightProcessor p;
    ChangeCounter counter (p);

    EXPECT_FALSE (p.isLocked ("tune", 3));
    p.setLocked ("tune", 3, true);
    p.dispatchPendingMessages();
    EXPECT_TRUE (p.isLocked ("tune", 3));
    EXPECT_TRUE (p.apvts.state.hasProperty ("lock_tune3"));
    EXPECT_FALSE (p.isLocked ("tune", 4));
    // Messages were dispatched before this read, so 0 means nothing was sent, not that a message
    // is still waiting.
    EXPECT_EQ (counter.count, 0);

    p.setLocked ("tune", 3, false);
    EXPECT_FALSE (p.isLocked ("tune", 3));
}
