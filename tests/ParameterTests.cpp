/*
 * Pins down the plugin's parameter set as a host and a user meet it: order, identifiers, ranges,
 * defaults, gestures, shown texts and typed texts. A newly built processor backs each test, which
 * reads parameters by host position, by identifier or through the raw-value pointers in
 * processor.params. The two orders differ: the host list runs slot by slot within a version, while
 * params runs key by key across the slots. Text tests go from value to text and back again, so a
 * formatter and its parser must change together.
 */
#include "TestSupport.h"

using namespace testing_support;

namespace
{
// GoogleTest builds this fixture anew for each test, so values set in one test don't reach the
// next. The processor must stay declared before the array, because the array's initialiser calls
// it.
struct ParameterLayout : testing::Test
{
    ThumpwrightProcessor processor;
    juce::Array<juce::AudioProcessorParameter*> parameters = processor.getParameters();

    // JUCE returns null for an identifier it doesn't know, and the callers here dereference the
    // result at once, so pass only identifiers that exist.
    juce::RangedAudioParameter* byId (const juce::String& id) { return processor.apvts.getParameter (id); }

    // Goes through the normalised value as a host would. The parameter's conversions snap to its
    // step, so a plain value between two steps is shown as its neighbour.
    juce::String textOf (const juce::String& id, float plain)
    {
        auto* p = byId (id);
        return p->getText (p->convertTo0to1 (plain), 1024);
    }
};

// The cast result is used unchecked: it relies on the processor's parameters all being ranged
// ones, which carry an identifier.
juce::String idOf (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
}
} // namespace

// Literal positions guard saved sessions and automation that refer to parameters by index. Twelve
// first-version keys for ten slots fill 0 to 119, master and punch take 120 and 121, and eight
// later keys per slot fill 122 to 201. So atk1 is 122 + 8 = 130 and gain9 is 122 + 9 * 8 + 7 =
// 201.
TEST_F (ParameterLayout, HostSeesTheParametersInCreationOrder)
{
    // Fatal on purpose: the checks below index the array directly up to 201.
    ASSERT_EQ (parameters.size(), 202);

    const std::vector<std::tuple<int, const char*, const char*>> expected {
        { 0, "mix0", "Base Mix" },       { 1, "mute0", "Base Mute" },     { 3, "off0", "Base Time" },
        { 4, "pol0", "Base Invert" },    { 12, "mix1", "Core Mix" },      { 119, "clip9", "Myrrh Clip" },
        { 120, "master", "Master" },     { 121, "punch", "Punch" },       { 122, "atk0", "Base Attack" },
        { 125, "pdrt0", "Base Drop Time" }, { 128, "rev0", "Base Reverse" }, { 130, "atk1", "Core Attack" },
        { 201, "gain9", "Myrrh Gain" },
    };

    for (const auto& [index, id, name] : expected)
    {
        EXPECT_EQ (idOf (parameters[index]), id) << index;
        EXPECT_EQ (parameters[index]->getName (100), name) << index;
    }

    // Covers the whole first block, not just the samples above. Slot 3 with key 1 gives 3 * 12 + 1
    // = 37, the host position of mute3.
    for (int slot = 0; slot < 10; ++slot)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ (idOf (parameters[slot * 12 + k]), slotParameterId (slotParameterKeys[(size_t) k], slot));
}

// Compares pointers rather than values, so each entry must refer to the very atomic that the
// parameter tree updates. Equal values would not prove that, since many parameters share a
// default.
TEST_F (ParameterLayout, ParamsTableIsOrderedByKeyThenSlot)
{
    for (int key = 0; key < numSlotKeys; ++key)
        for (int slot = 0; slot < numSlots; ++slot)
            EXPECT_EQ (processor.params[(size_t) paramIndex (key, slot)],
                       processor.apvts.getRawParameterValue (slotParameterId (slotParameterKeys[(size_t) key], slot)));

    // Fixed numbers catch a change to paramIndex that the loop above would follow without notice.
    // Mute is key 1, so mute3 sits at 1 * 10 + 3 = 13; gain is key 19, so gain9 sits at 199, and
    // the two global values come after it.
    EXPECT_EQ (processor.params[13], processor.apvts.getRawParameterValue ("mute3"));
    EXPECT_EQ (processor.params[199], processor.apvts.getRawParameterValue ("gain9"));
    EXPECT_EQ (processor.params[200], processor.apvts.getRawParameterValue ("master"));
    EXPECT_EQ (processor.params[201], processor.apvts.getRawParameterValue ("punch"));
}

