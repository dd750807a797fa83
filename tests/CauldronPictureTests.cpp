#include "TestSupport.h"

#include "ui/CauldronComponent.h"
#include "ui/Palette.h"
#include "CookingFixtures.h"

using namespace testing_support;
using cooking_fixtures::kickFile;

namespace
{
/** Ticks the picture's animation by hand, as its 30 ms timer would. */
void tick (CauldronComponent& picture, int times = 1)
{
    for (int i = 0; i < times; ++i)
        picture.timerCallback();
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** The columns at which a layer draws bars, with their half heights. */
std::vector<std::pair<int, float>> barsOf (const std::vector<float>& overview, const SlotInfo& info,
                                           double displayMs, int columns, float scale = 1.0f)
{
    std::vector<std::pair<int, float>> bars;
    forEachLayerBar (overview, info, displayMs, columns, scale, [&] (int j, float half) { bars.emplace_back (j, half); });
    return bars;
}

SlotInfo oneSecondAt44k (float offsetMs = 0.0f, double pitchRatio = 1.0, int numSamples = 44100)
{
    SlotInfo info;
    info.numSamples = numSamples;
    info.sampleRate = 44100.0;
    info.pitchRatio = pitchRatio;
    info.offsetMs = offsetMs;
    return info;
}
} // namespace

TEST (CauldronPicture, CanvasAtTheCauldronPagesSize)
{
    const auto atPage = CauldronCanvas::forSize (788.0f, 178.0f);
    EXPECT_NEAR (atPage.scale, 0.593333f, 1e-5f);
    EXPECT_NEAR (atPage.originX, 293.133f, 1e-3f);
    EXPECT_NEAR (atPage.originY, 0.0f, 1e-4f);
    // The pot's centre, design (170, 150), sits in the middle of the page's width.
    EXPECT_NEAR (atPage.point (170.0f, 150.0f).x, 394.0f, 1e-3f);

    const auto designSize = CauldronCanvas::forSize (560.0f, 300.0f);
    EXPECT_FLOAT_EQ (designSize.scale, 1.0f);
    EXPECT_FLOAT_EQ (designSize.originX, 110.0f);

    // A tall component is limited by its width and centred vertically.
    const auto tall = CauldronCanvas::forSize (280.0f, 400.0f);
    EXPECT_FLOAT_EQ (tall.scale, 0.5f);
    EXPECT_FLOAT_EQ (tall.originY, 125.0f);
}

TEST (CauldronPicture, DrawsNothingBelowSixtyPixels)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);

    for (auto [w, h] : { std::pair { 59, 200 }, std::pair { 200, 59 } })
    {
        picture.setSize (w, h);
        EXPECT_TRUE (isBlank (render (picture))) << w << " x " << h;
    }

    picture.setSize (60, 60);
    EXPECT_FALSE (isBlank (render (picture)));
}

