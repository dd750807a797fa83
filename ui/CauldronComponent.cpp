/*
 * Draws an animated pot whose liquid is tinted by the samples loaded in the processor's slots. A
 * timer advances the clock, the pulse and flash levels, the bubbles and the splashes, then asks
 * for a repaint; painting only reads that state. Shapes are given in design units and mapped to
 * pixels by a canvas worked out from the component's size, while the liquid colours are computed
 * once per paint and handed to the layers, which go down from back to front. Requests for a splash
 * or a flash just set state that later ticks play out.
 */
#include "CauldronComponent.h"
#include "Palette.h"
#include "engine/ThumpwrightProcessor.h"

#include <cmath>

namespace
{
void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

void strokeCircle (juce::Graphics& g, juce::Point<float> centre, float radius, float thickness)
{
    g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, thickness);
}

// The gradient reaches full transparency exactly at the radius, so the circle has no visible edge.
// The graphics context is left with this gradient as its fill.
void fillRadialCircle (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    g.setGradientFill (juce::ColourGradient (colour, centre, juce::Colours::transparentBlack,
                                             centre.translated (radius, 0.0f), true));
    fillCircle (g, centre, radius);
}

// Wraps into 0 to 1 by flooring, so 2.3 gives 0.3 and -0.25 gives 0.75, where a plain remainder
// would stay negative.
float unitFraction (float value) { return value - std::floor (value); }

juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

//==============================================================================
CauldronCanvas CauldronCanvas::forSize (float width, float height) noexcept
{
    CauldronCanvas canvas;
    // The tighter side sets the scale and design x 170 lands on the middle of the width. For 840
    // by 600 the scale is min(1.5, 2) = 1.5 and the origin (165, 75), so design point (170, 150)
    // falls on pixel (420, 300).
    canvas.scale = juce::jmin (width / 560.0f, height / 300.0f);
    canvas.originX = width / 2.0f - 170.0f * canvas.scale;
    canvas.originY = (height - 300.0f * canvas.scale) / 2.0f;
    return canvas;
}

LiquidColours computeLiquidColours (const std::vector<MixLayer>& layers, float pulseLevel,
                                    float flashLevel, float animTime)
{
    LiquidColours c;
    float red = 0.0f, green = 0.0f, blue = 0.0f;

    for (const auto& layer : layers)
    {
        c.totalMix += layer.mix;
        red += layer.mix * layer.colour.getFloatRed();
        green += layer.mix * layer.colour.getFloatGreen();
        blue += layer.mix * layer.colour.getFloatBlue();
    }

    // The threshold keeps the division away from zero. The blend is capped at 0.7, reached at a
    // total of 1.75, so some of the base shade stays visible.
    if (c.totalMix > 0.01f)
    {
        c.mixColour = juce::Colour::fromFloatRGBA (red / c.totalMix, green / c.totalMix, blue / c.totalMix, 1.0f);
        c.mixAmount = juce::jmin (0.4f * c.totalMix, 0.7f);
    }
    else
    {
        // With a blend of zero the violet does not show in the liquid, but the backdrop glow still
        // uses it.
        c.mixColour = Palette::violet;
        c.mixAmount = 0.0f;
    }

    c.top = Palette::purple.interpolatedWith (c.mixColour, c.mixAmount);
    c.mid = Palette::liquidMid.interpolatedWith (c.mixColour.darker (0.5f), c.mixAmount);
    c.deep = Palette::liquidDeep.interpolatedWith (c.mixColour.darker (0.8f), c.mixAmount);

    if (flashLevel > 0.01f)
    {
        // Hue rotation counts in whole turns, so a full flash swings the hue by up to 0.22 of a
        // turn, about 79 degrees, either way. The swing shrinks as the flash decays, and the deep
        // shade keeps its hue.
        const float sway = std::sin (6.0f * animTime) * 0.22f * flashLevel;
        c.top = c.top.withRotatedHue (sway);
        c.mid = c.mid.withRotatedHue (sway);
    }

    if (pulseLevel > 0.01f)
        c.top = c.top.brighter (0.45f * pulseLevel);

    return c;
}