TEST_F (ParameterLayout, EveryTableRowIsCreatedForEverySlotInVersionOrder)
{
    // Version 1 for every slot, master and punch, then each later version for every slot: a row
    // of any version must appear, and a host's stored order must only grow at the end.
    std::vector<std::pair<juce::String, int>> expected;
    // Slots form the outer loop and table rows the inner one, so a version's settings for slot 0
    // all come before those for slot 1. Swapping the loops would describe another host order.
    const auto addVersion = [&expected] (int versionHint)
    {
        for (int slot = 0; slot < numSlots; ++slot)
            for (const auto& setting : slotSettings)
                if (setting.versionHint == versionHint)
                    expected.emplace_back (slotParameterId (setting.index, slot), versionHint);
    };

    // Taken from the table itself, so a row with a higher version hint is expected without
    // touching this test.
    int latest = 1;
    for (const auto& setting : slotSettings)
        latest = std::max (latest, setting.versionHint);

    addVersion (1);
    expected.emplace_back ("master", 1);
    expected.emplace_back ("punch", 1);
    for (int versionHint = 2; versionHint <= latest; ++versionHint)
        addVersion (versionHint);

    // Checked against both the built list and the engine's constant before indexing, so a length
    // mismatch stops here instead of reading past the end.
    ASSERT_EQ (parameters.size(), (int) expected.size());
    ASSERT_EQ (parameters.size(), numParameters);
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        EXPECT_EQ (parameter->getParameterID(), expected[(size_t) i].first) << i;
        EXPECT_EQ (parameter->getVersionHint(), expected[(size_t) i].second) << i;
    }

    EXPECT_EQ (processor.params[(size_t) masterIndex], processor.apvts.getRawParameterValue ("master"));
    EXPECT_EQ (processor.params[(size_t) punchIndex], processor.apvts.getRawParameterValue ("punch"));
    // An identifier is the key's prefix followed by the zero-based slot number.
    EXPECT_EQ (slotParameterId (keyPdrt, 7), "pdrt7");
}

// Defaults are read as the current values of a processor on which nothing has been set.
TEST_F (ParameterLayout, DefaultsRangesAndVersionHints)
{
    EXPECT_FLOAT_EQ (param (processor, "mix0"), 0.85f);
    EXPECT_FLOAT_EQ (param (processor, "mix1"), 1.0f);
    for (int slot = 2; slot < 10; ++slot)
        EXPECT_FLOAT_EQ (param (processor, "mix" + juce::String (slot)), 0.7f);

    // Each row holds identifier, lowest value, highest value and default, in plain units. Slot 4
    // serves as the sample for the slot settings. Some defaults sit at an end of the range: hp4 at
    // its bottom, lp4, dec4 and end4 at their top.
    const std::vector<std::tuple<const char*, float, float, float>> ranges {
        { "tune4", -12.0f, 12.0f, 0.0f },  { "off4", -1000.0f, 1000.0f, 0.0f }, { "hp4", 20.0f, 2000.0f, 20.0f },
        { "lp4", 200.0f, 20000.0f, 20000.0f }, { "eqmid4", -12.0f, 12.0f, 0.0f }, { "drive4", 0.0f, 100.0f, 0.0f },
        { "atk4", 0.0f, 200.0f, 0.0f },   { "dec4", 20.0f, 2000.0f, 2000.0f },  { "pdrp4", 0.0f, 12.0f, 0.0f },
        { "pdrt4", 2.0f, 300.0f, 60.0f },  { "strt4", 0.0f, 100.0f, 0.0f },      { "end4", 0.0f, 100.0f, 100.0f },
        { "gain4", -24.0f, 12.0f, 0.0f },  { "master", 0.0f, 1.25f, 0.9f },      { "punch", 0.0f, 1.0f, 0.0f },
    };
    for (const auto& [id, lo, hi, def] : ranges)
    {
        auto& range = byId (id)->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, lo) << id;
        EXPECT_FLOAT_EQ (range.end, hi) << id;
        EXPECT_FLOAT_EQ (param (processor, id), def) << id;
    }

    // A skew below 1 gives the low values more of the knob's travel. With JUCE's one-sided skew of
    // 0.35 on 20 to 2000 Hz, the middle of the knob is 20 + 1980 * 0.5^(1 / 0.35), about 293 Hz.
    EXPECT_FLOAT_EQ (byId ("hp0")->getNormalisableRange().skew, 0.35f);
    EXPECT_FLOAT_EQ (byId ("dec0")->getNormalisableRange().skew, 0.3f);
    EXPECT_FLOAT_EQ (byId ("tune0")->getNormalisableRange().interval, 0.01f);

    // The concrete type matters, not just a range of 0 to 1: the cast gives null for a float
    // parameter with the same range.
    for (auto* id : { "mute2", "pol2", "rev2" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (byId (id)), nullptr) << id;

    // Clip closes the first block of slot keys, while atk opens and gain closes the second, so
    // these samples sit on either side of the version boundary.
    EXPECT_EQ (byId ("clip3")->getVersionHint(), 1);
    EXPECT_EQ (byId ("master")->getVersionHint(), 1);
    EXPECT_EQ (byId ("atk3")->getVersionHint(), 2);
    EXPECT_EQ (byId ("gain3")->getVersionHint(), 2);
}

