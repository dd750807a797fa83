#include "RoughDrawing.h"
#include "Palette.h"

#include <cmath>
#include <cstring>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define ROUGH_DRAWING_SSE2 1
#else
 #define ROUGH_DRAWING_SSE2 0
#endif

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

juce::Image drawRingStrokes (int size, int numRings, int32_t seed)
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

    return image;
}

juce::Image makeRingsImage (int size, int numRings, int32_t seed)
{
    auto image = drawRingStrokes (size, numRings, seed);

    juce::ImageConvolutionKernel blur (7);
    blur.createGaussianBlur (2.5f);
    convolveInPlace (image, blur);
    return image;
}

namespace
{
/** The rings picture of every size asked for so far, kept until JUCE shuts down, so a
    second editor of the same size opens without drawing and blurring it again. */
class RingsImageCache : public juce::DeletedAtShutdown
{
public:
    ~RingsImageCache() override { clearSingletonInstance(); }

    juce::Image get (int size, int numRings, int32_t seed)
    {
        for (const auto& entry : entries)
            if (entry.size == size && entry.numRings == numRings && entry.seed == seed)
                return entry.image;

        entries.push_back ({ size, numRings, seed, makeRingsImage (size, numRings, seed) });
        return entries.back().image;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (RingsImageCache)

private:
    struct Entry
    {
        int size;
        int numRings;
        int32_t seed;
        juce::Image image;
    };

    std::vector<Entry> entries;
};

JUCE_IMPLEMENT_SINGLETON (RingsImageCache)
} // namespace

juce::Image sharedRingsImage (int size, int numRings, int32_t seed)
{
    return RingsImageCache::getInstance()->get (size, numRings, seed);
}

//==============================================================================
namespace
{
constexpr int blurBand = 4;

/** The four channels of up to blurBand pixels, in memory order. */
struct BandSums
{
    float v[blurBand][4];
};

/** For each of the blurBand windows (top-left pixel's channels at windows[r], four floats a
    pixel, `stride` pixels a row), the sum of kernel x pixels taken row by row and left to
    right: the order of JUCE's own convolution, so every rounding step matches. The windows
    are independent, so their sums run side by side; each channel is summed on its own. */
inline BandSums convolveBand (const float* const* windows, int stride, const float* kernel, int size)
{
    BandSums sums;
   #if ROUGH_DRAWING_SSE2
    __m128 acc[blurBand];
    for (auto& a : acc)
        a = _mm_setzero_ps();

    for (int yy = 0; yy < size; ++yy)
        for (int xx = 0; xx < size; ++xx)
        {
            const __m128 k = _mm_set1_ps (kernel[xx + yy * size]);
            const int offset = 4 * (yy * stride + xx);
            for (int r = 0; r < blurBand; ++r)
                acc[r] = _mm_add_ps (acc[r], _mm_mul_ps (k, _mm_loadu_ps (windows[r] + offset)));
        }

    for (int r = 0; r < blurBand; ++r)
        _mm_storeu_ps (sums.v[r], acc[r]);
   #else
    for (auto& pixel : sums.v)
        std::fill (pixel, pixel + 4, 0.0f);

    for (int yy = 0; yy < size; ++yy)
        for (int xx = 0; xx < size; ++xx)
        {
            const float k = kernel[xx + yy * size];
            const int offset = 4 * (yy * stride + xx);
            for (int r = 0; r < blurBand; ++r)
                for (int ch = 0; ch < 4; ++ch)
                    sums.v[r][ch] += k * windows[r][offset + ch];
        }
   #endif
    return sums;
}
} // namespace

void convolveInPlace (juce::Image& image, const juce::ImageConvolutionKernel& kernel)
{
    const int size = kernel.getKernelSize();
    const int half = size >> 1;
    const int w = image.getWidth(), h = image.getHeight();

    if (image.getFormat() != juce::Image::ARGB || w <= 0 || h <= 0 || size <= 0)
    {
        kernel.applyToImage (image, image, image.getBounds());
        return;
    }

    std::vector<float> weights ((size_t) (size * size));
    for (int yy = 0; yy < size; ++yy)
        for (int xx = 0; xx < size; ++xx)
            weights[(size_t) (xx + yy * size)] = kernel.getKernelValue (xx, yy);

    // The pixels again with a zero border as wide as the kernel's reach, as bits (to find
    // clear windows) and as floats (to sum): a term outside the image then adds exactly
    // nothing, as the terms that JUCE skips. A window of only zero bytes sums to exactly
    // zero, so its pixel keeps its zero and is skipped.
    const int stride = w + 2 * half;
    const auto paddedPixels = (size_t) (stride * (h + 2 * half));
    std::vector<uint32_t> bits (paddedPixels, 0);
    std::vector<float> channels (4 * paddedPixels, 0.0f);
    const std::vector<float> clearWindow ((size_t) (4 * stride * size), 0.0f);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    const auto paddedIndex = [=] (int x, int y) { return (size_t) ((y + half) * stride + x + half); };
    const auto store = [&] (size_t index, const uint8_t* pixel)
    {
        std::memcpy (&bits[index], pixel, 4);
        for (int ch = 0; ch < 4; ++ch)
            channels[4 * index + (size_t) ch] = (float) pixel[ch];
    };

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            store (paddedIndex (x, y), data.getPixelPointer (x, y));

    // The blur works in place, as JUCE's does on one image: a pixel reads the pixels above
    // and to its left already blurred, the others not yet. Rows are taken blurBand at a
    // time, each one `lag` pixels behind the row above, so a pixel's neighbours above are
    // always done and those below never started: the band's sums are independent and run
    // side by side, and every pixel reads exactly what JUCE's one-by-one pass reads.
    const int lag = half + 1;

    // Per band row, the OR of each padded column over the rows its windows cover; a
    // pixel's window is clear when the OR of its columns is zero.
    std::vector<uint32_t> columns ((size_t) (blurBand * stride), 0);

    for (int y0 = 0; y0 < h; y0 += blurBand)
    {
        const int rows = juce::jmin (blurBand, h - y0);

        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < stride; ++x)
            {
                uint32_t column = 0;
                for (int yy = 0; yy < size; ++yy)
                    column |= bits[(size_t) ((y0 + r + yy) * stride + x)];
                columns[(size_t) (r * stride + x)] = column;
            }

        for (int step = 0; step < w + lag * (rows - 1); ++step)
        {
            const float* windows[blurBand];
            bool active[blurBand] = {};
            bool any = false;

            for (int r = 0; r < blurBand; ++r)
            {
                windows[r] = clearWindow.data();
                const int x = step - lag * r;
                if (r >= rows || x < 0 || x >= w)
                    continue;

                uint32_t window = 0;
                for (int xx = 0; xx < size; ++xx)
                    window |= columns[(size_t) (r * stride + x + xx)];

                if (window != 0)
                {
                    windows[r] = &channels[4 * (size_t) ((y0 + r) * stride + x)];
                    active[r] = any = true;
                }
            }

            if (! any)
                continue;

            const auto sums = convolveBand (windows, stride, weights.data(), size);

            for (int r = 0; r < rows; ++r)
            {
                if (! active[r])
                    continue;

                const int x = step - lag * r;
                auto* dest = data.getPixelPointer (x, y0 + r);
                for (int ch = 0; ch < 4; ++ch)
                    dest[ch] = (uint8_t) juce::jmin (0xff, juce::roundToInt (sums.v[r][ch]));

                const auto index = paddedIndex (x, y0 + r);
                store (index, dest);

                for (int q = juce::jmax (0, r - half); q <= juce::jmin (rows - 1, r + half); ++q)
                    columns[(size_t) (q * stride + x + half)] |= bits[index];
            }
        }
    }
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
