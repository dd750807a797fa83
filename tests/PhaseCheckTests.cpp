/*
 * Tests the check that warns when two slots cancel each other in the low end, from its arithmetic
 * up to the text it shows. The low-pass filter and the normalised correlation are tested alone
 * first, then runPhaseCheck on a processor whose first two slots hold the same sine. The last
 * tests cover pollForChanges, which hashes the settings that shape the sound and, when the hash
 * moves, sends a change message and refreshes the verdict. Setting a parameter alone leaves the
 * shown text as it was until a check or a poll runs.
 */
#include "OfflineRenderFixtures.h"
#include "engine/PhaseCheck.h"

using namespace offline_fixtures;

TEST (PhaseFilter, IsTwoCascadedOnePolesFromRest)
{
    // The impulse response of two identical one-poles y += (x - y) k is k^2 (n + 1) a^n.
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * 200.0 / 44100.0);
    // With a 200 Hz corner at 44100 Hz, a is about 0.9719 and k about 0.0281, so the first output
    // sample should be k squared, about 0.00079.
    const double k = 1.0 - a;

    std::vector<float> impulse (3000, 0.0f);
    impulse[0] = 1.0f;
    onePoleLowPass (impulse);
    // A stride of 37 spreads 82 checks over the whole response, and the fatal form stops at the
    // first mismatch.
    for (int n = 0; n < 3000; n += 37)
        ASSERT_NEAR (impulse[(size_t) n], k * k * (n + 1) * std::pow (a, n), 2.0e-6) << n;

    // Low end passes, the top is gone.
    const auto levelAfter = [] (double hz)
    {
        std::vector<float> sine (6615);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / 44100.0);
        onePoleLowPass (sine);
        // Skips the first 3000 samples, by which time the filter's start-up has died away. The
        // remaining 3615 still hold about three periods of 40 Hz, so the maximum is a real peak.
        return *std::max_element (sine.begin() + 3000, sine.end());
    };
    // Two poles at 200 Hz pass 40 Hz at about 1 / (1 + 0.2^2) = 0.96, and leave roughly 0.002 of
    // 5000 Hz.
    EXPECT_GT (levelAfter (40.0), 0.9f);
    EXPECT_LT (levelAfter (5000.0), 0.01f);

    std::vector<float> none;
    onePoleLowPass (none);
    EXPECT_TRUE (none.empty());
}

