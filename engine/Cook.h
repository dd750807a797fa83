#pragma once

enum class CookStatus : int
{
    ok = 0,
    cauldronEmpty = 2,
    nothingToHear = 3,
    writeFailed = 4
};

constexpr double minKickSeconds = 0.2;
constexpr double maxKickSeconds = 10.0;
