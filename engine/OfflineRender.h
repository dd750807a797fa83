#pragma once

/** Samples per slot preview: 0.15 s at 44100 Hz. */
constexpr int previewLength = 6615;

/** The fixed rate of every slot preview. */
constexpr double previewRate = 44100.0;

/** Sentinels that let a preview keep the slot's own offset and polarity. */
constexpr float ownOffset = -1000000.0f;
constexpr int ownPolarity = -1;

/** Forced offsets at or below this select the slot's own "off". */
constexpr float ownOffsetThreshold = -100000.0f;