TEST_F (ParameterLayout, OnlyTrimsAndReverseAreNotAutomatable)
{
    int automatable = 0;
    for (auto* p : parameters)
    {
        const auto id = idOf (p);
        // Matches by identifier prefix, so a new key beginning with strt, end or rev would be
        // expected to be non-automatable as well.
        const bool trimOrReverse = id.startsWith ("strt") || id.startsWith ("end") || id.startsWith ("rev");
        EXPECT_EQ (p->isAutomatable(), ! trimOrReverse) << id;
        automatable += p->isAutomatable() ? 1 : 0;
    }
    // Three excluded keys for ten slots leave 202 - 30 = 172. The fixed total also catches
    // prefixes that no longer match what they used to.
    EXPECT_EQ (automatable, 172);
}

// The plain value is 1000 * (2v - 1)^3, which gives fine control near zero. At v = 0.75 the
// bracket is 0.5, its cube 0.125, and the offset 125 ms; 0.25 mirrors it to -125 ms.
TEST_F (ParameterLayout, OffsetRangeIsCubic)
{
    const auto& range = byId ("off0")->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.5f), 0.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.75f), 125.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.25f), -125.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (0.0f), -1000.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.0f), 1000.0f);
    // The way back takes a cube root, which in float need not land exactly on 0.75, hence the
    // tolerance.
    EXPECT_NEAR (range.convertTo0to1 (125.0f), 0.75f, 1e-6f);
    // Values outside the range must end at the limits of 0 and 1 rather than run on along the
    // curve.
    EXPECT_FLOAT_EQ (range.convertTo0to1 (2000.0f), 1.0f);
    EXPECT_FLOAT_EQ (range.convertTo0to1 (-5000.0f), 0.0f);
    // Offsets move in steps of 0.1 ms, and snapping also holds them within 1000 ms either way.
    EXPECT_NEAR (range.snapToLegalValue (12.34f), 12.3f, 1e-5f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (5000.0f), 1000.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (-5000.0f), -1000.0f);
    // The default is normalised here, and 0.5 is the point where the cubic gives 0 ms.
    EXPECT_FLOAT_EQ (byId ("off0")->getDefaultValue(), 0.5f);
}