//==============================================================================
CauldronComponent::CauldronComponent (ThumpwrightProcessor& p)
    : processor (p)
{
    // Neither this component nor its children take clicks, so these reach whatever lies behind the
    // picture.
    setInterceptsMouseClicks (false, false);

    // Random starting places, speeds and phases keep the bubbles from rising and swaying in step.
    for (auto& bubble : bubbles)
    {
        bubble.x = random.nextFloat();
        bubble.y = random.nextFloat();
        bubble.size = 1.5f + 3.0f * random.nextFloat();
        bubble.speed = 0.15f + 0.5f * random.nextFloat();
        bubble.phase = 6.28f * random.nextFloat();
    }

    // Taking the current count as the baseline before the timer starts keeps earlier triggers from
    // causing a pulse on the first tick.
    lastTriggerCount = processor.triggerCount.load();
    startTimer (frameIntervalMs);
}

CauldronComponent::~CauldronComponent()
{
    // The callback uses the members, so it must stop before they are destroyed.
    stopTimer();
}

void CauldronComponent::addSplash (juce::Colour colour)
{
    // A request beyond the limit is dropped, which bounds the work done in one paint.
    if (splashes.size() >= maxSplashes)
        return;

    // Starts at age zero with a variant from 0 to 3, which picks the case in paintSplashEffect.
    splashes.push_back ({ 0.0f, random.nextInt (4), colour });
}

void CauldronComponent::flash()
{
    flashLevel = 1.0f;
}

// A slot without a sample name adds nothing, whatever its mix is set to, so an empty slot does not
// tint the liquid.
std::vector<MixLayer> CauldronComponent::collectMixLayers() const
{
    std::vector<MixLayer> layers;
    const int active = processor.getNumActiveSlots();

    for (int slot = 0; slot < active; ++slot)
        if (processor.getSampleName (slot).isNotEmpty())
            layers.push_back ({ processor.slotParam (keyMix, slot), juce::Colour (slotIdentities[(size_t) slot].colour) });

    return layers;
}

void CauldronComponent::timerCallback()
{
    // The levels decay before new triggers are looked at, so a fresh hit is painted at its full
    // 1.0. A pulse falls below the 0.01 cut-off after 44 ticks and a flash after 90.
    animTime += tickSeconds;
    pulseLevel *= 0.9f;
    flashLevel *= 0.95f;

    const int triggers = processor.triggerCount.load();
    // Several triggers between two ticks make a single pulse.
    if (triggers != lastTriggerCount)
    {
        lastTriggerCount = triggers;
        pulseLevel = 1.0f;
    }

    // Bubbles rise at their own speed when all is quiet and up to six times faster (1 + 2 + 3) at
    // full pulse and flash. At rest, a speed of 0.5 moves 1/120 of the depth per tick, so the
    // climb takes about 120 ticks.
    const float lift = 1.0f + 2.0f * pulseLevel + 3.0f * flashLevel;
    for (auto& bubble : bubbles)
    {
        bubble.y -= lift * bubble.speed / 60.0f;
        if (bubble.y < 0.0f)
        {
            bubble.y = 1.0f;
            bubble.x = random.nextFloat();
            bubble.size = 1.0f + 2.2f * random.nextFloat();
        }
    }

    bool landed = false;
    for (auto& splash : splashes)
    {
        const float before = splash.age;
        splash.age += tickSeconds;
        // Compares the age before and after the step, so each splash lands exactly once even
        // though no tick need hit 0.58 itself.
        landed = landed || (before < 0.58f && splash.age >= 0.58f);
    }

    // Taking the larger value keeps a landing from weakening a trigger's pulse set on the same
    // tick.
    if (landed)
        pulseLevel = juce::jmax (pulseLevel, 0.6f);

    // By 1.6 nothing of a splash is visible: the flask, its last part, has faded out at 1.5.
    // Lengthening a stage in paintSplash beyond this needs a later limit here.
    splashes.erase (std::remove_if (splashes.begin(), splashes.end(),
                                    [] (const Splash& s) { return s.age > 1.6f; }),
                    splashes.end());

    // The animation moves on while hidden and just the repaint is skipped.
    if (isShowing())
        repaint (getPictureBounds());
}