TEST (CauldronPicture, EmptyCauldronIsVioletWithTheBaseLiquid)
{
    const auto c = computeLiquidColours ({}, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (c.mixColour, Palette::violet);
    EXPECT_FLOAT_EQ (c.mixAmount, 0.0f);
    EXPECT_EQ (c.top, juce::Colour (0xff6f2eac));
    EXPECT_EQ (c.mid, juce::Colour (0xff3d1a5e));
    EXPECT_EQ (c.deep, juce::Colour (0xff24103a));

    // A loaded slot at mix 0 adds nothing; neither does a total of 0.01 or less.
    const auto silent = computeLiquidColours ({ { 0.0f, Palette::gold }, { 0.01f, Palette::magenta } }, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (silent.mixColour, Palette::violet);
    EXPECT_FLOAT_EQ (silent.mixAmount, 0.0f);
}

TEST (CauldronPicture, MixColourIsTheMixWeightedAverage)
{
    const auto base = juce::Colour (slotIdentities[0].colour), core = juce::Colour (slotIdentities[1].colour);
    const auto c = computeLiquidColours ({ { 1.0f, base }, { 0.5f, core } }, 0.0f, 0.0f, 0.0f);

    EXPECT_FLOAT_EQ (c.totalMix, 1.5f);
    EXPECT_NEAR (c.mixAmount, 0.6f, 1e-6f);
    const auto expected = juce::Colour::fromFloatRGBA ((2.0f * base.getFloatRed() + core.getFloatRed()) / 3.0f,
                                                       (2.0f * base.getFloatGreen() + core.getFloatGreen()) / 3.0f,
                                                       (2.0f * base.getFloatBlue() + core.getFloatBlue()) / 3.0f, 1.0f);
    EXPECT_EQ (c.mixColour, expected);
    EXPECT_EQ (c.top, juce::Colour (0xff6f2eac).interpolatedWith (expected, 0.6f));
    EXPECT_EQ (c.mid, juce::Colour (0xff3d1a5e).interpolatedWith (expected.darker (0.5f), 0.6f));
    EXPECT_EQ (c.deep, juce::Colour (0xff24103a).interpolatedWith (expected.darker (0.8f), 0.6f));

    // A slot at mix 0 next to one at full mix leaves that one's colour alone.
    EXPECT_EQ (computeLiquidColours ({ { 1.0f, base }, { 0.0f, core } }, 0.0f, 0.0f, 0.0f).mixColour, base);

    // The amount stops at 0.7 from a total of 1.75 on.
    for (float total : { 1.75f, 2.5f, 10.0f })
        EXPECT_FLOAT_EQ (computeLiquidColours ({ { total, base } }, 0.0f, 0.0f, 0.0f).mixAmount, 0.7f) << total;
}

TEST (CauldronPicture, FlashSwaysTheHueAndPulseBrightensTheSurface)
{
    const std::vector<MixLayer> layers { { 1.0f, juce::Colour (slotIdentities[2].colour) } };
    const auto still = computeLiquidColours (layers, 0.0f, 0.0f, 0.0f);

    // sin (6 t) = 1 at t = pi / 12: the full sway of 0.22 of the hue circle.
    const float t = juce::MathConstants<float>::pi / 12.0f;
    const auto flashed = computeLiquidColours (layers, 0.0f, 1.0f, t);
    EXPECT_EQ (flashed.top, still.top.withRotatedHue (std::sin (6.0f * t) * 0.22f));
    EXPECT_EQ (flashed.mid, still.mid.withRotatedHue (std::sin (6.0f * t) * 0.22f));
    EXPECT_EQ (flashed.deep, still.deep);
    EXPECT_NE (flashed.top, still.top);

    // Below 0.01 the flash does nothing.
    EXPECT_EQ (computeLiquidColours (layers, 0.0f, 0.0099f, t).top, still.top);

    const auto pulsing = computeLiquidColours (layers, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (pulsing.top, still.top.brighter (0.45f));
    EXPECT_EQ (pulsing.mid, still.mid);
    EXPECT_EQ (computeLiquidColours (layers, 0.0099f, 0.0f, 0.0f).top, still.top);
}

TEST (CauldronPicture, TriggerPulseDecaysBelowOnePercentAfter44Ticks)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);

    tick (picture);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 0.0f);

    // Two triggers between two ticks give one pulse.
    p.triggerCount += 2;
    tick (picture);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 1.0f);

    tick (picture, 10);
    EXPECT_NEAR (picture.getPulseLevel(), 0.349f, 0.001f);

    int ticks = 10;
    while (picture.getPulseLevel() >= 0.01f)
    {
        tick (picture);
        ++ticks;
    }
    EXPECT_EQ (ticks, 44);

    // A trigger on every tick holds the pulse at its top.
    for (int i = 0; i < 5; ++i)
    {
        ++p.triggerCount;
        tick (picture);
        EXPECT_FLOAT_EQ (picture.getPulseLevel(), 1.0f);
    }
}

TEST (CauldronPicture, FlashDecaysBelowOnePercentAfter90Ticks)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);

    picture.flash();
    EXPECT_FLOAT_EQ (picture.getFlashLevel(), 1.0f);

    int ticks = 0;
    while (picture.getFlashLevel() >= 0.01f)
    {
        tick (picture);
        ++ticks;
    }
    EXPECT_EQ (ticks, 90);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 0.0f);
}

TEST (CauldronPicture, ClockAdvancesAThirtiethPerTick)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    tick (picture, 30);
    EXPECT_NEAR (picture.getAnimTime(), 1.0f, 1e-5f);
}

