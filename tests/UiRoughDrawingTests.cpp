/*
 * Checks the rough drawing code at three levels: the noise that supplies the jitter, the paths
 * displaced by it, and the pictures painted from those paths. Paths are flattened to lists of end
 * points, so counts, corners and displacements can be compared as plain numbers. Pictures are
 * painted on clear images and judged by single pixels, by colour within a tolerance, or in full
 * against JUCE's own convolution. Several expected positions are computed from noiseLattice itself
 * and so follow a changed hash; the table of fixed lattice values is what pins the hash down.
 */
#include "TestSupport.h"

#include "ui/Palette.h"
#include "ui/RoughDrawing.h"

#include <array>
#include <climits>

namespace
{
// The type has to travel with the point: a closePath element has no point of its own, so readers
// must check the type before they use the coordinates.
struct PathElement
{
    juce::Path::Iterator::PathElementType type;
    juce::Point<float> point;
};

/** Every element of a path with its end point. */
std::vector<PathElement> elementsOf (const juce::Path& path)
{
    std::vector<PathElement> out;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        // The iterator keeps a segment's end in a different pair for each type: x1, y1 for starts
        // and lines, x2, y2 for quadratics, x3, y3 for cubics. Control points of curves are
        // dropped.
        juce::Point<float> p (it.x1, it.y1);
        if (it.elementType == juce::Path::Iterator::quadraticTo) p = { it.x2, it.y2 };
        if (it.elementType == juce::Path::Iterator::cubicTo)     p = { it.x3, it.y3 };
        out.push_back ({ it.elementType, p });
    }
    return out;
}

/** The emitted points (start and line elements) of a polyline path. */
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> out;
    for (const auto& e : elementsOf (path))
        if (e.type == juce::Path::Iterator::startNewSubPath || e.type == juce::Path::Iterator::lineTo)
            out.push_back (e.point);
    return out;
}

bool closes (const juce::Path& path)
{
    // Only the last element counts, so a path of several sub-paths is judged by its final one. The
    // empty test must come first, because back() on an empty vector is undefined.
    const auto elements = elementsOf (path);
    return ! elements.empty() && elements.back().type == juce::Path::Iterator::closePath;
}

juce::Image paint (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    // The last argument clears the image, so unpainted pixels have alpha 0 and can be told from
    // ink.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // The loops follow the bounds of the first image alone, so callers must pass two images of
    // equal size.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

bool hueNear (juce::Colour pixel, juce::Colour ink, int tolerance)
{
    // Alpha is left out, so a faint pixel can still match its ink; callers test opacity
    // separately. The channels are promoted to int before the subtraction, so a negative
    // difference does not wrap.
    return std::abs (pixel.getRed() - ink.getRed()) <= tolerance
        && std::abs (pixel.getGreen() - ink.getGreen()) <= tolerance
        && std::abs (pixel.getBlue() - ink.getBlue()) <= tolerance;
}
} // namespace

TEST (UiRoughNoise, LatticeHashIsExactAndBounded)
{
    // Values worked out independently from the 32-bit hash.
    const struct { int32_t seed, i; int lattice; } cases[] = {
        { 0, 0, 0 }, { 1, 0, 29142 }, { 3, 5, 50155 }, { -7, 123456, 57962 },
        { INT_MIN, -1, 29595 }, { INT_MAX, INT_MAX, 48113 }, { 19, 4, 30738 },
    };

    // The scaling maps 0 to -1 and 65535 to 1; 29142, for example, becomes about -0.111.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (noiseLattice (c.seed, c.i), (float) c.lattice / 32767.5f - 1.0f) << c.seed << ", " << c.i;

    for (int32_t seed : { 0, 1, 17, -5, INT_MIN, INT_MAX })
        for (int32_t i = -300; i < 300; ++i)
        {
            // The same call is repeated below because the noise must not depend on earlier calls;
            // otherwise a shape would change each time it is built.
            const float v = noiseLattice (seed, i);
            ASSERT_GE (v, -1.0f);
            ASSERT_LE (v, 1.0f);
            ASSERT_EQ (v, noiseLattice (seed, i));
        }
}