juce::Rectangle<int> CauldronComponent::getPictureBounds() const
{
    // Uses the same size limit as paint, so a component too small to draw asks for an empty
    // repaint.
    if (getWidth() < 60 || getHeight() < 60)
        return {};

    // In design units, the reach of the floor glow (x -40 to 380), the halo with its
    // symbols (y -22 to 322) and a tipping flask (up to y -38); the margin covers what is
    // sized in pixels rather than design units (symbols, strokes, the steam's sway) and
    // the edge smoothing.
    const auto canvas = CauldronCanvas::forSize ((float) getWidth(), (float) getHeight());
    // Each tick refreshes nothing outside this rectangle, so new moving artwork must stay within
    // it or widen it, or stale pixels remain.
    return canvas.rect (-40.0f, -40.0f, 420.0f, 365.0f).expanded (8.0f).getSmallestIntegerContainer()
               .getIntersection (getLocalBounds());
}

//==============================================================================
void CauldronComponent::paint (juce::Graphics& g)
{
    if (getWidth() < 60 || getHeight() < 60)
        return;

    const auto canvas = CauldronCanvas::forSize ((float) getWidth(), (float) getHeight());
    const auto colours = computeLiquidColours (collectMixLayers(), pulseLevel, flashLevel, animTime);

    // The order matters: the liquid's contents need the pot beneath them, the rim drawn by
    // paintAbove covers their edge, and splashes pour over everything.
    paintBackdrop (g, canvas, colours);
    paintPot (g, canvas, colours);
    paintInsideLiquid (g, canvas, colours);
    paintAbove (g, canvas, colours);

    for (const auto& splash : splashes)
        paintSplash (g, canvas, splash);
}

void CauldronComponent::paintBackdrop (juce::Graphics& g, const CauldronCanvas& c, const LiquidColours& colours) const
{
    const float s = c.scale;
    const auto centre = c.point (170.0f, 150.0f);

    g.setColour (Palette::gold.withAlpha (0.10f));
    strokeCircle (g, centre, 150.0f * s, 1.0f);
    g.setColour (Palette::gold.withAlpha (0.06f));
    strokeCircle (g, centre, 172.0f * s, 1.0f);

    // Three symbols turning slowly round the halo, clockwise from straight up.
    g.setColour (Palette::gold.withAlpha (0.5f));
    for (int k = 0; k < 3; ++k)
    {
        // 2.094 is a third of a turn in radians, which spaces the symbols evenly. Their radius of
        // 161 lies midway between the rings at 150 and 172.
        const float a = 2.094f * (float) k + 0.12f * animTime;
        const juce::Point<float> p (centre.x + 161.0f * s * std::sin (a), centre.y - 161.0f * s * std::cos (a));

        if (k == 0)
        {
            strokeCircle (g, p, 4.0f, 1.0f);
            fillCircle (g, p, 1.2f);
        }
        else if (k == 1)
        {
            juce::Path crescent;
            // The arc runs from 0.5 to 4.6 radians clockwise from the top, leaving about a third
            // of the circle open.
            crescent.addCentredArc (p.x, p.y, 4.0f, 4.0f, 0.0f, 0.5f, 4.6f, true);
            g.strokePath (crescent, juce::PathStrokeType (1.2f));
        }
        else
        {
            juce::Path diamond;
            diamond.addQuadrilateral (p.x, p.y - 4.0f, p.x + 4.0f, p.y, p.x, p.y + 4.0f, p.x - 4.0f, p.y);
            g.strokePath (diamond, juce::PathStrokeType (1.1f));
        }
    }

    // Breathes between 0.08 and 0.24 at rest and reaches at most 0.54 on a full pulse.
    const float glowAlpha = 0.16f + 0.08f * std::sin (1.85f * animTime) + 0.3f * pulseLevel;
    // The second point serves to set the radius. It is the corner of the ellipse's box, about 237
    // units away, so the glow has not quite faded where the ellipse cuts it off.
    g.setGradientFill (juce::ColourGradient (colours.mixColour.withAlpha (glowAlpha), c.point (170.0f, 168.0f),
                                             juce::Colours::transparentBlack, c.point (-40.0f, 58.0f), true));
    g.fillEllipse (c.rect (-40.0f, 58.0f, 420.0f, 220.0f));
}

