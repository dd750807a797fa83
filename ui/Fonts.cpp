#include "Fonts.h"
#include "JuceCompat.h"

#include "ThumpwrightFonts.h"

#include <array>

namespace
{
/** The four typefaces the fonts are drawn with, each made on first use and shared by every
    font made from it. A fifth, Barlow Condensed Regular, is embedded beside them (see
    plugin/CMakeLists.txt) but no font is made from it. They are released when JUCE shuts down
    rather than at static destruction: the glyphs a typeface caches must be gone before JUCE's
    own shutdown checks run, and a plug-in host may start JUCE again later in the same process,
    which then makes them afresh. */
class EmbeddedTypefaces : private juce::DeletedAtShutdown
{
public:
    enum Face { title, body, bodyBold, italic, numFaces };

    EmbeddedTypefaces() = default;
    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr get (Face face)
    {
        const juce::ScopedLock sl (lock);
        auto& typeface = faces[(size_t) face];

        if (typeface == nullptr)
        {
            const auto [data, size] = resourceFor (face);
            typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }

        return typeface;
    }

    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

private:
    static std::pair<const char*, int> resourceFor (Face face)
    {
        switch (face)
        {
            case title:    return { ThumpwrightBinary::AntonRegular_ttf, ThumpwrightBinary::AntonRegular_ttfSize };
            case body:     return { ThumpwrightBinary::SpaceMonoRegular_ttf, ThumpwrightBinary::SpaceMonoRegular_ttfSize };
            case bodyBold: return { ThumpwrightBinary::SpaceMonoBold_ttf, ThumpwrightBinary::SpaceMonoBold_ttfSize };
            case italic:
            case numFaces:
            default:       return { ThumpwrightBinary::BarlowCondensedItalic_ttf, ThumpwrightBinary::BarlowCondensedItalic_ttfSize };
        }
    }

    juce::CriticalSection lock;
    std::array<juce::Typeface::Ptr, numFaces> faces;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypefaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)

juce::Font fontOn (EmbeddedTypefaces::Face face, float height)
{
    return JuceCompat::fontFor (EmbeddedTypefaces::getInstance()->get (face), height);
}
} // namespace

namespace Fonts
{
juce::Font title (float height)    { return fontOn (EmbeddedTypefaces::title, height); }
juce::Font body (float height)     { return fontOn (EmbeddedTypefaces::body, height); }
juce::Font bodyBold (float height) { return fontOn (EmbeddedTypefaces::bodyBold, height); }
juce::Font italic (float height)   { return fontOn (EmbeddedTypefaces::italic, 1.12f * height); }
} // namespace Fonts
