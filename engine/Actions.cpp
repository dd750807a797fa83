/*
 * Rewrites slot settings across the whole kit: lines up onsets, retunes to a key, searches offsets
 * and polarities for the strongest low end, draws random settings or hands out fixed bands. The
 * free functions do the arithmetic on their arguments alone; the processor's methods read
 * parameters and per-slot analysis, leave locked settings as they are and write through
 * setParameterValue. In the phase search, slot order matters, since each slot is fitted against
 * the sum of those before it. A method that reaches its end runs the phase check after its last
 * write, then notifies listeners; autoAlign and fixPhase return before both when no slot can be
 * the reference.
 */
#include "Actions.h"
#include "OfflineRender.h"
#include "PhaseCheck.h"
#include "SettingThresholds.h"
#include "Pitch.h"
#include "ThumpwrightProcessor.h"
#include "Tuning.h"

#include <cmath>

//==============================================================================
double nearestKeyNote (double note, int keyIndex)
{
    const double k = (double) keyIndex;
    // floor rounds towards minus infinity, so `lower` is at or below `note` even when `note` is
    // smaller than the key. For note 41 and key 9, floor (32 / 12) = 2 gives 33 and 45, and 45
    // wins at distance 4 against 8.
    const double lower = std::floor ((note - k) / 12.0) * 12.0 + k;
    const double upper = lower + 12.0;
    return upper - note >= note - lower ? lower : upper;
}

std::vector<float> phaseOffsetCandidates (float currentOffsetMs, bool offsetLocked)
{
    std::vector<float> offsets;
    // With zero steps the loop below still runs once, at n = 0, and yields the current offset
    // alone.
    const int steps = offsetLocked ? 0 : phaseSearchSteps;

    // Offsets rise with n, so values cut off by the clamp end up next to each other.
    // fitAgainstReference relies on this: it spots a repeat by comparing with the previous entry
    // only.
    for (int n = -steps; n <= steps; ++n)
        offsets.push_back (juce::jlimit (-maxOffsetMs, maxOffsetMs, (float) n * phaseSearchStepMs + currentOffsetMs));

    return offsets;
}

std::vector<int> phasePolarityCandidates (bool currentlyInverted, bool polarityLocked)
{
    if (polarityLocked)
        return { currentlyInverted ? 1 : 0 };
    return { 0, 1 };
}

std::vector<double> lowEndEnergies (const std::vector<float>& reference, const std::vector<PhaseCandidate>& candidates)
{
    // The filter's feedback makes one candidate a long chain of dependent operations; running
    // a group of candidates in lock-step lets those chains overlap. Blocks of samples are
    // interleaved into `lanesIn` first so the group's arithmetic runs over contiguous data.
    constexpr int lanes = 8;
    constexpr size_t block = 256;

    const float a = lowEndFeedback();
    const float k = 1.0f - a;

    std::vector<double> energies (candidates.size(), 0.0);
    std::vector<float> lanesIn (block * lanes, 0.0f);

    for (size_t first = 0; first < candidates.size(); first += lanes)
    {
        // The last group may be partly filled: 122 candidates make 15 groups of eight and one of
        // two. Its spare lanes run on zeros.
        const size_t count = std::min ((size_t) lanes, candidates.size() - first);

        // Each lane sums over its own length; the group runs to the longest of them.
        size_t laneLength[lanes] = {};
        size_t length = 0;
        for (size_t j = 0; j < count; ++j)
        {
            laneLength[j] = std::min (reference.size(), candidates[first + j].preview->size());
            length = std::max (length, laneLength[j]);
        }

        // Filter state and sums start from zero for each group and then carry over from block to
        // block within it.
        float y1[lanes] = {}, y2[lanes] = {};
        double energy[lanes] = {};

        // Each pass covers at most one block and stops early where a lane ends, so that lane's sum
        // can be taken at exactly its last sample. Lanes of 300 and 1000 samples give the
        // stretches 0-256, 256-300, 300-556, 556-812 and 812-1000. Only lanes longer than `start`
        // can shorten a stretch, so `end` stays above `start` and the loop advances.
        for (size_t start = 0; start < length;)
        {
            size_t end = std::min (length, start + block);
            for (size_t j = 0; j < count; ++j)
                if (laneLength[j] > start)
                    end = std::min (end, laneLength[j]);

            for (size_t j = 0; j < (size_t) lanes; ++j)
            {
                // Spare and finished lanes must be zeroed, because `lanesIn` still holds the
                // previous block or group. The filter loop runs over all eight lanes regardless.
                if (j >= count || laneLength[j] <= start)
                {
                    for (size_t i = start; i < end; ++i)
                        lanesIn[(i - start) * lanes + j] = 0.0f;
                    continue;
                }

                const auto& c = *candidates[first + j].preview;
                const bool inverted = candidates[first + j].inverted;
                for (size_t i = start; i < end; ++i)
                    lanesIn[(i - start) * lanes + j] = reference[i] + (inverted ? -c[i] : c[i]);
            }

            for (size_t i = 0; i < end - start; ++i)
            {
                const float* x = lanesIn.data() + i * lanes;
                for (int j = 0; j < lanes; ++j)
                {
                    y1[j] = y1[j] + (x[j] - y1[j]) * k;   // first pass
                    y2[j] = y2[j] + (y1[j] - y2[j]) * k;  // second pass, on the first's output
                    const float square = y2[j] * y2[j];
                    energy[j] += (double) square;
                }
            }

            // A finished lane keeps ringing on in later blocks, so its energy is stored here,
            // before more is added. A lane of length 0 never matches and keeps the initial 0.0.
            for (size_t j = 0; j < count; ++j)
                if (laneLength[j] == end)
                    energies[first + j] = energy[j];

            start = end;
        }
    }

    return energies;
}

