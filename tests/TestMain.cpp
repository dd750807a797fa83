#include <gtest/gtest.h>
#include <JuceHeader.h>

#include "TestAudio.h"

namespace
{
/** Every test gets a fresh, empty HOME, so the documents folder and the settings file of
    the code under test never touch the real one. */
class FreshHomePerTest : public testing::EmptyTestEventListener
{
public:
    void OnTestStart (const testing::TestInfo&) override
    {
        home = testing_support::makeScratchHome ("/tmp/thumpwright-home-XXXXXX");
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        if (home != juce::File())
            home.deleteRecursively();
        home = juce::File();
    }

private:
    juce::File home;
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new FreshHomePerTest());
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
