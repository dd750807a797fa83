#pragma once

/** A slot whose gain is at or below this does not count for the kick length. */
constexpr float minKickGainDb = -23.9f;
