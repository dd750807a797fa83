#pragma once

/** A slot counts as pitched when its confidence is at least this and its pitch is above 0. */
constexpr double minPitchConfidence = 0.4;