TEST_F (ParameterLayout, ValueTexts)
{
    // Many rows sit in pairs on either side of a switch in format: 99.9 keeps a decimal where 100
    // drops it, 999 Hz becomes 1.0 k one step later, and a decay reads OFF from 1900 but 1899 ms
    // just below. Drive rounds halves to the even number, so 37.5 shows 38 and 36.5 shows 36. Gain
    // and pitch drop carry a plus sign; EQ and tune do not.
    const std::vector<std::tuple<const char*, float, const char*>> cases {
        { "off0", 100.0f, "100 ms" },   { "off0", 99.9f, "99.9 ms" },  { "off0", -250.0f, "-250 ms" },
        { "pdrt0", 60.0f, "60.0 ms" },  { "hp0", 999.0f, "999 Hz" },   { "hp0", 1000.0f, "1.0 k" },
        { "lp0", 20000.0f, "20.0 k" },  { "dec0", 2000.0f, "OFF" },    { "dec0", 1900.0f, "OFF" },
        { "dec0", 1899.0f, "1899 ms" }, { "dec0", 150.0f, "150 ms" },  { "dec0", 50.0f, "50.0 ms" },
        { "atk0", 0.0f, "OFF" },        { "atk0", 10.0f, "10.0 ms" },  { "pdrp0", 0.0f, "OFF" },
        { "pdrp0", 3.0f, "+3.0 st" },   { "gain0", 0.0f, "0.0 dB" },   { "gain0", 1.5f, "+1.5 dB" },
        { "gain0", -6.0f, "-6.0 dB" },  { "eqlo0", 3.0f, "3.0 dB" },   { "eqhi0", 3.0f, "3.0 dB" },
        { "tune0", 7.0f, "7.0 st" },    { "mix0", 0.7f, "70 %" },      { "master", 1.25f, "125 %" },
        { "drive0", 37.5f, "38 %" },    { "drive0", 36.5f, "36 %" },   { "strt0", 12.5f, "12.50 %" },
        { "end0", 100.0f, "100.00 %" }, { "punch", 0.0f, "0 %" },
    };
    for (const auto& [id, value, text] : cases)
        EXPECT_EQ (textOf (id, value), text) << id << " at " << value;

    // The functions themselves, for values the parameters' steps would move.
    EXPECT_EQ (semitoneText (0.004f, 0), "0.0 st");
    // A small negative value that rounds to zero must not show as -0.0.
    EXPECT_EQ (semitoneText (-0.004f, 0), "0.0 st");
    // Close below the point where the decimal disappears: 99.94 rounds to 99.9 and so keeps it.
    EXPECT_EQ (millisecondText (99.94f, 0), "99.9 ms");
    EXPECT_EQ (decayText (99.4f, 0), "99.4 ms");
    // An attack that would round to 0.0 ms counts as off, so the test for OFF has to agree with
    // the rounding and not just compare with zero.
    EXPECT_EQ (attackText (0.04f, 0), "OFF");

    EXPECT_EQ (textOf ("rev0", 1.0f), "REV");
    EXPECT_EQ (textOf ("rev0", 0.0f), "FWD");
}

// Hosts group the changes between a begin and an end into one automation edit, so a value set from
// code has to arrive as one complete gesture.
TEST_F (ParameterLayout, SetParameterValueIsOneSnappedGesture)
{
    // Writes both kinds of callback into one list, so their order relative to each other can be
    // checked.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<juce::String> events;
        void parameterValueChanged (int, float) override { events.push_back ("value"); }
        void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
    } recorder;

    auto* tune = byId ("tune2");
    tune->addListener (&recorder);
    processor.setParameterValue ("tune2", 4.6549f);
    // The parameter belongs to the fixture and outlives this local listener, so it must let go of
    // the pointer before the recorder is destroyed.
    tune->removeListener (&recorder);

    // The exact list also rules out a second value message, such as one for the raw value and
    // another for the snapped one.
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin", "value", "end" }));
    EXPECT_NEAR (param (processor, "tune2"), 4.65f, 1e-4f);

    processor.setParameterValue ("off1", 12.34f);
    EXPECT_NEAR (param (processor, "off1"), 12.3f, 1e-4f);

    processor.setParameterValue ("nonsense", 1.0f); // names no parameter: nothing happens
}