PhaseFit fitAgainstReference (const std::vector<float>& reference, const std::vector<float>& offsets,
                              const std::vector<int>& polarities, const UninvertedPreview& render)
{
    // Offsets clamped at the range's end repeat; a repeat renders and scores the same as
    // its predecessor and so can never win, because a win must be strictly better.
    const auto repeatsPrevious = [&offsets] (size_t n) { return n > 0 && offsets[n] == offsets[n - 1]; };

    // One entry per offset, left empty for repeats, so an index means the same in both vectors.
    // The candidates below hold pointers into it, so it must not be resized until the energies are
    // computed.
    std::vector<std::vector<float>> previews (offsets.size());
    for (size_t n = 0; n < offsets.size(); ++n)
        if (! repeatsPrevious (n))
            previews[n] = render (offsets[n]);

    struct Tried
    {
        size_t offset;
        int polarity;
    };

    // `tried` and `candidates` grow together: entry c of one describes entry c of the other, and
    // energies[c] belongs to both.
    std::vector<Tried> tried;
    std::vector<PhaseCandidate> candidates;
    for (const int polarity : polarities)
        for (size_t n = 0; n < offsets.size(); ++n)
            if (! repeatsPrevious (n))
            {
                tried.push_back ({ n, polarity });
                candidates.push_back ({ &previews[n], polarity != 0 });
            }

    const auto energies = lowEndEnergies (reference, candidates);

    // Polarity outer, offset inner: on a tie the first candidate in this order stays.
    PhaseFit fit;
    // Starting below zero lets a silent candidate with energy 0 win, so silence still counts as
    // found. A NaN energy fails the comparison and is never kept.
    double best = -1.0;
    size_t bestOffset = 0;
    for (size_t c = 0; c < tried.size(); ++c)
    {
        if (energies[c] > best)
        {
            best = energies[c];
            bestOffset = tried[c].offset;
            fit.found = true;
            fit.offsetMs = offsets[bestOffset];
            fit.polarity = tried[c].polarity;
        }
    }

    if (fit.found)
    {
        // Moving is possible only now that the energies are known, as both polarities of an offset
        // share this preview. It was rendered uninverted, so the winning polarity is applied here.
        fit.preview = std::move (previews[bestOffset]);
        if (fit.polarity != 0)
            for (auto& x : fit.preview)
                x = -x;
    }

    return fit;
}

CarveBand carveBandFor (int slot)
{
    switch (slot)
    {
        case 0:  return { 20.0f, 200.0f };
        case 1:  return { 70.0f, 20000.0f };
        case 2:  return { 800.0f, 20000.0f };
        default: return { 200.0f, 20000.0f };
    }
}