void CauldronComponent::paintPot (juce::Graphics& g, const CauldronCanvas& c, const LiquidColours& colours) const
{
    const float s = c.scale;
    const auto t = c.transform();

    juce::Path handle;
    handle.startNewSubPath (64.0f, 78.0f);
    handle.cubicTo (96.0f, 6.0f, 244.0f, 6.0f, 276.0f, 78.0f);
    // The path is scaled before it is stroked, so the line width has to be multiplied by the scale
    // separately. The other stroked paths of the pot do the same.
    handle.applyTransform (t);
    g.setColour (Palette::potHandle);
    g.strokePath (handle, roundStroke (4.0f * s));

    g.setColour (Palette::potRivet);
    g.fillEllipse (c.rect (59.0f, 73.0f, 10.0f, 10.0f));
    g.fillEllipse (c.rect (271.0f, 73.0f, 10.0f, 10.0f));

    juce::Path legs;
    legs.addQuadrilateral (118.0f, 262.0f, 104.0f, 288.0f, 92.0f, 283.0f, 110.0f, 258.0f);
    legs.addQuadrilateral (222.0f, 262.0f, 236.0f, 288.0f, 248.0f, 283.0f, 230.0f, 258.0f);
    legs.addTriangle (170.0f, 274.0f, 160.0f, 292.0f, 180.0f, 292.0f);
    legs.applyTransform (t);
    g.setColour (Palette::potLeg);
    g.fillPath (legs);

    // The outline mirrors about x = 170, each pair of x values adding up to 340 (56 and 284, 16
    // and 324), so a change on one side needs its match on the other. It is filled after the legs
    // and covers their tops.
    juce::Path pot;
    pot.startNewSubPath (56.0f, 80.0f);
    pot.cubicTo (16.0f, 132.0f, 20.0f, 224.0f, 96.0f, 260.0f);
    pot.quadraticTo (170.0f, 284.0f, 244.0f, 260.0f);
    pot.cubicTo (320.0f, 224.0f, 324.0f, 132.0f, 284.0f, 80.0f);
    pot.closeSubPath();
    pot.applyTransform (t);
    g.setColour (Palette::potFill);
    g.fillPath (pot);
    g.setColour (Palette::potEdge);
    g.strokePath (pot, juce::PathStrokeType (1.5f * s));

    juce::Path shine;
    shine.startNewSubPath (76.0f, 96.0f);
    shine.cubicTo (46.0f, 138.0f, 50.0f, 210.0f, 104.0f, 244.0f);
    shine.applyTransform (t);
    g.setColour (Palette::text.withAlpha (0.1f));
    g.strokePath (shine, roundStroke (3.0f * s));

    g.setColour (Palette::potEdge);
    g.drawEllipse (c.rect (42.0f, 48.0f, 256.0f, 60.0f), 2.0f * s);

    g.setColour (Palette::potMouth);
    g.fillEllipse (c.rect (50.0f, 54.0f, 240.0f, 52.0f));

    // A radial gradient lit from the upper left, with a radius of about 146 units: the middle
    // shade sits some 80 units out, and the deep one is nearly reached at the right edge.
    juce::ColourGradient liquid (colours.top, c.point (140.0f, 67.0f), colours.deep, c.point (282.0f, 101.0f), true);
    liquid.addColour (0.55, colours.mid);
    g.setGradientFill (liquid);
    g.fillEllipse (c.rect (58.0f, 59.0f, 224.0f, 42.0f));
}

void CauldronComponent::paintInsideLiquid (juce::Graphics& g, const CauldronCanvas& c, const LiquidColours& colours) const
{
    const float s = c.scale;
    // Restores the clip on return. Without it, the rim, steam and splashes painted later would be
    // cut to the liquid's surface.
    const juce::Graphics::ScopedSaveState saved (g);

    juce::Path surface;
    // The same ellipse that paintPot fills with liquid; the two must change together.
    surface.addEllipse (c.rect (58.0f, 59.0f, 224.0f, 42.0f));
    g.reduceClipRegion (surface);

    g.setColour (Palette::text.withAlpha (0.1f));
    g.fillEllipse (c.rect (90.0f + 22.0f * std::sin (0.9f * animTime), 61.0f, 150.0f, 15.0f));

    paintLayers (g, c);

    g.setColour (colours.top.brighter (0.8f).withAlpha (0.45f));
    for (const auto& bubble : bubbles)
    {
        // Maps the unit position to x 74 to 266 and y 63 to 95. A y of 0 is the top, where the
        // timer sends the bubble back down; the sway of 2 is in pixels.
        const juce::Point<float> centre (c.originX + (74.0f + 192.0f * bubble.x) * s + 2.0f * std::sin (2.0f * animTime + bubble.phase),
                                         c.originY + (63.0f + 32.0f * bubble.y) * s);
        fillCircle (g, centre, 1.6f * bubble.size * s);
    }
}