namespace
{
/** An even grid of normalised values, and the values either side of the middle, where the time
    offset's cubic range turns through zero. */
std::vector<float> normalisedGrid()
{
    std::vector<float> values;
    // A power of two makes each i / 4096 exact in float, and the inclusive loop adds both ends,
    // giving 4097 values.
    constexpr int gridPoints = 4096;
    for (int i = 0; i <= gridPoints; ++i)
        values.push_back ((float) i / (float) gridPoints);

    // Walks eight representable floats away from 0.5 in each direction. The cube of such a small
    // distance is almost zero but has a sign, which an even grid would step over.
    float above = 0.5f, below = 0.5f;
    for (int k = 0; k < 8; ++k)
    {
        above = std::nextafter (above, 1.0f);
        below = std::nextafter (below, 0.0f);
        values.push_back (above);
        values.push_back (below);
    }
    return values;
}

/** Every legal value of a stepped range and the points halfway between neighbours, where a shown
    text is likeliest to round over; an unstepped range in 40000 even plain steps. */
std::vector<float> everyPlainValue (const juce::NormalisableRange<float>& range)
{
    // Half a step makes even k land on legal values and odd k on the midpoints. Tune with a step
    // of 0.01 is walked in 0.005.
    const float step = range.interval > 0.0f ? range.interval * 0.5f : (range.end - range.start) / 40000.0f;
    std::vector<float> values;
    for (int k = 0;; ++k)
    {
        // Computed from k each time, because adding the step repeatedly would pile up float error
        // over thousands of values.
        const float plain = range.start + (float) k * step;
        if (plain > range.end)
            break;
        // The bare range does not snap here, so a midpoint stays a midpoint until the parameter
        // formats it.
        values.push_back (range.convertTo0to1 (plain));
    }
    return values;
}

/** The first few values of a parameter whose shown text reads back as another text. */
std::vector<std::string> roundTripFailures (const juce::AudioProcessorParameter& p, const std::vector<float>& values,
                                            int length)
{
    // Compares texts and not values, since many values share one text and the exact value can't be
    // recovered from it. At most three messages are kept, so a broken formatter doesn't flood the
    // log.
    std::vector<std::string> failures;
    for (const float v : values)
    {
        const auto shown = p.getText (v, length);
        const auto readBack = p.getText (p.getValueForText (shown), length);
        if (readBack != shown && failures.size() < 3)
            failures.push_back ("at " + std::to_string (v) + " (length " + std::to_string (length) + ") \""
                                + shown.toStdString() + "\" reads back as \"" + readBack.toStdString() + "\"");
    }
    return failures;
}
} // namespace

TEST_F (ParameterLayout, EveryShownTextReadsBackAsItself)
{
    // Hosts ask for texts of different lengths: the VST3 wrapper for 128 characters.
    const auto grid = normalisedGrid();
    for (auto* p : parameters)
    {
        // The lengths cover a generous limit and a tight one, where a shortened text must still
        // parse to something that shows the same. Comparing with an empty list makes a failure
        // print the messages themselves.
        for (const int length : { 1024, 8 })
            EXPECT_EQ (roundTripFailures (*p, grid, length), std::vector<std::string>()) << idOf (p);

        const auto& range = dynamic_cast<juce::RangedAudioParameter*> (p)->getNormalisableRange();
        EXPECT_EQ (roundTripFailures (*p, everyPlainValue (range), 128), std::vector<std::string>()) << idOf (p);
    }
}

