#include "SmokeOverlay.h"

SmokeOverlay::SmokeOverlay()
{
    setInterceptsMouseClicks (true, true);
    setVisible (false);
}

SmokeOverlay::~SmokeOverlay() = default;

void SmokeOverlay::play (std::function<void()> callback)
{
    // Until the animation exists the swap happens at once.
    onMidpoint = std::move (callback);

    if (onMidpoint)
        onMidpoint();
}