void CauldronComponent::paintLayers (juce::Graphics& g, const CauldronCanvas& c) const
{
    const float s = c.scale;
    // One display length serves all slots, so the layers share a time scale.
    const double displayMs = processor.getDisplayLengthMs();
    // At least one column, since the scaled width can fall below a pixel.
    const int numColumns = juce::jmax (1, (int) (196.0f * s));
    const float x0 = c.originX + 72.0f * s;
    const float axis = c.originY + 80.0f * s;
    const int active = processor.getNumActiveSlots();

    for (int slot = 0; slot < active; ++slot)
    {
        const auto& overview = processor.getOverview (slot);
        const auto info = processor.getSlotInfo (slot);

        if (overview.empty() || info.numSamples == 0 || processor.getSampleName (slot).isEmpty())
            continue;

        // Moved over halfway towards the text colour, because the liquid is itself tinted by the
        // slot colours and a plain one would be hard to see.
        g.setColour (juce::Colour (slotIdentities[(size_t) slot].colour).interpolatedWith (Palette::text, 0.55f).withAlpha (0.75f));
        forEachLayerBar (overview, info, displayMs, numColumns, s, [&] (int column, float half)
        {
            // Bars are 1.4 pixels wide at a spacing of one pixel, so neighbours overlap without
            // gaps. Each reaches equally far above and below the axis.
            g.fillRect (x0 + (float) column, axis - half, 1.4f, 2.0f * half);
        });
    }
}

void CauldronComponent::paintAbove (juce::Graphics& g, const CauldronCanvas& c, const LiquidColours& colours) const
{
    const float s = c.scale;
    const float ox = c.originX, oy = c.originY;

    g.setColour (Palette::gold.withAlpha (0.3f * pulseLevel));
    g.drawEllipse (c.rect (48.0f, 52.0f, 244.0f, 56.0f), 5.0f * s);
    g.setColour (Palette::gold.withAlpha (0.8f + 0.2f * pulseLevel));
    g.drawEllipse (c.rect (50.0f, 54.0f, 240.0f, 52.0f), 2.0f * s);

    for (int i = 0; i < 3; ++i)
    {
        const float fi = (float) i;
        // Different periods (4.5, 4.85 and 5.2) and offsets keep the three wisps out of step.
        const float u = unitFraction (animTime / (4.5f + 0.35f * fi) + 0.33f * fi);
        const float x = ox + (140.0f + 30.0f * fi) * s + 4.0f * std::sin (1.1f * animTime + fi);
        const float top = oy + (4.0f - 26.0f * u) * s;
        // The half sine makes a wisp fully transparent at both ends of its cycle, which hides the
        // jump back to the start.
        g.setGradientFill (juce::ColourGradient (Palette::text.withAlpha (0.22f * std::sin (juce::MathConstants<float>::pi * u)),
                                                 x, top + 44.0f * s,
                                                 juce::Colours::transparentBlack, x, top, false));
        g.fillRect (x - 1.0f, top, 2.0f, 44.0f * s);
    }

    for (int i = 0; i < 4; ++i)
    {
        const float fi = (float) i;
        const float u = unitFraction (animTime / (3.2f + 0.3f * fi) + 0.27f * fi);
        // The factor fi - 2 fans the embers out: the first drifts 16 units left, the third goes
        // straight up and the last 8 right. They fade to nothing at the top, before they start
        // again.
        const juce::Point<float> centre (ox + (120.0f + 32.0f * fi) * s + 8.0f * s * (fi - 2.0f) * u,
                                         oy + (68.0f - 70.0f * u) * s);
        const float r = 1.6f * (i % 2 == 0 ? 1.6f : 1.1f) * s;
        g.setColour (Palette::ember.withAlpha (0.3f * (1.0f - u)));
        fillCircle (g, centre, 2.4f * r);
        g.setColour (Palette::ember.withAlpha (0.9f * (1.0f - u)));
        fillCircle (g, centre, r);
    }

    // The same threshold as in computeLiquidColours, so this floating mark appears exactly when
    // the liquid is tinted.
    if (colours.totalMix > 0.01f)
    {
        const juce::Point<float> centre (ox + 170.0f * s, oy + 22.0f * s + 4.0f * s * std::sin (1.6f * animTime));
        const float radius = 12.6f * s;
        g.setColour (Palette::gold.withAlpha (0.18f));
        fillCircle (g, centre, 2.0f * radius);
        g.setColour (Palette::gold);
        strokeCircle (g, centre, radius, 1.5f);
        fillCircle (g, centre, 2.2f);
    }
}

