/*
 * Checks the one-click actions of the processor (tune matching, onset alignment, band carving,
 * randomising and phase fixing) by what a host would hear of them. A fixture fills slots directly
 * or from WAV files, runs one action and turns the recorded host events into a list of parameter
 * writes; the tests compare that list, the resulting values, the number of change broadcasts and
 * whether the phase check ran. The phase search is also tested without a processor, on made-up
 * previews. Expected numbers are worked out by hand or by a second, plainer calculation, and
 * several comparisons are exact to the bit.
 */
#include "TestSupport.h"

#include "engine/Actions.h"
#include "engine/OfflineRender.h"
#include "engine/PhaseCheck.h"

#include <cmath>
#include <set>

using namespace testing_support;

namespace
{
// One completed write as the tests compare it, with the value in the parameter's own units (ms,
// semitones, Hz) and not in the host's 0 to 1 range.
struct ParameterWrite
{
    juce::String id;
    float value;
};

/** Listens as a host does and turns what it hears into a list of writes, failing the test
    when a write is not exactly one begin, one value and one end of the same parameter. */
struct HostRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        // 'b' for a gesture's begin, 'v' for a value and 'e' for a gesture's end.
        char kind;
        int index;
        // Normalised to 0..1 as the host receives it; begin and end events carry a 0 that is not
        // read.
        float value;
    };

    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { events.push_back ({ 'v', index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }

    // Reads the events in groups of three, in the order heard, so the result also keeps the order
    // of the writes. Interleaved gestures of two parameters fail here even when each of them is
    // complete.
    std::vector<ParameterWrite> writes (juce::AudioProcessor& processor) const
    {
        std::vector<ParameterWrite> result;
        const auto parameters = processor.getParameters();

        if (events.size() % 3 != 0)
            ADD_FAILURE() << events.size() << " host events do not make whole gestures";

        // Written as `i + 2 < size` so that an empty list or an incomplete last group is never
        // read past its end; the check above has already reported such a remainder.
        for (size_t i = 0; i + 2 < events.size(); i += 3)
        {
            const auto& b = events[i];
            const auto& v = events[i + 1];
            const auto& e = events[i + 2];
            if (b.kind != 'b' || v.kind != 'v' || e.kind != 'e' || b.index != v.index || v.index != e.index)
            {
                // One broken group puts the later ones out of step, so the list ends here and does
                // not add misleading failures.
                ADD_FAILURE() << "event " << i << " does not start a begin-value-end gesture of one parameter";
                return result;
            }

            // The event's index is the position in the processor's parameter list, which leads
            // back to the ID and to the range that turns the normalised value into real units.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[v.index]);
            result.push_back ({ parameter->getParameterID(), parameter->convertFrom0to1 (v.value) });
        }
        return result;
    }
};

// Splits an ID such as "hp4" into the setting "hp" and the slot 4. Reading a single last digit is
// enough because slots are numbered 0 to 9; an ID without a slot digit has no meaningful `slotOf`.
juce::String keyOf (const juce::String& id) { return id.trimCharactersAtEnd ("0123456789"); }
int slotOf (const juce::String& id) { return id.getLastCharacter() - '0'; }

/** A kick-like test tone: a sine at `hz`, decaying with time constant `tau`. */
juce::AudioBuffer<float> decayingTone (double hz, double seconds = 0.4, double tau = 0.08)
{
    return makeSine (hz, seconds, 44100.0, 0.8f, 1, tau);
}

struct ActionsFixture : testing::Test
{
    // The processor is declared first because `changes` is built from it, and members are
    // destroyed in reverse, so the counter goes before the processor it watches.
    ThumpwrightProcessor p;
    HostRecorder host;
    ChangeCounter changes { p };

    ActionsFixture()
    {
        p.addListener (&host);
    }

    ~ActionsFixture() override
    {
        // Detached in the destructor's body, while the recorder and the processor both still
        // exist; the recorder member is destroyed before the processor.
        p.removeListener (&host);
    }

    /** Puts a sample straight into a slot, as the slot store leaves it after a load. */
    void hold (int slot, juce::AudioBuffer<float> sample, double rate = 44100.0, SlotAnalysis a = {})
    {
        // Bypasses loading and its analysis, so a test can claim any onset, pitch and confidence
        // whatever the audio holds. The non-empty name matters: the actions take a slot without
        // one as empty.
        p.slots[(size_t) slot].sample = std::move (sample);
        p.slots[(size_t) slot].sampleRate = rate;
        p.sampleNames[(size_t) slot] = "sample" + juce::String (slot);
        p.analysis[(size_t) slot] = a;
    }

    void hold (int slot) { hold (slot, decayingTone (100.0)); }

    /** Loads a test tone through the slot store, from a WAV file. */
    bool load (int slot, const juce::AudioBuffer<float>& sample)
    {
        // Each slot has its own file, so loading a slot again replaces only that slot's earlier
        // tone.
        const auto file = writeWav (scratchFolder().getChildFile ("slot" + juce::String (slot) + ".wav"), sample);
        return p.loadSample (slot, file);
    }

    void set (const juce::String& id, float value) { p.setParameterValue (id, value); }
    float get (const juce::String& id) const { return param (p, id); }

    /** Where a value written to `id` lands after the parameter's own snapping. */
    float snapped (const juce::String& id, float value) const
    {
        // The round trip through the normalised range applies the parameter's limits and step,
        // which lets a raw expected value be compared with the one the host was given.
        auto* parameter = p.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
    }

    /** Forgets everything heard so far, runs `action` and returns its writes. */
    std::vector<ParameterWrite> run (const std::function<void()>& action)
    {
        // The order matters: messages left over from the test's own `set` calls are delivered
        // before the counter is zeroed, so they are not counted as the action's. The second
        // dispatch delivers the action's own broadcast before the caller looks at `changes.count`.
        // The placeholder in `phaseText` disappears only if a phase check writes a new text.
        host.events.clear();
        p.dispatchPendingMessages();
        changes.count = 0;
        p.phaseText = "stale";
        action();
        p.dispatchPendingMessages();
        return host.writes (p);
    }

    // Meaningful only after `run`, which plants the placeholder this looks for.
    bool phaseCheckRan() const { return p.phaseText != "stale"; }

    /** Low-passed energy of the layered previews of every audible slot, as they now sound. */
    double layeredLowEnergy() const
    {
        // The slots are added before filtering and squaring, because cancellation between layers
        // shows only in their sum: two equal but opposite previews give 0 here, while their
        // separate energies would add up.
        std::vector<float> sum ((size_t) previewLength, 0.0f);
        for (int s = 0; s < numSlots; ++s)
            if (p.isSlotAudible (s))
            {
                const auto preview = p.renderSlotPreview (s, previewLength, ownOffset, ownPolarity);
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += preview[i];
            }
        onePoleLowPass (sum);
        double energy = 0.0;
        for (const float y : sum)
            energy += (double) (y * y);
        return energy;
    }
};

// Drops order and repeats, so tests that care about either look at the list itself.
std::set<juce::String> idsOf (const std::vector<ParameterWrite>& writes)
{
    std::set<juce::String> ids;
    for (const auto& w : writes)
        ids.insert (w.id);
    return ids;
}

// The result points into `writes`, so the list must be kept in a variable while the pointer is
// used. Null means that the parameter was not written.
const ParameterWrite* find (const std::vector<ParameterWrite>& writes, const juce::String& id)
{
    for (const auto& w : writes)
        if (w.id == id)
            return &w;
    return nullptr;
}
} // namespace