//==============================================================================
void ThumpwrightProcessor::autoAlign()
{
    const int active = getNumActiveSlots();
    const auto holdsSample = [this] (int s) { return sampleNames[(size_t) s].isNotEmpty(); };

    // Slot 1 is the reference whenever it holds a sample; otherwise the lowest active slot with
    // one is.
    int reference = -1;
    if (holdsSample (1))
        reference = 1;
    else
        for (int s = 0; s < active && reference < 0; ++s)
            if (holdsSample (s))
                reference = s;

    if (reference < 0)
        return;

    // The time after the trigger at which the detected onset sounds with no offset.
    const auto onsetMs = [this] (int s)
    {
        // The onset is counted in the file's own samples, and a raised pitch reaches it sooner:
        // sample 441 of a 44.1 kHz file sounds after 10 ms at ratio 1 and after 5 ms at ratio 2.
        const double pitchRatio = semitoneRatio (slotParam (keyTune, s));
        return (double) analysis[(size_t) s].onsetSample / (pitchRatio * slots[(size_t) s].sampleRate) * 1000.0;
    };

    // The reference's own offset is part of the target, so the others move to where it sounds now
    // and it stays put.
    const double target = onsetMs (reference) + (double) slotParam (keyOff, reference);

    for (int s = 0; s < active; ++s)
    {
        if (s == reference || ! holdsSample (s) || isLocked (slotKeyName (keyOff), s))
            continue;

        const double current = (double) slotParam (keyOff, s);
        // Apart from rounding this is target minus onset, whatever the current offset: target 12,
        // onset 9 and current 1 give 12 - 10 + 1 = 3. The clamp can stop a slot short of the
        // target.
        const double aligned = (target - (onsetMs (s) + current)) + current;
        setParameterValue (slotParameterId (keyOff, s), (float) juce::jlimit (-(double) maxOffsetMs, (double) maxOffsetMs, aligned));
    }

    runPhaseCheck();
    sendChangeMessage();
}

void ThumpwrightProcessor::matchTune (int keyIndex)
{
    const int active = getNumActiveSlots();

    for (int s = 0; s < active; ++s)
    {
        const auto& a = analysis[(size_t) s];
        const bool pitched = sampleNames[(size_t) s].isNotEmpty()
                             && a.pitchConfidence >= minPitchConfidence && a.pitchHz > 0.0;

        if (! pitched || isLocked (slotKeyName (keyTune), s))
            continue;

        const double tune = (double) slotParam (keyTune, s);
        // The analysed pitch leaves out the slot's tuning, so the current tune is added to get the
        // sounding note. The shift to the key then goes on top of that tune: note 40 with tune 1
        // sounds at 41, the nearest note of key 9 is 45, and the new tune is 5.
        const double note = midiNoteFromHz (a.pitchHz) + tune;
        const double retuned = nearestKeyNote (note, keyIndex) - note + tune;
        setParameterValue (slotParameterId (keyTune, s),
                           (float) juce::jlimit (-(double) maxTuneSemitones, (double) maxTuneSemitones, retuned));
    }

    runPhaseCheck();
    sendChangeMessage();
}

void ThumpwrightProcessor::fixPhase()
{
    const int active = getNumActiveSlots();

    int reference = -1;
    for (int s = 0; s < active && reference < 0; ++s)
        if (isSlotAudible (s))
            reference = s;

    if (reference < 0)
        return;

    // Running sum of the slots settled so far, beginning with the first audible one, whose
    // settings are not changed.
    auto layered = renderSlotPreview (reference, previewLength, ownOffset, ownPolarity);

    for (int s = reference + 1; s < active; ++s)
    {
        if (! isSlotAudible (s))
            continue;

        // A lock narrows the search to the current value but does not skip the slot: even with
        // both locked, its preview is still fitted and joins the sum.
        const bool offsetLocked = isLocked (slotKeyName (keyOff), s);
        const bool polarityLocked = isLocked (slotKeyName (keyPol), s);

        // Every candidate offset is rendered up front, so their voices can share work.
        const auto offsets = phaseOffsetCandidates (slotParam (keyOff, s), offsetLocked);
        OffsetPreviewRenderer candidates (*this, s, previewLength, offsets);
        const auto fit = fitAgainstReference (layered, offsets,
                                              phasePolarityCandidates (slotParam (keyPol, s) > toggleThreshold, polarityLocked),
                                              [&candidates] (float offsetMs) { return candidates.render (offsetMs); });

        // Only a render that produced no finite energy at all leaves nothing to keep.
        if (! fit.found)
            continue;

        if (! offsetLocked)
            setParameterValue (slotParameterId (keyOff, s), fit.offsetMs);
        if (! polarityLocked)
            setParameterValue (slotParameterId (keyPol, s), (float) fit.polarity);

        // The preview already carries the winning polarity, so it is added as it is. Later slots
        // are then fitted against the mix including this one.
        for (size_t i = 0; i < layered.size() && i < fit.preview.size(); ++i)
            layered[i] += fit.preview[i];
    }

    runPhaseCheck();
    sendChangeMessage();
}