// The result depends on shape and sign but not on level, so a copy three times louder still gives
// 1. Input without usable energy gives 0 instead of a division by almost nothing: five values of
// 1e-5 have an energy of only 5e-10.
TEST (PhaseFilter, NormalisedCorrelationCases)
{
    const std::vector<float> ramp { 1.0f, -2.0f, 3.0f, 0.5f, -1.5f };
    std::vector<float> inverted, scaled;
    for (const float v : ramp)
    {
        inverted.push_back (-v);
        scaled.push_back (3.0f * v);
    }

    struct Case { const char* what; std::vector<float> a, b; float expected; };
    // In the shorter-length row, the values -50 and 7 would spoil the match if they were read;
    // only the first two pairs may count.
    const Case cases[] {
        { "identical",                ramp, ramp, 1.0f },
        { "scaled copy",              ramp, scaled, 1.0f },
        { "inverted copy",            ramp, inverted, -1.0f },
        { "orthogonal",               { 1.0f, 0.0f, -1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f, -1.0f }, 0.0f },
        { "only the shorter length",  { 1.0f, 2.0f }, { 1.0f, 2.0f, -50.0f, 7.0f }, 1.0f },
        { "empty",                    {}, ramp, 0.0f },
        { "silent",                   std::vector<float> (5, 0.0f), ramp, 0.0f },
        { "energy below the floor",   std::vector<float> (5, 1.0e-5f), ramp, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (normalisedCorrelation (c.a, c.b), c.expected, 1.0e-6f) << c.what;
}

namespace
{
/** Slots 0 and 1 hold the same decaying low sine; the tests then invert, silence or drop slots. */
class PhaseCheck : public testing::Test
{
protected:
    ThumpwrightProcessor p;
    // A 55 Hz tone of half a second that dies away with a time constant of 0.2 s, so nearly all
    // its energy survives the low-pass.
    juce::AudioBuffer<float> kick = testing_support::makeSine (55.0, 0.5, 44100.0, 0.8f, 1, 0.2);

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no verdict is judged on a
        // slot that didn't load.
        ASSERT_TRUE (installBuffer (p, 0, kick, 44100.0, "boom"));
        ASSERT_TRUE (installBuffer (p, 1, kick, 44100.0, "thud"));
    }
};
} // namespace

TEST_F (PhaseCheck, Verdicts)
{
    // Identical signals with no offset or inversion correlate at 1, although the two slots have
    // different default mixes.
    p.runPhaseCheck();
    EXPECT_EQ (p.phaseText, "phase: good");

    setParam (p, "pol1", 1.0f);
    p.runPhaseCheck();
    EXPECT_EQ (p.phaseText, "(!) PHASE CLASH: BASE x CORE are cancelling in the low end; try FIX PHASE");

    // A silent candidate correlates 0 with everyone: the first such pair is named.
    setParam (p, "pol1", 0.0f);
    ASSERT_TRUE (installBuffer (p, 2, kick, 44100.0, "late"));
    // The offset pushes slot 2's sound out of the compared stretch. Slots 0 and 1 still agree, so
    // the lowest value is the 0 shared by both pairs with slot 2, and the earlier pair is
    // reported.
    setParam (p, "off2", 200.0f);
    p.runPhaseCheck();
    EXPECT_EQ (p.phaseText, "phase: ok (BASE x SPARK slightly opposed)");

    // The worst pair wins over an earlier, milder one (BASE x CORE now correlates 0).
    setParam (p, "off1", 200.0f);
    setParam (p, "off2", 0.0f);
    // Slot 2 is now back in time but inverted against slot 0, which gives -1 and outweighs the
    // zeros that slot 1 produces.
    setParam (p, "pol2", 1.0f);
    p.runPhaseCheck();
    EXPECT_EQ (p.phaseText, "(!) PHASE CLASH: BASE x SPARK are cancelling in the low end; try FIX PHASE");
}

TEST_F (PhaseCheck, OnlyAudibleActiveSlotsTakePart)
{
    // Begins from a clash, so an empty text below can only come from slot 1 dropping out and
    // leaving no pair to compare.
    setParam (p, "pol1", 1.0f);
    p.runPhaseCheck();
    ASSERT_TRUE (p.phaseText.startsWith ("(!)"));

    struct Case { const char* what; const char* id; float value; };
    // The mix limit is exclusive: a slot at exactly 0.05 is already left out.
    const Case dropped[] {
        { "mix at exactly 0.05", "mix1", 0.05f },
        { "muted",               "mute1", 1.0f },
    };

    for (const auto& c : dropped)
    {
        const float before = testing_support::param (p, c.id);
        setParam (p, c.id, c.value);
        p.runPhaseCheck();
        EXPECT_EQ (p.phaseText, "") << c.what;
        // Puts the value back so that each case removes the slot for its own reason alone.
        setParam (p, c.id, before);
    }

    // The gain does not count: a quiet slot still cancels.
    setParam (p, "gain1", -24.0f);
    p.runPhaseCheck();
    EXPECT_TRUE (p.phaseText.startsWith ("(!) PHASE CLASH: BASE x CORE"));

    // A slot above the active count never takes part, however it sounds.
    ThumpwrightProcessor q;
    ASSERT_TRUE (installBuffer (q, 0, kick));
    ASSERT_TRUE (installBuffer (q, 3, kick));
    setParam (q, "pol3", 1.0f);
    q.runPhaseCheck();
    EXPECT_EQ (q.phaseText, "");
    // Changing the count must refresh the verdict by itself, as no check is requested before the
    // text is read again. Slot 3 needs a count of at least four.
    q.setNumActiveSlots (4);
    EXPECT_EQ (q.phaseText, "(!) PHASE CLASH: BASE x EMBER are cancelling in the low end; try FIX PHASE");
}

TEST_F (PhaseCheck, PollNoticesWhatShapesTheSound)
{
    ChangeCounter changes (p);
    // Throws away what loading the two slots in SetUp counted, so the numbers below belong to the
    // polls.
    changes.take();

    p.pollForChanges();
    EXPECT_NE (p.lastChangeHash, 0);
    EXPECT_EQ (changes.take(), 1);

    p.pollForChanges();
    EXPECT_EQ (changes.take(), 0) << "nothing moved";

    struct Case { const char* what; std::function<void()> change; bool noticed; };
    // The cases run in turn on one processor and their changes add up. Trims are hashed as sample
    // positions, so on an empty slot any percentage gives 0 and goes unnoticed. Other values are
    // rounded to thousandths: 0.9 and 0.9004 both become 900.
    const Case cases[] {
        { "punch",                    [&] { setParam (p, "punch", 0.5f); },             true },
        { "a knob of an inactive slot", [&] { setParam (p, "tune7", 3.0f); },           true },
        { "reverse",                  [&] { setParam (p, "rev1", 1.0f); },              true },
        { "start of a loaded slot",   [&] { setParam (p, "strt0", 10.0f); },            true },
        { "the active-slot count",    [&] { p.apvts.state.setProperty ("activeSlots", 5, nullptr); }, true },
        { "master",                   [&] { setParam (p, "master", 0.2f); },            false },
        { "a lock",                   [&] { p.setLocked ("tune", 1, true); },           false },
        { "the elixir count",         [&] { p.apvts.state.setProperty ("elixirCount", 9, nullptr); }, false },
        { "trims of an empty slot",   [&] { setParam (p, "strt4", 30.0f); setParam (p, "end4", 50.0f); }, false },
        { "the host's rate",          [&] { p.prepareToPlay (96000.0, 64); },           false },
        { "under half a thousandth",  [&] { setParam (p, "mix1", 0.9f); p.pollForChanges(); changes.take();
                                            setParam (p, "mix1", 0.9f + 0.0004f); },    false },
    };

    for (const auto& c : cases)
    {
        c.change();
        // Read after the change, because the last case polls inside its own change to settle on
        // 0.9 first; only the poll below is judged.
        const auto before = p.lastChangeHash;
        p.pollForChanges();
        EXPECT_EQ (p.lastChangeHash != before, c.noticed) << c.what;
        EXPECT_EQ (changes.take(), c.noticed ? 1 : 0) << c.what;
    }

    // A new sample changes the hash through the install counter, even into an inactive slot.
    ASSERT_TRUE (installBuffer (p, 8, kick));
    // Drops any message sent by the installation itself; the hash is what this part looks at.
    changes.take();
    const auto before = p.lastChangeHash;
    p.pollForChanges();
    EXPECT_NE (p.lastChangeHash, before);
}

TEST_F (PhaseCheck, PollRerunsThePhaseCheckAfterHostEdits)
{
    p.pollForChanges();
    EXPECT_EQ (p.phaseText, "phase: good");

    // A knob drag or automation reaches the parameter without the engine's actions.
    setParam (p, "pol1", 1.0f);
    // Still the old verdict: writing the parameter does not start a check, which is why the poll
    // has to.
    EXPECT_EQ (p.phaseText, "phase: good");
    p.pollForChanges();
    EXPECT_TRUE (p.phaseText.startsWith ("(!) PHASE CLASH: BASE x CORE"));
}

// Rebuilds the hash by hand so that a changed order, scale or set of values shows up. Non-default
// values are set first, among them a negative one and a trim, so a mistake in sign or scaling
// changes the result.
TEST_F (PhaseCheck, PollHashFoldsTheValuesInTheirOrder)
{
    setParam (p, "strt1", 12.5f);
    setParam (p, "gain3", -3.3f);
    setParam (p, "punch", 0.7f);
    p.pollForChanges();

    // Written out from the parameter identifiers, independently of the engine's index tables.
    const char* const keys[] { "mix", "mute", "tune", "off", "pol", "hp", "lp", "eqlo", "eqmid", "eqhi",
                               "drive", "clip", "atk", "dec", "pdrp", "pdrt", "rev", "gain" };
    const auto value = [&] (const juce::String& id) { return testing_support::param (p, id); };
    // The install count and active-slot count seed the hash, so a new sample moves it even when no
    // parameter changes.
    uint64_t h = (uint64_t) (int64_t) (p.sampleChangeCount * 977 + p.getNumActiveSlots());
    // Multiplying before adding makes the order count. The cast through int64_t extends the sign,
    // so a gain of -3.3, folded as -3300, wraps in a defined way in unsigned arithmetic.
    const auto fold = [&h] (int v) { h = h * 1099511628211ull + (uint64_t) (int64_t) v; };

    for (int slot = 0; slot < 10; ++slot)
    {
        for (const auto* key : keys)
            fold (juce::roundToInt (value (key + juce::String (slot)) * 1000.0f));

        // Zero for an empty slot, which turns both of its trims into 0.
        const double n = p.slots[(size_t) slot].sample.getNumSamples();
        // The percentage becomes a position before scaling: 12.5 % of 22050 samples is 2756.25,
        // folded as 2756250. The narrowing to float comes before the multiplication, and moving it
        // could change the rounded number.
        fold (juce::roundToInt ((float) (value ("strt" + juce::String (slot)) * 0.01 * n) * 1000.0f));
        fold (juce::roundToInt ((float) (value ("end" + juce::String (slot)) * 0.01 * n) * 1000.0f));
    }
    // Punch closes the hash. Master is left out, in line with the poll test above that expects it
    // to go unnoticed.
    fold (juce::roundToInt (value ("punch") * 1000.0f));

    EXPECT_EQ (p.lastChangeHash, (int64_t) h);
}
