#pragma once

#include "SlotSettings.h"

#include <functional>
#include <vector>

/** FIX PHASE moves a slot's offset by up to this many steps of `phaseSearchStepMs` either way. */
constexpr int phaseSearchSteps = 30;
constexpr float phaseSearchStepMs = 0.1f;

/** The whole range of the "off" and "tune" settings, which the actions clamp to: the table's rows. */
constexpr float maxOffsetMs = slotSettings[keyOff].end;
constexpr float maxTuneSemitones = slotSettings[keyTune].end;

static_assert (slotSettings[keyOff].start == -maxOffsetMs && slotSettings[keyTune].start == -maxTuneSemitones,
               "the actions clamp offset and tune to a range symmetric about 0");

/** The note (a fractional MIDI note number) nearest to `note` whose pitch class is
    `keyIndex`; a note exactly half-way between two of them goes to the lower one. */
double nearestKeyNote (double note, int keyIndex);

/** The offsets FIX PHASE tries for one slot, in the order it tries them: the current one
    alone when "off" is locked, else the 61 steps around it, each clamped to the range. */
std::vector<float> phaseOffsetCandidates (float currentOffsetMs, bool offsetLocked);

/** The polarities FIX PHASE tries: the current one alone when "pol" is locked, else 0 then 1. */
std::vector<int> phasePolarityCandidates (bool currentlyInverted, bool polarityLocked);

/** One candidate of the phase search: a preview and whether it is to be used negated. */
struct PhaseCandidate
{
    const std::vector<float>* preview;
    bool inverted;
};

/** For each candidate, the energy of the two-pass 200 Hz low-pass (`onePoleLowPass`) of
    `reference` plus the candidate: each square in single precision, added up in double
    precision. The candidates are filtered side by side, each with exactly the arithmetic of
    one filter run on its own, so the results do not depend on how many are evaluated together. */
std::vector<double> lowEndEnergies (const std::vector<float>& reference, const std::vector<PhaseCandidate>& candidates);

/** What the search kept for one slot: the winning offset and polarity, and its preview
    with that polarity applied (unfiltered). `found` is false only when no candidate gave
    a usable energy. */
struct PhaseFit
{
    bool found = false;
    float offsetMs = 0.0f;
    int polarity = 0;
    std::vector<float> preview;
};

/** Renders the slot uninverted with a forced offset in milliseconds. */
using UninvertedPreview = std::function<std::vector<float> (float offsetMs)>;

/** Tries every polarity (outer) and offset (inner) and keeps the first candidate with the
    strictly largest low-end energy against `reference`. An inverted preview is exactly the
    negated uninverted one, so each distinct offset is rendered once and serves both polarities. */
PhaseFit fitAgainstReference (const std::vector<float>& reference, const std::vector<float>& offsets,
                              const std::vector<int>& polarities, const UninvertedPreview& render);

/** The fixed band CARVE gives a slot. */
struct CarveBand
{
    float highPassHz;
    float lowPassHz;
};

CarveBand carveBandFor (int slot);