// Plays by age alone: the flask fades in until 0.3, the stream runs from 0.28 to 0.95, the surface
// glows from 0.5 to 1.3, the variant's effect runs from 0.55 to 1.4 and the flask is gone at 1.5.
// The landing at 0.58 in timerCallback is timed to this, so shift them together.
void CauldronComponent::paintSplash (juce::Graphics& g, const CauldronCanvas& c, const Splash& splash) const
{
    const float s = c.scale;
    const float ox = c.originX, oy = c.originY;
    const float a = splash.age;
    const auto colour = splash.colour;
    const auto centre = c.point (170.0f, 150.0f);

    const float h = juce::jlimit (0.0f, 1.0f, a / 0.3f);
    // Smoothstep, which starts and ends gently: age 0.15 gives h = 0.5 and appear = 0.5.
    const float appear = (3.0f - 2.0f * h) * h * h;
    const float fade = 1.0f - juce::jlimit (0.0f, 1.0f, (a - 1.1f) / 0.4f);
    const float vis = juce::jmin (appear, fade);

    if (vis > 0.01f)
    {
        juce::Path flask;
        flask.startNewSubPath (15.0f, 4.0f);
        flask.lineTo (15.0f, 22.0f);
        flask.lineTo (6.0f, 46.0f);
        flask.quadraticTo (5.0f, 50.0f, 10.0f, 50.0f);
        flask.lineTo (30.0f, 50.0f);
        flask.quadraticTo (35.0f, 50.0f, 34.0f, 46.0f);
        flask.lineTo (25.0f, 22.0f);
        // The path stays open across the neck, so the stroke leaves the mouth without a line while
        // the fill still closes it.
        flask.lineTo (25.0f, 4.0f);

        juce::Path contents;
        contents.addQuadrilateral (9.5f, 40.0f, 30.5f, 40.0f, 28.0f, 49.0f, 12.0f, 49.0f);

        // The flask hangs above the pot and tips over to pour as it fades in.
        const float unit = 1.15f * s;
        // Scaling comes first, so the pivot at the middle of the neck is given in scaled units.
        // The tilt reaches about 66 degrees anticlockwise and returns to upright as the fade runs
        // out.
        const auto tip = juce::AffineTransform::scale (unit)
                             .rotated (-1.15f * appear * fade, 20.0f * unit, 8.0f * unit)
                             .translated (ox + 150.0f * s, oy + 6.0f * s);
        flask.applyTransform (tip);
        contents.applyTransform (tip);

        // The contents go first so that the tinted glass and its outline lie over them.
        g.setColour (colour.withAlpha (0.9f * vis));
        g.fillPath (contents);
        g.setColour (Palette::background.withAlpha (0.6f * vis));
        g.fillPath (flask);
        g.setColour (Palette::text.withAlpha (vis));
        g.strokePath (flask, roundStroke (1.44f * unit));
    }

    if (a > 0.28f && a < 0.95f)
    {
        // Ramps up over 0.1, holds 0.9 from 0.38 to 0.80 and ramps down over 0.15; at age 0.33 it
        // is 0.5 * 1 * 0.9 = 0.45.
        const float p = juce::jmin ((a - 0.28f) / 0.1f, 1.0f) * juce::jmin ((0.95f - a) / 0.15f, 1.0f) * 0.9f;
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (p), ox + 172.0f * s, oy + 44.0f * s,
                                                 colour.withAlpha (0.0f), centre.x, oy + 78.0f * s, false));
        g.fillRect (centre.x - 1.5f * s, oy + 44.0f * s, 3.0f * s, 34.0f * s);
    }

    if (a > 0.5f && a < 1.3f)
    {
        // A half sine over the 0.8 between the two limits, peaking at age 0.9. Changing a limit
        // means changing the divisor too.
        const float rise = std::sin (juce::MathConstants<float>::pi * (a - 0.5f) / 0.8f);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.45f * rise), centre.x, oy + 78.0f * s,
                                                 juce::Colours::transparentBlack, ox + 245.0f * s, oy + 78.0f * s, true));
        g.fillEllipse (c.rect (95.0f, 60.0f, 150.0f, 40.0f));
    }

    const float progress = juce::jlimit (0.0f, 1.0f, (a - 0.55f) / 0.85f);
    // Both ends are left out, so the effect is called with a progress strictly between 0 and 1;
    // age 0.975 gives 0.5.
    if (progress > 0.0f && progress < 1.0f)
        paintSplashEffect (g, c, splash, progress);
}

