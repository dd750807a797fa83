#include <gtest/gtest.h>
#include <JuceHeader.h>

#include <cstdlib>

namespace
{
/** Every test gets a fresh, empty HOME, so the documents folder and the settings file of
    the code under test never touch the real one. */
class FreshHomePerTest : public testing::EmptyTestEventListener
{
public:
    void OnTestStart (const testing::TestInfo&) override
    {
        char pattern[] = "/tmp/thumpwright-home-XXXXXX";
        if (const char* dir = mkdtemp (pattern))
        {
            home = dir;
            setenv ("HOME", dir, 1);
        }
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        if (home.isNotEmpty())
            juce::File (home).deleteRecursively();
        home.clear();
    }

private:
    juce::String home;
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (new FreshHomePerTest());
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