TEST (UiRoughNoise, ValueNoiseMeetsTheLatticeAtWholePositions)
{
    for (int32_t seed : { 3, 19, -40 })
    {
        // The comparison is exact: at a whole position the neighbouring lattice value must
        // contribute nothing, not even a rounding error.
        for (int t = -5; t <= 5; ++t)
            EXPECT_EQ (valueNoise (seed, (float) t), noiseLattice (seed, t));

        // Half way between two lattice points the smoothstep weight is exactly one half.
        EXPECT_FLOAT_EQ (valueNoise (seed, 2.5f), 0.5f * (noiseLattice (seed, 2) + noiseLattice (seed, 3)));
        // Negative positions must round down, not towards zero: -0.5 lies between lattice points
        // -1 and 0, with weight 3 * 0.25 - 2 * 0.125 = 0.5.
        EXPECT_FLOAT_EQ (valueNoise (seed, -0.5f), 0.5f * (noiseLattice (seed, -1) + noiseLattice (seed, 0)));

        for (float t = -10.0f; t < 10.0f; t += 0.137f)
        {
            EXPECT_GE (valueNoise (seed, t), -1.0f);
            EXPECT_LE (valueNoise (seed, t), 1.0f);
        }
    }
}

TEST (UiRoughShapes, RectanglePointsAndFixedCorners)
{
    const juce::Rectangle<float> area (10.0f, 20.0f, 100.0f, 40.0f);
    // The step of 14 gives 100 / 14 = 7.1, so 7 segments, and 40 / 14 = 2.9, so 2. Each edge
    // contributes its starting corner and its inner points, which puts the corners at indices 0,
    // 7, 9 and 16.
    const auto path = roughRectangle (area, 5, 1.2f, 14.0f);
    const auto points = pointsOf (path);

    // 7 on each long edge, 2 on each short one.
    ASSERT_EQ (points.size(), 18u);
    EXPECT_TRUE (closes (path));
    EXPECT_EQ (points[0], area.getTopLeft());
    EXPECT_EQ (points[7], area.getTopRight());
    EXPECT_EQ (points[9], area.getBottomRight());
    EXPECT_EQ (points[16], area.getBottomLeft());

    // The jitter moves points only along each edge's normal and by at most the amplitude.
    for (size_t k = 1; k < 7; ++k)
    {
        EXPECT_NEAR (points[k].x, 10.0f + 100.0f * (float) k / 7.0f, 1.0e-4f);
        EXPECT_LE (std::abs (points[k].y - 20.0f), 1.2f);
    }
    // The bound above would also hold for a shape with no jitter at all, so at least one inner
    // point must really have left the edge.
    bool moved = false;
    for (size_t k = 1; k < 7; ++k)
        moved = moved || points[k].y != 20.0f;
    EXPECT_TRUE (moved);

    EXPECT_EQ (pointsOf (roughRectangle (area, 5, 1.2f, 14.0f)), points); // same seed, same shape
    EXPECT_NE (pointsOf (roughRectangle (area, 6, 1.2f, 14.0f)), points);
}

TEST (UiRoughShapes, LinePointCountsAndDisplacedEnds)
{
    // The line is 20 long and has at least two segments: a step of 5 gives 4 segments and 5
    // points, while steps of 12 and 100 both end at the minimum of 3 points.
    const struct { float step; size_t points; } cases[] = { { 12.0f, 3 }, { 5.0f, 5 }, { 2.0f, 11 }, { 100.0f, 3 } };

    for (const auto& c : cases)
    {
        const auto path = roughLine ({ 0.0f, 0.0f }, { 20.0f, 0.0f }, 19, 0.9f, c.step);
        EXPECT_EQ (pointsOf (path).size(), c.points) << "step " << c.step;
        EXPECT_FALSE (closes (path));
    }

    // Unlike the corners of a rectangle, the ends of a line are jittered. This line runs along x,
    // so its normal is the y axis and the x of both ends stays put.
    const auto points = pointsOf (roughLine ({ 0.0f, 0.0f }, { 20.0f, 0.0f }, 19, 0.9f, 12.0f));
    EXPECT_FLOAT_EQ (points.front().x, 0.0f);
    EXPECT_FLOAT_EQ (points.front().y, noiseLattice (19, 0) * 0.9f); // the start is displaced too
    EXPECT_FLOAT_EQ (points.back().x, 20.0f);
    EXPECT_NE (points.back().y, 0.0f);
}