//============================================================================== MATCH TUNE

TEST_F (ActionsFixture, MatchTuneMovesToTheNearestOctaveOfTheKeyRoot)
{
    // Pitch is handled as a note number, 69 + 12 * log2 (Hz / 440), plus the current tune. 100 Hz
    // gives 43.35; the C notes around it are 36 and 48, and 48 is only 4.65 away, hence the
    // expected tune of 4.65. In the clamped case the pitch is 47 and the tune 11, so 58 would move
    // up to 60 and need a tune of 13, which is limited to 12.
    struct Case
    {
        const char* what;
        double pitchHz, confidence;
        float tune;
        int key;
        float expected;
    };

    const Case cases[] {
        { "100 Hz in C is d = 43.35, nearer 48 than 36", 100.0, 0.9, 0.0f, 0, 4.65f },
        { "110 Hz tuned -3 is exactly 42: the tie goes down", 110.0, 0.9, -3.0f, 0, -9.0f },
        { "key B", 100.0, 0.9, 0.0f, 11, 3.65f },
        { "key -1 acts as B", 100.0, 0.9, 0.0f, -1, 3.65f },
        { "key 23 acts as B too", 100.0, 0.9, 0.0f, 23, 3.65f },
        { "confidence 0.4 counts as pitched", 100.0, 0.4, 0.0f, 0, 4.65f },
        { "a target beyond +12 is clamped", 440.0 * std::pow (2.0, -22.0 / 12.0), 0.9, 11.0f, 0, 12.0f },
        { "confidence 0.39 is left alone", 100.0, 0.39, 1.5f, 0, 1.5f },
        { "no pitch is left alone", 0.0, 0.9, 1.5f, 0, 1.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The tone stays at 100 Hz in every case while the analysis changes, so the expected
        // results show that the pitch comes from the analysis and not from the audio.
        hold (0, decayingTone (100.0), 44100.0, { 0, c.pitchHz, c.confidence });
        set ("tune0", c.tune);

        const auto writes = run ([&] { p.matchTune (c.key); });

        EXPECT_NEAR (get ("tune0"), c.expected, 1e-4f);
        // Slots left alone must not be written at all, not even with their present value, while
        // the broadcast below is expected in either case.
        EXPECT_EQ (writes.size(), c.expected == c.tune ? 0u : 1u);
        EXPECT_EQ (changes.count, 1);
    }
}

// Only slot 0 meets every condition: slot 1 is locked, slot 2 has no sample name and slot 3 is
// inactive. The same analysis everywhere makes the condition, and not the pitch, the reason for
// each skip.
TEST_F (ActionsFixture, MatchTuneSkipsLockedEmptyAndInactiveSlots)
{
    const SlotAnalysis pitched { 0, 100.0, 0.9 };
    hold (0, decayingTone (100.0), 44100.0, pitched);
    hold (1, decayingTone (100.0), 44100.0, pitched);
    p.analysis[2] = pitched; // analysis without a sample name does not count
    hold (3, decayingTone (100.0), 44100.0, pitched); // beyond the three active slots
    p.setLocked ("tune", 1, true);

    const auto writes = run ([&] { p.matchTune (0); });

    EXPECT_EQ (idsOf (writes), (std::set<juce::String> { "tune0" }));
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());

    // Even with nothing pitched at all the check and the broadcast follow.
    for (int s = 0; s < numSlots; ++s)
        p.analysis[(size_t) s] = {};
    EXPECT_TRUE (run ([&] { p.matchTune (5); }).empty());
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());
}

