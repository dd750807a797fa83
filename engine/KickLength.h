#pragma once

/** A slot whose gain is at or below this does not count for the kick length. */
constexpr float minKickGainDb = -23.9f;

/** A slot counts as heard only above this mix (and unmuted: below `toggleThreshold`). */
constexpr float minAudibleMix = 0.05f;

/** The shortest pitch-drop time the length prediction works with, in seconds. */
constexpr double minDropSeconds = 1.0e-6;

/** Halvings used to find where a sample ends inside its pitch drop. */
constexpr int dropBisectionSteps = 40;