TEST (CauldronPicture, AtMostFourSplashesEachLivingFortyEightTicks)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);

    for (int i = 0; i < 5; ++i)
        picture.addSplash (juce::Colour (slotIdentities[(size_t) i].colour));

    ASSERT_EQ (picture.getSplashes().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (picture.getSplashes()[i].colour, juce::Colour (slotIdentities[i].colour));
        EXPECT_FLOAT_EQ (picture.getSplashes()[i].age, 0.0f);
        EXPECT_GE (picture.getSplashes()[i].variant, 0);
        EXPECT_LE (picture.getSplashes()[i].variant, 3);
    }

    tick (picture, 48);
    EXPECT_EQ (picture.getSplashes().size(), 4u);
    picture.addSplash (Palette::gold);
    EXPECT_EQ (picture.getSplashes().size(), 4u) << "a fifth splash while four run is dropped";

    tick (picture); // the 49th tick passes the age of 1.6
    EXPECT_TRUE (picture.getSplashes().empty());

    picture.addSplash (Palette::gold);
    EXPECT_EQ (picture.getSplashes().size(), 1u);
}

TEST (CauldronPicture, LandingSplashLiftsThePulseOnItsEighteenthTick)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    picture.addSplash (Palette::magenta);

    tick (picture, 17);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 0.0f);
    tick (picture);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 0.6f);
    tick (picture);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 0.6f * 0.9f) << "the lift happens once";

    // A stronger pulse is not lowered by a landing.
    picture.addSplash (Palette::magenta);
    tick (picture, 17);
    ++p.triggerCount;
    tick (picture);
    EXPECT_FLOAT_EQ (picture.getPulseLevel(), 1.0f);
}

TEST (CauldronPicture, BubblesRiseFasterWithPulseAndRestartAtTheBottom)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);

    for (const auto& b : picture.getBubbles())
    {
        EXPECT_GE (b.x, 0.0f);   EXPECT_LT (b.x, 1.0f);
        EXPECT_GE (b.y, 0.0f);   EXPECT_LT (b.y, 1.0f);
        EXPECT_GE (b.size, 1.5f); EXPECT_LT (b.size, 4.5f);
        EXPECT_GE (b.speed, 0.15f); EXPECT_LT (b.speed, 0.65f);
        EXPECT_GE (b.phase, 0.0f); EXPECT_LT (b.phase, 6.28f);
    }

    auto before = picture.getBubbles();
    tick (picture);
    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto& b = picture.getBubbles()[i];
        if (before[i].y - before[i].speed / 60.0f >= 0.0f)
        {
            EXPECT_FLOAT_EQ (b.y, before[i].y - before[i].speed / 60.0f);
        }
    }

    // A trigger (pulse 1) makes them rise three times as fast on that tick.
    before = picture.getBubbles();
    ++p.triggerCount;
    tick (picture);
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].y - 3.0f * before[i].speed / 60.0f >= 0.0f)
        {
            EXPECT_NEAR (picture.getBubbles()[i].y, before[i].y - 3.0f * before[i].speed / 60.0f, 1e-6f);
        }

    // After enough ticks every bubble has restarted at least once, with the smaller sizes.
    tick (picture, 60 * 8);
    for (const auto& b : picture.getBubbles())
    {
        EXPECT_GE (b.size, 1.0f);
        EXPECT_LT (b.size, 3.2f);
        EXPECT_GE (b.y, 0.0f);
        EXPECT_LE (b.y, 1.0f);
    }
}