//============================================================================== AUTO-ALIGN

TEST_F (ActionsFixture, AutoAlignLinesOnsetsUpOnCore)
{
    // A slot's sounding onset is its onset time divided by its tuned speed, plus its offset. The
    // reference sounds at 50 + 5 = 55 ms, and the others get the offset that brings them there:
    // slot 0 gets 55 - 100 = -45, slot 2 gets 55 - 100 / 2 = 5, and slot 4 would need 55 - 2000 =
    // -1945, beyond the limit of -1000.
    p.setNumActiveSlots (5);
    hold (0, decayingTone (60.0), 44100.0, { 4410, 0.0, 0.0 });   // onset 100 ms
    hold (1, decayingTone (60.0), 44100.0, { 2205, 0.0, 0.0 });   // onset 50 ms, the reference
    hold (2, decayingTone (60.0), 48000.0, { 4800, 0.0, 0.0 });   // 100 ms, played an octave up: 50 ms
    hold (3, decayingTone (60.0), 44100.0, { 0, 0.0, 0.0 });
    hold (4, decayingTone (60.0), 44100.0, { 88200, 0.0, 0.0 });  // two seconds late

    set ("off1", 5.0f);
    set ("mix1", 0.0f);   // the reference counts whatever its mix and mute
    set ("mute1", 1.0f);
    set ("tune2", 12.0f);
    set ("off2", 3.0f);
    set ("off3", 7.0f);
    // Without this lock slot 3 would be moved from 7 to 55 ms, so its absence from the writes is
    // the lock's doing.
    p.setLocked ("off", 3, true);

    const auto writes = run ([&] { p.autoAlign(); });

    EXPECT_EQ (idsOf (writes), (std::set<juce::String> { "off0", "off2", "off4" }));
    EXPECT_NEAR (get ("off0"), -45.0f, 1e-4f);
    EXPECT_NEAR (get ("off1"), 5.0f, 1e-4f);
    EXPECT_NEAR (get ("off2"), 5.0f, 1e-3f);
    EXPECT_NEAR (get ("off3"), 7.0f, 1e-4f);
    EXPECT_FLOAT_EQ (get ("off4"), -1000.0f) << "clamped to the offset range";
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());
}

// With slot 1 empty, slot 0 becomes the reference at 10 ms, and slot 2 needs 10 - 30 = -20 ms.
// Slot 3 would need +10 ms if inactive slots were not skipped.
TEST_F (ActionsFixture, AutoAlignFallsBackToTheFirstLoadedSlot)
{
    hold (0, decayingTone (60.0), 44100.0, { 441, 0.0, 0.0 });   // 10 ms
    hold (2, decayingTone (60.0), 44100.0, { 1323, 0.0, 0.0 });  // 30 ms
    hold (3, decayingTone (60.0), 44100.0, { 0, 0.0, 0.0 });     // inactive

    const auto writes = run ([&] { p.autoAlign(); });

    EXPECT_EQ (idsOf (writes), (std::set<juce::String> { "off2" }));
    EXPECT_NEAR (get ("off2"), -20.0f, 1e-4f);
    EXPECT_EQ (changes.count, 1);
}

// The reference itself is never moved, so a lone slot gives no write, yet the check and the
// broadcast still follow. With no loaded slot there is no reference, and the action ends before
// both.
TEST_F (ActionsFixture, AutoAlignWithOnlyTheReferenceStillChecksAndWithNothingDoesNothing)
{
    hold (2, decayingTone (60.0), 44100.0, { 441, 0.0, 0.0 });
    EXPECT_TRUE (run ([&] { p.autoAlign(); }).empty());
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());

    // Clearing the name alone empties the slot for the actions, though its sample is still there.
    p.sampleNames[2] = {};
    EXPECT_TRUE (run ([&] { p.autoAlign(); }).empty());
    EXPECT_EQ (changes.count, 0);
    EXPECT_FALSE (phaseCheckRan());
}

//============================================================================== CARVE

TEST_F (ActionsFixture, CarveSetsTheFixedBandsOfLoadedActiveSlots)
{
    // Nine active slots leave slot 9 loaded but inactive, and slot 5 is skipped below, so both
    // ways of being left out are covered.
    p.setNumActiveSlots (9);
    for (int s = 0; s < numSlots; ++s)
        if (s != 5)
            hold (s);
    p.setLocked ("lp", 1, true);
    p.setLocked ("hp", 4, true);
    set ("lp1", 5000.0f);
    set ("hp4", 300.0f);

    const auto writes = run ([&] { p.carve(); });

    // The entries for lp of slot 1 and hp of slot 4 are the values set above under a lock. Slots 5
    // and 9 keep 20 and 20000, the settings they had before the action. The rest are the bands
    // that the action assigns by slot number.
    const float expectedHp[] { 20, 70, 800, 200, 300, 20, 200, 200, 200, 20 };
    const float expectedLp[] { 200, 5000, 20000, 20000, 20000, 20000, 20000, 20000, 20000, 20000 };
    for (int s = 0; s < numSlots; ++s)
    {
        SCOPED_TRACE (s);
        EXPECT_FLOAT_EQ (get ("hp" + juce::String (s)), expectedHp[s]);
        EXPECT_FLOAT_EQ (get ("lp" + juce::String (s)), expectedLp[s]);
    }

    // Slot 5 is empty and slot 9 inactive; the locked settings stay out; hp before lp.
    EXPECT_EQ (writes.size(), 14u);
    EXPECT_EQ (find (writes, "hp9"), nullptr);
    EXPECT_EQ (find (writes, "lp5"), nullptr);
    EXPECT_EQ (writes[0].id, "hp0");
    EXPECT_EQ (writes[1].id, "lp0");
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());
}