TEST (UiRoughShapes, ZeroAmplitudeGivesStraightSubdividedShapes)
{
    const juce::Rectangle<float> area (3.0f, 4.0f, 100.0f, 40.0f);
    // Without jitter each point must keep the exact coordinate of its edge: x of 3 or 3 + 100, or
    // y of 4 or 4 + 40.
    for (const auto& p : pointsOf (roughRectangle (area, 9, 0.0f, 14.0f)))
        EXPECT_TRUE (p.x == 3.0f || p.x == 103.0f || p.y == 4.0f || p.y == 44.0f) << p.x << ", " << p.y;

    // A 3-4-5 triangle makes the length exactly 50, so a step of 10 gives 5 segments, each
    // advancing by (6, 8).
    const auto diagonal = pointsOf (roughLine ({ 0.0f, 0.0f }, { 30.0f, 40.0f }, 9, 0.0f, 10.0f));
    ASSERT_EQ (diagonal.size(), 6u);
    for (size_t i = 0; i < diagonal.size(); ++i)
    {
        EXPECT_NEAR (diagonal[i].x, 6.0f * (float) i, 1.0e-4f);
        EXPECT_NEAR (diagonal[i].y, 8.0f * (float) i, 1.0e-4f);
    }
}

TEST (UiRoughShapes, DegenerateGeometryStaysFinite)
{
    // An empty path passes too, since there is no point in it to reject.
    const auto finite = [] (const juce::Path& path)
    {
        for (const auto& p : pointsOf (path))
            if (! std::isfinite (p.x) || ! std::isfinite (p.y))
                return false;
        return true;
    };

    // Edges of zero length have no direction, so normalising them blindly would divide zero by
    // zero and put NaN into the path.
    EXPECT_TRUE (finite (roughRectangle ({ 5.0f, 5.0f, 0.0f, 0.0f }, 1, 1.2f, 14.0f)));
    EXPECT_TRUE (finite (roughRectangle ({ 5.0f, 5.0f, 30.0f, 0.0f }, 1, 1.2f, 14.0f)));
    EXPECT_TRUE (finite (roughLine ({ 7.0f, 7.0f }, { 7.0f, 7.0f }, 1, 0.9f, 12.0f)));
    // Here the step is zero, and 50 / 0 yields no usable segment count.
    EXPECT_TRUE (finite (roughLine ({ 0.0f, 0.0f }, { 50.0f, 0.0f }, 1, 0.9f, 0.0f)));
}

TEST (UiRoughShapes, WobbleBendsEveryPointAndKeepsTheElements)
{
    juce::Path source;
    source.startNewSubPath (10.0f, 10.0f);
    source.lineTo (50.0f, 12.0f);
    source.quadraticTo (60.0f, 30.0f, 40.0f, 40.0f);
    source.cubicTo (30.0f, 45.0f, 20.0f, 35.0f, 12.0f, 30.0f);
    source.closeSubPath();
    source.addEllipse (70.0f, 10.0f, 20.0f, 20.0f);

    // Zero amplitudes must reproduce the path exactly, curves and closes included.
    const auto copy = wobblePath (source, 17, 0.0f, 0.0f);
    EXPECT_TRUE (copy == source);

    const auto bent = wobblePath (source, 17, 2.0f, 1.4f);
    const auto before = elementsOf (source);
    const auto after = elementsOf (bent);
    ASSERT_EQ (before.size(), after.size());

    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ (before[i].type, after[i].type);
        if (before[i].type == juce::Path::Iterator::closePath)
            continue;

        // Both offsets are taken from the original point, so the bent x must not feed into the y
        // formula. With seed 17, (10, 10) moves to about (8.34, 9.91).
        const auto p = before[i].point;
        EXPECT_FLOAT_EQ (after[i].point.x, p.x + 2.0f * std::sin (0.012f * p.x + 0.075f * p.y + 17.0f));
        EXPECT_FLOAT_EQ (after[i].point.y, p.y + 1.4f * std::sin (0.04f * p.x + 0.02f * p.y + 0.7f * 17.0f));
    }
}

