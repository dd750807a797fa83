// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host would.
#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "../TestAudio.h"

#include <cmath>

namespace
{
// Set by main before the tests run, since SetUp reads it for each test.
juce::String bundlePath;

// Gives every test a newly loaded instance, so parameter and layout changes in one test cannot
// reach another.
struct Vst3Host : testing::Test
{
    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        // The manager takes ownership of the format it is given, so the scan below uses a second,
        // local one.
        formats.addFormat (new juce::VST3PluginFormat());
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (types, bundlePath);
        // A fatal failure here leaves SetUp and keeps the test body from running, so types[0]
        // exists wherever it is used.
        ASSERT_EQ (types.size(), 1) << bundlePath;

        juce::String error;
        plugin = formats.createPluginInstance (*types[0], 44100.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    /** The plug-in's own parameters, in host order: JUCE's client adds bypass and MIDI CC ones. */
    juce::Array<juce::AudioProcessorParameter*> ownParameters() const
    {
        juce::Array<juce::AudioProcessorParameter*> own;
        for (auto* p : plugin->getParameters())
        {
            const auto name = p->getName (100);
            if (! name.startsWith ("MIDI CC") && name != "Bypass")
                own.add (p);
        }
        return own;
    }

    // Sends a note at sample 100 of blocks 0, 4, 8 and so on, and joins the output: 40 blocks give
    // 10 notes and 20480 samples. The channel count must match the layout in force.
    juce::AudioBuffer<float> run (int blocks, int channels)
    {
        juce::AudioBuffer<float> buffer (channels, 512), all (channels, 512 * blocks);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120), 100);
            // The buffer is reused and still holds the previous block's output.
            buffer.clear();
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, b * 512, buffer, c, 0, 512);
        }
        return all;
    }
};

using testing_support::allFinite;
} // namespace

TEST_F (Vst3Host, DescribesAnInstrument)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Thumpwright");
    EXPECT_EQ (d.manufacturerName, "Corvane");
    EXPECT_EQ (d.version, "1.2.0");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_TRUE (d.category.contains ("Drum")) << d.category;
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 4.0);
}

TEST_F (Vst3Host, SeesTheParametersInOrder)
{
    const auto own = ownParameters();
    // Hosts may refer to parameters by position, so the order is pinned at the edges of its
    // groups: 0 to 119, the two at 120 and 121, then 122 to 201.
    ASSERT_EQ (own.size(), 202);
    EXPECT_EQ (own[0]->getName (100), "Base Mix");
    EXPECT_EQ (own[119]->getName (100), "Myrrh Clip");
    EXPECT_EQ (own[120]->getName (100), "Master");
    EXPECT_EQ (own[121]->getName (100), "Punch");
    EXPECT_EQ (own[122]->getName (100), "Base Attack");
    EXPECT_EQ (own[201]->getName (100), "Myrrh Gain");

    // The count catches what the loop cannot: a parameter that lost its suffix and became
    // automatable would agree with its name, but the total would drop to 29.
    int notAutomatable = 0;
    for (auto* p : own)
    {
        const auto name = p->getName (100);
        const bool trimOrReverse = name.endsWith (" Start") || name.endsWith (" End") || name.endsWith (" Reverse");
        EXPECT_EQ (p->isAutomatable(), ! trimOrReverse) << name;
        notAutomatable += p->isAutomatable() ? 0 : 1;
    }
    EXPECT_EQ (notAutomatable, 30);
}

TEST_F (Vst3Host, NegotiatesMonoAndStereoOnly)
{
    const auto layoutWith = [] (juce::AudioChannelSet set)
    {
        // The input buses stay empty, matching the zero input channels the description reports.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };

    EXPECT_TRUE (plugin->setBusesLayout (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
    EXPECT_TRUE (plugin->setBusesLayout (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->setBusesLayout (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (plugin->setBusesLayout (layoutWith (juce::AudioChannelSet::quadraphonic())));
}

TEST_F (Vst3Host, ProcessesNoteOnsWithFiniteOutput)
{
    for (const auto set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        // Preparing follows the layout change, and releaseResources ends the round before the next
        // layout is set.
        plugin->prepareToPlay (44100.0, 512);
        EXPECT_TRUE (allFinite (run (40, set.size())));
        plugin->releaseResources();
    }
}

TEST_F (Vst3Host, SavesAndRestoresItsState)
{
    auto own = ownParameters();
    own[2]->setValueNotifyingHost (0.75f);    // Base Tune
    own[121]->setValueNotifyingHost (0.5f);   // Punch
    own[201]->setValueNotifyingHost (0.25f);  // Myrrh Gain

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Each value moves away from the saved one (0.75 to 0.5, 0.5 to 0, 0.25 to 1), so the checks
    // below cannot pass unless the restore really changed them.
    own[2]->setValueNotifyingHost (0.5f);
    own[121]->setValueNotifyingHost (0.0f);
    own[201]->setValueNotifyingHost (1.0f);

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    own = ownParameters();
    EXPECT_NEAR (own[2]->getValue(), 0.75f, 1e-4f);
    EXPECT_NEAR (own[121]->getValue(), 0.5f, 1e-4f);
    EXPECT_NEAR (own[201]->getValue(), 0.25f, 1e-3f);
}

int main (int argc, char** argv)
{
    // GoogleTest removes its own flags from argv first, which leaves the bundle path at argv[1].
    testing::InitGoogleTest (&argc, argv);
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: Vst3HostTest <path to Thumpwright.vst3>\n");
        return 2;
    }
    bundlePath = argv[1];
    // Must outlive the run, because plug-in hosting needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