//============================================================================== TRANSMUTE

namespace
{
/** What TRANSMUTE must write, drawn from `random` in the order and under the rules of the
    action, for slots without a decay keeper. */
std::vector<ParameterWrite> expectedTransmute (const ActionsFixture& f, juce::Random& random, const std::vector<int>& loaded)
{
    // Mirrors the action draw for draw. The order of the lines and the number of `nextFloat` calls
    // on each path are part of what is tested: one draw more or less shifts every later value.
    std::vector<ParameterWrite> out;
    for (const int s : loaded)
    {
        // Asked before anything is drawn, so a locked setting leaves the random sequence where it
        // was.
        const auto open = [&] (const char* key) { return ! f.p.isLocked (key, s); };
        const auto add = [&] (const char* key, float value)
        {
            const auto id = juce::String (key) + juce::String (s);
            out.push_back ({ id, f.snapped (id, value) });
        };

        if (open ("mix")) add ("mix", 0.15f + 0.85f * random.nextFloat());
        // `nextInt (11)` gives 0 to 10, so the tune is a whole number of semitones from -5 to 5.
        if (open ("tune")) add ("tune", (float) random.nextInt (11) - 5.0f);
        if (open ("off")) add ("off", 20.0f * random.nextFloat() - 10.0f);
        if (open ("pol")) add ("pol", random.nextFloat() < 0.15f ? 1.0f : 0.0f);
        if (open ("eqlo")) add ("eqlo", 12.0f * random.nextFloat() - 6.0f);
        if (open ("eqmid")) add ("eqmid", 12.0f * random.nextFloat() - 6.0f);
        if (open ("eqhi")) add ("eqhi", 12.0f * random.nextFloat() - 6.0f);
        if (open ("drive")) add ("drive", 60.0f * random.nextFloat());
        if (open ("clip")) add ("clip", 40.0f * random.nextFloat());
        if (open ("atk"))
        {
            // The second draw happens only when the first is 0.55 or more, so an attack of 0 uses
            // one number and any other attack two. The decay below follows the same pattern.
            const float r1 = random.nextFloat();
            add ("atk", r1 < 0.55f ? 0.0f : 0.5f + 5.5f * random.nextFloat());
        }
        if (open ("dec"))
        {
            const float r1 = random.nextFloat();
            add ("dec", r1 < 0.5f ? 2000.0f : 80.0f + 520.0f * random.nextFloat());
        }
        // Stays false when the drop is locked, and the drop time is then neither drawn nor
        // written, even if it is not locked itself.
        bool drop = false;
        if (open ("pdrp"))
        {
            const float r1 = random.nextFloat();
            drop = r1 >= 0.5f;
            // Slots 0 and 1 draw a drop from 2 to 10, the others from 1 to 6. A slot without a
            // drop writes 0 and uses no second number.
            const float r2 = drop ? random.nextFloat() : 0.0f;
            add ("pdrp", ! drop ? 0.0f : (s < 2 ? 2.0f + 8.0f * r2 : 1.0f + 5.0f * r2));
        }
        if (drop && open ("pdrt")) add ("pdrt", 25.0f + 120.0f * random.nextFloat());
        if (open ("gain")) add ("gain", 9.0f * random.nextFloat() - 6.0f);
    }
    return out;
}
} // namespace

TEST_F (ActionsFixture, TransmuteDrawsInTableOrderAndALockCostsNoDraw)
{
    // Muted slots are still transmuted, and with nothing audible no slot keeps its decay.
    p.setNumActiveSlots (5);
    for (const int s : { 0, 1, 3, 4, 6 })
    {
        // Slot 6 is loaded but lies beyond the five active slots, and slot 2 stays empty, which is
        // why the model below is given only slots 0, 1, 3 and 4.
        hold (s);
        set ("mute" + juce::String (s), 1.0f);
    }
    for (const char* key : { "mix", "eqmid", "atk", "pdrp" })
        p.setLocked (key, 1, true);
    // The two slots lock different settings: slot 1 loses the drop and with it the drop time,
    // while slot 3 may draw a drop whose time is locked.
    for (const char* key : { "tune", "pol", "dec", "pdrt", "gain" })
        p.setLocked (key, 3, true);

    // The number of draws depends on the values drawn, so several rounds pass through different
    // branches.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        // The system source cannot be seeded, but a copy of it continues its sequence.
        auto model = juce::Random::getSystemRandom();
        // The model is a copy by value taken just before the action. The action then advances the
        // system source while the copy still stands at the same starting point; any other draw
        // from that source in between would put the two out of step.
        const auto writes = run ([&] { p.transmute(); });
        const auto expected = expectedTransmute (*this, model, { 0, 1, 3, 4 });

        // The count differs from round to round, as a drop brings a drop time with it. A mismatch
        // has to stop the test here, because the loop indexes both lists.
        ASSERT_EQ (writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); ++i)
        {
            EXPECT_EQ (writes[i].id, expected[i].id) << "write " << i;
            EXPECT_FLOAT_EQ (writes[i].value, expected[i].value) << writes[i].id;
        }
        EXPECT_EQ (changes.count, 1);
        EXPECT_TRUE (phaseCheckRan());
    }
}