TEST (UiRoughPictures, RingsCycleInksAndFadeOutwards)
{
    const auto image = makeRingsImage (760, 9, 3);
    ASSERT_EQ (image.getWidth(), 760);
    ASSERT_EQ (image.getHeight(), 760);
    EXPECT_TRUE (image.hasAlphaChannel());

    const float c = 380.0f;
    // Rings are 380 / 9 = 42.2 pixels apart, and the jitter reaches 42.2 * 0.3 * 0.9 = 11.4 pixels
    // either way, so neighbouring rings cannot cross.
    const float jitter = (c / 9.0f) * 0.3f * 0.9f;
    const auto ringPixel = [&] (int i)
    {
        // Where ring i crosses the positive x axis.
        const float r = (float) (i + 1) * c / 9.0f + noiseLattice (3 + i, 0) * jitter;
        return image.getPixelAt (juce::roundToInt (c + r), 380);
    };

    const juce::Colour inks[] = { Palette::magenta, Palette::purple, Palette::bronze };
    for (int i = 0; i < 3; ++i)
    {
        const auto pixel = ringPixel (i);
        EXPECT_GT (pixel.getAlpha(), 200) << "ring " << i;
        EXPECT_TRUE (hueNear (pixel, inks[i], 12)) << "ring " << i << ": " << pixel.toDisplayString (true);
    }

    // Ring 3 starts the cycle of three inks again.
    EXPECT_TRUE (hueNear (ringPixel (3), Palette::magenta, 12));
    EXPECT_LT (ringPixel (7).getAlpha(), 90);  // (1 - 8/9) / 0.45 = 0.25 before the blur

    // The outermost ring is invisible: nothing shows beyond the reach of ring 7.
    for (int angle = 0; angle < 360; angle += 15)
    {
        // Ring 7 has a base radius of 337.8 and reaches 349.2 at most with its jitter, so the
        // circle of radius 372 lies well outside its stroke and blur.
        const float a = juce::degreesToRadians ((float) angle);
        const auto pixel = image.getPixelAt (juce::roundToInt (c + 372.0f * std::cos (a)), juce::roundToInt (c + 372.0f * std::sin (a)));
        EXPECT_LE (pixel.getAlpha(), 2) << angle;
    }

    // The centre lies inside the innermost ring and stays clear.
    EXPECT_EQ (image.getPixelAt (380, 380).getAlpha(), 0);
}

namespace
{
/** JUCE's own convolution of an image with itself as source and destination. */
juce::Image convolvedByJuce (const juce::Image& source, const juce::ImageConvolutionKernel& kernel)
{
    // A juce::Image is a handle to shared pixels, so without the deep copy the convolution would
    // overwrite the caller's source.
    auto image = source.createCopy();
    kernel.applyToImage (image, image, image.getBounds());
    return image;
}

/** Patches of random pixels on clear ground, some of them saturated. */
juce::Image patchyImage (int w, int h, juce::int64 seed)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random (seed);
    juce::Graphics g (image);
    for (int i = 0; i < 12; ++i)
    {
        // Random alpha gives partly transparent patches, so the convolution is tested on all four
        // channels.
        g.setColour (juce::Colour ((juce::uint32) random.nextInt()).withAlpha (random.nextFloat()));
        g.fillEllipse (random.nextFloat() * (float) w, random.nextFloat() * (float) h,
                       1.0f + random.nextFloat() * (float) w / 3.0f, 1.0f + random.nextFloat() * (float) h / 3.0f);
    }
    for (int i = 0; i < w * h / 20; ++i)
        image.setPixelAt (random.nextInt (w), random.nextInt (h), juce::Colour ((juce::uint32) random.nextInt()));
    return image;
}
} // namespace