void CauldronComponent::paintSplashEffect (juce::Graphics& g, const CauldronCanvas& c, const Splash& splash, float gp)
{
    const float s = c.scale;
    const auto colour = splash.colour;

    switch (splash.variant)
    {
        case 0: // puffs
        {
            const float radius = (10.0f + 26.0f * gp) * s;
            const float y = 62.0f - 18.0f * gp;
            const float alpha = 0.4f * (1.0f - gp);
            fillRadialCircle (g, c.point (150.0f, y), radius, Palette::text.withAlpha (alpha));
            fillRadialCircle (g, c.point (190.0f, y), radius, Palette::text.withAlpha (alpha));
            // The coloured puff is drawn last, over the two pale ones.
            fillRadialCircle (g, c.point (170.0f, y), radius, colour.withAlpha (alpha));
            break;
        }
        case 1: // ripples
        {
            const auto centre = c.point (170.0f, 80.0f);
            for (int i = 0; i < 3; ++i)
            {
                // Each ring starts 0.18 after the one before and takes 0.7 to spread. The third is
                // at q = 0.91 when the effect ends, but its alpha is then about 0.06, so the cut
                // hardly shows.
                const float q = juce::jmin ((gp - 0.18f * (float) i) / 0.7f, 1.0f);
                if (q <= 0.0f)
                    continue;

                const float e = 0.25f + 0.75f * q;
                const float w = 120.0f * s * e, h = 34.0f * s * e;
                g.setColour ((i == 2 ? Palette::gold : colour).withAlpha (0.7f * (1.0f - q)));
                g.drawEllipse (centre.x - w / 2.0f, centre.y - h / 2.0f, w, h, 1.4f);
            }
            break;
        }
        case 2: // droplets
        {
            // Sideways travel is linear and height follows a half sine, so the droplets fly in
            // arcs that peak halfway and come back to the surface at y 78 as they fade out.
            const float m = std::sin (juce::MathConstants<float>::pi * gp);
            g.setColour (colour.withAlpha (0.9f * (1.0f - gp)));
            const float radius = 2.6f * s;
            fillCircle (g, c.point (170.0f - 46.0f * gp, 78.0f - 30.0f * m), radius);
            fillCircle (g, c.point (170.0f - 24.0f * gp, 78.0f - 48.0f * m), radius);
            fillCircle (g, c.point (170.0f + 6.0f * gp, 78.0f - 54.0f * m), radius);
            fillCircle (g, c.point (170.0f + 28.0f * gp, 78.0f - 46.0f * m), radius);
            fillCircle (g, c.point (170.0f + 48.0f * gp, 78.0f - 28.0f * m), radius);
            break;
        }
        // Takes variant 3 and any other value not handled above.
        default: // sparkles
        {
            static constexpr float points[5][2] = { { 130.0f, 58.0f }, { 200.0f, 54.0f }, { 160.0f, 44.0f },
                                                    { 212.0f, 66.0f }, { 148.0f, 70.0f } };
            for (int i = 0; i < 5; ++i)
            {
                // The stars start 0.08 apart. The last begins at 0.32 and is at q = 0.91 when the
                // effect ends, already small and faint.
                const float q = juce::jmin ((gp - 0.08f * (float) i) / 0.75f, 1.0f);
                if (q <= 0.0f)
                    continue;

                // At q = 1 the single-precision sine of pi is a hair below zero: no star.
                const float n = juce::jmax (0.0f, std::sin (juce::MathConstants<float>::pi * q));
                juce::Path star;
                star.addStar (c.point (points[i][0], points[i][1]), 4, 2.2f * s * n, 6.5f * s * n, 0.0f);
                g.setColour ((i % 2 == 0 ? colour : Palette::gold).withAlpha (0.9f * n));
                g.fillPath (star);
            }
            break;
        }
    }
}