TEST (CauldronPicture, LayerBarsFollowTheSharedTimeAxis)
{
    const std::vector<float> full (512, 1.0f);
    const int columns = 116; // trunc (196 x 0.593333)

    // No offset: a bar every second column from 0, across the whole 500 ms of a 1 s sample.
    const auto plain = barsOf (full, oneSecondAt44k(), 500.0, columns, 0.593333f);
    ASSERT_EQ (plain.size(), 58u);
    EXPECT_EQ (plain.front().first, 0);
    EXPECT_EQ (plain.back().first, 114);
    EXPECT_NEAR (plain.front().second, 15.0f * 0.593333f, 1e-4f);

    // +100 ms in a 500 ms display starts about a fifth of the way across.
    const auto late = barsOf (full, oneSecondAt44k (100.0f), 500.0, columns);
    ASSERT_FALSE (late.empty());
    EXPECT_EQ (late.front().first, 22);

    // A 200 ms sample stops its bars at 200 ms; an octave up it lasts 100 ms.
    const auto shortOne = barsOf (full, oneSecondAt44k (0.0f, 1.0, 8820), 500.0, columns);
    EXPECT_EQ (shortOne.back().first, 46);
    const auto higher = barsOf (full, oneSecondAt44k (0.0f, 2.0, 8820), 500.0, columns);
    EXPECT_EQ (higher.back().first, 22);

    // A negative offset cuts the start: the 200 ms sample 100 ms early ends at 100 ms.
    const auto early = barsOf (full, oneSecondAt44k (-100.0f, 1.0, 8820), 500.0, columns);
    EXPECT_EQ (early.front().first, 0);
    EXPECT_EQ (early.back().first, 22);

    // A slot that starts after the display's end draws nothing.
    EXPECT_TRUE (barsOf (full, oneSecondAt44k (600.0f), 500.0, columns).empty());
}

TEST (CauldronPicture, LayerBarsShowThePeakOfTheirSpanWithAOnePixelFloor)
{
    std::vector<float> overview (512, 0.0f);
    overview[300] = 0.5f;

    // 512 points over 1 s, 100 columns over 1000 ms: the bar at j covers points 5.12 j to 5.12 (j + 2).
    const auto bars = barsOf (overview, oneSecondAt44k(), 1000.0, 100, 2.0f);
    ASSERT_EQ (bars.size(), 50u);
    for (const auto& [j, half] : bars)
    {
        const bool holdsPeak = (int) (j * 5.12) <= 300 && 300 <= (int) ((j + 2) * 5.12);
        EXPECT_FLOAT_EQ (half, holdsPeak ? 0.5f * 15.0f * 2.0f : 1.0f) << "column " << j;
    }

    // Nothing for an empty overview or an empty sample.
    EXPECT_TRUE (barsOf ({}, oneSecondAt44k(), 500.0, 100).empty());
    EXPECT_TRUE (barsOf (overview, oneSecondAt44k (0.0f, 1.0, 0), 500.0, 100).empty());
}

