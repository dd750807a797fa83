#include "RoughDrawing.h"
#include "Palette.h"

#include <cmath>

namespace
{
/** Seeds and lattice positions add with wrap-around, never with signed overflow. */
int32_t wrapAdd (int32_t seed, int32_t delta)
{
    return (int32_t) ((uint32_t) seed + (uint32_t) delta);
}

/** How many segments a jittered edge of length len is cut into: 2 for short edges. */
int segmentCount (float len, float step)
{
    const float segments = step > 0.0f ? len / step : 0.0f;
    return segments >= 3.0f ? (int) juce::jmin (segments, 1.0e6f) : 2;
}

/** The unit direction from a to b; a zero-length edge has none, so its points stay at a. */
juce::Point<float> directionOf (juce::Point<float> a, juce::Point<float> b, float len)
{
    return len > 0.0f ? (b - a) / len : juce::Point<float>();
}
} // namespace

float noiseLattice (int32_t seed, int32_t i)
{
    uint32_t h = (uint32_t) seed * 374761393u + (uint32_t) i * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    const auto v = (uint32_t) ((h ^ (h >> 16)) & 0xffffu);
    return (float) v / 32767.5f - 1.0f;
}

float valueNoise (int32_t seed, float t)
{
    const float floored = std::floor (t);
    const auto i0 = (int32_t) floored;
    const float f = t - floored;
    const float a = noiseLattice (seed, i0);
    const float b = noiseLattice (seed, wrapAdd (i0, 1));
    const float s = f * f * (3.0f - 2.0f * f);
    return a + s * (b - a);
}

juce::Path roughRectangle (const juce::Rectangle<float>& area, int32_t seed, float amplitude, float step)
{
    const juce::Point<float> corners[] = { area.getTopLeft(), area.getTopRight(),
                                           area.getBottomRight(), area.getBottomLeft() };
    juce::Path path;
    int g = 0;

    for (int e = 0; e < 4; ++e)
    {
        const auto start = corners[e];
        const auto end = corners[(e + 1) % 4];
        const float len = start.getDistanceFrom (end);
        const int n = segmentCount (len, step);
        const auto d = directionOf (start, end, len);
        const juce::Point<float> normal (-d.y, d.x);

        for (int k = 0; k < n; ++k)
        {
            const float u = ((float) k / (float) n) * len;
            const float o = k == 0 ? 0.0f : valueNoise (seed, 0.9f * (float) g) * amplitude;
            const auto p = start + d * u + normal * o;

            if (g == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);

            ++g;
        }
    }

    path.closeSubPath();
    return path;
}

juce::Path roughLine (juce::Point<float> from, juce::Point<float> to, int32_t seed, float amplitude, float step)
{
    const float len = from.getDistanceFrom (to);
    const int n = segmentCount (len, step);
    const auto d = directionOf (from, to, len);
    const juce::Point<float> normal (-d.y, d.x);
    juce::Path path;

    for (int i = 0; i <= n; ++i)
    {
        const float u = ((float) i / (float) n) * len;
        const float o = valueNoise (seed, 0.8f * (float) i) * amplitude;
        const auto p = from + d * u + normal * o;

        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }

    return path;
}

juce::Path wobblePath (const juce::Path& source, int32_t seed, float amplitudeX, float amplitudeY)
{
    const auto s = (float) seed;
    const auto bend = [=] (float x, float y)
    {
        return juce::Point<float> (x + amplitudeX * std::sin (0.012f * x + 0.075f * y + s),
                                   y + amplitudeY * std::sin (0.04f * x + 0.02f * y + 0.7f * s));
    };

    juce::Path result;
    juce::Path::Iterator it (source);

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: result.startNewSubPath (bend (it.x1, it.y1)); break;
            case juce::Path::Iterator::lineTo:          result.lineTo (bend (it.x1, it.y1)); break;
            case juce::Path::Iterator::quadraticTo:     result.quadraticTo (bend (it.x1, it.y1), bend (it.x2, it.y2)); break;
            case juce::Path::Iterator::cubicTo:         result.cubicTo (bend (it.x1, it.y1), bend (it.x2, it.y2), bend (it.x3, it.y3)); break;
            case juce::Path::Iterator::closePath:       result.closeSubPath(); break;
            default: break;
        }
    }

    result.setUsingNonZeroWinding (source.isUsingNonZeroWinding());
    return result;
}