TEST (UiRoughPictures, FastConvolutionGivesJucesBytes)
{
    juce::ImageConvolutionKernel gaussian (7);
    gaussian.createGaussianBlur (2.5f);

    // Weights summing above one push bright pixels past 255, which must clamp alike.
    juce::ImageConvolutionKernel heavy (5);
    // The 25 weights average 0.1, so their sum is around 2.5. The fixed seed keeps the kernel the
    // same from run to run.
    juce::Random random (11);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            heavy.setKernelValue (x, y, random.nextFloat() * 0.2f);

    // The first sizes are smaller than a kernel in one or both directions, so the window overhangs
    // opposite edges at once.
    const struct { int w, h; } sizes[] = { { 1, 1 }, { 3, 2 }, { 6, 9 }, { 61, 47 }, { 130, 17 } };

    for (const auto* kernel : { &gaussian, &heavy })
        for (const auto& size : sizes)
        {
            const auto source = patchyImage (size.w, size.h, size.w * 31 + size.h);
            auto fast = source.createCopy();
            convolveInPlace (fast, *kernel);
            EXPECT_EQ (testing_support::imageDifference (fast, convolvedByJuce (source, *kernel)), "")
                << size.w << " x " << size.h << ", kernel of " << kernel->getKernelSize();
        }
}

TEST (UiRoughPictures, RingsImageIsTheStrokesBlurredByJuce)
{
    juce::ImageConvolutionKernel blur (7);
    blur.createGaussianBlur (2.5f);

    // The arguments are size, ring count and seed. The second set adds an odd size, which has no
    // whole centre pixel, and a negative seed.
    for (const auto& args : { std::array<int, 3> { 760, 9, 3 }, std::array<int, 3> { 301, 4, -5 } })
    {
        const auto rings = makeRingsImage (args[0], args[1], args[2]);
        EXPECT_EQ (testing_support::imageDifference (rings, convolvedByJuce (drawRingStrokes (args[0], args[1], args[2]), blur)), "")
            << args[0] << " px, " << args[1] << " rings";
    }
}

TEST (UiRoughPictures, SharedRingsImageIsMadeOncePerSize)
{
    // JUCE's == on images compares the identity of the pixel data, not its content, so a second
    // image made alike would fail the next check.
    const auto first = sharedRingsImage (760, 9, 3);
    EXPECT_TRUE (first == sharedRingsImage (760, 9, 3)) << "the same pixel data for the same arguments";
    EXPECT_EQ (testing_support::imageDifference (first, makeRingsImage (760, 9, 3)), "");

    const auto other = sharedRingsImage (200, 9, 3);
    EXPECT_FALSE (other == first);
    EXPECT_EQ (other.getWidth(), 200);
}

TEST (UiRoughPictures, CardIsPanelFilledWithAMagentaOffsetOutline)
{
    const auto image = paint (200, 120, [] (juce::Graphics& g) { drawRoughCard (g, { 20.0f, 20.0f, 150.0f, 80.0f }, 5, 4.0f, 0.55f); });

    // (95, 60) is the centre of the card: 20 + 150 / 2 and 20 + 80 / 2.
    EXPECT_EQ (image.getPixelAt (95, 60).getARGB(), Palette::panel.getARGB());
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);

    bool offsetInk = false;
    // The card's right edge is at x = 170, so ink found here belongs to the offset outline. Jitter
    // shifts the exact column, so one match in the range is enough.
    for (int x = 171; x <= 178; ++x)
        offsetInk = offsetInk || (image.getPixelAt (x, 60).getAlpha() > 40 && hueNear (image.getPixelAt (x, 60), Palette::magenta, 16));
    EXPECT_TRUE (offsetInk);
}

TEST (UiRoughPictures, OrnamentsKeepTheirShape)
{
    const auto drip = [] (float x, float size)
    {
        return paint (140, 90, [=] (juce::Graphics& g) { drawOrnament (g, x, 10.0f, size, Palette::magenta); });
    };

    EXPECT_TRUE (sameImages (drip (62.0f, 34.0f), drip (62.0f, 34.0f)));
    EXPECT_FALSE (sameImages (drip (62.0f, 34.0f), drip (63.0f, 34.0f)));

    // The drip hangs below its anchor and reaches about its size.
    const auto image = drip (62.0f, 34.0f);
    EXPECT_GT (image.getPixelAt (65, 12).getAlpha(), 0);
    // Rows are scanned downwards, so the last assignment leaves the lowest inked row. A blank
    // picture leaves 0 and fails the lower bound of 44.
    int lowest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                lowest = y;
    EXPECT_GE (lowest, 10 + 34);
    EXPECT_LE (lowest, 10 + 34 + 12);
}