void ThumpwrightProcessor::transmute()
{
    const int active = getNumActiveSlots();
    auto& random = juce::Random::getSystemRandom();
    const auto draw = [&random] { return random.nextFloat(); };

    // The slot that decides the kick's length keeps its decay, so the kick keeps its length.
    int decayKeeper = -1;
    // An audible slot 0 sets the length; otherwise the longest audible slot does, the lowest one
    // on a tie. With none audible the index stays -1, which matches no slot, so no decay is held
    // back.
    if (isSlotAudible (0))
    {
        decayKeeper = 0;
    }
    else
    {
        double longest = 0.0;
        for (int s = 0; s < active; ++s)
        {
            if (! isSlotAudible (s))
                continue;

            const double length = getAudibleLengthSeconds (s, computeTrimSegment (s), 0.0);
            if (length > longest)
            {
                longest = length;
                decayKeeper = s;
            }
        }
    }

    for (int s = 0; s < active; ++s)
    {
        if (sampleNames[(size_t) s].isEmpty())
            continue;

        // Each draw happens only for a setting about to be written, so a lock costs no draw.
        const auto unlocked = [this, s] (SlotKey key) { return ! isLocked (slotKeyName (key), s); };
        const auto write = [this, s] (SlotKey key, float value) { setParameterValue (slotParameterId (key, s), value); };

        if (unlocked (keyMix))   write (keyMix, 0.15f + 0.85f * draw());
        // nextInt (11) gives 0 to 10, so the tune lands on a whole semitone from -5 to 5.
        if (unlocked (keyTune))  write (keyTune, (float) (random.nextInt (11) - 5));
        if (unlocked (keyOff))   write (keyOff, 20.0f * draw() - 10.0f);
        if (unlocked (keyPol))   write (keyPol, draw() < 0.15f ? 1.0f : 0.0f);

        for (const auto band : { keyEqLo, keyEqMid, keyEqHi })
            if (unlocked (band))
                write (band, 12.0f * draw() - 6.0f);

        if (unlocked (keyDrive)) write (keyDrive, 60.0f * draw());
        if (unlocked (keyClip))  write (keyClip, 40.0f * draw());

        // About 55 in 100 draws give 0; the rest spread from 0.5 up to 6.
        if (unlocked (keyAtk))
            write (keyAtk, draw() < 0.55f ? 0.0f : 0.5f + 5.5f * draw());

        // Half the draws give 2000, the others 80 to 600. The keeper is tested first, so it costs
        // no draw either.
        if (s != decayKeeper && unlocked (keyDec))
            write (keyDec, draw() < 0.5f ? 2000.0f : 80.0f + 520.0f * draw());

        bool dropDrawn = false;
        if (unlocked (keyPdrp))
        {
            float drop = 0.0f;
            if (draw() >= 0.5f)
            {
                const float r = draw();
                // Slots from 2 up get a smaller drop, 1 to 6, against 2 to 10 for slots 0 and 1.
                drop = s >= 2 ? 1.0f + 5.0f * r : 2.0f + 8.0f * r;
                dropDrawn = true;
            }
            write (keyPdrp, drop);
        }

        // The drop's time is redrawn only along with a new non-zero drop; when the drop is locked
        // or drawn as 0, the time keeps its value.
        if (dropDrawn && unlocked (keyPdrt))
            write (keyPdrt, 25.0f + 120.0f * draw());

        if (unlocked (keyGain)) write (keyGain, 9.0f * draw() - 6.0f);
    }

    runPhaseCheck();
    sendChangeMessage();
}

void ThumpwrightProcessor::carve()
{
    const int active = getNumActiveSlots();

    for (int s = 0; s < active; ++s)
    {
        if (sampleNames[(size_t) s].isEmpty())
            continue;

        // The band depends on the slot's position alone, not on its sample, and each edge obeys
        // its own lock, so a slot may take just one of the two.
        const auto band = carveBandFor (s);
        if (! isLocked (slotKeyName (keyHp), s))
            setParameterValue (slotParameterId (keyHp, s), band.highPassHz);
        if (! isLocked (slotKeyName (keyLp), s))
            setParameterValue (slotParameterId (keyLp, s), band.lowPassHz);
    }

    runPhaseCheck();
    sendChangeMessage();
}