// Complements the exact test above with many rounds and limits only, so it holds for any random
// sequence. Settings absent from `allowed`, such as hp and lp, must never be written.
TEST_F (ActionsFixture, TransmuteStaysInItsRangesAndOffItsForbiddenSettings)
{
    for (int s = 0; s < 3; ++s)
        hold (s);
    hold (5); // inactive
    p.setLocked ("pdrp", 2, true);

    const std::set<juce::String> allowed { "mix", "tune", "off", "pol", "eqlo", "eqmid", "eqhi", "drive",
                                           "clip", "atk", "dec", "pdrp", "pdrt", "gain" };
    int dropsDrawn = 0;

    for (int round = 0; round < 200; ++round)
    {
        for (const auto& w : run ([&] { p.transmute(); }))
        {
            const auto key = keyOf (w.id);
            const int slot = slotOf (w.id);
            ASSERT_TRUE (allowed.count (key) == 1) << w.id;
            ASSERT_LT (slot, 3) << w.id;
            ASSERT_FALSE (w.id == "pdrt2") << "no drop time without a drawn drop";

            const auto within = [&] (float lo, float hi)
            {
                // The small margin covers rounding in the conversion to the normalised range and
                // back.
                EXPECT_GE (w.value, lo - 1e-4f) << w.id;
                EXPECT_LE (w.value, hi + 1e-4f) << w.id;
            };

            if (key == "mix") within (0.15f, 1.0f);
            if (key == "tune") { within (-5.0f, 5.0f); EXPECT_FLOAT_EQ (w.value, std::round (w.value)); }
            if (key == "off") within (-10.0f, 10.0f);
            if (key == "pol") { EXPECT_TRUE (w.value == 0.0f || w.value == 1.0f); }
            if (key.startsWith ("eq")) within (-6.0f, 6.0f);
            if (key == "drive") within (0.0f, 60.0f);
            if (key == "clip") within (0.0f, 40.0f);
            if (key == "atk") { EXPECT_TRUE (w.value == 0.0f || (w.value >= 0.5f && w.value <= 6.0f)) << w.value; }
            if (key == "dec") { EXPECT_TRUE (w.value == 2000.0f || (w.value >= 80.0f && w.value <= 600.0f)) << w.value; }
            if (key == "pdrp")
            {
                const float lo = slot < 2 ? 2.0f : 1.0f;
                const float hi = slot < 2 ? 10.0f : 6.0f;
                EXPECT_TRUE (w.value == 0.0f || (w.value >= lo && w.value <= hi)) << w.value;
            }
            if (key == "pdrt") { within (25.0f, 145.0f); ++dropsDrawn; }
            if (key == "gain") within (-6.0f, 3.0f);
        }
    }

    // Two slots over 200 rounds give 400 chances at one half each, so about 200 drop times are
    // expected, with a standard deviation of 10. A limit of 100 leaves ten deviations, so chance
    // will not fail the test.
    EXPECT_GT (dropsDrawn, 100) << "slots 0 and 1 draw a drop about half the time";
}

// Slot 0 serves as the contrast: it is written while the fully locked slot 2 is not. Once both are
// locked nothing is written, but the broadcast still comes.
TEST_F (ActionsFixture, TransmuteWritesNothingForAFullyLockedSlot)
{
    hold (0);
    hold (2);
    for (const char* key : lockableKeys)
        p.setLocked (key, 2, true);

    const auto writes = run ([&] { p.transmute(); });

    EXPECT_FALSE (writes.empty());
    for (const auto& w : writes)
        EXPECT_EQ (slotOf (w.id), 0) << w.id;
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());

    for (const char* key : lockableKeys)
        p.setLocked (key, 0, true);
    EXPECT_TRUE (run ([&] { p.transmute(); }).empty());
    EXPECT_EQ (changes.count, 1);
}

