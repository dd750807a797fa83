#pragma once

#include <JuceHeader.h>

/** The four faces the interface draws text with, all compiled into the binary. Each maker
    loads its typeface once, on first use, and shares it between every font it returns. */
namespace Fonts
{
/** Anton Regular, for the big titles. */
juce::Font title (float height);

/** Space Mono Regular. */
juce::Font body (float height);

/** Space Mono Bold, for labels and controls. */
juce::Font bodyBold (float height);

/** Barlow Condensed Italic, for hints and the status line. The face runs small, so the
    returned font is 1.12 times the asked height. */
juce::Font italic (float height);

} // namespace Fonts
