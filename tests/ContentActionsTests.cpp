#include "TestSupport.h"

#include "ui/Palette.h"
#include "ui/SmokeOverlay.h"

using namespace testing_support;

namespace
{
void tick (SmokeOverlay& smoke, int times = 1)
{
    for (int i = 0; i < times; ++i)
        smoke.timerCallback();
}
} // namespace

//============================================================================== smoke transition
TEST (SmokeTransition, MidpointOnThe21stTickAndEndOnThe45th)
{
    SmokeOverlay smoke;
    EXPECT_FALSE (smoke.isVisible());

    int midpoints = 0;
    smoke.play ([&] { ++midpoints; });
    EXPECT_TRUE (smoke.isVisible());
    EXPECT_TRUE (smoke.isTimerRunning());
    EXPECT_EQ (smoke.getTimerInterval(), 30);

    tick (smoke, 20);
    EXPECT_EQ (midpoints, 0);
    tick (smoke);
    EXPECT_EQ (midpoints, 1);
    EXPECT_NEAR (smoke.getProgress(), 0.46667f, 1e-5f);

    tick (smoke, 23);
    EXPECT_TRUE (smoke.isVisible());
    EXPECT_EQ (midpoints, 1) << "once per transition";

    tick (smoke); // the 45th
    EXPECT_FLOAT_EQ (smoke.getProgress(), 1.0f);
    EXPECT_FALSE (smoke.isVisible());
    EXPECT_FALSE (smoke.isTimerRunning());
    EXPECT_EQ (midpoints, 1);
}

TEST (SmokeTransition, PlayAgainRestartsWithANewCallback)
{
    SmokeOverlay smoke;
    int first = 0, second = 0;
    smoke.play ([&] { ++first; });
    tick (smoke, 30);
    EXPECT_EQ (first, 1);

    smoke.play ([&] { ++second; });
    EXPECT_FLOAT_EQ (smoke.getProgress(), 0.0f);
    EXPECT_FALSE (smoke.hasPassedMidpoint());
    tick (smoke, 21);
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 1);

    // An empty callback runs the whole transition without calling anything.
    smoke.play ({});
    tick (smoke, 45);
    EXPECT_FALSE (smoke.isVisible());
    EXPECT_EQ (second, 1);
}

TEST (SmokeTransition, ParticlesAreDrawnInTheirRanges)
{
    SmokeOverlay smoke;
    for (const auto& p : smoke.getParticles())
        EXPECT_EQ (p.x0 + p.y0 + p.radius0 + p.delay, 0.0f) << "all zero before the first play";

    smoke.play ({});
    int embers = 0;
    for (int i = 0; i < SmokeOverlay::numParticles; ++i)
    {
        const auto& p = smoke.getParticles()[(size_t) i];
        EXPECT_GE (p.x0, 0.32f);      EXPECT_LE (p.x0, 0.68f);
        EXPECT_GE (p.y0, 0.7f);       EXPECT_LE (p.y0, 0.95f);
        EXPECT_GE (p.dx, -0.15f);     EXPECT_LE (p.dx, 0.15f);
        EXPECT_GE (p.dy, -0.8f);      EXPECT_LE (p.dy, -0.25f);
        EXPECT_GE (p.radius0, 0.05f); EXPECT_LE (p.radius0, 0.15f);
        EXPECT_GE (p.growth, 0.1f);   EXPECT_LE (p.growth, 0.3f);
        EXPECT_GE (p.greyLevel, 0.04f); EXPECT_LE (p.greyLevel, 0.16f);
        EXPECT_GE (p.delay, 0.0f);    EXPECT_LE (p.delay, 0.25f);
        embers += SmokeOverlay::isEmber (i);
    }
    EXPECT_EQ (embers, 9);
    EXPECT_TRUE (SmokeOverlay::isEmber (0));
    EXPECT_TRUE (SmokeOverlay::isEmber (40));
    EXPECT_FALSE (SmokeOverlay::isEmber (41));
}

TEST (SmokeTransition, VeilPeaksAt085InTheMiddleAndVanishesAtTheEnd)
{
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.25f), 0.425f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.5f), 0.85f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (0.75f), 0.425f);
    EXPECT_FLOAT_EQ (SmokeOverlay::veilAlpha (1.0f), 0.0f);
    for (float p = 0.0f; p <= 1.0f; p += 0.01f)
        EXPECT_LE (SmokeOverlay::veilAlpha (p), 0.85f) << p;

    // A particle that waits until 0.25 appears just after it and ends with no fade left.
    EXPECT_LT (SmokeOverlay::particleLife (0.25f, 0.25f), 1e-6f);
    EXPECT_GT (SmokeOverlay::particleLife (0.26f, 0.25f), 0.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleLife (1.0f, 0.25f), 1.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleFade (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleFade (0.3f), 1.0f);
    EXPECT_FLOAT_EQ (SmokeOverlay::particleFade (0.15f), 0.5f);
}

TEST (SmokeTransition, PaintsTheVeilOverTheWholeContent)
{
    SmokeOverlay smoke;
    smoke.setSize (820, 780);
    smoke.play ({});
    tick (smoke, 21);
    const auto image = smoke.createComponentSnapshot (smoke.getLocalBounds(), true, 1.0f);

    // A corner far from the particles shows the bare veil at 1.7 x 0.46667.
    EXPECT_NEAR (image.getPixelAt (2, 2).getAlpha(), juce::roundToInt (255 * 1.7f * 0.46667f), 2);
    EXPECT_EQ (image.getPixelAt (2, 2).getRed(), 0);

    // Around the lower middle the smoke is denser than the veil alone.
    int denser = 0;
    for (int y = 300; y < 700; y += 10)
        denser += image.getPixelAt (410, y).getAlpha() > image.getPixelAt (2, 2).getAlpha();
    EXPECT_GT (denser, 10);
}

TEST (SmokeTransition, TakesEveryClickWhileItRuns)
{
    juce::Component content;
    content.setSize (820, 780);
    content.setVisible (true);
    juce::TextButton cook ("COOK");
    cook.setBounds (514, 25, 92, 38);
    SmokeOverlay smoke;
    smoke.setBounds (content.getLocalBounds());
    content.addChildComponent (smoke);
    content.addAndMakeVisible (cook); // added after the overlay, so in front of it until it plays

    EXPECT_EQ (content.getComponentAt (540, 40), &cook);

    smoke.play ({});
    for (auto [x, y] : { std::pair { 540, 40 }, std::pair { 0, 0 }, std::pair { 819, 779 }, std::pair { 400, 400 } })
        EXPECT_EQ (content.getComponentAt (x, y), &smoke) << x << ", " << y;

    tick (smoke, 45);
    EXPECT_EQ (content.getComponentAt (540, 40), &cook) << "hidden, it lets clicks through again";
}