TEST (CauldronPicture, HiddenPictureKeepsItsClockButAsksForNoRedraw)
{
    /** Sees every repaint the component asks for. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        int& count;
        explicit RepaintCounter (int& c) : count (c) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++count; return false; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
        void releaseResources() override {}
    };

    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    EXPECT_EQ (picture.getTimerInterval(), 30);
    EXPECT_TRUE (picture.isTimerRunning());
    bool self = true, children = true;
    picture.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    int repaints = 0;
    picture.setSize (394, 89);
    picture.setVisible (true);
    picture.setCachedComponentImage (new RepaintCounter (repaints));
    const int before = repaints;

    // Visible but on no screen: not showing, so the frames go by undrawn.
    ASSERT_FALSE (picture.isShowing());
    tick (picture, 10);
    EXPECT_EQ (repaints, before);
    EXPECT_NEAR (picture.getAnimTime(), 10.0f / 30.0f, 1e-5f);

    picture.repaint(); // the counter does see a repaint
    EXPECT_EQ (repaints, before + 1);
}

TEST (CauldronPicture, IdlePictureShowsTheVioletLiquidAndTheGoldRim)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    picture.setSize (788, 178);
    const auto image = render (picture);

    const auto canvas = CauldronCanvas::forSize (788.0f, 178.0f);

    // The rim light's top edge, design (170, 54), is gold at alpha 0.8 over the dark mouth.
    const auto rim = canvas.point (170.0f, 54.0f);
    const auto rimPixel = image.getPixelAt ((int) rim.x, (int) rim.y);
    EXPECT_GT (rimPixel.getAlpha(), 150);
    EXPECT_GT (rimPixel.getRed(), rimPixel.getBlue() + 30);

    // The liquid at the gradient's start, design (140, 67), is the purple top colour
    // (the sheen and the bubbles may lighten it a little).
    const auto top = canvas.point (140.0f, 67.0f);
    const auto liquid = image.getPixelAt ((int) top.x, (int) top.y);
    EXPECT_GT (liquid.getBlue(), liquid.getGreen());
    EXPECT_GT (liquid.getRed(), liquid.getGreen());

    // Outside the halo, to the far left, the picture is transparent.
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
}

TEST (CauldronPicture, LiquidBlendsOnlyLoadedActiveSlotsByTheirMix)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    EXPECT_TRUE (picture.collectMixLayers().empty());

    ASSERT_TRUE (p.loadSample (0, kickFile ("base")));
    ASSERT_TRUE (p.loadSample (2, kickFile ("spark")));
    ASSERT_TRUE (p.loadSample (5, kickFile ("aether"))); // beyond the three active slots
    p.setParameterValue ("mix0", 1.0f);
    p.setParameterValue ("mix2", 0.5f);
    p.setParameterValue ("mute2", 1.0f); // a muted slot still colours the liquid

    const auto layers = picture.collectMixLayers();
    ASSERT_EQ (layers.size(), 2u);
    EXPECT_FLOAT_EQ (layers[0].mix, 1.0f);
    EXPECT_EQ (layers[0].colour, juce::Colour (slotIdentities[0].colour));
    EXPECT_FLOAT_EQ (layers[1].mix, 0.5f);
    EXPECT_EQ (layers[1].colour, juce::Colour (slotIdentities[2].colour));

    p.setNumActiveSlots (6);
    EXPECT_EQ (picture.collectMixLayers().size(), 3u);

    p.clearSlot (0);
    EXPECT_EQ (picture.collectMixLayers().size(), 2u);
}

TEST (CauldronPicture, LoadedSlotAtZeroMixStillDrawsItsWaveform)
{
    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    picture.setSize (788, 178);
    const auto empty = render (picture);

    ASSERT_TRUE (p.loadSample (0, kickFile ("base", 1.0)));
    p.setParameterValue ("mix0", 0.0f);
    const auto loaded = render (picture);

    // The liquid keeps its empty colours; only the bars on the axis, y = 80 design units,
    // from x = 72 design units on, change the picture.
    const auto canvas = CauldronCanvas::forSize (788.0f, 178.0f);
    const auto axisStart = canvas.point (72.0f, 80.0f);
    const int y = (int) axisStart.y;
    int changedOnAxis = 0;
    for (int x = (int) axisStart.x; x < (int) axisStart.x + 100; ++x)
        changedOnAxis += loaded.getPixelAt (x, y).getBrightness() > empty.getPixelAt (x, y).getBrightness() + 0.05f;
    EXPECT_GT (changedOnAxis, 40) << "a bar every second column";

    // Well above the liquid (the orb's place) nothing changed: no orb without any mix.
    const auto orb = canvas.point (170.0f, 22.0f);
    EXPECT_EQ (loaded.getPixelAt ((int) orb.x, (int) orb.y), empty.getPixelAt ((int) orb.x, (int) orb.y));

    // With mix the orb shows.
    p.setParameterValue ("mix0", 1.0f);
    const auto mixed = render (picture);
    EXPECT_NE (mixed.getPixelAt ((int) orb.x, (int) orb.y), empty.getPixelAt ((int) orb.x, (int) orb.y));
}

TEST (CauldronPicture, SnapshotsIdlePulsingAndMidSplash)
{
    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, kickFile ("base", 0.6)));
    ASSERT_TRUE (p.loadSample (1, kickFile ("core", 0.4)));
    p.setParameterValue ("off1", 60.0f);

    CauldronComponent picture (p);
    picture.setSize (788, 178);
    tick (picture, 40);
    EXPECT_TRUE (cooking_fixtures::saveSnapshot (cooking_fixtures::renderOn (picture, Palette::background), "cauldron-idle.png"));

    ++p.triggerCount;
    tick (picture, 2);
    EXPECT_TRUE (cooking_fixtures::saveSnapshot (cooking_fixtures::renderOn (picture, Palette::background), "cauldron-pulsing.png"));

    // Each effect once, caught as the flask pours and the effect is under way.
    tick (picture, 60);
    for (int variant = 0; variant < 4; ++variant)
    {
        CauldronComponent splashing (p);
        splashing.setSize (788, 178);
        tick (splashing, 40);
        do
        {
            tick (splashing, 50);
            splashing.addSplash (juce::Colour (slotIdentities[(size_t) variant + 2].colour));
        } while (splashing.getSplashes().back().variant != variant);

        tick (splashing, 26);
        EXPECT_TRUE (cooking_fixtures::saveSnapshot (cooking_fixtures::renderOn (splashing, Palette::background),
                                                     "cauldron-splash-" + juce::String (variant) + ".png"));
    }
}

TEST (CauldronPicture, PictureNeverDrawsOutsideItsBounds)
{
    ThumpwrightProcessor p;
    ASSERT_TRUE (p.loadSample (0, kickFile ("base", 0.6)));
    ASSERT_TRUE (p.loadSample (1, kickFile ("core", 0.4)));
    p.setParameterValue ("off1", -40.0f);

    const juce::Colour ground (0xff102030);
    const auto checkOutside = [&] (CauldronComponent& picture, const std::string& what)
    {
        const auto bounds = picture.getPictureBounds();
        const auto image = cooking_fixtures::renderOn (picture, ground, 1.0f);
        int drawnOutside = 0, drawnInside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const bool drawn = image.getPixelAt (x, y) != ground;
                (bounds.contains (x, y) ? drawnInside : drawnOutside) += drawn ? 1 : 0;
            }
        EXPECT_EQ (drawnOutside, 0) << what;
        EXPECT_GT (drawnInside, 0) << what;
    };

    // Wide, square, tall and very flat pictures, each through a pulse, a flash and every
    // splash effect from the flask's first tip to its end.
    for (auto [w, h] : { std::pair { 788, 178 }, std::pair { 560, 300 }, std::pair { 200, 600 }, std::pair { 1400, 61 } })
    {
        CauldronComponent picture (p);
        picture.setSize (w, h);
        const auto size = std::to_string (w) + " x " + std::to_string (h);
        EXPECT_TRUE (picture.getLocalBounds().contains (picture.getPictureBounds())) << size;

        ++p.triggerCount;
        picture.flash();
        tick (picture);
        checkOutside (picture, size + ", pulse and flash");

        for (int variant = 0; variant < 4; ++variant)
        {
            do
            {
                tick (picture, 50);
                picture.addSplash (juce::Colour (slotIdentities[(size_t) variant].colour));
            } while (picture.getSplashes().back().variant != variant);

            for (int age = 1; age <= 48; age += 3)
            {
                tick (picture, 3);
                checkOutside (picture, size + ", splash " + std::to_string (variant) + " at tick " + std::to_string (age));
            }
        }
    }

    CauldronComponent tiny (p);
    tiny.setSize (59, 200);
    EXPECT_TRUE (tiny.getPictureBounds().isEmpty()) << "a picture too small to draw repaints nothing";
}

TEST (CauldronPicture, ShowingPictureRepaintsItsBoundsOnEveryTick)
{
    /** Keeps every area the component asks to repaint. */
    struct RepaintRecorder : juce::CachedComponentImage
    {
        std::vector<juce::Rectangle<int>>& areas;
        explicit RepaintRecorder (std::vector<juce::Rectangle<int>>& a) : areas (a) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.push_back ({ -1, -1, 0, 0 }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return false; }
        void releaseResources() override {}
    };

    ThumpwrightProcessor p;
    CauldronComponent picture (p);
    picture.setSize (788, 178);
    picture.addToDesktop (0);
    picture.setVisible (true);
    ASSERT_TRUE (picture.isShowing());

    std::vector<juce::Rectangle<int>> areas;
    picture.setCachedComponentImage (new RepaintRecorder (areas));
    areas.clear(); // the whole repaint that installing the recorder asks for
    tick (picture, 3);
    picture.setCachedComponentImage (nullptr);
    picture.removeFromDesktop();

    ASSERT_EQ (areas.size(), 3u);
    for (const auto& area : areas)
        EXPECT_EQ (area, picture.getPictureBounds());
    EXPECT_LT (picture.getPictureBounds().getWidth(), 300) << "at the page's size, about a third of the width";
}