// One slot is spared a new decay: slot 0 when it is audible, otherwise the audible slot that lasts
// longest, with the lower number winning a tie. Each round expects exactly that slot to have no
// decay among the writes.
TEST_F (ActionsFixture, TransmuteLeavesTheDecayOfTheSlotThatSetsTheKickLength)
{
    struct Case
    {
        const char* what;
        bool baseMuted;
        double coreSeconds, sparkSeconds;
        int keeper;
    };

    const Case cases[] {
        { "BASE audible keeps its decay", false, 0.6, 0.9, 0 },
        { "otherwise the longest audible slot", true, 0.3, 0.6, 2 },
        { "a tie goes to the first", true, 0.5, 0.5, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        hold (0, decayingTone (60.0, 1.2, 0.3));
        // A time constant of 10 s leaves these tones almost undamped, so the length of the sample
        // decides how long the slot lasts.
        hold (1, decayingTone (120.0, c.coreSeconds, 10.0));
        hold (2, decayingTone (800.0, c.sparkSeconds, 10.0));

        for (int s = 0; s < 3; ++s)
        {
            set ("dec" + juce::String (s), 2000.0f);
            set ("mix" + juce::String (s), 1.0f);
        }
        set ("mute0", c.baseMuted ? 1.0f : 0.0f);

        for (int round = 0; round < 10; ++round)
        {
            const auto writes = run ([&] { p.transmute(); });
            for (int s = 0; s < 3; ++s)
                EXPECT_EQ (find (writes, "dec" + juce::String (s)) == nullptr, s == c.keeper) << "slot " << s;

            // The next round must find the same keeper: undo what changes the lengths.
            for (int s = 0; s < 3; ++s)
            {
                set ("dec" + juce::String (s), 2000.0f);
                set ("tune" + juce::String (s), 0.0f);
                set ("pdrp" + juce::String (s), 0.0f);
            }
        }
    }
}

//============================================================================== FIX PHASE: the search

TEST (ActionsPhaseSearch, OffsetAndPolarityCandidates)
{
    // Candidates run from 3 ms below the current offset to 3 ms above it in steps of 0.1 ms, which
    // makes 61. They are compared exactly, so the formula here has to round as the search does.
    const auto free = phaseOffsetCandidates (2.0f, false);
    ASSERT_EQ (free.size(), 61u);
    for (int n = -30; n <= 30; ++n)
        EXPECT_EQ (free[(size_t) (n + 30)], (float) n * 0.1f + 2.0f);

    EXPECT_EQ (phaseOffsetCandidates (2.0f, true), (std::vector<float> { 2.0f }));

    // From 999 ms the offset passes the limit of 1000 at n = 10, and all the later candidates are
    // clamped to that same value.
    const auto atTheEdge = phaseOffsetCandidates (999.0f, false);
    EXPECT_FLOAT_EQ (atTheEdge.front(), 996.0f);
    for (int n = 10; n <= 30; ++n)
        EXPECT_EQ (atTheEdge[(size_t) (n + 30)], 1000.0f);

    // The first argument is the present polarity and the second its lock. An open polarity is
    // tried as 0 and then 1 whatever it is now, while a locked one leaves only its present value.
    EXPECT_EQ (phasePolarityCandidates (true, false), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (phasePolarityCandidates (false, false), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (phasePolarityCandidates (true, true), (std::vector<int> { 1 }));
    EXPECT_EQ (phasePolarityCandidates (false, true), (std::vector<int> { 0 }));
}

// At 1.3 ms the candidate's level is -1: added as it is it gives 0.5 - 1 = -0.5, inverted 0.5 + 1
// = 1.5, so the inverted one has the most energy.
TEST (ActionsPhaseSearch, KeepsTheStrongestLowEndAndRendersEachOffsetOnce)
{
    const std::vector<float> reference (600, 0.5f);
    std::vector<float> rendered;

    // A candidate whose level peaks, negatively, at 1.3 ms: the inverted one then adds most.
    const auto render = [&] (float offsetMs)
    {
        rendered.push_back (offsetMs);
        const float level = -juce::jmax (0.0f, 1.0f - std::abs (offsetMs - 1.3f));
        return std::vector<float> (600, level);
    };

    const auto fit = fitAgainstReference (reference, phaseOffsetCandidates (0.0f, false), { 0, 1 }, render);
    ASSERT_TRUE (fit.found);
    // Compared with the product and not with 1.3f, since the candidate was computed that way and
    // the two may differ in the last bit.
    EXPECT_EQ (fit.offsetMs, 13.0f * 0.1f);
    EXPECT_EQ (fit.polarity, 1);
    ASSERT_EQ (fit.preview.size(), 600u);
    EXPECT_FLOAT_EQ (fit.preview[0], 1.0f) << "the kept preview carries its polarity";
    EXPECT_EQ (rendered.size(), 61u) << "one render serves both polarities";

    rendered.clear();
    const auto clamped = fitAgainstReference (reference, phaseOffsetCandidates (999.0f, false), { 0, 1 }, render);
    // The 40 offsets from n = -30 to 9 differ and the 21 from n = 10 on are all 1000, which leaves
    // 41 renders.
    EXPECT_EQ (rendered.size(), 41u) << "the offsets clamped to 1000 ms are rendered once";
    EXPECT_TRUE (clamped.found);

    rendered.clear();
    // With a single offset and a single polarity the only candidate is kept, although it works
    // against the reference here.
    const auto locked = fitAgainstReference (reference, phaseOffsetCandidates (0.7f, true), { 0 }, render);
    EXPECT_EQ (rendered, (std::vector<float> { 0.7f }));
    EXPECT_EQ (locked.offsetMs, 0.7f);
    EXPECT_EQ (locked.polarity, 0);
}

// A later candidate replaces the best one only when it is strictly stronger, so equal scores leave
// the first tried: polarity 0 at the lowest offset, here 0.5 - 3 = -2.5 ms.
TEST (ActionsPhaseSearch, TiesKeepPolarityZeroAndTheLowestOffset)
{
    // Against silence both polarities of one candidate score the same.
    const std::vector<float> silence (300, 0.0f);
    const auto same = [] (float) { return std::vector<float> (300, 0.25f); };
    const auto fit = fitAgainstReference (silence, phaseOffsetCandidates (0.5f, false), { 0, 1 }, same);
    ASSERT_TRUE (fit.found);
    EXPECT_EQ (fit.polarity, 0);
    EXPECT_EQ (fit.offsetMs, -30.0f * 0.1f + 0.5f);

    // A locked inverted polarity is the only one tried.
    const auto inverted = fitAgainstReference (silence, { 0.5f }, { 1 }, same);
    EXPECT_EQ (inverted.polarity, 1);
    EXPECT_FLOAT_EQ (inverted.preview[0], -0.25f);

    // A render that gives no usable energy at all leaves nothing to keep.
    const auto broken = [] (float) { return std::vector<float> (300, std::numeric_limits<float>::quiet_NaN()); };
    // Any comparison with NaN is false, so no candidate can become the best one.
    EXPECT_FALSE (fitAgainstReference (silence, { 0.0f, 0.1f }, { 0, 1 }, broken).found);
}

// Scoring many candidates together must give the same bits as scoring them one at a time.
// Otherwise the winner of a near tie could depend on how candidates happen to be grouped.
TEST (ActionsPhaseSearch, BatchedEnergiesEqualOneFilterRunPerCandidate)
{
    juce::Random random (5);
    const auto noise = [&random] (size_t n)
    {
        std::vector<float> v (n);
        for (auto& x : v)
            x = random.nextFloat() * 2.0f - 1.0f;
        return v;
    };

    const auto reference = noise ((size_t) previewLength);
    std::vector<std::vector<float>> previews;
    // The last preview is 77 samples shorter than the rest, so the batch also has to handle a
    // candidate that ends early and score it over its own length.
    for (int c = 0; c < 21; ++c)
        previews.push_back (noise ((size_t) previewLength - (c == 20 ? 77 : 0)));

    // The candidates hold pointers to the previews, so `previews` must be complete before this and
    // must not grow afterwards.
    std::vector<PhaseCandidate> candidates;
    for (size_t c = 0; c < previews.size(); ++c)
        candidates.push_back ({ &previews[c], c % 3 == 1 });

    const auto together = lowEndEnergies (reference, candidates);
    ASSERT_EQ (together.size(), candidates.size());

    for (size_t c = 0; c < candidates.size(); ++c)
    {
        SCOPED_TRACE (c);
        const auto& preview = previews[c];
        std::vector<float> sum (preview.size());
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = reference[i] + (candidates[c].inverted ? -preview[i] : preview[i]);
        onePoleLowPass (sum);
        double energy = 0.0;
        // The square is taken in float and widened only then. Squaring in double would round
        // differently and break the exact comparison below.
        for (const float y : sum)
            energy += (double) (y * y);

        EXPECT_EQ (together[c], energy);
        EXPECT_EQ (lowEndEnergies (reference, { candidates[c] })[0], energy);
    }
}

//============================================================================== FIX PHASE on the processor

TEST_F (ActionsFixture, FixPhaseWithoutAReferenceDoesNothing)
{
    // Each slot is ruled out in its own way: slot 0 by its mute, slot 1 by a mix too low to count
    // as audible, and slot 3 by being inactive. With no reference there is neither a check nor a
    // broadcast.
    hold (0);
    hold (1);
    set ("mute0", 1.0f);
    set ("mix1", 0.05f);
    hold (3); // inactive

    EXPECT_TRUE (run ([&] { p.fixPhase(); }).empty());
    EXPECT_EQ (changes.count, 0);
    EXPECT_FALSE (phaseCheckRan());
}

// The single audible slot is the reference and has nothing to be fitted to it, but unlike the case
// without a reference the action still runs to its end.
TEST_F (ActionsFixture, FixPhaseWithOneAudibleSlotWritesNothingButChecks)
{
    hold (1);
    EXPECT_TRUE (run ([&] { p.fixPhase(); }).empty());
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (phaseCheckRan());
}

// Adding silence changes no energy, so all candidates tie and the first wins: 1.5 - 3 = -1.5 ms at
// polarity 0. The slot is moved even though nothing is gained by it.
TEST_F (ActionsFixture, FixPhaseOnASilentSlotKeepsTheFirstCandidate)
{
    hold (0);
    hold (2, makeBuffer (1, 8820, [] (int, int) { return 0.0f; })); // every candidate ties
    set ("off2", 1.5f);
    set ("pol2", 1.0f);

    const auto writes = run ([&] { p.fixPhase(); });

    ASSERT_EQ (writes.size(), 2u);
    EXPECT_EQ (writes[0].id, "off2");
    EXPECT_EQ (writes[1].id, "pol2");
    EXPECT_NEAR (get ("off2"), -1.5f, 1e-4f);
    EXPECT_EQ (get ("pol2"), 0.0f);
    EXPECT_EQ (changes.count, 1);
}

// Slot 1 may only change its polarity and slot 2 nothing at all. Slot 0 is unlocked but is the
// reference, so it is not written either.
TEST_F (ActionsFixture, FixPhaseRespectsItsLocks)
{
    hold (0);
    hold (1);
    hold (2);
    set ("off1", 2.0f);
    p.setLocked ("off", 1, true);
    p.setLocked ("off", 2, true);
    p.setLocked ("pol", 2, true);

    const auto writes = run ([&] { p.fixPhase(); });

    EXPECT_EQ (idsOf (writes), (std::set<juce::String> { "pol1" }));
    EXPECT_FLOAT_EQ (get ("off1"), 2.0f);
}

TEST_F (ActionsFixture, AnInvertedPreviewIsExactlyTheNegatedOne)
{
    // FIX PHASE renders each offset once for both polarities; that holds only while
    // inverting changes nothing but the sign, through every stage of the voice.
    ASSERT_TRUE (load (0, decayingTone (70.0, 0.5, 0.1)));
    // Moves the stages of the voice away from rest, since a stage that does nothing could not show
    // an asymmetry between a signal and its negative.
    const std::pair<const char*, float> settings[] {
        { "drive0", 40.0f }, { "clip0", 30.0f }, { "eqlo0", 4.0f }, { "eqhi0", -3.0f }, { "hp0", 40.0f },
        { "lp0", 3000.0f }, { "atk0", 2.0f }, { "dec0", 300.0f }, { "pdrp0", 5.0f }, { "pdrt0", 40.0f },
        { "gain0", 2.5f }, { "mix0", 0.8f }, { "tune0", 1.37f }, { "punch", 0.7f },
    };
    for (const auto& [id, value] : settings)
        set (id, value);

    for (const float offset : { -2.3f, 0.0f, 0.1f, 1.7f, 12.0f })
    {
        SCOPED_TRACE (offset);
        const auto up = p.renderSlotPreview (0, previewLength, offset, 0);
        const auto down = p.renderSlotPreview (0, previewLength, offset, 1);
        ASSERT_EQ (up.size(), down.size());
        float peak = 0.0f;
        for (size_t i = 0; i < up.size(); ++i)
        {
            ASSERT_EQ (down[i], -up[i]) << "sample " << i;
            peak = juce::jmax (peak, std::abs (up[i]));
        }
        // Guards against an empty success: two silent previews would also be each other's
        // negatives.
        EXPECT_GT (peak, 0.01f);
    }
}

// Slot 0 is the reference and slot 1 a faulty copy of it. With the polarity locked, the search
// around 3.3 ms reaches down to 0.3 ms, close enough to line up again. With the offset locked,
// inverting mends a lag of nearly half a cycle, leaving only about 0.03 ms of error.
TEST_F (ActionsFixture, FixPhaseMendsAnInvertedOrShiftedLayer)
{
    struct Case
    {
        const char* what;
        double hz;
        float offsetMs;
        bool inverted;
        bool polarityLocked;
        bool offsetLocked;
    };

    // 150 Hz has a 6.67 ms period: 3.3 ms late is nearly half a cycle out.
    const Case cases[] {
        { "an inverted copy", 90.0, 0.0f, true, false, false },
        { "a copy 3.3 ms late, polarity locked", 150.0, 3.3f, false, true, false },
        { "a copy 3.3 ms late, offset locked", 150.0, 3.3f, false, false, true },
        { "a copy 1 ms early and inverted", 120.0, -1.0f, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tone = decayingTone (c.hz, 0.5, 0.12);
        ASSERT_TRUE (load (0, tone));
        ASSERT_TRUE (load (1, tone));
        ASSERT_TRUE (load (2, decayingTone (2500.0, 0.1, 0.01))); // a click with little low end
        set ("mix0", 1.0f);
        set ("mix1", 1.0f);
        set ("off1", c.offsetMs);
        set ("pol1", c.inverted ? 1.0f : 0.0f);
        // Written in both directions for every case, so a lock from the case before does not carry
        // over.
        p.setLocked ("pol", 1, c.polarityLocked);
        p.setLocked ("off", 1, c.offsetLocked);

        p.runPhaseCheck();
        // The check has to complain first, or its silence after the action would prove nothing.
        ASSERT_TRUE (p.phaseText.startsWith ("(!)")) << p.phaseText;
        const double before = layeredLowEnergy();

        run ([&] { p.fixPhase(); });

        EXPECT_GE (layeredLowEnergy(), before);
        EXPECT_FALSE (p.phaseText.startsWith ("(!)")) << p.phaseText;
        EXPECT_EQ (changes.count, 1);
        if (c.polarityLocked)
        {
            EXPECT_EQ (get ("pol1"), 0.0f);
        }
        if (c.offsetLocked)
        {
            EXPECT_FLOAT_EQ (get ("off1"), c.offsetMs);
        }
    }
}

//============================================================================== gestures

TEST_F (ActionsFixture, EveryActionReachesTheHostAsWholeGesturesOfItsOwnSettings)
{
    // The slots differ in onset and pitch so that aligning and tuning both have something to
    // write. The actions run one after another on the same processor, each starting from what the
    // last one left.
    p.setNumActiveSlots (4);
    hold (0, decayingTone (55.0), 44100.0, { 100, 55.0, 0.9 });
    hold (1, decayingTone (97.0), 44100.0, { 300, 97.0, 0.9 });
    hold (3, decayingTone (200.0), 44100.0, { 700, 200.0, 0.9 });

    struct Case
    {
        const char* name;
        std::function<void()> action;
        std::set<juce::String> keys;
    };

    const Case cases[] {
        { "AUTO-ALIGN", [&] { p.autoAlign(); }, { "off" } },
        { "MATCH TUNE", [&] { p.matchTune (2); }, { "tune" } },
        { "FIX PHASE", [&] { p.fixPhase(); }, { "off", "pol" } },
        { "TRANSMUTE", [&] { p.transmute(); }, { "mix", "tune", "off", "pol", "eqlo", "eqmid", "eqhi", "drive",
                                                 "clip", "atk", "dec", "pdrp", "pdrt", "gain" } },
        { "CARVE", [&] { p.carve(); }, { "hp", "lp" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto writes = run (c.action); // fails on any write that is not begin, value, end
        EXPECT_FALSE (writes.empty());
        for (const auto& w : writes)
        {
            // An action may write only its own settings, so that one press does not disturb the
            // others; the set lists what is permitted and does not demand that every entry be
            // written.
            EXPECT_EQ (c.keys.count (keyOf (w.id)), 1u) << w.id;
            EXPECT_NE (slotOf (w.id), 2) << "slot 2 is empty";
        }
        EXPECT_EQ (changes.count, 1);
    }
}