// Covers bare numbers, units in either case, spaces, signs and words. Results are clamped and
// snapped: 5 k on hp0 gives 2000, -30 on gain0 gives -24 and 12.34 on off0 gives 12.3. Mix stores
// 0 to 1, so 50 means 0.5, while drive stores 0 to 100, so 38 stays 38. OFF is the bottom of
// attack and pitch drop but the top of decay, 2000.
TEST_F (ParameterLayout, TypedTextGivesTheValueMeant)
{
    // A bare number on a percent parameter is percent, as its text shows: "0.1" on a mix is 0.1 %.
    const std::vector<std::tuple<const char*, const char*, float>> cases {
        { "mix0", "50", 0.5f },          { "mix0", "50%", 0.5f },       { "mix0", "50 %", 0.5f },
        { "mix0", " 50 % ", 0.5f },      { "mix0", "10 %", 0.1f },      { "mix0", "0.1", 0.001f },
        { "mix0", "150 %", 1.0f },       { "mix0", "-5", 0.0f },        { "master", "125 %", 1.25f },
        { "master", "110%", 1.1f },      { "master", "90", 0.9f },      { "punch", "10 %", 0.1f },
        { "hp0", "1.5k", 1500.0f },      { "hp0", "1.5 k", 1500.0f },   { "hp0", "1500", 1500.0f },
        { "hp0", "1500 Hz", 1500.0f },   { "hp0", "1500hz", 1500.0f },  { "hp0", "1.5 KHZ", 1500.0f },
        { "hp0", ".5k", 500.0f },        { "hp0", "5 k", 2000.0f },     { "lp0", "20.0 k", 20000.0f },
        { "lp0", "200 Hz", 200.0f },     { "eqlo0", "-3", -3.0f },      { "eqmid0", "+3 dB", 3.0f },
        { "eqhi0", "+3dB", 3.0f },       { "eqhi0", "3.0 DB", 3.0f },   { "gain0", "-6.0 dB", -6.0f },
        { "gain0", "+1.5 dB", 1.5f },    { "gain0", "-30", -24.0f },    { "tune0", "7 st", 7.0f },
        { "tune0", "-7.5st", -7.5f },    { "tune0", "7.0 ST", 7.0f },   { "off0", "12 ms", 12.0f },
        { "off0", "-250 ms", -250.0f },  { "off0", "12.34", 12.3f },    { "pdrt0", "12 ms", 12.0f },
        { "pdrt0", "60.0 ms", 60.0f },   { "atk0", "OFF", 0.0f },       { "atk0", "off", 0.0f },
        { "atk0", "10 ms", 10.0f },      { "dec0", "OFF", 2000.0f },    { "dec0", "Off", 2000.0f },
        { "dec0", "150 ms", 150.0f },    { "dec0", "150ms", 150.0f },   { "pdrp0", "OFF", 0.0f },
        { "pdrp0", "+3.0 st", 3.0f },    { "pdrp0", "7 st", 7.0f },     { "drive0", "38 %", 38.0f },
        { "clip0", "38", 38.0f },        { "strt0", "12.5 %", 12.5f },  { "end0", "99.99%", 99.99f },
        { "rev0", "REV", 1.0f },         { "rev0", "rev", 1.0f },       { "rev0", "FWD", 0.0f },
        { "rev0", "fwd", 0.0f },         { "rev0", "on", 1.0f },        { "rev0", "off", 0.0f },
        { "rev0", "1", 1.0f },           { "rev0", "0", 0.0f },         { "rev0", "true", 1.0f },
        { "rev0", "no", 0.0f },          { "mute0", "On", 1.0f },       { "mute0", "OFF", 0.0f },
        { "mute0", "1", 1.0f },          { "mute0", "0", 0.0f },        { "mute0", "TRUE", 1.0f },
        { "mute0", "false", 0.0f },      { "pol0", "yes", 1.0f },       { "pol0", "no", 0.0f },
    };
    for (const auto& [id, typed, plain] : cases)
    {
        auto* p = byId (id);
        // Compared in plain units after the parameter's own conversion, so the row's number is
        // what the user would end up with.
        EXPECT_NEAR (p->convertFrom0to1 (p->getValueForText (typed)), plain, 1e-4f) << id << " typed \"" << typed << "\"";
    }
}

TEST_F (ParameterLayout, TypedTextWithNoValueLeavesTheParameterWhereItIs)
{
    // Each holds no number and no word the parameter knows: Tune and Time show no OFF, Mute no REV.
    const std::vector<std::tuple<const char*, float, const char*>> cases {
        { "mix3", 0.42f, "abc" },   { "mix3", 0.42f, "" },     { "mix3", 0.42f, "%" },    { "tune3", 4.5f, "off" },
        { "off3", -12.3f, "ms" },   { "off3", -12.3f, "-" },   { "hp3", 440.0f, "k" },    { "dec3", 300.0f, "OF" },
        { "mute3", 1.0f, "rev" },   { "rev3", 1.0f, "maybe" }, { "pol3", 1.0f, "." },     { "master", 1.1f, "loud" },
    };
    // Starting values such as 0.42 on a mix whose default is 0.7 lie away from the default, so
    // falling back to the default instead of the current value would show.
    for (const auto& [id, current, typed] : cases)
    {
        processor.setParameterValue (id, current);
        auto* p = byId (id);
        // Exact equality is meant: unreadable text must give back the stored normalised value
        // itself, not one that went through another conversion.
        EXPECT_EQ (p->getValueForText (typed), p->getValue()) << id << " typed \"" << typed << "\"";
        EXPECT_NEAR (p->convertFrom0to1 (p->getValueForText (typed)), current, 1e-4f) << id;
    }
}