juce::Image makeRingsImage (int size, int numRings, int32_t seed)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (size, 1), juce::jmax (size, 1), true);
    const int rings = juce::jmax (numRings, 1);

    {
        juce::Graphics g (image);
        const float c = (float) size / 2.0f;
        const float stroke = (c / (float) rings) * 0.3f;
        const float jitter = stroke * 0.9f;
        const juce::Colour inks[] = { Palette::magenta, Palette::purple, Palette::bronze };

        for (int i = 0; i < rings; ++i)
        {
            const float R = (float) (i + 1) * c / (float) rings;
            const float alpha = juce::jlimit (0.0f, 1.0f, (1.0f - R / c) / 0.45f);
            g.setColour (inks[i % 3].withAlpha (alpha));

            juce::Path ring;

            for (int j = 0; j <= 96; ++j)
            {
                const int k = j % 96;
                const float angle = (float) k * juce::MathConstants<float>::twoPi / 96.0f;
                const float r = R + valueNoise (wrapAdd (seed, i), 0.35f * (float) k) * jitter;
                const juce::Point<float> p (c + std::cos (angle) * r, c + std::sin (angle) * r);

                if (j == 0)
                    ring.startNewSubPath (p);
                else
                    ring.lineTo (p);
            }

            ring.closeSubPath();
            g.strokePath (ring, juce::PathStrokeType (stroke));
        }
    }

    juce::ImageConvolutionKernel blur (7);
    blur.createGaussianBlur (2.5f);
    blur.applyToImage (image, image, image.getBounds());
    return image;
}

void drawRoughCard (juce::Graphics& g, const juce::Rectangle<float>& area, int32_t seed, float offset, float offsetAlpha)
{
    g.setColour (Palette::magenta.withAlpha (offsetAlpha));
    g.strokePath (roughRectangle (area.translated (offset, offset), wrapAdd (seed, 1), 0.1f * offset + 1.4f, 14.0f),
                  juce::PathStrokeType (2.0f));

    g.setColour (Palette::panel);
    g.fillRect (area);

    g.setColour (Palette::text.withAlpha (0.28f));
    g.strokePath (roughRectangle (area, seed, 1.2f, 14.0f), juce::PathStrokeType (1.0f));
}

void drawOrnament (juce::Graphics& g, float x, float y, float size, juce::Colour colour)
{
    // The shape's randomness comes from where it hangs and how big it is.
    const auto seed = wrapAdd ((int32_t) (13.0f * size), (int32_t) (7.0f * x));
    float H[9] {};

    for (int k = 1; k <= 8; ++k)
        H[k] = noiseLattice (seed, k);

    const float W = H[1] + 4.4f;
    const float V = 0.55f * W;
    const float R = juce::jmax (0.08f * size, 0.0f) + 2.2f * W;
    const float K = 0.07f * size + 4.5f;
    const float L = 0.035f * size + 1.05f * W;
    const float cx = x + 2.5f;
    const float bx = cx + 0.07f * size * H[2];
    const float bottom = y + size;

    juce::Path outline;
    outline.startNewSubPath (cx - R, y);
    outline.cubicTo (cx - R, y + 0.85f * K, cx - 1.8f * W, y + K, cx - 0.5f * W, y + K + 1.5f);
    outline.cubicTo (cx - V, y + 0.35f * size, bx - 0.55f * V, y + 0.62f * size, bx - 0.5f * V, bottom - 0.6f * L);
    outline.lineTo (bx + 0.5f * V, bottom - 0.6f * L);
    outline.cubicTo (bx + 0.55f * V, y + 0.62f * size, cx + V, y + 0.35f * size, cx + 0.5f * W, y + K + 1.5f);
    outline.cubicTo (cx + 1.8f * W, y + K, cx + R, y + 0.85f * K, cx + R, y);
    outline.closeSubPath();

    g.setColour (colour);
    g.fillPath (outline);
    g.fillEllipse (bx - L, bottom - 1.15f * L, 2.0f * L, 2.3f * L);

    const float D = H[5] + 3.2f;
    g.fillEllipse (cx + R + 3.0f + 2.0f * H[4], y + 0.6f * K, D, D);

    if (H[3] > -0.2f)
    {
        const float E = 0.6f * H[7] + 2.4f;
        g.fillEllipse (cx - R - 5.0f + 2.0f * H[6], y + 0.4f * K, E, E);
    }

    if (size > 30.0f)
        g.fillEllipse (bx + L + 2.0f + 2.0f * H[8], bottom + 0.9f * L, 2.6f, 2.6f);

    g.setColour (colour.brighter (0.55f).withAlpha (0.45f * colour.getFloatAlpha()));
    g.drawLine (cx - 0.15f * W, y + 0.85f * K + 4.0f, bx - 0.15f * V, bottom - 1.6f * L, 1.2f);
    g.fillEllipse (bx - 0.45f * L - 0.8f, bottom - 0.35f * L - 0.8f, 1.9f, 1.9f);
}
