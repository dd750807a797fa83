/*
 * Puts processBlock under full load and checks two things: that it allocates nothing, and that
 * samples can be replaced or cleared while another thread renders. Both tests start from the kit
 * built by loadFullKit. The allocation test prepares its buffers first and brackets just the block
 * loop with start and stop. The thread test shares two atomics with its audio thread and reads the
 * thread's result after joining it.
 */
#include "TestSupport.h"
#include "VoiceFixtures.h"
#include "AllocationCounter.h"

#include <thread>

using namespace voice_fixtures;

namespace
{
/** Ten slots of real kicks with every stage of the voice switched on, read through every
    path of the sample reader. */
void loadFullKit (ThumpwrightProcessor& p)
{
    p.setNumActiveSlots (10);
    const double rates[] { 44100.0, 48000.0, 88200.0, 22050.0 };
    // The lists have different lengths, so the slots get different mixes. Slot 7, for example,
    // plays a 22050 Hz kick tuned by 12 with offset 0 and polarity 1, and is the one slot in
    // reverse.
    for (int slot = 0; slot < numSlots; ++slot)
    {
        putSample (p, slot, makeKick (0.6, rates[slot % 4], 1 + slot % 2), rates[slot % 4]);
        const float tunes[] { 0.0f, 4.0f, 12.0f, -7.0f, 7.5f };
        setSlotValue (p, keyTune, slot, tunes[slot % 5]);
        setSlotValue (p, keyOff, slot, (float) (slot % 3 - 1) * 4.0f);
        setSlotValue (p, keyPol, slot, (float) (slot % 2));
        setHeavyChain (p, slot);
        setSlotValue (p, keyPdrp, slot, 5.0f);
        setSlotValue (p, keyPdrt, slot, 50.0f);
        setSlotValue (p, keyStrt, slot, 1.0f);
        setSlotValue (p, keyEnd, slot, 95.0f);
        setSlotValue (p, keyRev, slot, slot == 7 ? 1.0f : 0.0f);
    }
    setGlobalValue (p, punchIndex, 0.7f);
}

} // namespace

// Guards the next test: a count of zero there means something only if the counter does see a
// vector being allocated.
TEST (RealTime, AllocationCounterSeesAllocations)
{
    allocation_counter::start();
    std::vector<int> values (100, 1);
    const int count = allocation_counter::stop();
    EXPECT_EQ (values[99], 1);
    EXPECT_GE (count, 1);
}

TEST (RealTime, ProcessBlockNeverAllocates)
{
    ThumpwrightProcessor p;
    loadFullKit (p);

    // Every MIDI buffer is built before counting starts: building one allocates.
    std::vector<juce::MidiBuffer> midi (96);
    for (size_t b = 0; b < midi.size(); ++b)
    {
        if (b % 2 == 0)
            midi[b].addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) (40 + b)), (int) (b * 37 % 512));
        // In every sixth block this note lands on the same sample as the one above, so two
        // triggers share a position: in block 6 both sit at 222.
        if (b % 6 == 0)
            midi[b].addEvent (juce::MidiMessage::noteOn (10, 38, (juce::uint8) 127), (int) (b * 37 % 512));
        if (b % 5 == 0)
            midi[b].addEvent (juce::MidiMessage::noteOff (1, 36), 300);
        if (b % 7 == 0)
            midi[b].addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 10);
    }

    juce::AudioBuffer<float> stereo (2, 512), mono (1, 512);
    juce::MidiBuffer warmUp;
    // An empty block runs before counting, so work done just once, at the first block, is not
    // counted.
    p.processBlock (stereo, warmUp);

    int blocksWithReleases = 0;
    float loudest = 0.0f;
    std::array<float, numSlots> lastFadeGain {};

    allocation_counter::start();
    for (size_t b = 0; b < midi.size(); ++b)
    {
        // These are odd blocks (3, 11, 19 and so on), which carry no note-on, so the audition is
        // their sole trigger.
        if (b % 8 == 3)
            p.auditionPending = true;
        auto& buffer = b % 3 == 0 ? mono : stereo;
        p.processBlock (buffer, midi[b]);
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, 512));

        // A release that sounded in this block has moved its fade gain.
        bool released = false;
        for (size_t slot = 0; slot < p.slots.size(); ++slot)
        {
            released = released || p.slots[slot].fadeGain != lastFadeGain[slot];
            lastFadeGain[slot] = p.slots[slot].fadeGain;
        }
        blocksWithReleases += released ? 1 : 0;
    }
    // Counting stops before the first EXPECT, which may allocate for its own messages.
    const int allocations = allocation_counter::stop();

    EXPECT_EQ (allocations, 0);
    // Triggers fall in 60 of the 96 blocks: 48 even ones by note-on and 12 odd ones by audition.
    EXPECT_GT (blocksWithReleases, 30) << "re-triggers must have released sounding voices";
    EXPECT_GT (loudest, 0.1f);
}

TEST (RealTimeThreads, SamplesChangeWhileTheAudioThreadPlays)
{
    ThumpwrightProcessor p;
    loadFullKit (p);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    // A plain bool is enough: the audio thread alone touches it until join(), and it is read after
    // that.
    bool allFiniteOutput = true;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer noteOn, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 17);

        while (running.load())
        {
            p.processBlock (buffer, blocks.load() % 3 == 0 ? noteOn : none);
            allFiniteOutput = allFiniteOutput && allFinite (buffer);
            blocks.fetch_add (1);
        }
    });

    const double rates[] { 44100.0, 96000.0, 32000.0 };
    for (int round = 0; round < 200; ++round)
    {
        // Steps of 3 visit all ten slots in ten rounds. Every fourth round clears instead of
        // installing, so round 3 empties slot 9.
        const int slot = (round * 3) % numSlots;
        if (round % 4 == 3)
            p.clearSlot (slot);
        else
            ASSERT_TRUE (installBuffer (p, slot, makeKick (0.05 + 0.01 * (round % 7), rates[round % 3], 1 + round % 2), rates[round % 3]));

        if (round % 5 == 0)
            p.auditionPending = true;
        p.setParameterValue (slotParameterId ("tune", slot), (float) (round % 25 - 12));

        // Let the audio thread run a few blocks between changes.
        const int target = blocks.load() + 2;
        // Waiting for two more finished blocks in each of 200 rounds is what guarantees the 400
        // blocks checked at the end.
        while (blocks.load() < target)
            std::this_thread::yield();
    }

    // The flag must fall before join(), or the audio loop would not end.
    running = false;
    audio.join();

    EXPECT_TRUE (allFiniteOutput);
    EXPECT_GE (blocks.load(), 400);
}
